#!/usr/bin/env node
// A page spacing guide dragged over a 100-page document in the real
// application (WebKitGTK, the desktop engine) with the X pointer (xdotool),
// measured in the page as in Chromium (bench/lib/spacing_drag.mjs). Needs
// a display (DISPLAY); the window is placed at the screen's corner.
//
//   node bench/webkit/spacing_drag.mjs [--pages 100] [--moves 40] [--step 3]

import { execFileSync } from "node:child_process";

import { EDITOR_TITLE, until } from "../../tests/e2e/lib/app.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { windowIdsOf } from "../../tests/e2e/lib/x11.mjs";
import { benchSpacingDrag, formatResults } from "../lib/spacing_drag.mjs";
import { numberOption } from "../lib/figures.mjs";

const xdotool = (...args) => execFileSync("xdotool", args.map(String), { timeout: 10_000 });

const app = await openApp();
try {
  const evaluate = (fn, arg) => app.run(`return await (${fn})(args[0]);`, arg ?? null);
  const ready = () =>
    app.run("while (!window.__penrook?.session) await new Promise((r) => setTimeout(r, 20));");
  await ready();
  let window;
  await until(() => ([window] = windowIdsOf(app.pid(), EDITOR_TITLE)).length > 0, "the window");
  // No window manager: the window is placed and sized by hand.
  xdotool("windowmove", window, 0, 0);
  xdotool("windowsize", window, 1400, 900);
  await until(async () => (await app.run("return innerWidth;")) === 1400, "the window's size");
  // Screen to page: where the page sees a known screen point.
  await app.run(
    "window.addEventListener('pointermove', (e) => (window.__seen = { x: e.clientX, y: e.clientY }), true);",
  );
  const offsetAt = async () => {
    await app.run("window.__seen = null;");
    xdotool("mousemove", 300, 300);
    let seen = null;
    await until(
      async () => (seen = await app.run("return window.__seen;")) !== null,
      "the pointer",
    );
    return { x: 300 - seen.x, y: 300 - seen.y };
  };
  const offset = await offsetAt();
  const results = await benchSpacingDrag(
    {
      evaluate,
      reload: async () => {
        await app.reload();
        await ready();
      },
      pointer: {
        move: async (x, y) => xdotool("mousemove", x + offset.x, y + offset.y),
        down: async () => xdotool("mousedown", 1),
        up: async () => xdotool("mouseup", 1),
      },
    },
    {
      pages: numberOption("--pages", 100),
      moves: numberOption("--moves", 40),
      stepPx: numberOption("--step", 3),
      log: (line) => console.error(line),
    },
  );
  console.log("WebKitGTK, the real application:");
  console.log(formatResults(results));
} finally {
  await app.close();
}
