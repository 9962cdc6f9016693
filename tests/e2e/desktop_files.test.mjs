// What a desktop user expects of the real application around its documents:
// files opened and saved join the desktop's recently used files (the file
// chooser's Recent place and launchers read that list), the file dialogs
// start where the user works, and Ctrl+N makes a new document.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { freePort, until } from "./lib/app.mjs";
import { editorWindow, openApp, runUntil } from "./lib/app_driver.mjs";
import { connectHttp, mustCall } from "./lib/mcp.mjs";
import { pressKeysIn } from "./lib/x11.mjs";

const DOCX_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const DISCARD_QUESTION = "Save this document before continuing, or discard its changes.";

/** What the page shows of the open document, and its question if one is open. */
const SHOWN = `
  const handle = window.__penrook;
  if (!handle.session) return null;
  const dialog = document.querySelector("dialog.app-dialog[open]");
  return {
    text: handle.editor.flow.textContent,
    name: handle.session.doc.name,
    dirty: handle.editor.history.dirty,
    status: document.getElementById("status-text").textContent,
    question: dialog ? dialog.querySelector(".app-dialog-message").textContent : null,
  };
`;

const shownWhen = (app, predicate, what) => runUntil(app, SHOWN, predicate, what);

/** A folder of the test's own, its real path (the host answers canonical paths). */
function testFolder() {
  return realpathSync(mkdtempSync(join(tmpdir(), "penrook-desktop-")));
}

/** The test's answers to the app's file dialogs, and what each dialog showed. */
function scriptedDialogs(folder) {
  const script = join(folder, "dialog.json");
  return {
    env: { PENROOK_TEST_DIALOG: script },
    answer: (path) => writeFileSync(script, JSON.stringify({ answer: path })),
    asked: () => {
      try {
        return readFileSync(`${script}.asked`, "utf8").trim().split("\n").map(JSON.parse);
      } catch {
        return [];
      }
    },
  };
}

/** The desktop's recently used files in the app's home: media type by path. */
function recentFiles(home) {
  let text;
  try {
    text = readFileSync(join(home, "data", "recently-used.xbel"), "utf8");
  } catch {
    return {};
  }
  const found = {};
  for (const [, href, body] of text.matchAll(
    /<bookmark href="([^"]+)"[^>]*>([\s\S]*?)<\/bookmark>/g,
  )) {
    found[fileURLToPath(href)] = /<mime:mime-type type="([^"]+)"/.exec(body)?.[1] ?? null;
  }
  return found;
}

test("files opened and saved join the desktop's recent files, kept when the app is ended at once", async () => {
  const folder = testFolder();
  const dialogs = scriptedDialogs(folder);
  const launched = join(folder, "launched.txt");
  const picked = join(folder, "picked.html");
  const saved = join(folder, "saved.docx");
  const agentCopy = join(folder, "agent copy.html");
  writeFileSync(launched, "from the command line");
  writeFileSync(picked, "<p>picked</p>");
  const port = await freePort();
  const app = await openApp({
    args: ["--new-window", `--mcp-http=${port}`, launched],
    env: dialogs.env,
  });
  try {
    await shownWhen(app, (s) => s.text.includes("from the command line"), "the launched file");
    // An agent's copy is its own business, not a file the user worked on.
    const agent = await connectHttp(`http://127.0.0.1:${port}/mcp`);
    await mustCall(agent, "save_document", { path: agentCopy });
    await agent.close();
    dialogs.answer(picked);
    await app.run("window.__penrook.runAction('open');");
    await shownWhen(app, (s) => s.text === "picked", "the picked file");

    // Save As, and the process ended the moment it is done (a logout, a
    // crash): the list is on disk already.
    dialogs.answer(saved);
    await app.run("await window.__penrook.session.saveDocument(true);");
    const pid = app.pid();
    process.kill(pid, "SIGTERM");
    await until(() => !app.pid(), "the app to end");
    assert.deepEqual(recentFiles(app.home), {
      [launched]: "text/plain",
      [picked]: "text/html",
      [saved]: DOCX_TYPE,
    });
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the file dialogs start in Documents, then in the document's folder, then where the user last was", async () => {
  const folder = testFolder();
  const dialogs = scriptedDialogs(folder);
  const work = join(folder, "work");
  const elsewhere = join(folder, "elsewhere");
  mkdirSync(work);
  mkdirSync(elsewhere);
  const letter = join(work, "letter.html");
  writeFileSync(letter, "<p>letter</p>");
  const app = await openApp({
    env: dialogs.env,
    prepareHome: (home) => {
      mkdirSync(join(home, "Documents"));
      mkdirSync(join(home, "config"), { recursive: true });
      writeFileSync(
        join(home, "config", "user-dirs.dirs"),
        'XDG_DOCUMENTS_DIR="$HOME/Documents"\n',
      );
    },
  });
  const documents = join(app.home, "Documents");
  // The action, what its dialog answers, where the dialog must start, and
  // what shows once the action is done.
  const steps = [
    ["open", null, documents, () => true],
    ["open", letter, documents, (s) => s.text === "letter"],
    ["save-as", null, work, () => true],
    ["save-as", join(elsewhere, "copy.html"), work, (s) => s.status === "Saved copy"],
    ["new", null, null, (s) => s.name === "" && s.text === ""],
    ["open", null, elsewhere, () => true],
  ];
  try {
    await shownWhen(app, () => true, "the session");
    let count = 0;
    for (const [action, answer, start, done] of steps) {
      dialogs.answer(answer);
      await app.run(`window.__penrook.runAction(${JSON.stringify(action)});`);
      if (start !== null) {
        count += 1;
        await until(() => dialogs.asked().length === count, `the dialog of ${action}`);
        const asked = dialogs.asked()[count - 1];
        assert.equal(asked.kind, action === "open" ? "open" : "save");
        assert.equal(asked.folder, start, `${action} answered ${answer}`);
      }
      await shownWhen(app, done, `${action} to finish`);
    }
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("Ctrl+N makes a new document, and asks first about unsaved work", async () => {
  const folder = testFolder();
  const letter = join(folder, "letter.html");
  writeFileSync(letter, "<p>from disk</p>");
  const app = await openApp({ args: ["--new-window", letter] });
  try {
    await shownWhen(app, (s) => s.text === "from disk", "the letter");
    const window = await editorWindow(app);

    // Nothing unsaved: the new document comes at once, and typing goes there.
    pressKeysIn(window, "ctrl+n");
    await shownWhen(app, (s) => s.name === "" && s.text === "", "the new document");
    pressKeysIn(window, "n", "e", "w");
    await shownWhen(app, (s) => s.text === "new" && s.dirty, "typing in the new document");

    // Unsaved work: the question first; cancelling keeps the work.
    pressKeysIn(window, "ctrl+n");
    const asked = await shownWhen(app, (s) => s.question !== null, "the question");
    assert.equal(asked.question, DISCARD_QUESTION);
    pressKeysIn(window, "Escape");
    const kept = await shownWhen(app, (s) => s.question === null, "the question to go");
    assert.equal(kept.text, "new");
    assert.equal(kept.dirty, true);

    pressKeysIn(window, "ctrl+n");
    await shownWhen(app, (s) => s.question !== null, "the question again");
    pressKeysIn(window, "alt+d");
    const fresh = await shownWhen(app, (s) => s.question === null && s.text === "", "discarding");
    assert.equal(fresh.dirty, false);
    // The File menu shows the key beside New.
    assert.equal(
      await app.run(
        `return document.querySelector('.menu-item[data-action="new"] kbd')?.textContent ?? null;`,
      ),
      "Ctrl+N",
    );
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
