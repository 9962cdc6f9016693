#!/usr/bin/env node
// Round trip of one synchronous native core call in the real application:
// the page's own mmToPx wrapper, through the velk-core custom scheme of
// WebKitGTK, called back to back inside the app's main window.
//
//   node bench/webkit/core_roundtrip.mjs [--calls N] [--batch N]
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : Number(process.argv[at + 1]);
}
const calls = option("--calls", 5000);
const batch = option("--batch", 50);

const app = await openApp();
try {
  const result = await app.run(
    `const [calls, batch] = args;
     const { mmToPx } = window.__penrook.core;
     for (let i = 0; i < 500; i++) mmToPx(i);
     const perCall = [];
     let checksum = 0;
     const start = performance.now();
     for (let done = 0; done < calls; done += batch) {
       const size = Math.min(batch, calls - done);
       const batchStart = performance.now();
       for (let i = 0; i < size; i++) checksum += mmToPx(done + i);
       perCall.push((performance.now() - batchStart) / size);
     }
     const totalMs = performance.now() - start;
     perCall.sort((a, b) => a - b);
     return { totalMs, medianMs: perCall[perCall.length >> 1], checksum };`,
    calls,
    batch,
  );
  let expected = 0;
  for (let i = 0; i < calls; i++) expected += Math.floor((i * 96) / 25.4 + 0.5);
  if (result.checksum !== expected)
    throw new Error(`wrong answers: ${result.checksum} != ${expected}`);
  console.log(
    `WebKitGTK app, velk-core scheme: ${Math.round((calls * 1000) / result.totalMs)} calls/s, ` +
      `median ${(result.medianMs * 1000).toFixed(1)} µs per call over ${calls} calls`,
  );
} finally {
  await app.close();
}
