// The page spacing guides in the real application (WebKitGTK): the panel
// opened from the Layout menu with the keyboard, a left-margin guide dragged
// with the X pointer, and the page setup read back by an agent over MCP,
// during the drag (changed, the document not yet unsaved) and after it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

import { EDITOR_TITLE, freePort, until } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";
import { connectHttp, mustCall } from "./lib/mcp.mjs";
import { pressKeysIn, windowIdsOf } from "./lib/x11.mjs";

// Bounded; the pause lets the engine take each motion as its own event.
async function xdotool(...args) {
  execFileSync("xdotool", args.map(String), { timeout: 10_000 });
  await new Promise((done) => setTimeout(done, 40));
}

/** Where the pointer last was in the page's coordinates, once the page has seen it at (x, y) on the screen. */
async function pointerInPage(app, x, y) {
  await app.run("window.__pointerSeen = null;");
  await xdotool("mousemove", x, y);
  let seen = null;
  await until(
    async () => (seen = await app.run("return window.__pointerSeen;")) !== null,
    "the pointer in the page",
  );
  return seen;
}

test("dragging a guide with the pointer sets the margin the agent reads, unsaved only once the drag ends", async () => {
  const port = await freePort();
  const app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  let agent = null;
  try {
    await app.run(`while (!window.__penrook?.session) await new Promise((r) => setTimeout(r, 20));
      window.addEventListener("pointermove", (e) => (window.__pointerSeen = { x: e.clientX, y: e.clientY }), true);`);
    let window;
    await until(() => ([window] = windowIdsOf(app.pid(), EDITOR_TITLE)).length > 0, "the window");
    // No window manager runs here: the window is placed and sized by hand.
    await xdotool("windowmove", window, 0, 0);
    await xdotool("windowsize", window, 1400, 900);
    await until(async () => (await app.run("return innerWidth;")) === 1400, "the window's size");
    agent = await connectHttp(`http://127.0.0.1:${port}/mcp`);
    const before = await mustCall(agent, "get_state");
    assert.equal(before.document.dirty, false);
    assert.deepEqual(before.document.setup, {
      size: "a4",
      orientation: "portrait",
      margins: "normal",
    });

    // Layout menu (Alt+L), "Adjust page spacing…" (its mnemonic A).
    pressKeysIn(window, "alt+l");
    pressKeysIn(window, "a");
    await until(
      async () => await app.run("return window.__penrook.spacing.open;"),
      "the spacing panel",
    );

    // Screen to page: where the page sees a known screen point.
    const probe = await pointerInPage(app, 300, 300);
    const offset = { x: 300 - probe.x, y: 300 - probe.y };
    const target = await app.run(`
      const g = document.querySelector('.spacing-handle[data-page="0"][data-edge="l"]').getBoundingClientRect();
      return { x: Math.round(g.left + g.width / 2), y: Math.round(g.top + Math.min(g.height, 300) / 2), zoom: window.__penrook.editor.zoom };`);
    const start = { x: target.x + offset.x, y: target.y + offset.y };
    // 60 screen pixels at the page's zoom, in millimetres, rounded to a tenth.
    const widened = Math.round((25.4 + ((60 / target.zoom) * 25.4) / 96) * 10) / 10;

    await xdotool("mousemove", start.x, start.y);
    await xdotool("mousedown", 1);
    for (let dx = 10; dx <= 60; dx += 10) await xdotool("mousemove", start.x + dx, start.y);
    const during = await mustCall(agent, "get_state");
    assert.deepEqual(during.document.setup.customMargins, {
      t: 25.4,
      b: 25.4,
      l: widened,
      r: 25.4,
    });
    assert.equal(during.document.dirty, false, "a drag under way leaves the document saved");
    assert.equal(
      await app.run("return document.querySelectorAll('.spacing-handle.dragging').length;"),
      1,
    );
    await xdotool("mouseup", 1);

    const after = await mustCall(agent, "get_document");
    assert.deepEqual(after.document.setup, {
      size: "a4",
      orientation: "portrait",
      margins: "custom",
      customMargins: { t: 25.4, b: 25.4, l: widened, r: 25.4 },
    });
    assert.equal(after.document.dirty, true);
    // The text area moved with the margin: the flow starts at the new left margin.
    const flowLeft = await app.run("return window.__penrook.editor.paginator.geometry.left;");
    assert.equal(flowLeft, Math.round((widened * 96) / 25.4));
  } finally {
    await agent?.close();
    await app.close();
  }
});
