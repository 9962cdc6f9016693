#!/usr/bin/env node
// The real app's HTTP endpoint under hostile local clients, one attack at a
// time: header floods, slow senders, many half-sent requests, large bodies
// and batch amplification. During each, another client pings every 50 ms
// on a fresh connection; after each, the app's resident memory is read
// once it has had a few seconds to settle, and the document an agent typed
// before the attacks (unsaved) is read back. Prints one row per attack:
// ping latency (median, worst, failures), resident memory against its
// resting figure, and whether the unsaved work is intact. Needs a display
// for the app (scripts/lib/common.sh's ensure_display).
//
//   node bench/mcp/hostile.mjs [--seconds S]
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { isMainThread, parentPort, Worker, workerData } from "node:worker_threads";

import { freePort, launch, startBus, tempHome, until } from "../../tests/e2e/lib/app.mjs";

const at = process.argv.indexOf("--seconds");
const SECONDS = at >= 0 ? Number(process.argv[at + 1]) : 10;
const SETTLE_MS = 5_000;

function residentMegabytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

/** One JSON-RPC message over a fresh connection; answers the parsed reply. */
async function rpc(port, message, timeoutMs = 60_000) {
  const response = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: typeof message === "string" ? message : JSON.stringify(message),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  return { status: response.status, text };
}

async function tool(port, name, args = {}) {
  const { text } = await rpc(port, {
    jsonrpc: "2.0",
    id: 1,
    method: "tools/call",
    params: { name, arguments: args },
  });
  const answer = JSON.parse(text);
  if (answer.error || answer.result.isError) throw new Error(text);
  return JSON.parse(answer.result.content[0].text);
}

/**
 * Pings on fresh connections every 50 ms until `stop` resolves, from a
 * thread of its own, so that the attack's own work in this thread does not
 * count as the app's delay.
 */
async function pingWhile(port, stop) {
  const pinger = new Worker(new URL(import.meta.url), { workerData: { port } });
  const result = new Promise((resolve, reject) => {
    pinger.once("message", resolve);
    pinger.once("error", reject);
  });
  await stop;
  pinger.postMessage("stop");
  return result;
}

async function pinger({ port }) {
  const latencies = [];
  let failures = 0;
  let done = false;
  parentPort.once("message", () => (done = true));
  while (!done) {
    const started = performance.now();
    try {
      const { status } = await rpc(port, { jsonrpc: "2.0", id: 1, method: "ping" }, 5_000);
      if (status !== 200) failures++;
    } catch {
      failures++;
    }
    latencies.push(performance.now() - started);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  latencies.sort((a, b) => a - b);
  parentPort.postMessage({
    median: latencies[Math.floor(latencies.length / 2)],
    worst: latencies[latencies.length - 1],
    failures,
    count: latencies.length,
  });
}

/** A raw connection that writes what `feed` gives it, as fast or as slowly as it says. */
function rawClient(port) {
  const socket = connect(port, "127.0.0.1");
  socket.on("error", () => {});
  socket.on("data", () => {});
  return socket;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const ATTACKS = {
  /** 20 clients, each sending 60,000 header lines as fast as the server takes them. */
  "header flood": async (port, until) => {
    while (performance.now() < until) {
      await Promise.all(
        Array.from({ length: 20 }, async () => {
          const socket = rawClient(port);
          await new Promise((resolve) => socket.once("connect", resolve));
          let lines = `POST /mcp HTTP/1.1\r\n`;
          for (let i = 0; i < 60_000 && !socket.destroyed; i++) {
            lines += `X-Flood-${i}: value\r\n`;
            if (lines.length > 64 * 1024) {
              if (!socket.write(lines))
                await Promise.race([sleep(200), new Promise((r) => socket.once("drain", r))]);
              lines = "";
            }
          }
          socket.destroy();
        }),
      );
    }
  },
  /** 200 clients sending one byte every 4 s. */
  "slow senders": async (port, until) => {
    const request = `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${"x".repeat(200)}\r\n\r\n`;
    const clients = Array.from({ length: 200 }, () => ({ socket: rawClient(port), sent: 0 }));
    while (performance.now() < until) {
      for (const client of clients) {
        if (client.socket.destroyed || client.socket.readyState === "closed") {
          client.socket = rawClient(port);
          client.sent = 0;
        }
        client.socket.write(request[client.sent++ % request.length]);
      }
      await sleep(4_000);
    }
    for (const client of clients) client.socket.destroy();
  },
  /** 300 half-sent requests held open, renewed as the server drops them. */
  "half-open connections": async (port, until) => {
    const head = `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 1000\r\n\r\n{"jsonrpc"`;
    let sockets = [];
    while (performance.now() < until) {
      sockets = sockets.filter((socket) => !socket.destroyed && socket.readyState !== "closed");
      while (sockets.length < 300) {
        const socket = rawClient(port);
        socket.on("close", () => socket.destroy());
        socket.write(head);
        sockets.push(socket);
      }
      await sleep(250);
    }
    for (const socket of sockets) socket.destroy();
  },
  /** 8 clients posting 16 MiB bodies (a ping padded to the limit) back to back. */
  "large bodies": async (port, until) => {
    const head = '{"jsonrpc":"2.0","id":7,"method":"ping","params":{"pad":"';
    const tail = '"}}';
    const body = head + "x".repeat(16 * 1024 * 1024 - head.length - tail.length) + tail;
    await Promise.all(
      Array.from({ length: 8 }, async () => {
        while (performance.now() < until) await rpc(port, body).catch(() => {});
      }),
    );
  },
  /** 8 clients posting batches: 100 tools/list requests, and 200,000 numbers. */
  "batch amplification": async (port, until) => {
    const lists = JSON.stringify(
      Array.from({ length: 100 }, (_, id) => ({ jsonrpc: "2.0", id, method: "tools/list" })),
    );
    const numbers = JSON.stringify(Array.from({ length: 200_000 }, (_, i) => i));
    await Promise.all(
      Array.from({ length: 8 }, async (_, client) => {
        while (performance.now() < until)
          await rpc(port, client % 2 ? numbers : lists).catch(() => {});
      }),
    );
  },
};

if (!isMainThread) {
  await pinger(workerData);
} else {
  await main();
}

async function main() {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const port = await freePort();
  const app = launch(["--new-window", `--mcp-http=${port}`], { bus: bus.address, home });
  try {
    await until(
      () =>
        rpc(port, { jsonrpc: "2.0", id: 1, method: "ping" }, 2_000).then(
          (r) => r.status === 200,
          () => false,
        ),
      "the endpoint to answer",
      60_000,
    );
    const typed = "Unsaved work that no client may cost. ".repeat(200);
    await tool(port, "replace_document", { html: `<p>${typed}</p>` });
    const original = (await tool(port, "get_document")).text;
    await sleep(SETTLE_MS);
    const resting = residentMegabytes(app.child.pid);
    console.log(`resting resident memory: ${resting.toFixed(1)} MB; ${SECONDS} s per attack`);
    console.log(
      "| attack | ping median | ping worst | ping failures | peak RSS | RSS after | after − rest | work intact |",
    );
    console.log("| --- | --- | --- | --- | --- | --- | --- | --- |");
    for (const [name, attack] of Object.entries(ATTACKS)) {
      let peak = resting;
      const sampler = setInterval(
        () => (peak = Math.max(peak, residentMegabytes(app.child.pid))),
        100,
      );
      const end = performance.now() + SECONDS * 1000;
      const running = attack(port, end);
      const pings = await pingWhile(port, running);
      clearInterval(sampler);
      await sleep(SETTLE_MS);
      const after = residentMegabytes(app.child.pid);
      const document = await tool(port, "get_document");
      const state = await tool(port, "get_state");
      const intact = document.text === original && state.document.dirty === true;
      console.log(
        `| ${name} | ${pings.median.toFixed(1)} ms | ${pings.worst.toFixed(1)} ms | ${pings.failures} of ${pings.count} | ` +
          `${peak.toFixed(1)} MB | ${after.toFixed(1)} MB | ${(after - resting).toFixed(1)} MB | ${intact ? "yes" : "NO"} |`,
      );
    }
  } finally {
    app.child.kill("SIGKILL");
    await app.exited;
    await bus.stop();
    remove();
  }
}
