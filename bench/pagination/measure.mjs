// The pagination measurements, on any Playwright page that exposes the
// editor as `window.__penrook.editor` (with `load(html, label)`, `flow` and
// `paginator`): the application's own page in Chromium, or any other URL
// serving it. For each document size the page is reloaded (a fresh
// paginator remembers no core answers), the document is opened, a full pass
// is forced, and characters are typed through the browser's keyboard near
// the start and near the end of the document.
//
// Times are taken inside the page: a keystroke runs from its keydown event
// (capture listener on the document) to the end of the paginator's `update`
// that follows it. Core calls are counted twice: the paginator's own
// (`paginator.stats.coreCalls`, when it has them) and every synchronous
// request to the core made by the page meanwhile (history included).

import { generateDocument } from "./documents.mjs";

/** Milliseconds one core call takes in the desktop engine (WebKitGTK), for the desktop estimates. */
export const DESKTOP_CALL_MS = 0.5;

const KEY_TIMEOUT_MS = 120_000;

function median(values) {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Wraps the paginator's update and counts core requests; runs in the page. */
function instrument() {
  const editor = window.__penrook.editor;
  const paginator = editor.paginator;
  const bench = { keyAt: 0, updates: [], requests: 0, coreMs: 0 };
  window.__paginationBench = bench;
  document.addEventListener("keydown", () => (bench.keyAt = performance.now()), true);
  const update = paginator.update;
  paginator.update = function (...args) {
    const placed = this.stats?.unitsPlaced ?? 0;
    const calls = this.stats?.coreCalls ?? 0;
    const start = performance.now();
    const pages = update.apply(this, args);
    const end = performance.now();
    bench.updates.push({
      start,
      end,
      placed: (this.stats?.unitsPlaced ?? 0) - placed,
      calls: (this.stats?.coreCalls ?? 0) - calls,
    });
    return pages;
  };
  // Core requests are synchronous: their time is the time `send` blocks.
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  const core = new WeakSet();
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    const text = String(url);
    if (text.startsWith("velk-core:") || text.endsWith("/call")) core.add(this);
    else core.delete(this);
    return open.call(this, method, url, ...rest);
  };
  XMLHttpRequest.prototype.send = function (...args) {
    if (!core.has(this)) return send.apply(this, args);
    bench.requests++;
    const start = performance.now();
    try {
      return send.apply(this, args);
    } finally {
      bench.coreMs += performance.now() - start;
    }
  };
}

/** Median milliseconds of one core call, measured in the page. */
async function callTime(page) {
  return page.evaluate(() => {
    const { mmToPx } = window.__penrook.core ?? window.__penrookTest.core;
    const perCall = [];
    for (let batch = 0; batch < 20; batch++) {
      const start = performance.now();
      for (let i = 0; i < 20; i++) mmToPx(batch * 20 + i);
      perCall.push((performance.now() - start) / 20);
    }
    perCall.sort((a, b) => a - b);
    return perCall[perCall.length >> 1];
  });
}

async function open(page, html) {
  return page.evaluate((html) => {
    const editor = window.__penrook.editor;
    const bench = window.__paginationBench;
    const requests = bench.requests;
    const coreMs = bench.coreMs;
    const start = performance.now();
    editor.load(html, "Open");
    const ms = performance.now() - start;
    const update = bench.updates[bench.updates.length - 1];
    return {
      ms,
      updateMs: update ? update.end - update.start : Number.NaN,
      calls: update ? update.calls : Number.NaN,
      requests: bench.requests - requests,
      coreMs: bench.coreMs - coreMs,
      pages: editor.paginator.pages,
      units: editor.paginator.units().length,
    };
  }, html);
}

async function fullPass(page) {
  return page.evaluate(() => {
    const paginator = window.__penrook.editor.paginator;
    if (typeof paginator.invalidate !== "function") return null;
    paginator.invalidate();
    const start = performance.now();
    paginator.update();
    const update = window.__paginationBench.updates.at(-1);
    return { ms: performance.now() - start, calls: update.calls };
  });
}

/** Puts the caret in the middle of the first text of a paragraph near the start or the end. */
async function placeCaret(page, where) {
  await page.evaluate((where) => {
    const editor = window.__penrook.editor;
    const paragraphs = Array.from(editor.flow.querySelectorAll(":scope > p")).filter(
      (p) => p.firstChild && p.firstChild.nodeType === Node.TEXT_NODE,
    );
    const paragraph = where === "start" ? paragraphs[1] : paragraphs[paragraphs.length - 1];
    const text = paragraph.firstChild;
    editor.flow.focus({ preventScroll: true });
    paragraph.scrollIntoView({ block: "center" });
    window.getSelection().collapse(text, Math.floor(text.length / 2));
  }, where);
}

/** Presses `key` `count` times at the caret; answers one record per keystroke. */
async function typeKeys(page, key, count) {
  const records = [];
  for (let i = 0; i < count; i++) {
    const before = await page.evaluate(() => ({
      updates: window.__paginationBench.updates.length,
      requests: window.__paginationBench.requests,
      coreMs: window.__paginationBench.coreMs,
    }));
    await page.keyboard.press(key);
    await page.waitForFunction(
      (count) => window.__paginationBench.updates.length > count,
      before.updates,
      {
        timeout: KEY_TIMEOUT_MS,
      },
    );
    // Let the engine paint before the next key, as between a typist's keys.
    await page.waitForTimeout(20);
    records.push(
      await page.evaluate((before) => {
        const bench = window.__paginationBench;
        const updates = bench.updates.slice(before.updates);
        const last = updates[updates.length - 1];
        return {
          ms: last.end - bench.keyAt,
          updateMs: updates.reduce((sum, update) => sum + update.end - update.start, 0),
          calls: updates.reduce((sum, update) => sum + update.calls, 0),
          placed: updates.reduce((sum, update) => sum + update.placed, 0),
          requests: bench.requests - before.requests,
          coreMs: bench.coreMs - before.coreMs,
        };
      }, before),
    );
  }
  return records;
}

function summarise(records) {
  return {
    median: median(records.map((r) => r.ms)),
    desktop: median(records.map((r) => r.ms - r.coreMs + r.requests * DESKTOP_CALL_MS)),
    updateMs: median(records.map((r) => r.updateMs)),
    max: Math.max(...records.map((r) => r.ms)),
    calls: median(records.map((r) => r.calls)),
    maxCalls: Math.max(...records.map((r) => r.calls)),
    requests: median(records.map((r) => r.requests)),
    placed: median(records.map((r) => r.placed)),
    maxPlaced: Math.max(...records.map((r) => r.placed)),
  };
}

/**
 * Runs the measurements for each size on `page` (already at a URL exposing
 * the editor). `log` receives progress lines. Answers the per-call time and
 * one row per size.
 */
export async function benchPagination(
  page,
  { sizes = [10, 100, 500], keystrokes = 21, log = () => {} } = {},
) {
  const rows = [];
  let callMs = Number.NaN;
  for (const size of sizes) {
    await page.reload();
    await page.waitForFunction(() => window.__penrook?.editor?.paginator?.geometry);
    await page.evaluate(instrument);
    if (Number.isNaN(callMs)) callMs = await callTime(page);
    const html = generateDocument(size);
    log(`${size} pages: opening`);
    const opened = await open(page, html);
    log(
      `${size} pages: ${opened.pages} pages, ${opened.units} units, opened in ${opened.ms.toFixed(0)} ms`,
    );
    const full = await fullPass(page);
    await placeCaret(page, "start");
    const start = summarise(await typeKeys(page, "x", keystrokes));
    log(`${size} pages: typed near the start`);
    await placeCaret(page, "end");
    const end = summarise(await typeKeys(page, "x", keystrokes));
    log(`${size} pages: typed near the end`);
    await placeCaret(page, "start");
    const [enter] = await typeKeys(page, "Enter", 1);
    rows.push({ size, opened, full, start, end, enter });
  }
  return { callMs, rows };
}

function fixed(value, digits = 1) {
  return Number.isFinite(value) ? value.toFixed(digits) : "-";
}

/**
 * The results as a text table, one column per document size. "Desktop"
 * figures replace the time the page spent blocked in core requests
 * (paginator and history alike) by `DESKTOP_CALL_MS` per request.
 */
export function formatTable({ callMs, rows }) {
  const desktop = (record) => record.ms - record.coreMs + record.requests * DESKTOP_CALL_MS;
  const pair = (a, b) => `${a} / ${b}`;
  const metrics = [
    ["pages / layout units", (r) => pair(r.opened.pages, r.opened.units)],
    ["open: ms (paginator core calls)", (r) => `${fixed(r.opened.ms, 0)} (${r.opened.calls})`],
    ["open: desktop ms", (r) => fixed(desktop(r.opened), 0)],
    ["open: of which paginator update ms", (r) => fixed(r.opened.updateMs, 0)],
    [
      "full pass, answers remembered: ms (calls)",
      (r) => (r.full ? `${fixed(r.full.ms, 0)} (${r.full.calls})` : "-"),
    ],
    ["key near start: median / max ms", (r) => pair(fixed(r.start.median), fixed(r.start.max))],
    ["key near end: median / max ms", (r) => pair(fixed(r.end.median), fixed(r.end.max))],
    [
      "key: time in paginator update, median ms, start / end",
      (r) => pair(fixed(r.start.updateMs, 2), fixed(r.end.updateMs, 2)),
    ],
    [
      "key: paginator core calls, start med/max; end med/max",
      (r) => `${r.start.calls}/${r.start.maxCalls}; ${r.end.calls}/${r.end.maxCalls}`,
    ],
    ["key: all core calls (median), start / end", (r) => pair(r.start.requests, r.end.requests)],
    [
      "key: units placed, start med/max; end med/max",
      (r) => `${r.start.placed}/${r.start.maxPlaced}; ${r.end.placed}/${r.end.maxPlaced}`,
    ],
    [
      "key desktop median ms, start / end",
      (r) => pair(fixed(r.start.desktop), fixed(r.end.desktop)),
    ],
    [
      "Enter near start: ms (paginator calls, units placed)",
      (r) => `${fixed(r.enter.ms, 0)} (${r.enter.calls}, ${r.enter.placed})`,
    ],
    ["Enter near start: desktop ms", (r) => fixed(desktop(r.enter), 0)],
  ];
  const header = ["", ...rows.map((r) => `${r.size} pages`)];
  const table = [header, ...metrics.map(([name, cell]) => [name, ...rows.map(cell)])];
  const widths = header.map((_, column) =>
    Math.max(...table.map((line) => String(line[column]).length)),
  );
  const lines = table.map((line) =>
    line.map((cell, column) => String(cell).padEnd(widths[column])).join(" | "),
  );
  return [
    `one core call here: ${fixed(callMs, 3)} ms (median); desktop figures replace the time spent in core calls by ${DESKTOP_CALL_MS} ms a call`,
    "",
    ...lines,
  ].join("\n");
}
