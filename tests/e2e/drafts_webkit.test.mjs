// Drafts and recent files in the real application, in WebKitGTK: work typed
// and then lost to a killed process comes back at the next start in the
// same home, marked unsaved, and a save removes it; an opened Word file
// recovered that way still saves preservingly; and the Recent submenu lists
// the files opened in an earlier run, newest first, reopening each. The
// engine keeps all of it in the user's data folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { until } from "./lib/app.mjs";
import { openApp, runUntil, typeAtFirstParagraphEnd } from "./lib/app_driver.mjs";
import {
  preservedMainPart,
  REPORT_PARTS,
  writeZipWithPython,
  zipParts,
} from "./lib/word_files.mjs";

const RECOVERED = "Recovered unsaved work from last time";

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
  writeZipWithPython(path, REPORT_PARTS);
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
    const main = preservedMainPart(before, after);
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
  writeZipWithPython(join(space.folder, "c.docx"), REPORT_PARTS);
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
