// Documents from disk in the real application: a file named on the command
// line opens in the editor, an edit saved with File > Save replaces the file
// through a temporary beside it, and a Word file opens with its notice.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { openApp, runUntil } from "./lib/app_driver.mjs";

const REPO = new URL("../..", import.meta.url).pathname;
const CORPUS = process.env.PENROOK_CORPUS ?? resolve(REPO, "../shared/corpus");
const WORD_FILE = join(CORPUS, "docx/poi/DiffFirstPageHeadFoot.docx");

/** What the page shows of the open document. */
const SHOWN = `
  const handle = window.__penrook;
  if (!handle.session) return null;
  return {
    text: handle.editor.flow.textContent,
    title: document.title,
    name: handle.session.doc.name,
    format: handle.session.doc.format,
    notice: !document.getElementById("word-notice").hidden,
    dirty: handle.editor.history.dirty,
    status: document.getElementById("status-text").textContent,
  };
`;

const shownWhen = (app, predicate, what) => runUntil(app, SHOWN, predicate, what);

test("a file named on the command line opens, and Save replaces it whole", async () => {
  const folder = mkdtempSync(join(tmpdir(), "penrook-session-"));
  const path = join(folder, "notes.html");
  writeFileSync(path, "<!doctype html><title>notes</title><p>from disk</p>");
  const app = await openApp({ args: ["--new-window", path] });
  try {
    const opened = await shownWhen(app, (s) => s.text.includes("from disk"), "the file to open");
    assert.equal(opened.name, "notes");
    assert.equal(opened.format, "html");
    assert.equal(opened.title, "notes — Penrook");

    await app.run(`
      const { editor } = window.__penrook;
      editor.caretTo(editor.flow.lastElementChild, true);
    `);
    await app.typeText(" and typed");
    await shownWhen(app, (s) => s.dirty, "the edit to count as unsaved");
    await app.run("window.__penrook.runAction('save');");
    const saved = await shownWhen(app, (s) => !s.dirty, "the save");
    assert.equal(saved.title, "notes — Penrook");

    const written = readFileSync(path, "utf8");
    assert.match(written, /^<!doctype html>\n<html lang="en">\n/);
    assert.match(written, /<p>from disk and typed<\/p>/);
    assert.match(written, /<meta name="generator" content="Penrook 1\.1\.8 \(19\)">/);
    // The temporary file was renamed over the target: nothing else is left.
    assert.deepEqual(readdirSync(folder), ["notes.html"]);
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test(
  "a Word file named on the command line opens with its notice",
  { skip: existsSync(WORD_FILE) ? false : `the shared corpus is not at ${CORPUS}` },
  async () => {
    const app = await openApp({ args: ["--new-window", WORD_FILE] });
    try {
      const opened = await shownWhen(
        app,
        (s) => s.text.includes("sample word document"),
        "the Word file to open",
      );
      assert.equal(opened.format, "docx");
      assert.equal(opened.notice, true);
      assert.equal(opened.dirty, false);
      assert.equal(opened.title, "DiffFirstPageHeadFoot — Penrook");
    } finally {
      await app.close();
    }
  },
);
