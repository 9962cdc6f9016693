// The page server as a process on real sockets: files with their types and
// policy, no way out of the root, /call passed to the native core verbatim,
// loopback only, and a clean stop on SIGTERM and SIGINT.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { connect, createServer } from "node:net";
import { resolve } from "node:path";

import { expect, pageOrigin, pageUrl, test } from "./support/fixtures";
import { builtPaths, startPageServer } from "./support/served_page.mjs";

const POLICY = readFileSync(resolve(import.meta.dirname, "../../page/csp.txt"), "utf8").trim();
const REQUEST_TIMEOUT_MS = 5_000;

interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}

// The path goes out exactly as written (no URL normalisation on the way).
function send(
  method: string,
  path: string,
  headers: Record<string, string> = {},
  body?: Buffer,
): Promise<Answer> {
  const { hostname, port } = new URL(pageUrl());
  return new Promise((done, fail) => {
    const req = httpRequest(
      { host: hostname, port, method, path, headers, agent: false, timeout: REQUEST_TIMEOUT_MS },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (chunk: Buffer) => chunks.push(chunk));
        res.on("end", () =>
          done({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }),
        );
      },
    );
    req.on("timeout", () => req.destroy(new Error(`${method} ${path} timed out`)));
    req.on("error", fail);
    req.end(body);
  });
}

function packet(op: string, args: number[]): Buffer {
  const header = Buffer.from(JSON.stringify({ op, args, lengths: [] }));
  const length = Buffer.alloc(4);
  length.writeUInt32LE(header.length);
  return Buffer.concat([length, header]);
}

const FILES: [string, string, boolean][] = [
  ["/", "text/html; charset=utf-8", true],
  ["/index.html", "text/html; charset=utf-8", true],
  ["/harness.html", "text/html; charset=utf-8", true],
  ["/main.js", "text/javascript; charset=utf-8", false],
  ["/styles.css", "text/css; charset=utf-8", false],
];

test("files are served with their types, and HTML with the page's policy", async () => {
  for (const [path, type, html] of FILES) {
    const answer = await send("GET", path);
    expect(answer.status, path).toBe(200);
    expect(answer.headers["content-type"], path).toBe(type);
    expect(answer.headers["content-security-policy"], path).toBe(html ? POLICY : undefined);
    expect(answer.headers["x-content-type-options"], path).toBe("nosniff");
  }
  const index = await send("GET", "/index.html");
  const root = process.env.PENROOK_PAGE_ROOT!;
  expect(index.body.equals(readFileSync(resolve(root, "index.html")))).toBe(true);
});

const OUTSIDE_PATHS = [
  "/../index.html",
  "/../../../../etc/passwd",
  "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
  "/..%2f..%2f..%2f..%2fetc%2fpasswd",
  "/main.js/../../../../etc/passwd",
  "/outside/passwd",
  "/outside/",
  "/..%5c..%5c..%5cetc%5cpasswd",
  "/%00index.html",
  "/no-such-file.js",
];

test("nothing outside the root is served", async () => {
  for (const path of OUTSIDE_PATHS) {
    const answer = await send("GET", path);
    expect([400, 404], path).toContain(answer.status);
    expect(answer.body.toString("latin1"), path).not.toContain("root:");
  }
});

test("files answer only GET and HEAD", async () => {
  const head = await send("HEAD", "/index.html");
  expect(head.status).toBe(200);
  expect(head.body.length).toBe(0);
  const post = await send("POST", "/index.html", {}, Buffer.from("x"));
  expect(post.status).toBe(405);
  expect(post.headers["allow"]).toBe("GET, HEAD");
});

test("/call answers through the native core with its status, headers and body", async () => {
  const origin = pageOrigin();
  const ok = await send("POST", "/call", { Origin: origin }, packet("mm_to_px", [210]));
  expect(ok.status).toBe(200);
  expect(ok.body.length).toBe(8);
  expect(ok.body.readDoubleLE(0)).toBe(794);
  expect(ok.headers).toMatchObject({
    "content-type": "application/octet-stream",
    "cache-control": "no-store",
    "access-control-allow-origin": origin,
    "access-control-allow-methods": "POST, OPTIONS",
    "access-control-allow-headers": "content-type",
  });

  const cases: [string, string, Record<string, string>, Buffer | undefined, number, string][] = [
    [
      "a query is not part of the route",
      "/call?x=1",
      { Origin: origin },
      packet("view_x", [5, 2, 400]),
      200,
      "",
    ],
    ["a preflight", "/call", { Origin: origin }, undefined, 204, ""],
    [
      "a short packet",
      "/call",
      { Origin: origin },
      Buffer.from([1, 0, 0]),
      400,
      "Invalid packet size",
    ],
    [
      "an encoded route",
      "/c%61ll",
      { Origin: origin },
      packet("mm_to_px", [1]),
      404,
      "Unknown core route",
    ],
    [
      "another origin",
      "/call",
      { Origin: "http://127.0.0.1:1" },
      packet("mm_to_px", [1]),
      403,
      "Untrusted core origin",
    ],
    [
      "the same port by name",
      "/call",
      { Origin: origin.replace("127.0.0.1", "localhost") },
      packet("mm_to_px", [1]),
      403,
      "Untrusted core origin",
    ],
    ["no origin", "/call", {}, packet("mm_to_px", [1]), 403, "Untrusted core origin"],
  ];
  for (const [title, path, headers, body, status, text] of cases) {
    const method = title === "a preflight" ? "OPTIONS" : "POST";
    const answer = await send(method, path, headers, body);
    expect(answer.status, title).toBe(status);
    if (status !== 200) expect(answer.body.toString("utf8"), title).toBe(text);
    expect(answer.headers["access-control-allow-origin"], title).toBe(
      status === 403 ? undefined : origin,
    );
  }

  for (const method of ["GET", "PUT", "DELETE", "PATCH"]) {
    const answer = await send(method, "/call", { Origin: origin });
    expect(answer.status, method).toBe(405);
    expect(answer.body.toString("utf8"), method).toBe("POST required");
    expect(answer.headers["access-control-allow-methods"], method).toBe("POST, OPTIONS");
  }
});

test("the server listens on 127.0.0.1 only", async () => {
  const { port } = new URL(pageUrl());
  const outcome = await new Promise<string>((done) => {
    const socket = connect({ host: "127.0.0.2", port: Number(port), timeout: REQUEST_TIMEOUT_MS });
    socket.on("connect", () => {
      socket.destroy();
      done("connected");
    });
    socket.on("timeout", () => {
      socket.destroy();
      done("timeout");
    });
    socket.on("error", (error: NodeJS.ErrnoException) => done(error.code ?? "error"));
  });
  expect(outcome).toBe("ECONNREFUSED");
});

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      probe.close(() => done(typeof address === "object" && address ? address.port : 0));
    });
  });
}

for (const signal of ["SIGTERM", "SIGINT"] as const) {
  test(`a server on a given port stops cleanly on ${signal}`, async () => {
    const { server } = builtPaths();
    const port = await freePort();
    const running = await startPageServer(server, process.env.PENROOK_PAGE_ROOT!, port);
    try {
      expect(running.url).toBe(`http://127.0.0.1:${port}/`);
      running.child.kill(signal);
    } finally {
      // stop() only signals a server that is still running.
      const exit = await running.stop();
      expect(exit).toEqual({ code: 0, signal: null });
    }
  });
}

const BAD_COMMAND_LINES: [string, string[]][] = [
  ["no root", ["--port", "0"]],
  ["a port out of range", ["--root", ".", "--port", "70000"]],
  ["a port that is no number", ["--root", ".", "--port", "80x"]],
  ["an unknown option", ["--root", ".", "--verbose"]],
  ["a root that is no folder", ["--root", "/nonexistent/penrook"]],
];

test("a bad command line ends with status 2 and a message", async () => {
  const { server } = builtPaths();
  for (const [title, args] of BAD_COMMAND_LINES) {
    const result = await new Promise<{ code: number | null; stderr: string }>((done, fail) => {
      const child = spawn(server, args, { stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        fail(new Error(`${title}: server did not exit`));
      }, REQUEST_TIMEOUT_MS);
      child.on("exit", (code) => {
        clearTimeout(timer);
        done({ code, stderr });
      });
    });
    expect(result.code, title).toBe(2);
    expect(result.stderr, title).toMatch(/penrook_page_server/);
  }
});
