#!/usr/bin/env node
// Round trip of one synchronous native core call from the page, in Debian's
// Chromium through the page server: the page's own mmToPx wrapper (packet,
// blocking POST to /call, answer decoding) called back to back.
//
//   node bench/page/core_roundtrip.mjs [--calls N] [--batch N]
//
// Prints one line with calls per second over all calls and the median time of
// one call. Chromium coarsens performance.now(), so the median is taken over
// batches of --batch calls (per-call time = batch time / batch size).
// PENROOK_PAGE_SERVER and PENROOK_PAGE_DIR name the built server and page.

import { openServedPage } from "../../tests/page/support/served_page.mjs";
import { measureInPage, report } from "../lib/core_roundtrip.mjs";

const PAGE_TIMEOUT_MS = 120_000;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(process.argv[at + 1]);
  if (!Number.isInteger(value) || value <= 0) throw new Error(`${name} needs a positive integer`);
  return value;
}

const calls = option("--calls", 5000);
const batch = option("--batch", 50);
const warmup = 500;

const served = await openServedPage("harness.html", { timeout: PAGE_TIMEOUT_MS });
try {
  const { page } = served;
  await page.waitForFunction(() => window.__penrookTest !== undefined);
  const options = JSON.stringify({ calls, batch, warmup });
  const result = await page.evaluate(
    `(${measureInPage})({ mmToPx: window.__penrookTest.core.mmToPx, ...${options} })`,
  );
  console.log(report("chromium, page server", { calls, batch }, result));
} finally {
  await served.close();
}
