// Saving Word files in the real application: an opened .docx edited by
// typed keys and saved with File > Save over itself keeps every part but the
// one holding the words, opens again with the edit in Penrook and in
// LibreOffice; an edit that needs conversion asks first and writes nothing
// when refused; and a new document's first Save writes a Word package that
// LibreOffice reads.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { openApp, runUntil, typeAtFirstParagraphEnd } from "./lib/app_driver.mjs";
import {
  preservedMainPart,
  REPORT_PARTS,
  writeZipWithPython,
  zipParts,
} from "./lib/word_files.mjs";

/** LibreOffice's plain text of a Word file, white space collapsed. */
function libreOfficeText(path) {
  const out = mkdtempSync(join(tmpdir(), "penrook-lo-"));
  try {
    execFileSync(
      "soffice",
      [
        `-env:UserInstallation=file://${out}/profile`,
        "--headless",
        "--convert-to",
        "txt:Text",
        "--outdir",
        out,
        path,
      ],
      { stdio: "ignore", timeout: 120_000 },
    );
    const name = readdirSync(out).find((entry) => entry.endsWith(".txt"));
    return readFileSync(join(out, name), "utf8").replace(/\s+/g, " ").trim();
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

const SHOWN = `
  const handle = window.__penrook;
  if (!handle.session) return null;
  const dialog = document.querySelector("dialog.app-dialog[open] h2");
  return {
    text: handle.editor.flow.textContent,
    dirty: handle.editor.history.dirty,
    format: handle.session.doc.format,
    status: document.getElementById("status-text").textContent,
    dialog: dialog ? dialog.textContent : null,
  };
`;

const shownWhen = (app, predicate, what) => runUntil(app, SHOWN, predicate, what);

test("File Save of an opened Word file after a word edit patches it in place, atomically", async () => {
  const folder = mkdtempSync(join(tmpdir(), "penrook-word-save-"));
  const path = join(folder, "report.docx");
  const dialog = join(folder, "dialog.json");
  writeZipWithPython(path, REPORT_PARTS);
  const before = zipParts(path);
  // A Word file's first Save asks for a file: the user picks the same one.
  writeFileSync(dialog, JSON.stringify({ answer: path }));
  const app = await openApp({ args: ["--new-window", path], env: { PENROOK_TEST_DIALOG: dialog } });
  try {
    await shownWhen(app, (s) => s.text.includes("The quarterly report"), "the Word file");
    await typeAtFirstParagraphEnd(app, " again");
    await shownWhen(app, (s) => s.dirty, "the edit");
    await app.run("window.__penrook.runAction('save');");
    const saved = await shownWhen(app, (s) => !s.dirty, "the save");
    assert.equal(saved.status, "Saved report");
    assert.equal(saved.dialog, null);
  } finally {
    await app.close();
  }
  // Written by renaming a whole file over the old one: nothing else is left.
  assert.deepEqual(readdirSync(folder).sort(), ["dialog.json", "dialog.json.asked", "report.docx"]);
  const after = zipParts(path);
  const main = preservedMainPart(before, after);
  assert.match(main, /The quarterly report again<\/w:t>/);
  assert.match(main, /<w:b\/>/);
  assert.equal(libreOfficeText(path), "The quarterly report again Kept bold");

  const again = await openApp({ args: ["--new-window", path] });
  try {
    await shownWhen(again, (s) => s.text.includes("The quarterly report again"), "the saved edit");
  } finally {
    await again.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("an edit that needs conversion asks first, and a new document saves as Word LibreOffice reads", async () => {
  const folder = mkdtempSync(join(tmpdir(), "penrook-word-convert-"));
  const path = join(folder, "report.docx");
  const dialog = join(folder, "dialog.json");
  writeZipWithPython(path, REPORT_PARTS);
  const original = readFileSync(path);
  writeFileSync(dialog, JSON.stringify({ answer: path }));
  const app = await openApp({ args: ["--new-window", path], env: { PENROOK_TEST_DIALOG: dialog } });
  try {
    await shownWhen(app, (s) => s.text.includes("The quarterly report"), "the Word file");
    // Enter splits a paragraph: the original's markup cannot hold that.
    await typeAtFirstParagraphEnd(app, "\uE007");
    await app.run("window.__penrook.runAction('save');");
    await shownWhen(app, (s) => s.dialog === "Save a converted document?", "the question");
    await app.run(`
      [...document.querySelectorAll("dialog.app-dialog[open] button")]
        .find((b) => b.textContent === "Cancel").click();
    `);
    const refused = await shownWhen(app, (s) => s.dialog === null, "the question to close");
    assert.equal(refused.dirty, true);
    assert.deepEqual(readFileSync(path), original);

    // A new document: its first Save suggests Document.docx and writes Word.
    const fresh = join(folder, "fresh.docx");
    writeFileSync(dialog, JSON.stringify({ answer: fresh }));
    await app.run(`
      window.__penrook.editor.history.markSaved();
      await window.__penrook.session.newDocument();
    `);
    await shownWhen(app, (s) => s.text === "" && s.format === "docx", "the new document");
    await app.typeText("Fresh words");
    await shownWhen(app, (s) => s.dirty, "the typing");
    await app.run("window.__penrook.runAction('save');");
    const saved = await shownWhen(app, (s) => !s.dirty, "the save");
    assert.equal(saved.status, "Saved fresh");
    const asked = readFileSync(`${dialog}.asked`, "utf8").trim().split("\n").map(JSON.parse);
    assert.equal(asked.at(-1).suggestedName, "Document.docx");
    assert.equal(libreOfficeText(fresh), "Fresh words");
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
