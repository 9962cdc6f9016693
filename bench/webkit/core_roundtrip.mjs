#!/usr/bin/env node
// Round trip of one synchronous native core call in the real application:
// the page's own mmToPx wrapper, through the velk-core custom scheme of
// WebKitGTK, called back to back inside the app's main window.
//
//   node bench/webkit/core_roundtrip.mjs [--calls N] [--batch N]
import { measureInPage, report } from "../lib/core_roundtrip.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { numberOption } from "../lib/figures.mjs";

const calls = numberOption("--calls", 5000);
const batch = numberOption("--batch", 50);

const app = await openApp();
try {
  const options = JSON.stringify({ calls, batch, warmup: 500 });
  const result = await app.run(
    `return (${measureInPage})({ mmToPx: window.__penrook.core.mmToPx, ...${options} });`,
  );
  console.log(report("WebKitGTK app, velk-core scheme", { calls, batch }, result));
} finally {
  await app.close();
}
