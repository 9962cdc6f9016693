// The window's close button in the real application: with unsaved work the
// page asks first and the window stays until the user decides; a clean
// document closes at once.
import { test } from "node:test";
import assert from "node:assert/strict";

import { EDITOR_TITLE, until } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";
import { closeWindow, windowIdsOf } from "./lib/x11.mjs";

const OPEN_DIALOG = `
  const dialog = document.querySelector("dialog.app-dialog[open]");
  return dialog ? dialog.querySelector(".app-dialog-message")?.textContent ?? "" : null;
`;

async function editorWindow(app) {
  let window;
  await until(() => {
    const pid = app.pid();
    [window] = pid ? windowIdsOf(pid, EDITOR_TITLE) : [];
    return window !== undefined;
  }, "the editor's window");
  return window;
}

test("closing with unsaved work asks first; discarding closes the window", async () => {
  const app = await openApp();
  try {
    await app.run("while (!window.__penrook.session) await new Promise((r) => setTimeout(r, 20));");
    for (const key of "unsaved") await app.pressKey(key);
    const pid = app.pid();
    const window = await editorWindow(app);
    await closeWindow(window);
    let asked = null;
    await until(async () => {
      asked = await app.run(OPEN_DIALOG);
      return asked !== null;
    }, "the exit question");
    assert.equal(asked, "Save this document before exiting, or discard its changes.");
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
