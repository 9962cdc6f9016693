#!/usr/bin/env node
// Opening and saving large documents in the real application (WebKitGTK
// under the test display, driven through WebKitWebDriver): an HTML
// document of about 200 pages and a Word document of about 400, both
// generated (bench/webkit/generate_documents.mjs).
//
// Every document starts on a freshly loaded page (a new editor and
// paginator that remember nothing) and goes the way a user's does:
//  - open: the document session's path for files from outside,
//    session.openPaths([path]), which reads the file through the host;
//  - save (HTML): session.saveDocument(false) on the opened document, which
//    has the file's handle, so the host writes the file in place;
//  - save a one-word edit (Word): one word of the opened Word document is
//    replaced, then session.saveDocument(false); an opened Word file's first
//    Save asks for a file, and the test build's dialog hook
//    (PENROOK_TEST_DIALOG) answers with the file itself, so this is the
//    preserving save, which patches the word into the original package;
//  - save as Word, converted: a paragraph of the same document is split,
//    which the original package cannot take, then
//    session.saveDocument(true) to a new .docx; the question about
//    converting is answered at once, as by a user who clicks without
//    reading, and the whole package is written afresh (the full export).
// Then LibreOffice converts the same document, saved as HTML, to .docx on
// the same machine, for comparison with the full export.
//
// Times are taken inside the page, from the call (the command) to:
//  - first page shown: the end of the first frame drawn after the editor
//    loaded the document (a timer set in the next animation frame after
//    `load` returned has run);
//  - settled: the paginator's `settled()` promise, asked for right after
//    `load`, has resolved (background layout done, page count final);
//  - status message: the status bar shows the outcome ("Opened NAME",
//    "Saved NAME"; any "Could not …" fails the run), which the session
//    shows once the host has written the file.
// A save shows no new page and lays nothing out, so only its status
// message is timed.
//
//   node bench/webkit/documents.mjs [--runs N] [--html-pages 200] [--docx-pages 400]
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { generateDocxFile, generateHtmlFile } from "./generate_documents.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { numberOption } from "../lib/figures.mjs";

const runs = numberOption("--runs", 5);
const htmlPages = numberOption("--html-pages", 200);
const docxPages = numberOption("--docx-pages", 400);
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
  // The question before a Word document is converted: answered at once, and noted.
  new MutationObserver(() => {
    for (const button of document.querySelectorAll("dialog.app-dialog[open] button")) {
      if (button.textContent !== "Save converted file") continue;
      if (bench.step) bench.step.asked = true;
      button.click();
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
    asked: false,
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
    asked: step.asked,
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

/** Replaces one word of the body's first long text; runs in the page. */
function replaceOneWord() {
  const { editor } = window.__penrook;
  const walker = document.createTreeWalker(editor.flow, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (/\b[a-z]{5,}\b/.test(node.nodeValue)) {
      node.nodeValue = node.nodeValue.replace(/\b[a-z]{5,}\b/, "quokka");
      editor.commit("Typing");
      return;
    }
  }
  throw new Error("no word to replace");
}

/** Splits the first paragraph in two, as Enter does; runs in the page. */
function splitParagraph() {
  const { editor } = window.__penrook;
  const first = editor.flow.querySelector("p");
  const second = first.cloneNode(false);
  second.textContent = "A new paragraph.";
  first.after(second);
  editor.commit("Typing");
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
const convertedPath = join(folder, `converted-${docxPages}.docx`);
const exportedHtml = join(folder, `manuscript-${docxPages}.html`);
const dialogScript = join(folder, "dialog.json");
const answerDialog = (path) => writeFileSync(dialogScript, JSON.stringify({ answer: path }));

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
    rmSync(convertedPath, { force: true });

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

    answerDialog(docxPath);
    await app.run(`(${replaceOneWord})();`);
    const patched = await step(app, { kind: "save", expect: "^Saved " });
    if (patched.asked) throw new Error("a one-word edit asked to convert");
    if (!readFileSync(docxPath).includes(Buffer.from("PK"))) throw new Error("no package written");
    record(docxName, "save a one-word edit", patched);

    answerDialog(convertedPath);
    await app.run(`(${splitParagraph})();`);
    const converted = await step(app, { kind: "save as", expect: "^Saved " });
    if (!converted.asked) throw new Error("a split paragraph did not ask to convert");
    if (statSync(convertedPath).size === 0) throw new Error("Save As wrote nothing");
    record(docxName, "save as Word, converted", converted);
    if (run === 0) {
      writeFileSync(exportedHtml, await app.run("return window.__penrook.session.serialize();"));
    }
    console.error(
      `run ${run + 1}/${runs}: HTML ${opened.pages} pages open ${opened.settled.toFixed(0)} ms, ` +
        `Word ${openedDocx.pages} pages open ${openedDocx.settled.toFixed(0)} ms, ` +
        `one-word save ${patched.status.toFixed(0)} ms, converted ${converted.status.toFixed(0)} ms`,
    );
  }
} finally {
  await app.close();
}

// LibreOffice converting the same document, as HTML, to .docx: the whole
// command, start-up included, as a user would run it.
const libreOffice = [];
try {
  for (let run = 0; run < runs; run++) {
    const out = join(folder, `lo-${run}`);
    const started = performance.now();
    execFileSync(
      "soffice",
      [
        `-env:UserInstallation=file://${folder}/lo-profile`,
        "--headless",
        "--convert-to",
        "docx:MS Word 2007 XML",
        "--outdir",
        out,
        exportedHtml,
      ],
      { stdio: "ignore", timeout: STEP_TIMEOUT_MS },
    );
    libreOffice.push({ status: performance.now() - started });
  }
} catch (error) {
  console.error(`LibreOffice could not convert: ${error.message}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
for (const result of libreOffice)
  record(`${docxPages}-page Word`, "LibreOffice: its HTML to .docx", result);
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
    String(median(results.map((r) => r.pages ?? null)) ?? "—"),
    cell(results.map((r) => r.shown)),
    cell(results.map((r) => r.settled)),
    cell(results.map((r) => r.status)),
  ]);
}
const widths = header.map((_, i) => Math.max(...lines.map((line) => line[i].length)));
for (const line of lines) console.log(line.map((text, i) => text.padEnd(widths[i])).join("  "));
console.log(
  `status messages: ${[...new Set([...rows.values()].flat().flatMap((r) => r.message ?? []))].join("; ")}`,
);
