#!/usr/bin/env node
// Start-up time of the real application, phase by phase, against the same
// engine loading an empty page (bench/startup/empty_page.cpp).
//
// The end point is a page a user can type in with the whole interface in
// place, on screen. The page says when it is ready (host command
// page_ready, traced as "page ready main"): start-up has built every part
// of the interface (menus, toolbar, panels, dialogs, the document session),
// put the caret in the empty document, and the engine has produced the
// frame showing it (a timer set in the next animation frame has run). The
// frame reaches the window after that (rasterised and composited on other
// threads, or copied to the window by the browser process). The view only
// draws what changed, and the ready frame may change nothing visible, so
// the host asks the view to draw once more on page_ready: that drawing
// ("page drawn main") shows every frame the page had sent. The baseline
// page reports both the same way.
//
// Host phases are the arrival times of the trace lines on standard error,
// from spawning the process: loaded and linked ("host started"), toolkit,
// web context, window shown and first drawn (on screen), page load started
// (the web process is up), committed, page loaded (its load event). The
// page's own marks (bundle running, modules evaluated, editor built,
// interface built, first layout, draft recovered, started, first frame
// done) come in the page_ready message as times since its navigation
// began, and are placed on the same timeline through the wall clock.
//
// The summary puts the editor beside the engine's empty page, with the
// targets: the window on screen within WINDOW_TARGET_MS of the launch, and
// ready for typing within READY_MARGIN_MS of the empty page.
//
// Like a desktop session, one session bus serves every run, so bus services
// the toolkit starts on first use are up after the warm-up runs; each run
// gets a fresh home, so the engine's caches are cold. App and baseline runs
// alternate, so that both see the same load on the machine.
//
//   node bench/startup/startup.mjs [--runs N] [--single] [--no-baseline]
//                                  [--env NAME=VALUE]… [--against EXE]
//
// --single starts the editor as a plain launch (the single-instance lock on
// the session bus) instead of --new-window; --env sets an environment
// variable for every program (to see what an engine setting changes);
// --against also runs another build of the editor, in turn with this one,
// so that a change is measured under the same load.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";

import { EXE, appEnvironment, startBus, tempHome } from "../../tests/e2e/lib/app.mjs";

const BASELINE = resolve(
  process.env.PENROOK_BASELINE_EXE ??
    new URL("../../build/bench/startup_baseline", import.meta.url).pathname,
);

function option(name) {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
}
const runs = Number(option("--runs") ?? 9);
const args = process.argv.includes("--single") ? [] : ["--new-window"];
const withBaseline = !process.argv.includes("--no-baseline");
const against = option("--against") === undefined ? null : resolve(option("--against"));
const extraEnv = {};
process.argv.forEach((arg, i) => {
  if (arg !== "--env") return;
  const [name, ...value] = process.argv[i + 1].split("=");
  extraEnv[name] = value.join("=");
});
if (withBaseline && !existsSync(BASELINE)) {
  console.error(`no baseline program at ${BASELINE}: build the target startup_baseline`);
  process.exit(1);
}

const READY = "page ready main";
const DRAWN = "page drawn main";
const WINDOW_DRAWN = "window drawn main";
const LOADED = "page loaded main";
const TIMEOUT_MS = 60_000;
const WINDOW_TARGET_MS = 300;
const READY_MARGIN_MS = 150;

/** Host trace lines, in the order they come. */
const HOST_PHASES = [
  ["host started", "loaded and linked"],
  ["toolkit started", "toolkit"],
  ["web context ready", "web context"],
  ["window shown main", "window shown"],
  [WINDOW_DRAWN, "window on screen (first drawn)"],
  ["page load started main", "web process up, load started"],
  ["page load committed main", "page committed"],
  [LOADED, "load event"],
  [READY, "ready (first frame done)"],
  [DRAWN, "drawn on screen"],
];

/** The page's marks, in the order start-up takes them. */
const PAGE_MARKS = [
  ["script", "bundle running"],
  ["evaluated", "modules evaluated"],
  ["start", "start-up called"],
  ["editor", "body editor built"],
  ["interface", "interface built"],
  ["first layout", "first layout"],
  ["recovered", "draft recovered"],
  ["started", "start-up done"],
  ["painted", "first frame done"],
];

/** Runs `exe` once; answers the times of its phases in ms since the spawn. */
async function startOnce(exe, bus) {
  const editor = exe !== BASELINE;
  const { home, remove } = tempHome();
  const spawnedAt = performance.timeOrigin + performance.now();
  const started = performance.now();
  const child = spawn(exe, editor ? args : [], {
    cwd: home,
    stdio: ["ignore", "ignore", "pipe"],
    env: { ...appEnvironment({ bus: bus.address, home }), ...extraEnv },
  });
  const times = {};
  let pageMarks = null;
  let pending = "";
  const exited = new Promise((done) => child.on("exit", done));
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${exe} was not ready in time`)), TIMEOUT_MS);
      child.on("exit", () => reject(new Error(`${exe} exited before it was ready`)));
      child.stderr.on("data", (chunk) => {
        const now = performance.now() - started;
        pending += chunk;
        for (let end; (end = pending.indexOf("\n")) >= 0; pending = pending.slice(end + 1)) {
          const line = pending.slice(0, end);
          const trace = /^penrook: trace: (.*)$/.exec(line);
          if (!trace) continue;
          const what = trace[1];
          const marks = /^page marks main (.*)$/.exec(what);
          if (marks) pageMarks = JSON.parse(marks[1]);
          else if (!(what in times)) times[what] = now;
          if (what === DRAWN) {
            clearTimeout(timer);
            resolve();
          }
        }
      });
    });
  } finally {
    child.kill("SIGTERM");
    await exited;
    remove();
  }
  if (pageMarks) {
    for (const [mark] of PAGE_MARKS) {
      const at = pageMarks.marks[mark];
      if (at !== undefined) times[`mark ${mark}`] = pageMarks.origin + at - spawnedAt;
    }
    times.focused = pageMarks.focused;
  }
  return times;
}

function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return Number.NaN;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function spread(values) {
  const finite = values.filter((v) => Number.isFinite(v));
  if (finite.length === 0) return "";
  return `${Math.min(...finite).toFixed(0)}–${Math.max(...finite).toFixed(0)}`;
}

/** One row per phase: its end (median, range) and its own length (median of per-run differences). */
function rows(results, phases) {
  const out = [];
  let previous = null;
  for (const [key, label] of phases) {
    const ends = results.map((r) => r[key]);
    if (!ends.some((v) => Number.isFinite(v))) continue;
    const steps = results.map((r) => (previous === null ? r[key] : r[key] - r[previous]));
    out.push({ label, end: median(ends), range: spread(ends), step: median(steps) });
    previous = key;
  }
  return out;
}

function table(title, rowsOut) {
  const lines = [title];
  lines.push(
    `${"phase".padEnd(34)}${"ends at (ms)".padStart(14)}${"min–max".padStart(14)}${"phase (ms)".padStart(12)}`,
  );
  for (const row of rowsOut) {
    lines.push(
      `${row.label.padEnd(34)}${row.end.toFixed(0).padStart(14)}${row.range.padStart(14)}${row.step.toFixed(0).padStart(12)}`,
    );
  }
  return lines.join("\n");
}

/** Host lines and page marks on one timeline, in the order they happen. */
function appPhases(results) {
  const phases = [
    ...HOST_PHASES.filter(([key]) => key !== READY && key !== DRAWN),
    ...PAGE_MARKS.map(([mark, label]) => [`mark ${mark}`, `page: ${label}`]),
    [READY, "ready (host told)"],
    [DRAWN, "drawn on screen"],
  ];
  const at = (key) => median(results.map((r) => r[key]));
  return phases.filter(([key]) => Number.isFinite(at(key))).sort((a, b) => at(a[0]) - at(b[0]));
}

const bus = await startBus();
const app = [];
const other = [];
const baseline = [];
try {
  // Warm-up: bus services, the file system's caches.
  await startOnce(EXE, bus);
  if (against) await startOnce(against, bus);
  if (withBaseline) await startOnce(BASELINE, bus);
  for (let i = 0; i < runs; i++) {
    app.push(await startOnce(EXE, bus));
    if (against) other.push(await startOnce(against, bus));
    if (withBaseline) baseline.push(await startOnce(BASELINE, bus));
  }
} finally {
  await bus.stop();
}

const drawn = (results) => median(results.map((r) => r[DRAWN]));

/** The editor beside the empty page at the points both have, and the targets. */
function summary(results, empty) {
  const at = (runs, key) => median(runs.map((r) => r[key]));
  const cell = (runs, key) =>
    `${at(runs, key).toFixed(0)} (${spread(runs.map((r) => r[key]))})`.padStart(16);
  const lines = [
    `\nSide by side, ms from launch: median (min–max)`,
    `${"".padEnd(34)}${"empty page".padStart(16)}${"Penrook".padStart(16)}${"difference".padStart(12)}`,
  ];
  for (const [key, label] of [
    [WINDOW_DRAWN, "window on screen"],
    [LOADED, "load event"],
    [READY, "ready for typing"],
    [DRAWN, "ready frame drawn on screen"],
  ]) {
    const difference = at(results, key) - at(empty, key);
    lines.push(
      `${label.padEnd(34)}${cell(empty, key)}${cell(results, key)}${difference.toFixed(0).padStart(12)}`,
    );
  }
  const window = at(results, WINDOW_DRAWN);
  const margin = at(results, READY) - at(empty, READY);
  const verdict = (met) => (met ? "met" : "NOT met");
  lines.push(
    `target: window on screen within ${WINDOW_TARGET_MS} ms: ${window.toFixed(0)} ms, ` +
      verdict(window <= WINDOW_TARGET_MS),
    `target: ready for typing within ${READY_MARGIN_MS} ms of the empty page: ` +
      `+${margin.toFixed(0)} ms, ${verdict(margin <= READY_MARGIN_MS)}`,
  );
  return lines.join("\n");
}
const settings = Object.entries(extraEnv).map(([name, value]) => ` ${name}=${value}`);
console.log(
  `${runs} runs each, cold engine caches, ` +
    `${args.length ? "--new-window" : "single-instance launch"}${settings.join("")}`,
);
console.log(
  table(`Penrook, ${EXE} (spawn → ready for typing, on screen):`, rows(app, appPhases(app))),
);
if (against) {
  console.log(table(`\nPenrook, ${against}:`, rows(other, appPhases(other))));
  console.log(
    `\non screen: ${drawn(app).toFixed(0)} ms (${spread(app.map((r) => r[DRAWN]))}) ` +
      `against ${drawn(other).toFixed(0)} ms (${spread(other.map((r) => r[DRAWN]))})`,
  );
}
if ([...app, ...other].some((r) => r.focused === false)) {
  console.log("note: the editor lacked focus in some runs");
}
if (withBaseline) {
  console.log(table("\nThe engine alone, an empty page:", rows(baseline, HOST_PHASES)));
  console.log(summary(app, baseline));
}
