// Drafts and recent files in the real application, in WebKitGTK: work typed
// and then lost to a killed process comes back at the next start in the
// same home, marked unsaved, and a save removes it; an opened Word file
// recovered that way still saves preservingly; and the Recent submenu lists
// the files opened in an earlier run, newest first, reopening each. The
// engine keeps all of it in the user's data folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { until } from "./lib/app.mjs";
import { openApp, runUntil } from "./lib/app_driver.mjs";

const RECOVERED = "Recovered unsaved work from last time";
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
  // A part the editor never shows: a preserving save keeps it as it is.
  "customXml/item1.xml": `${DECLARATION}<data>kept as written</data>`,
};

function writeZipWithPython(path, parts) {
  const script =
    "import json,sys,zipfile\n" +
    "parts=json.loads(sys.stdin.read())\n" +
    "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n" +
    "  [z.writestr(n,d) for n,d in parts.items()]";
  execFileSync("python3", ["-c", script, path], { input: JSON.stringify(parts) });
}

/** The parts of a ZIP file, read by Python's own ZIP reader: name → bytes (base64). */
function zipParts(path) {
  const script =
    "import base64,json,sys,zipfile\n" +
    "z=zipfile.ZipFile(sys.argv[1])\n" +
    "assert z.testzip() is None\n" +
    "print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))";
  return JSON.parse(execFileSync("python3", ["-c", script, path], { encoding: "utf8" }));
}

// What the page shows, and what its IndexedDB store holds, read with the
// engine's own IndexedDB rather than the page's store code.
const SHOWN = `
  const handle = window.__penrook;
  if (!handle.session || !handle.call) return null;
  const database = await new Promise((resolve, reject) => {
    const request = indexedDB.open("penrook");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const read = (store, get) => new Promise((resolve, reject) => {
    const request = get(database.transaction(store, "readonly").objectStore(store));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const names = [...database.objectStoreNames];
  const draft = names.includes("draft") ? await read("draft", (s) => s.get("current")) : undefined;
  const recent = names.includes("recent-files")
    ? await read("recent-files", (s) => s.getAll())
    : [];
  database.close();
  const dialog = document.querySelector("dialog.app-dialog[open] h2");
  const history = handle.editor.history;
  return {
    text: handle.editor.text,
    dirty: history.dirty,
    labels: history.states.map((state, i) => (i === history.index ? ">" : "") + state.label),
    name: handle.session.doc.name,
    wordImport: handle.session.doc.wordImport,
    source: handle.session.doc.source !== null,
    status: document.getElementById("status-text").textContent,
    dialog: dialog ? dialog.textContent : null,
    draft: draft ? { html: draft.html, wordSource: draft.wordSource !== null } : null,
    recent: recent.sort((a, b) => b.time - a.time).map((entry) => entry.name),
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

/** Ends the app's process as a crash does, leaving no chance to clean up. */
async function killApp(app) {
  const pid = app.pid();
  assert.ok(pid, "the app's process");
  process.kill(pid, "SIGKILL");
  await until(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, "the killed app to be gone");
  await app.close();
}

/** A folder with a home in it and the file the test dialog answers from. */
function workspace(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const home = join(folder, "home");
  const dialog = join(folder, "dialog.json");
  return {
    folder,
    home,
    dialog,
    answer: (path) => writeFileSync(dialog, JSON.stringify({ answer: path })),
    start: (args = []) =>
      openApp({ home, args: ["--new-window", ...args], env: { PENROOK_TEST_DIALOG: dialog } }),
    remove: () => rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

test("typed work outlives a killed process, comes back unsaved, and a save removes the draft", async () => {
  const space = workspace("penrook-drafts-");
  try {
    const first = await space.start();
    try {
      await shownWhen(first, (s) => s.labels.join() === ">New document", "the empty document");
      await typeAtFirstParagraphEnd(first, "Words before the crash");
      const drafted = await shownWhen(first, (s) => s.draft !== null, "the draft");
      assert.equal(drafted.draft.html, "<p>Words before the crash</p>");
    } finally {
      await killApp(first);
    }
    // The engine keeps its databases in the user's data folder under the product's name.
    assert.ok(existsSync(join(space.home, "data", "penrook", "databases", "indexeddb")));

    const second = await space.start();
    try {
      const back = await shownWhen(second, (s) => s.text !== "", "the recovered work");
      assert.equal(back.text, "Words before the crash");
      assert.equal(back.status, RECOVERED);
      assert.deepEqual(back.labels, [">Recovered"]);
      assert.equal(back.dirty, true);
      assert.equal(await second.run("return document.title;"), "• Untitled — Penrook");

      const saved = join(space.folder, "saved.html");
      space.answer(saved);
      await second.run("window.__penrook.runAction('save-as');");
      const clean = await shownWhen(second, (s) => !s.dirty && s.draft === null, "the save");
      assert.equal(clean.status, "Saved saved");
      assert.match(readFileSync(saved, "utf8"), /<p>Words before the crash<\/p>/);
      assert.deepEqual(clean.recent, ["saved.html"]);
    } finally {
      await second.close();
    }

    const third = await space.start();
    try {
      const fresh = await shownWhen(third, () => true, "the start");
      assert.equal(fresh.text, "");
      assert.deepEqual(fresh.labels, [">New document"]);
      assert.equal(fresh.status, "");
      assert.equal(fresh.draft, null);
    } finally {
      await third.close();
    }
  } finally {
    space.remove();
  }
});

test("a recovered Word document still saves preservingly", async () => {
  const space = workspace("penrook-word-draft-");
  const path = join(space.folder, "report.docx");
  writeZipWithPython(path, PARTS);
  const before = zipParts(path);
  try {
    const first = await space.start([path]);
    try {
      await shownWhen(first, (s) => s.text.includes("The quarterly report"), "the Word file");
      await typeAtFirstParagraphEnd(first, " again");
      const drafted = await shownWhen(
        first,
        (s) => s.draft !== null && s.draft.html.includes("report again"),
        "the draft",
      );
      assert.equal(drafted.draft.wordSource, true);
    } finally {
      await killApp(first);
    }

    const second = await space.start();
    try {
      const back = await shownWhen(second, (s) => s.text !== "", "the recovered Word document");
      assert.equal(back.status, RECOVERED);
      assert.equal(back.dirty, true);
      assert.equal(back.name, "report");
      assert.equal(back.wordImport, true);
      assert.equal(back.source, true);
      assert.match(back.text, /The quarterly report again/);
      // The draft holds no file: the first save asks for one, the user picks the original.
      space.answer(path);
      await second.run("window.__penrook.runAction('save');");
      const saved = await shownWhen(second, (s) => !s.dirty || s.dialog !== null, "the save");
      assert.equal(saved.dialog, null, "no conversion question");
      assert.equal(saved.status, "Saved report");
    } finally {
      await second.close();
    }
    const after = zipParts(path);
    assert.deepEqual(Object.keys(after).sort(), Object.keys(before).sort());
    for (const name of Object.keys(before)) {
      if (name === "word/document.xml") continue;
      assert.equal(after[name], before[name], `${name} kept byte for byte`);
    }
    const main = Buffer.from(after["word/document.xml"], "base64").toString("utf8");
    assert.match(main, /The quarterly report again<\/w:t>/);
    assert.match(main, /<w:b\/>/);
  } finally {
    space.remove();
  }
});

// Opens File > Recent and answers the names it lists, as this opening rendered them.
const RECENT_MENU = `
  document.getElementById("recent-list").replaceChildren();
  if (!document.getElementById("file-menu").classList.contains("open")) {
    document.querySelector("#file-menu .menu-button").click();
  }
  document.getElementById("recent-trigger").click();
  for (let i = 0; i < 100 && !document.querySelector("#recent-list button"); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  return [...document.querySelectorAll("#recent-list .recent-name")].map((n) => n.textContent);
`;

test("the Recent submenu lists the files of an earlier run, newest first, and reopens each", async () => {
  const space = workspace("penrook-recent-");
  const files = {
    "a.html": "<!doctype html><html><body><p>Alpha words</p></body></html>",
    "b.txt": "Beta words",
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(space.folder, name), text);
  writeZipWithPython(join(space.folder, "c.docx"), PARTS);
  try {
    const first = await space.start();
    try {
      for (const name of ["a.html", "b.txt", "c.docx"]) {
        space.answer(join(space.folder, name));
        await first.run("window.__penrook.runAction('open');");
        await shownWhen(first, (s) => s.status === `Opened ${name}`, `${name} to open`);
      }
    } finally {
      await first.close();
    }

    const second = await space.start();
    try {
      assert.deepEqual(await second.run(RECENT_MENU), ["c.docx", "b.txt", "a.html"]);
      const expected = {
        "a.html": (s) => s.text === "Alpha words" && !s.wordImport,
        "b.txt": (s) => s.text === "Beta words",
        "c.docx": (s) => s.text.includes("The quarterly report") && s.wordImport && s.source,
      };
      for (const name of ["a.html", "c.docx", "b.txt"]) {
        await second.run(RECENT_MENU);
        await second.run(`document.querySelector('#recent-list button[title="${name}"]').click();`);
        const shown = await shownWhen(
          second,
          (s) => s.status === `Opened ${name}` && s.recent[0] === name,
          `${name} to reopen`,
        );
        assert.ok(expected[name](shown), `${name} reopened from its file: ${shown.text}`);
      }
      // Reopening moved each to the top.
      assert.deepEqual(await second.run(RECENT_MENU), ["b.txt", "c.docx", "a.html"]);

      // Six more files make nine: the oldest goes.
      for (let n = 1; n <= 6; n++) {
        const name = `more${n}.txt`;
        writeFileSync(join(space.folder, name), `more ${n}`);
        space.answer(join(space.folder, name));
        await second.run("window.__penrook.runAction('open');");
        await shownWhen(second, (s) => s.status === `Opened ${name}`, `${name} to open`);
      }
      const listed = await second.run(RECENT_MENU);
      assert.deepEqual(listed, [
        "more6.txt",
        "more5.txt",
        "more4.txt",
        "more3.txt",
        "more2.txt",
        "more1.txt",
        "b.txt",
        "c.docx",
      ]);
    } finally {
      await second.close();
    }
  } finally {
    space.remove();
  }
});
