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

import { openApp, runUntil } from "./lib/app_driver.mjs";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const PARTS = {
  "[Content_Types].xml":
    `${DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
    "</Types>",
  "_rels/.rels":
    `${DECLARATION}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>' +
    "</Relationships>",
  "word/document.xml":
    `${DECLARATION}<w:document xmlns:w="${W}"><w:body>` +
    '<w:p><w:r><w:t xml:space="preserve">The quarterly report</w:t></w:r></w:p>' +
    '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">Kept bold</w:t></w:r></w:p>' +
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>' +
    "</w:body></w:document>",
  // A part the editor never shows: a preserving save must keep it as it is.
  "customXml/item1.xml": `${DECLARATION}<data>kept as written</data>`,
};

/** The parts of a ZIP file, read by Python's own ZIP reader: name → bytes (base64). */
function zipParts(path) {
  const script =
    "import base64,json,sys,zipfile\n" +
    "z=zipfile.ZipFile(sys.argv[1])\n" +
    "assert z.testzip() is None\n" +
    "print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))";
  return JSON.parse(execFileSync("python3", ["-c", script, path], { encoding: "utf8" }));
}

function writeZipWithPython(path, parts) {
  const script =
    "import json,sys,zipfile\n" +
    "parts=json.loads(sys.stdin.read())\n" +
    "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n" +
    "  [z.writestr(n,d) for n,d in parts.items()]";
  execFileSync("python3", ["-c", script, path], { input: JSON.stringify(parts) });
}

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

/** Types at the end of the first paragraph with real key events. */
async function typeAtFirstParagraphEnd(app, text) {
  await app.run(`
    const { editor } = window.__penrook;
    editor.caretTo(editor.flow.firstElementChild, true);
  `);
  for (const key of text) await app.pressKey(key);
}

test("File Save of an opened Word file after a word edit patches it in place, atomically", async () => {
  const folder = mkdtempSync(join(tmpdir(), "penrook-word-save-"));
  const path = join(folder, "report.docx");
  const dialog = join(folder, "dialog.json");
  writeZipWithPython(path, PARTS);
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
  assert.deepEqual(Object.keys(after).sort(), Object.keys(before).sort());
  for (const name of Object.keys(before)) {
    if (name === "word/document.xml") continue;
    assert.equal(after[name], before[name], `${name} kept byte for byte`);
  }
  const main = Buffer.from(after["word/document.xml"], "base64").toString("utf8");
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
  writeZipWithPython(path, PARTS);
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
    for (const key of "Fresh words") await app.pressKey(key);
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
