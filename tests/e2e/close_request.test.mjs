// The window's close button in the real application: with unsaved work the
// page asks first and the window stays until the user decides; a clean
// document closes at once. A page too busy to take the request does not let
// the window close either: the host asks in a window of its own whether to
// wait for the page or to close without saving.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { EDITOR_TITLE, childProcesses, until } from "./lib/app.mjs";
import { editorWindow, openApp, runUntil } from "./lib/app_driver.mjs";
import { closeWindow, pressKeysIn, windowIdsOf } from "./lib/x11.mjs";

const OPEN_DIALOG = `
  const dialog = document.querySelector("dialog.app-dialog[open]");
  return dialog ? dialog.querySelector(".app-dialog-message")?.textContent ?? "" : null;
`;

const BUSY_QUESTION_TITLE = "Penrook: the editor is busy";
const EXIT_QUESTION = "Save this document before exiting, or discard its changes.";
const busyQuestions = (pid) => windowIdsOf(pid, BUSY_QUESTION_TITLE);

// Whether process `pid` is alive (not ended, nor a zombie).
function isRunning(pid) {
  try {
    return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

// Asks to close the editor's window; once the host's question shows,
// checks that the editor's window stayed and returns the question's window.
async function closeAskingHost(pid, window) {
  await closeWindow(window);
  await until(
    () => busyQuestions(pid).length > 0 || windowIdsOf(pid, EDITOR_TITLE).length === 0,
    "the host's busy-page question",
  );
  assert.deepEqual(windowIdsOf(pid, EDITOR_TITLE), [window], "the editor's window stays");
  return busyQuestions(pid)[0];
}

// Once the page is free again (the driver's calls wait for that), it asks
// about the unsaved work itself; the host's question is gone and the
// editor's window stays.
async function pageAsksAtLast(app, pid, window) {
  const asked = await runUntil(app, OPEN_DIALOG, (text) => text !== "", "the exit question");
  assert.equal(asked, EXIT_QUESTION);
  await until(() => busyQuestions(pid).length === 0, "the host's question to go");
  assert.deepEqual(windowIdsOf(pid, EDITOR_TITLE), [window]);
}

// An editor with typed, unsaved work whose page then runs script without a
// break for `ms`. The loop starts a moment after the driver's call has
// returned: the driver answers only once the page's current task is done.
async function busyWithUnsavedWork(ms) {
  const app = await openApp();
  await app.run("while (!window.__penrook.session) await new Promise((r) => setTimeout(r, 20));");
  await app.typeText("unsaved");
  const window = await editorWindow(app);
  await app.run(
    `setTimeout(() => { const end = Date.now() + ${ms}; while (Date.now() < end); }, 300);`,
  );
  await new Promise((done) => setTimeout(done, 600));
  return { app, window };
}

test("closing with unsaved work asks first; discarding closes the window", async () => {
  const app = await openApp();
  try {
    await app.run("while (!window.__penrook.session) await new Promise((r) => setTimeout(r, 20));");
    await app.typeText("unsaved");
    const pid = app.pid();
    const window = await editorWindow(app);
    await closeWindow(window);
    let asked = null;
    await until(async () => {
      asked = await app.run(OPEN_DIALOG);
      return asked !== null;
    }, "the exit question");
    assert.equal(asked, EXIT_QUESTION);
    assert.deepEqual(windowIdsOf(pid, EDITOR_TITLE), [window]);

    // The page is gone with its window, so the driver's call may not answer.
    await app
      .run(
        `
        const button = [...document.querySelectorAll("dialog.app-dialog[open] button")]
          .find((b) => b.textContent.includes("Discard"));
        setTimeout(() => button.click(), 0);
      `,
      )
      .catch(() => {});
    await until(() => windowIdsOf(pid, EDITOR_TITLE).length === 0, "the window to close");
  } finally {
    await app.close();
  }
});

test("closing a clean document closes the window without a question", async () => {
  const app = await openApp();
  try {
    await app.run("while (!window.__penrook.session) await new Promise((r) => setTimeout(r, 20));");
    const pid = app.pid();
    const window = await editorWindow(app);
    await closeWindow(window);
    await until(() => windowIdsOf(pid, EDITOR_TITLE).length === 0, "the window to close");
  } finally {
    await app.close();
  }
});

test("a page reported unresponsive: the host asks; waiting keeps the window until the page asks", async () => {
  const { app, window } = await busyWithUnsavedWork(10_000);
  try {
    const pid = app.pid();
    // A key the page cannot take makes the engine report it unresponsive.
    pressKeysIn(window, "shift");
    await app.waitForError(/trace: page unresponsive main\n/, 10_000);

    // Waiting is the default answer, and so is leaving the question; asking
    // to close again asks again.
    for (const key of ["Return", "Escape"]) {
      pressKeysIn(await closeAskingHost(pid, window), key);
      await until(() => busyQuestions(pid).length === 0, "the question to go");
      assert.deepEqual(windowIdsOf(pid, EDITOR_TITLE), [window]);
    }

    // The close request was kept for the page.
    await pageAsksAtLast(app, pid, window);
  } finally {
    await app.close();
  }
});

test("the host's question goes by itself once the page takes the request and asks", async () => {
  const { app, window } = await busyWithUnsavedWork(6_000);
  try {
    const pid = app.pid();
    await closeAskingHost(pid, window);
    await pageAsksAtLast(app, pid, window);
  } finally {
    await app.close();
  }
});

test("a page that does not take the close request: the host asks; closing without saving ends the app", async () => {
  const { app, window } = await busyWithUnsavedWork(60_000);
  try {
    const pid = app.pid();
    // Nothing was sent that the engine waits for, so only the host's own
    // patience notices the page.
    const question = await closeAskingHost(pid, window);

    const pages = childProcesses(pid, "WebKitWebProces");
    assert.notDeepEqual(pages, []);
    pressKeysIn(question, "alt+c");
    await until(() => !app.pid(), "the app to end");
    // Its page, still busy, ends with it instead of running on alone.
    assert.deepEqual(pages.filter(isRunning), []);
  } finally {
    await app.close();
  }
});
