// The page area in the real application, pressed with the display's own
// pointer: a drag from a page's left margin across the gap onto the next
// page selects that text, as an agent reading the state sees it, and a click
// in the margin leaves the caret and the keyboard focus in the document.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

import { freePort } from "./lib/app.mjs";
import { editorWindow, openApp } from "./lib/app_driver.mjs";
import { connectHttp, mustCall } from "./lib/mcp.mjs";
import { pressKeysIn } from "./lib/x11.mjs";

const PARAGRAPHS = Array.from({ length: 80 }, (_, i) => `Paragraph ${i + 1}`);

let app;
let client;
let window;
/** Screen position of the page's viewport origin. */
let origin;

function xdotool(...args) {
  execFileSync("xdotool", args.map(String), { timeout: 10_000 });
}

/** Moves the display's pointer to a point of the page's viewport. */
function pointTo({ x, y }) {
  xdotool("mousemove", Math.round(origin.x + x), Math.round(origin.y + y));
}

/** Presses the button at `press`, moves in `steps` even steps to `release` and lets go. */
function drag(press, release, steps) {
  pointTo(press);
  xdotool("mousedown", 1);
  for (let step = 1; step <= steps; step++) {
    pointTo({
      x: press.x + ((release.x - press.x) * step) / steps,
      y: press.y + ((release.y - press.y) * step) / steps,
    });
  }
  xdotool("mouseup", 1);
}

before(async () => {
  const port = await freePort();
  app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  window = await editorWindow(app);
  // No window manager runs: the window is placed and sized by hand.
  xdotool("windowmove", window, 0, 0);
  xdotool("windowsize", window, 1400, 950);
  client = await connectHttp(`http://127.0.0.1:${port}/mcp`);
  await mustCall(client, "replace_document", {
    html: PARAGRAPHS.map((text) => `<p>${text}</p>`).join(""),
  });
  // Where the viewport lies on the screen: the page reports a pointer move.
  await app.run(`
    window.__seenPointer = null;
    document.addEventListener("mousemove", (event) => {
      window.__seenPointer = { x: event.clientX, y: event.clientY };
    });`);
  xdotool("mousemove", 700, 500);
  let seen = null;
  for (let i = 0; i < 50 && !seen; i++) {
    xdotool("mousemove_relative", "--", i % 2 ? 1 : -1, 0);
    seen = await app.run("return window.__seenPointer;");
  }
  assert.ok(seen, "the page saw the pointer");
  const at = execFileSync("xdotool", ["getmouselocation", "--shell"], { encoding: "utf8" });
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, "m").exec(at)[1]);
  seen = await app.run("return window.__seenPointer;");
  origin = { x: value("X") - seen.x, y: value("Y") - seen.y };
});

after(async () => {
  await client?.close();
  await app?.close();
});

test("a drag from the left margin of page 1 to page 2 selects from that line to the pointer", async () => {
  // Page 1's last lines and page 2's first in view; the points in viewport coordinates.
  const points = await app.run(`
    const editor = window.__penrook.editor;
    await editor.paginator.settled?.();
    const sheets = document.querySelectorAll("#sheets > .sheet");
    const stage = document.getElementById("stage");
    const first = sheets[0].getBoundingClientRect();
    stage.scrollBy(0, first.bottom - stage.getBoundingClientRect().top - stage.clientHeight / 2);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const blocks = [...editor.flow.children];
    const page1 = sheets[0].getBoundingClientRect();
    const page2 = sheets[1].getBoundingClientRect();
    const onPage1 = blocks.filter((b) => b.getBoundingClientRect().bottom <= page1.bottom);
    const from = onPage1.length - 3;
    const to = blocks.findIndex((b) => b.getBoundingClientRect().top >= page2.top) + 1;
    const start = blocks[from].getBoundingClientRect();
    const range = document.createRange();
    range.setStart(blocks[to].firstChild, 4);
    range.setEnd(blocks[to].firstChild, 5);
    const char = range.getBoundingClientRect();
    return {
      from,
      to,
      press: { x: page1.left + 30, y: (start.top + start.bottom) / 2 },
      release: { x: char.left + char.width / 4, y: (char.top + char.bottom) / 2 },
    };
  `);
  drag(points.press, points.release, 8);
  const state = await mustCall(client, "get_state");
  const wanted = [...PARAGRAPHS.slice(points.from, points.to), "Para"].join(" ");
  assert.equal(state.selection.split(/\s+/).join(" "), wanted);
});

test("a click in the left margin keeps the caret and the keyboard in the document", async () => {
  // The caret after "Para" of the sixth paragraph.
  const offset = PARAGRAPHS.slice(0, 5).join("").length + 4;
  await mustCall(client, "select", { start: offset });
  const press = await app.run(`
    const stage = document.getElementById("stage");
    stage.scrollTo(0, 0);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const sheet = document.querySelector("#sheets > .sheet").getBoundingClientRect();
    const block = window.__penrook.editor.flow.children[1].getBoundingClientRect();
    return { x: sheet.left + 30, y: (block.top + block.bottom) / 2 };
  `);
  pointTo(press);
  xdotool("click", 1);
  pressKeysIn(window, "Q");
  const { html } = await mustCall(client, "get_document");
  assert.match(html, /<p>ParaQgraph 6<\/p>/);
  assert.equal((await mustCall(client, "get_state")).selection, "");
});

test("side by side, a drag from the margin of page 2 starts at the line beside the press", async () => {
  const points = await app.run(`
    window.__penrook.view.setArrangement("horizontal");
    const editor = window.__penrook.editor;
    await editor.paginator.settled?.();
    const page2 = document.querySelectorAll("#sheets > .sheet")[1];
    page2.scrollIntoView({ block: "start", inline: "start", behavior: "instant" });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const sheet = page2.getBoundingClientRect();
    const blocks = [...editor.flow.children];
    const first = blocks.findIndex((b) => b.getBoundingClientRect().left >= sheet.left);
    const block = blocks[first + 1];
    const box = block.getBoundingClientRect();
    const range = document.createRange();
    range.setStart(block.firstChild, 6);
    range.setEnd(block.firstChild, 7);
    const char = range.getBoundingClientRect();
    return {
      index: first + 1,
      columns: document.getElementById("page-stack").dataset.columns,
      press: { x: sheet.left + 30, y: (box.top + box.bottom) / 2 },
      release: { x: char.left + char.width / 4, y: (char.top + char.bottom) / 2 },
    };
  `);
  try {
    assert.ok(Number(points.columns) > 1, "pages side by side");
    drag(points.press, points.release, 4);
    const state = await mustCall(client, "get_state");
    assert.equal(state.selection, PARAGRAPHS[points.index].slice(0, 6));
  } finally {
    await app.run(`window.__penrook.view.setArrangement("vertical");`);
  }
});
