#!/usr/bin/env node
// Opening and saving large documents in the real application (WebKitGTK
// under the test display, driven through WebKitWebDriver): an HTML
// document of about 200 pages and a Word document of about 400, both
// generated (bench/webkit/generate_documents.mjs).
//
// Every step runs on a freshly loaded page (a new editor and paginator that
// remember nothing) and goes the way a user's does:
//  - open: the document session's path for files from outside,
//    session.openPaths([path]), which reads the file through the host;
//  - save (HTML): session.saveDocument(false) on the opened document, which
//    has the file's handle, so the host writes the file in place;
//  - save as HTML (Word): Word files are not written by this version, so
//    the opened Word document is saved as HTML with
//    session.saveDocument(true); the test build's dialog hook
//    (PENROOK_TEST_DIALOG) answers the Save dialog with an .html path, and
//    the page's question about converting a Word document is answered at
//    once, as by a user who clicks without reading.
//
// Times are taken inside the page, from the call (the command) to:
//  - first page shown: the end of the first frame drawn after the editor
//    loaded the document (a timer set in the next animation frame after
//    `load` returned has run);
//  - settled: the paginator's `settled()` promise, asked for right after
//    `load`, has resolved (background layout done, page count final);
//  - status message: the status bar shows the outcome ("Opened NAME",
//    "Saved NAME"; any "Could not …" fails the run).
// A save shows no new page and lays nothing out, so only its status
// message is timed.
//
//   node bench/webkit/documents.mjs [--runs N] [--html-pages 200] [--docx-pages 400]
import { copyFileSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { generateDocxFile, generateHtmlFile } from "./generate_documents.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : Number(process.argv[at + 1]);
}
const runs = option("--runs", 5);
const htmlPages = option("--html-pages", 200);
const docxPages = option("--docx-pages", 400);
const STEP_TIMEOUT_MS = 600_000;

/** Installs the timing hooks in a freshly loaded page; runs in the page. */
function instrument() {
  const handle = window.__penrook;
  const editor = handle.editor;
  const paginator = editor.paginator;
  const bench = { step: null };
  window.__documentsBench = bench;
  const load = editor.load;
  editor.load = function (...args) {
    const result = load.apply(this, args);
    const step = bench.step;
    if (step && step.loadedAt === null) {
      step.loadedAt = performance.now();
      requestAnimationFrame(() => setTimeout(() => (step.shownAt = performance.now()), 0));
      paginator.settled().then(
        (pages) => {
          step.settledAt = performance.now();
          step.pages = pages;
        },
        (error) => (step.error = `layout failed: ${error}`),
      );
    }
    return result;
  };
  const status = document.getElementById("status-text");
  new MutationObserver(() => {
    const step = bench.step;
    const text = status.textContent ?? "";
    if (!step || step.statusAt !== null) return;
    if (/^Could not/.test(text)) step.error = text;
    else if (step.expect.test(text)) {
      step.statusAt = performance.now();
      step.status = text;
    }
  }).observe(status, { childList: true, characterData: true, subtree: true });
  // The question before a Word document is saved in another format: answered at once.
  new MutationObserver(() => {
    for (const button of document.querySelectorAll("dialog.app-dialog[open] button")) {
      if (button.textContent === "Save converted file") button.click();
    }
  }).observe(document.body, { childList: true });
}

/** Starts one step in the page; runs in the page. */
function startStep({ kind, path, expect }) {
  const session = window.__penrook.session;
  const bench = window.__documentsBench;
  const step = {
    kind,
    expect: new RegExp(expect),
    started: performance.now(),
    loadedAt: null,
    shownAt: null,
    settledAt: null,
    statusAt: null,
    status: null,
    pages: null,
    error: null,
  };
  bench.step = step;
  if (kind === "open") void session.openPaths([path]);
  else void session.saveDocument(kind === "save as");
}

/** The step's figures once it is done, else null; runs in the page. */
function stepResult() {
  const step = window.__documentsBench.step;
  const opening = step.kind === "open";
  if (step.error) return { error: step.error };
  const done = step.statusAt !== null && (!opening || (step.shownAt && step.settledAt));
  if (!done) return null;
  const since = (at) => (at === null ? null : at - step.started);
  return {
    shown: opening ? since(step.shownAt) : null,
    settled: opening ? since(step.settledAt) : null,
    status: since(step.statusAt),
    message: step.status,
    pages: step.pages ?? window.__penrook.editor.paginator.pages,
    format: window.__penrook.session.doc.format,
  };
}

async function freshPage(app) {
  await app.reload();
  await app.run(`
    while (!window.__penrook?.session) await new Promise((r) => setTimeout(r, 20));
    (${instrument})();
  `);
}

async function step(app, args) {
  await app.run(`(${startStep})(args[0]);`, args);
  const end = Date.now() + STEP_TIMEOUT_MS;
  for (;;) {
    const result = await app.run(`return (${stepResult})();`);
    if (result?.error) throw new Error(`${args.kind} ${args.path ?? ""}: ${result.error}`);
    if (result) return result;
    if (Date.now() > end) throw new Error(`${args.kind} did not finish`);
    await new Promise((done) => setTimeout(done, 25));
  }
}

function median(values) {
  const sorted = values.filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return null;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function cell(values) {
  const m = median(values);
  if (m === null) return "—";
  const finite = values.filter((v) => v !== null);
  return `${m.toFixed(0)} (${Math.min(...finite).toFixed(0)}–${Math.max(...finite).toFixed(0)})`;
}

const fileSizes = {};
const kilobytes = (path) => `${(fileSizes[path] / 1024).toFixed(0)} KB`;

const folder = mkdtempSync(join(tmpdir(), "penrook-documents-"));
const sources = {
  html: join(folder, "source.html"),
  docx: join(folder, "source.docx"),
};
writeFileSync(sources.html, generateHtmlFile(htmlPages));
writeFileSync(sources.docx, generateDocxFile(docxPages));
for (const path of Object.values(sources)) fileSizes[path] = statSync(path).size;
const htmlPath = join(folder, `report-${htmlPages}.html`);
const docxPath = join(folder, `manuscript-${docxPages}.docx`);
const savedAs = join(folder, `manuscript-${docxPages}.html`);
const dialogScript = join(folder, "dialog.json");
writeFileSync(dialogScript, JSON.stringify({ answer: savedAs }));

const rows = new Map();
const record = (document, stepName, result) => {
  const key = `${document}\t${stepName}`;
  if (!rows.has(key)) rows.set(key, []);
  rows.get(key).push(result);
};

const app = await openApp({ env: { PENROOK_TEST_DIALOG: dialogScript } });
try {
  for (let run = 0; run < runs; run++) {
    // Each run opens copies of the generated files, so a save never changes what the next run opens.
    copyFileSync(sources.html, htmlPath);
    copyFileSync(sources.docx, docxPath);
    rmSync(savedAs, { force: true });

    await freshPage(app);
    const htmlName = `${htmlPages}-page HTML`;
    const opened = await step(app, { kind: "open", path: htmlPath, expect: "^Opened " });
    record(htmlName, "open", opened);
    record(htmlName, "save", await step(app, { kind: "save", expect: "^Saved " }));

    await freshPage(app);
    const docxName = `${docxPages}-page Word`;
    const openedDocx = await step(app, { kind: "open", path: docxPath, expect: "^Opened " });
    if (openedDocx.format !== "docx")
      throw new Error(`the Word file opened as ${openedDocx.format}`);
    record(docxName, "open", openedDocx);
    const saved = await step(app, { kind: "save as", expect: "^Saved " });
    if (statSync(savedAs).size === 0) throw new Error("Save As wrote nothing");
    record(docxName, "save as HTML", saved);
    console.error(
      `run ${run + 1}/${runs}: HTML ${opened.pages} pages open ${opened.settled.toFixed(0)} ms, ` +
        `Word ${openedDocx.pages} pages open ${openedDocx.settled.toFixed(0)} ms`,
    );
  }
} finally {
  await app.close();
  rmSync(folder, { recursive: true, force: true });
}

console.log(
  `WebKitGTK, the real application; ms from the command, median (min–max) of ${runs} runs; ` +
    `files: HTML ${kilobytes(sources.html)}, Word ${kilobytes(sources.docx)}`,
);
const header = ["document", "step", "pages", "first page shown", "settled", "status message"];
const lines = [header];
for (const [key, results] of rows) {
  const [document, stepName] = key.split("\t");
  lines.push([
    document,
    stepName,
    String(median(results.map((r) => r.pages))),
    cell(results.map((r) => r.shown)),
    cell(results.map((r) => r.settled)),
    cell(results.map((r) => r.status)),
  ]);
}
const widths = header.map((_, i) => Math.max(...lines.map((line) => line[i].length)));
for (const line of lines) console.log(line.map((text, i) => text.padEnd(widths[i])).join("  "));
console.log(
  `status messages: ${[...new Set([...rows.values()].flat().map((r) => r.message))].join("; ")}`,
);
