// A page spacing guide dragged over a long document, measured in the page:
// the document (bench/pagination/documents.mjs) is loaded and laid out,
// the spacing panel opened, and a guide (left margin: every line of text
// reflows; header space: only the pushes move) pressed and moved by a real
// pointer in steps at the pace of a hand (a move every `intervalMs`), then
// let go. The driver gives the pointer: Playwright's mouse in Chromium, the
// X pointer (xdotool) in the desktop app.
//
// Measured in the page:
//  - frames: the gaps between animation-frame callbacks, from the press
//    until the pointer is let go ("drag") and from then until background
//    layout has settled ("after"); a gap is how long the screen went
//    without a new frame. The longest and the 95th percentile are given.
//  - update: the longest synchronous pass of the paginator (the pages in
//    view, laid out at each move before the frame shows it).
//  - slice: the paginator's own longest slice of background layout.
//  - layouts: how many times a move re-laid the pages out (moves within one
//    pixel of the last lay nothing out), and the time from letting go until
//    layout settled.

import { generateDocument } from "../pagination/documents.mjs";

/** Loads `html`, lets it settle, opens the spacing panel; runs in the page. */
async function prepare(html) {
  const handle = window.__penrook;
  handle.session.loadDocument({ html }, { name: "Bench", format: "html" });
  handle.setZoom(1);
  handle.view.setArrangement("vertical");
  await handle.editor.paginator.settled();
  handle.runAction("page-spacing");
  document.getElementById("stage").scrollTo(0, 0);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return handle.editor.paginator.pages;
}

/** Where to press the guide of page 0 on `edge`, in the page's coordinates; runs in the page. */
function grabPoint(edge) {
  const guide = document.querySelector(`.spacing-handle[data-page="0"][data-edge="${edge}"]`);
  const box = guide.getBoundingClientRect();
  const stage = document.getElementById("stage").getBoundingClientRect();
  const bottom = Math.min(box.bottom, stage.bottom);
  return { x: Math.round(box.left + box.width / 2), y: Math.round((box.top + bottom) / 2) };
}

/** Starts recording frames and paginator passes; runs in the page. */
function startRecording() {
  const paginator = window.__penrook.editor.paginator;
  const record = { frames: [], updates: [], releasedAt: null, settledAt: null, stop: false };
  window.__spacingBench = record;
  const update = paginator.update;
  paginator.update = function (...args) {
    const start = performance.now();
    try {
      return update.apply(this, args);
    } finally {
      record.updates.push(performance.now() - start);
    }
  };
  record.restore = () => (paginator.update = update);
  record.slicesBefore = paginator.stats.slices;
  const tick = (time) => {
    record.frames.push(time);
    if (!record.stop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

/** Notes the release and waits for layout to settle and two more frames; answers the figures; runs in the page. */
async function finishRecording() {
  const record = window.__spacingBench;
  const paginator = window.__penrook.editor.paginator;
  record.releasedAt = performance.now();
  await paginator.settled();
  record.settledAt = performance.now();
  for (let i = 0; i < 2; i++) await new Promise((done) => requestAnimationFrame(done));
  record.stop = true;
  record.restore();
  const gaps = { drag: [], after: [] };
  for (let i = 1; i < record.frames.length; i++) {
    const gap = record.frames[i] - record.frames[i - 1];
    (record.frames[i] <= record.releasedAt ? gaps.drag : gaps.after).push(gap);
  }
  const stats = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    return {
      count: sorted.length,
      max: sorted.at(-1) ?? 0,
      p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] ?? 0,
    };
  };
  return {
    drag: stats(gaps.drag),
    after: stats(gaps.after),
    longestUpdate: Math.max(0, ...record.updates),
    layouts: record.updates.length,
    longestSlice: paginator.stats.longestSliceMs,
    slices: paginator.stats.slices - record.slicesBefore,
    settleMs: record.settledAt - record.releasedAt,
    setup: window.__penrook.pageSetup,
    pages: paginator.pages,
  };
}

/**
 * Runs the drags. `driver`: `evaluate(fn, arg)` runs a function in the
 * page; `pointer.move(x, y)`, `pointer.down()`, `pointer.up()` drive the
 * pointer in page coordinates; `reload()` gives a fresh page.
 */
export async function benchSpacingDrag(
  driver,
  { pages = 100, moves = 40, stepPx = 3, intervalMs = 16, edges = ["l", "t"], log = () => {} } = {},
) {
  const html = generateDocument(pages);
  const results = [];
  for (const edge of edges) {
    await driver.reload();
    const laidOut = await driver.evaluate(prepare, html);
    log(`${edge}: ${laidOut} pages laid out`);
    const start = await driver.evaluate(grabPoint, edge);
    await driver.pointer.move(start.x, start.y);
    await driver.evaluate(startRecording);
    await driver.pointer.down();
    // Left widens rightwards, header space downwards.
    for (let i = 1; i <= moves; i++) {
      const d = i * stepPx;
      await driver.pointer.move(start.x + (edge === "l" ? d : 0), start.y + (edge === "t" ? d : 0));
      await new Promise((done) => setTimeout(done, intervalMs));
    }
    await driver.pointer.up();
    const figures = await driver.evaluate(finishRecording);
    results.push({ edge, ...figures });
  }
  return results;
}

const ms = (value) => `${value.toFixed(1)} ms`;

export function formatResults(results) {
  const rows = [
    [
      "guide",
      "pages",
      "frames (drag)",
      "longest frame (drag)",
      "p95 (drag)",
      "longest frame (after)",
      "longest update",
      "longest slice",
      "re-layouts",
      "settled after",
    ],
  ];
  for (const r of results) {
    rows.push([
      r.edge === "l" ? "left margin" : "header space",
      String(r.pages),
      String(r.drag.count),
      ms(r.drag.max),
      ms(r.drag.p95),
      ms(r.after.max),
      ms(r.longestUpdate),
      ms(r.longestSlice),
      String(r.layouts),
      ms(r.settleMs),
    ]);
  }
  const widths = rows[0].map((_, i) => Math.max(...rows.map((row) => row[i].length)));
  return rows.map((row) => row.map((cell, i) => cell.padEnd(widths[i])).join("  ")).join("\n");
}
