// The pagination measurements, on any Playwright-like page that exposes the
// editor as `window.__penrook.editor` (with `load(html, label)`, `flow`,
// `history` and `paginator`): the application's own page in Chromium, or
// the real application through WebDriver (bench/webkit). For each document
// size the page is reloaded (a fresh paginator remembers no core answers),
// the document is opened, a full pass is forced, characters are typed near
// the start and near the end, Enter is pressed near the start and undone.
//
// Times are taken inside the page:
//  - "shown": from the call of `load` to the first animation frame after
//    it, when the pages in view have been laid out and can be painted;
//  - "settled": from the same start until the paginator's `settled()`
//    promise resolves (background layout done);
//  - a keystroke: from its keydown event (capture listener on the
//    document) to the end of the paginator's `update` that follows it, the
//    moment the pages in view are correct;
//  - background: from the end of that update until layout settles.
// The longest main-thread task while background layout runs is taken two
// ways: the paginator's own timer around each slice (`longestSliceMs`), and
// a heartbeat of zero-delay timers whose largest gap also holds whatever
// the engine did between slices (style, layout, paint, input).
// Core calls are counted twice: the paginator's own and every synchronous
// request to the core made by the page meanwhile (history included).

import { generateDocument } from "./documents.mjs";

/** Milliseconds one core call takes in the desktop engine (WebKitGTK), for the desktop estimates. */
export const DESKTOP_CALL_MS = 0.5;

const KEY_TIMEOUT_MS = 120_000;
const SETTLE_TIMEOUT_MS = 600_000;

function median(values) {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** Wraps the paginator's update, counts core requests and installs the heartbeat; runs in the page. */
function instrument(margins) {
  const editor = window.__penrook.editor;
  const paginator = editor.paginator;
  if (margins) paginator.translations = false;
  const bench = { keyAt: 0, updates: [], requests: 0, coreMs: 0, beat: null };
  window.__paginationBench = bench;
  document.addEventListener("keydown", () => (bench.keyAt = performance.now()), true);
  const update = paginator.update;
  paginator.update = function (...args) {
    const placed = this.stats.unitsPlaced;
    const calls = this.stats.coreCalls;
    const start = performance.now();
    const pages = update.apply(this, args);
    const end = performance.now();
    bench.updates.push({
      start,
      end,
      placed: this.stats.unitsPlaced - placed,
      calls: this.stats.coreCalls - calls,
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
  // Heartbeat: zero-delay timers until layout settles; the largest gap is
  // the longest stretch the main thread could not take a new task.
  bench.watch = (from) => {
    const beat = { from, maxGap: 0, settledAt: null, slices: paginator.stats.slices };
    bench.beat = beat;
    const idle = !paginator.pending;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      beat.maxGap = Math.max(beat.maxGap, now - last);
      last = now;
      if (beat.settledAt === null) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    paginator.settled().then(() => {
      beat.settledAt = performance.now();
      beat.slices = paginator.stats.slices - beat.slices;
      beat.longestSlice = idle || beat.slices === 0 ? 0 : paginator.stats.longestSliceMs;
    });
  };
}

/** Waits for the heartbeat's layout to settle; answers its figures. */
async function settledBeat(page) {
  await page.waitForFunction(() => window.__paginationBench.beat.settledAt !== null, null, {
    timeout: SETTLE_TIMEOUT_MS,
    polling: 100,
  });
  return page.evaluate(() => {
    const beat = window.__paginationBench.beat;
    return {
      ms: beat.settledAt - beat.from,
      maxGap: beat.maxGap,
      slices: beat.slices,
      longestSlice: beat.longestSlice,
    };
  });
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
  const shown = await page.evaluate(
    (html) =>
      new Promise((resolve) => {
        const editor = window.__penrook.editor;
        const bench = window.__paginationBench;
        const requests = bench.requests;
        const coreMs = bench.coreMs;
        const start = performance.now();
        editor.load(html, "Open");
        const loaded = performance.now();
        bench.watch(start);
        const update = bench.updates[bench.updates.length - 1];
        requestAnimationFrame(() =>
          resolve({
            ms: loaded - start,
            shownMs: performance.now() - start,
            updateMs: update ? update.end - update.start : Number.NaN,
            requests: bench.requests - requests,
            coreMs: bench.coreMs - coreMs,
          }),
        );
      }),
    html,
  );
  const settled = await settledBeat(page);
  const counts = await page.evaluate(() => ({
    pages: window.__penrook.editor.paginator.pages,
    units: window.__penrook.editor.paginator.units().length,
    calls: window.__penrook.editor.paginator.stats.coreCalls,
  }));
  return { ...shown, ...counts, settled };
}

async function fullPass(page) {
  return page.evaluate(() => {
    const paginator = window.__penrook.editor.paginator;
    paginator.invalidate();
    const calls = paginator.stats.coreCalls;
    const start = performance.now();
    paginator.update();
    paginator.finish();
    return { ms: performance.now() - start, calls: paginator.stats.coreCalls - calls };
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
    // As a click there would, the caret's move ends the typing before it.
    editor.history.seal();
    paragraph.scrollIntoView({ block: "center" });
    window.getSelection().collapse(text, Math.floor(text.length / 2));
  }, where);
}

/**
 * Presses `key` `count` times at the caret, waiting for layout to settle
 * after each; answers one record per keystroke.
 */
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
      { timeout: KEY_TIMEOUT_MS },
    );
    const record = await page.evaluate((before) => {
      const bench = window.__paginationBench;
      const updates = bench.updates.slice(before.updates);
      const last = updates[updates.length - 1];
      bench.watch(last.end);
      return {
        ms: last.end - bench.keyAt,
        updateMs: updates.reduce((sum, update) => sum + update.end - update.start, 0),
        calls: updates.reduce((sum, update) => sum + update.calls, 0),
        placed: updates.reduce((sum, update) => sum + update.placed, 0),
        requests: bench.requests - before.requests,
        coreMs: bench.coreMs - before.coreMs,
      };
    }, before);
    record.background = await settledBeat(page);
    records.push(record);
    // Let the engine paint before the next key, as between a typist's keys.
    await page.waitForTimeout(20);
  }
  return records;
}

/**
 * Undoes up to `count` steps (Enter, typing near the end, near the start),
 * one at a time, each from the call of the editor's undo to its return (the
 * state shown and the pages in view laid out), waiting for layout to settle
 * after each.
 */
async function undoSteps(page, count) {
  const records = [];
  for (let i = 0; i < count; i++) {
    const ms = await page.evaluate(() => {
      const editor = window.__penrook.editor;
      if (!editor.history.canUndo()) return null;
      const start = performance.now();
      editor.undo();
      const end = performance.now();
      window.__paginationBench.watch(end);
      return end - start;
    });
    if (ms === null) break;
    records.push({ ms, background: await settledBeat(page) });
    await page.waitForTimeout(20);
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
    maxGap: Math.max(...records.map((r) => r.background.maxGap)),
  };
}

/**
 * Makes `count` edits near the start, each its own history step (typing,
 * sealed between keys), and answers the history's size against its budget.
 */
async function historyAfterEdits(page, count) {
  // In batches: a driver may limit how long one script runs.
  for (let done = 0; done < count; done += 20) {
    await page.evaluate(
      async (batch) => {
        const editor = window.__penrook.editor;
        for (let i = 0; i < batch; i++) {
          editor.history.seal();
          document.execCommand("insertText", false, i % 10 === 9 ? " " : "x");
        }
        await editor.paginator.settled();
      },
      Math.min(20, count - done),
    );
  }
  return page.evaluate(() => {
    const editor = window.__penrook.editor;
    const states = editor.history.states;
    const bytes = states.reduce((sum, state) => sum + 2 * state.html.length, 0);
    return {
      states: states.length,
      bytes,
      overBudget: Boolean(window.__penrook.core.historyOverBudget(states.length, bytes)),
    };
  });
}

/**
 * Runs the measurements for each size on `page` (already at a URL exposing
 * the editor). `log` receives progress lines; `memory`, when given, is
 * called after 200 edits of the largest document and answers the web
 * process's resident memory in bytes. Answers the per-call time and one row
 * per size.
 */
export async function benchPagination(
  page,
  {
    sizes = [10, 100, 500],
    keystrokes = 21,
    log = () => {},
    memory = null,
    margins = false,
    zoom = 1,
  } = {},
) {
  const rows = [];
  let callMs = Number.NaN;
  const largest = Math.max(...sizes);
  for (const size of sizes) {
    await page.reload();
    await page.waitForFunction(() => window.__penrook?.editor?.paginator?.geometry);
    await page.evaluate(instrument, margins);
    if (zoom !== 1) await page.evaluate((zoom) => window.__penrook.setZoom(zoom), zoom);
    if (Number.isNaN(callMs)) callMs = await callTime(page);
    const html = generateDocument(size);
    log(`${size} pages: opening`);
    const opened = await open(page, html);
    log(
      `${size} pages: ${opened.pages} pages, ${opened.units} units, shown in ${opened.shownMs.toFixed(0)} ms, settled in ${opened.settled.ms.toFixed(0)} ms`,
    );
    const full = await fullPass(page);
    await placeCaret(page, "start");
    const start = summarise(await typeKeys(page, "x", keystrokes));
    log(`${size} pages: typed near the start`);
    await placeCaret(page, "end");
    const end = summarise(await typeKeys(page, "x", keystrokes));
    log(`${size} pages: typed near the end`);
    await placeCaret(page, "start");
    const enters = await typeKeys(page, "Enter", 5);
    log(`${size} pages: Enter near the start`);
    const enter = {
      median: median(enters.map((r) => r.ms)),
      max: Math.max(...enters.map((r) => r.ms)),
      placed: median(enters.map((r) => r.placed)),
      background: median(enters.map((r) => r.background.ms)),
      maxGap: Math.max(...enters.map((r) => r.background.maxGap)),
      longestSlice: Math.max(...enters.map((r) => r.background.longestSlice ?? 0)),
      slices: median(enters.map((r) => r.background.slices)),
    };
    const undos = await undoSteps(page, 5);
    log(`${size} pages: undone`);
    const undo = {
      median: median(undos.map((r) => r.ms)),
      max: Math.max(...undos.map((r) => r.ms)),
      background: median(undos.map((r) => r.background.ms)),
    };
    let history = null;
    let rss = null;
    if (size === largest && memory) {
      await placeCaret(page, "start");
      try {
        history = await historyAfterEdits(page, 200);
      } catch (error) {
        log(`${size} pages: the edits failed: ${error.message}`);
      }
      rss = await memory();
      if (history) log(`${size} pages: 200 edits, ${history.states} history states`);
    }
    const stats = await page.evaluate(() => window.__penrook.editor.paginator.stats);
    rows.push({ size, opened, full, start, end, enter, undo, history, rss, stats });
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
  const pair = (a, b) => `${a} / ${b}`;
  const mb = (bytes) => (bytes === null ? "-" : `${(bytes / 2 ** 20).toFixed(0)} MB`);
  const metrics = [
    ["pages / layout units", (r) => pair(r.opened.pages, r.opened.units)],
    [
      "open: load returns / first frame / settled ms",
      (r) =>
        `${fixed(r.opened.ms, 0)} / ${fixed(r.opened.shownMs, 0)} / ${fixed(r.opened.settled.ms, 0)}`,
    ],
    [
      "open: longest slice / largest heartbeat gap ms",
      (r) => pair(fixed(r.opened.settled.longestSlice), fixed(r.opened.settled.maxGap)),
    ],
    [
      "full pass at once, answers remembered: ms (calls)",
      (r) => `${fixed(r.full.ms, 0)} (${r.full.calls})`,
    ],
    ["key near start: median / max ms", (r) => pair(fixed(r.start.median), fixed(r.start.max))],
    ["key near end: median / max ms", (r) => pair(fixed(r.end.median), fixed(r.end.max))],
    [
      "key desktop median ms, start / end",
      (r) => pair(fixed(r.start.desktop), fixed(r.end.desktop)),
    ],
    [
      "key: units placed, start med/max; end med/max",
      (r) => `${r.start.placed}/${r.start.maxPlaced}; ${r.end.placed}/${r.end.maxPlaced}`,
    ],
    [
      "key: paginator core calls, start med/max; end med/max",
      (r) => `${r.start.calls}/${r.start.maxCalls}; ${r.end.calls}/${r.end.maxCalls}`,
    ],
    [
      "Enter near start: visible pages correct, median / max ms",
      (r) => pair(fixed(r.enter.median), fixed(r.enter.max)),
    ],
    ["Enter near start: background to settle, median ms", (r) => fixed(r.enter.background, 0)],
    [
      "Enter: longest slice / largest heartbeat gap ms",
      (r) => pair(fixed(r.enter.longestSlice), fixed(r.enter.maxGap)),
    ],
    [
      "undo near start and end: step shown, median / max ms",
      (r) => pair(fixed(r.undo.median), fixed(r.undo.max)),
    ],
    ["undo: background to settle, median ms", (r) => fixed(r.undo.background, 0)],
    [
      "history after 200 edits: states, size",
      (r) => (r.history ? `${r.history.states}, ${mb(r.history.bytes)}` : "-"),
    ],
    [
      "history within budget / web process resident",
      (r) => (r.history ? pair(r.history.overBudget ? "no" : "yes", mb(r.rss)) : "-"),
    ],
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
