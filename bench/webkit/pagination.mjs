#!/usr/bin/env node
// The pagination benchmark in the real application (WebKitGTK, the desktop
// engine), through WebKitWebDriver: the same measurements as in Chromium,
// run by bench/pagination/measure.mjs over a small adapter that gives the
// WebDriver session the few page calls the measurements use.
//
//   node bench/webkit/pagination.mjs [--sizes 10,100,500] [--keys N] [--margins] [--zoom Z]
import { readFileSync, readdirSync } from "node:fs";

import { benchPagination, formatTable } from "../pagination/measure.mjs";
import { EXE } from "../../tests/e2e/lib/app.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";

function option(name) {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
}
const sizes = (option("--sizes") ?? "10,100,500").split(",").map(Number);
const keystrokes = Number(option("--keys") ?? 21);
// Margin pushes everywhere, as the literal algorithm, instead of translations where they serve.
const margins = process.argv.includes("--margins");
// The pages' zoom while the document is opened and edited (1: 100 %).
const zoom = Number(option("--zoom") ?? 1);

// WebDriver names special keys by code points of its own.
const KEYS = { Enter: "\uE007" };

function asPage(app) {
  const evaluate = (fn, arg) => app.run(`return (${fn})(args[0]);`, arg ?? null);
  return {
    evaluate,
    async waitForFunction(fn, arg, { timeout = 600_000, polling = 10 } = {}) {
      const end = Date.now() + timeout;
      while (!(await evaluate(fn, arg))) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${fn}`);
        await new Promise((done) => setTimeout(done, polling));
      }
    },
    waitForTimeout: (ms) => new Promise((done) => setTimeout(done, ms)),
    reload: () => app.reload(),
    keyboard: { press: (key) => app.pressKey(KEYS[key] ?? key) },
  };
}

/** Fields of /proc/PID/stat after the command name: state, parent, … */
function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

/** Resident memory of the web process that shows the app's page, in bytes. */
function webProcessResident() {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      // Its launcher is the app (a web process of ours, not of another program).
      let up = parentOf(entry);
      while (up > 1 && !readFileSync(`/proc/${up}/cmdline`, "utf8").startsWith(EXE))
        up = parentOf(up);
      if (up <= 1) continue;
      const kb = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${entry}/status`, "utf8"));
      if (kb) return Number(kb[1]) * 1024;
    } catch {
      // The process ended while it was looked at.
    }
  }
  return null;
}

const app = await openApp();
try {
  const results = await benchPagination(asPage(app), {
    sizes,
    keystrokes,
    log: (line) => console.error(line),
    memory: async () => webProcessResident(),
    margins,
    zoom,
  });
  console.log("WebKitGTK, the real application:");
  console.log(formatTable(results));
} finally {
  await app.close();
}
