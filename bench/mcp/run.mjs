#!/usr/bin/env node
// Requests per second and latency (median, p99) of `ping` and of
// `tools/call get_state` over HTTP and over stdio, at 1 and at 16 requests
// in flight: the real app (its get_state goes through the live page) side by
// side with a minimal server on the official MCP TypeScript SDK answering
// the same two calls. Needs a display for the app (scripts/lib/common.sh's
// ensure_display).
//
//   node bench/mcp/run.mjs [--seconds S]
import { spawn } from "node:child_process";
import { Agent, request } from "node:http";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { freePort, launch, startBus, tempHome, until } from "../../tests/e2e/lib/app.mjs";

const at = process.argv.indexOf("--seconds");
const SECONDS = at >= 0 ? Number(process.argv[at + 1]) : 3;
const WARM_UP_MS = 500;
const SDK_SERVER = fileURLToPath(new URL("./sdk_server.mjs", import.meta.url));

const CALLS = {
  ping: { method: "ping" },
  get_state: { method: "tools/call", params: { name: "get_state", arguments: {} } },
};

/** A sender of one message over HTTP, on keep-alive connections. */
function httpSender(port, inFlight) {
  const agent = new Agent({ keepAlive: true, maxSockets: inFlight });
  let id = 0;
  return (call) =>
    new Promise((resolve, reject) => {
      const body = JSON.stringify({ jsonrpc: "2.0", id: ++id, ...call });
      const req = request(
        {
          host: "127.0.0.1",
          port,
          path: "/mcp",
          method: "POST",
          agent,
          headers: {
            Host: `127.0.0.1:${port}`,
            "Content-Type": "application/json",
            Accept: "application/json, text/event-stream",
            "Content-Length": Buffer.byteLength(body),
          },
        },
        (response) => {
          let text = "";
          response.setEncoding("utf8");
          response.on("data", (chunk) => (text += chunk));
          response.on("end", () =>
            response.statusCode === 200 && !text.includes('"error"')
              ? resolve()
              : reject(new Error(`${response.statusCode} ${text}`)),
          );
        },
      );
      req.on("error", reject);
      req.end(body);
    });
}

/** A sender of one message over a child's standard streams, answers matched by id. */
function stdioSender(child) {
  const waiting = new Map();
  let id = 0;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line);
    const done = waiting.get(answer.id);
    if (!done) return;
    waiting.delete(answer.id);
    if (answer.error || answer.result?.isError) done.reject(new Error(line));
    else done.resolve();
  });
  return (call) =>
    new Promise((resolve, reject) => {
      const message = { jsonrpc: "2.0", id: ++id, ...call };
      waiting.set(message.id, { resolve, reject });
      child.stdin.write(JSON.stringify(message) + "\n");
    });
}

/** Keeps `inFlight` calls going for the run's time; answers rate and latencies. */
async function measure(send, call, inFlight) {
  const warmUpEnd = performance.now() + WARM_UP_MS;
  const end = warmUpEnd + SECONDS * 1000;
  const latencies = [];
  let failures = 0;
  const worker = async () => {
    while (performance.now() < end) {
      const started = performance.now();
      try {
        await send(call);
      } catch (error) {
        failures++;
        if (failures === 1) console.error(String(error).slice(0, 300));
      }
      if (started >= warmUpEnd) latencies.push(performance.now() - started);
    }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  latencies.sort((a, b) => a - b);
  const pick = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  return {
    rate: latencies.length / SECONDS,
    p50: pick(0.5),
    p99: pick(0.99),
    failures,
  };
}

async function waitForHttp(port) {
  const send = httpSender(port, 1);
  await until(
    () =>
      send(CALLS.ping).then(
        () => true,
        () => false,
      ),
    "the endpoint",
    60_000,
  );
  return send;
}

async function penrookTargets(bus, home) {
  const port = await freePort();
  const windowed = launch(["--new-window", `--mcp-http=${port}`], { bus: bus.address, home });
  const stdio = launch(["--mcp"], { bus: bus.address, home });
  await waitForHttp(port);
  const stdioSend = stdioSender(stdio.child);
  // The first get_state waits for each page to load.
  await httpSender(port, 1)(CALLS.get_state);
  await stdioSend(CALLS.get_state);
  return {
    http: (inFlight) => httpSender(port, inFlight),
    stdio: () => stdioSend,
    stop: async () => {
      stdio.child.stdin.end();
      await Promise.all([windowed.stop(), stdio.stop()]);
    },
  };
}

async function sdkTargets() {
  const port = await freePort();
  const http = spawn(process.execPath, [SDK_SERVER, "--http", String(port)], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  const stdio = spawn(process.execPath, [SDK_SERVER, "--stdio"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  await waitForHttp(port);
  const stdioSend = stdioSender(stdio);
  return {
    http: (inFlight) => httpSender(port, inFlight),
    stdio: () => stdioSend,
    stop: async () => {
      http.kill("SIGTERM");
      stdio.kill("SIGTERM");
    },
  };
}

const bus = await startBus();
const { home, remove } = tempHome();
const rows = [];
try {
  const targets = { penrook: await penrookTargets(bus, home), sdk: await sdkTargets() };
  for (const transport of ["http", "stdio"]) {
    for (const call of ["ping", "get_state"]) {
      for (const inFlight of [1, 16]) {
        for (const [server, target] of Object.entries(targets)) {
          const result = await measure(target[transport](inFlight), CALLS[call], inFlight);
          rows.push({ server, transport, call, inFlight, ...result });
        }
      }
    }
  }
  await Promise.all(Object.values(targets).map((target) => target.stop()));
} finally {
  await bus.stop();
  remove();
}

console.log("| server | transport | call | in flight | requests/s | p50 ms | p99 ms | failed |");
console.log("| --- | --- | --- | --- | --- | --- | --- | --- |");
for (const r of rows) {
  console.log(
    `| ${r.server} | ${r.transport} | ${r.call} | ${r.inFlight} | ${r.rate.toFixed(0)} | ` +
      `${r.p50.toFixed(2)} | ${r.p99.toFixed(2)} | ${r.failures} |`,
  );
}
