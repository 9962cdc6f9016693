// The X server's own pointer over the app's window, moved and pressed by
// xdotool: what a user's mouse does, down to the events the toolkit makes.
import { execFileSync } from "node:child_process";

import { editorWindow, runUntil } from "./app_driver.mjs";

/** Runs one xdotool command line, then pauses so the app sees each step as its own event. */
export async function xdotool(...args) {
  execFileSync("xdotool", args.map(String), { timeout: 30_000 });
  await new Promise((done) => setTimeout(done, 40));
}

/**
 * Puts the app's window at the screen's top left at `width` × `height` (no
 * window manager runs on the test display) and answers a function from page
 * coordinates to screen coordinates, found by moving the pointer to a known
 * screen point and reading where the page saw it.
 */
export async function placeWindow(app, width = 1400, height = 900) {
  const window = String(await editorWindow(app));
  execFileSync("xdotool", ["windowmove", window, "0", "0"], { timeout: 10_000 });
  execFileSync("xdotool", ["windowsize", window, String(width), String(height)], {
    timeout: 10_000,
  });
  await app.run(`window.__lastMove = null;
    document.addEventListener("mousemove", (e) => { window.__lastMove = [e.clientX, e.clientY]; });`);
  const probe = [Math.round(width / 2), Math.round(height / 2)];
  await xdotool("mousemove", ...probe);
  const seen = await runUntil(app, "return window.__lastMove;", () => true, "a pointer move");
  const dx = probe[0] - seen[0];
  const dy = probe[1] - seen[1];
  return (x, y) => [Math.round(x + dx), Math.round(y + dy)];
}
