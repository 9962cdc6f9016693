// What a desktop user expects of the real application around its documents:
// files opened and saved join the desktop's recently used files (the file
// chooser's Recent place and launchers read that list).
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { freePort, until } from "./lib/app.mjs";
import { openApp, runUntil } from "./lib/app_driver.mjs";
import { connectHttp, mustCall } from "./lib/mcp.mjs";

const DOCX_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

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
