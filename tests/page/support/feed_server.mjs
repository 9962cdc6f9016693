// A stand-in for the maker's update service on 127.0.0.1, for the page
// tests in Chromium and the app's tests in WebKitGTK: it answers every
// request with the answer set last, or holds requests until released.
import { createServer } from "node:http";

/** This build's installer address for `version`, as the host opens it. */
export const installerUrl = (version) =>
  `https://penrook.halberk.example/Penrook/penrook_${version}_amd64.deb`;

/** A feed publishing `record` fields over a valid Linux release 1.1.8 (20). */
export function feedWith(record = {}, platform = "linux-x64") {
  const version = record.version ?? "1.1.8";
  return {
    schema_version: 1,
    donation_url: "https://donate.example/coffee",
    releases: {
      Penrook: {
        [platform]: {
          version,
          revision: 20,
          url: installerUrl(version),
          bytes: 52_428_800,
          sha256: "ab".repeat(32),
          ...record,
        },
      },
    },
  };
}

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server.address().port));
  });
}

/**
 * Starts the service. `serve(body, {status, headers, hold, path})` sets the
 * answer, for every path or for `path` alone: a body that is not a string is
 * sent as JSON; with `hold` requests wait until `release()`. `requests`
 * lists what arrived.
 */
export async function startFeedServer() {
  // Answers by path; "*" for any other path.
  const answers = new Map([["*", { status: 200, body: "{}", headers: {}, hold: false }]]);
  const held = new Set();
  const requests = [];
  const server = createServer((request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    const current = answers.get(request.url) ?? answers.get("*");
    const send = () => {
      held.delete(send);
      if (response.destroyed) return;
      response.writeHead(current.status, {
        "Content-Type": "application/json",
        "Access-Control-Allow-Origin": "*",
        ...current.headers,
      });
      response.end(current.body);
    };
    if (!current.hold) return send();
    held.add(send);
    response.on("close", () => held.delete(send));
  });
  const port = await listen(server);
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    serve(body, { status = 200, headers = {}, hold = false, path = "*" } = {}) {
      const text = typeof body === "string" ? body : JSON.stringify(body);
      if (path === "*") answers.clear();
      answers.set(path, { status, headers, hold, body: text });
    },
    /** Answers every held request; answers how many there were. */
    release() {
      const waiting = [...held];
      for (const send of waiting) send();
      return waiting.length;
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** An origin on 127.0.0.1 where nothing listens: a port just given back. */
export async function closedOrigin() {
  const server = createServer();
  const port = await listen(server);
  await new Promise((resolve) => server.close(() => resolve()));
  return `http://127.0.0.1:${port}`;
}
