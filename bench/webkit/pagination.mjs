#!/usr/bin/env node
// The pagination benchmark in the real application (WebKitGTK, the desktop
// engine), through WebKitWebDriver: the same measurements as in Chromium,
// run by bench/pagination/measure.mjs over a small adapter that gives the
// WebDriver session the few page calls the measurements use.
//
//   node bench/webkit/pagination.mjs [--sizes 10,100,500] [--keys N]
import { benchPagination, formatTable } from "../pagination/measure.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";

function option(name) {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
}
const sizes = (option("--sizes") ?? "10,100,500").split(",").map(Number);
const keystrokes = Number(option("--keys") ?? 21);

// WebDriver names special keys by code points of its own.
const KEYS = { Enter: "\uE007" };

function asPage(app) {
  const evaluate = (fn, arg) => app.run(`return (${fn})(args[0]);`, arg ?? null);
  return {
    evaluate,
    async waitForFunction(fn, arg, { timeout = 600_000 } = {}) {
      const end = Date.now() + timeout;
      while (!(await evaluate(fn, arg))) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${fn}`);
        await new Promise((done) => setTimeout(done, 10));
      }
    },
    waitForTimeout: (ms) => new Promise((done) => setTimeout(done, ms)),
    reload: () => app.reload(),
    keyboard: { press: (key) => app.pressKey(KEYS[key] ?? key) },
  };
}

const app = await openApp();
try {
  const results = await benchPagination(asPage(app), {
    sizes,
    keystrokes,
    log: (line) => console.error(line),
  });
  console.log("WebKitGTK, the real application:");
  console.log(formatTable(results));
} finally {
  await app.close();
}
