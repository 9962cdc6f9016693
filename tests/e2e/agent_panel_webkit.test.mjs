// The "Connect an AI agent" panel in the real app: it opens from the Help
// menu and by its keys, its switch lets an MCP client reach this window at
// the URL it shows and shuts the client out again, and the configuration it
// copies, given to an MCP client as it is, starts a window of the client's
// own whose tools the client lists. The command lines it shows run in a
// shell, and a port another program holds is reported as the host words it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { realpathSync } from "node:fs";
import { createServer } from "node:net";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

import { EXE, appEnvironment, freePort, startBus, tempHome } from "./lib/app.mjs";
import { KEYS, openApp, runUntil } from "./lib/app_driver.mjs";
import { connectHttp, listedTools, mustCall } from "./lib/mcp.mjs";

/** The panel's status line once the host has answered. */
function settledStatus(app) {
  return runUntil(
    app,
    `const dialog = document.getElementById("ai-dialog");
     const status = document.getElementById("ai-status");
     if (!dialog || !dialog.open || !status) return null;
     const text = status.textContent;
     return text && !text.endsWith("…") ? text : null;`,
    () => true,
    "the panel's status",
  );
}

/** Clicks the panel's checkbox and waits for the status it should bring. */
async function toggleTo(app, status) {
  await app.click("#ai-http-toggle");
  await runUntil(
    app,
    "return document.getElementById('ai-status').textContent;",
    (text) => text === status,
    status,
  );
}

async function openFromMenu(app) {
  await app.click('.menu-button[data-mnemonic="h"]');
  await app.click('.menu-item[data-action="ai-help"]');
  return settledStatus(app);
}

async function shownText(app, id) {
  return app.run(`return document.getElementById(${JSON.stringify(id)}).textContent;`);
}

async function refused(url) {
  try {
    const client = await connectHttp(url);
    await client.close();
    return false;
  } catch {
    return true;
  }
}

test("the panel opens from Help and by Alt+H, I; its switch lets a client in and shuts it out", async () => {
  const port = await freePort();
  const app = await openApp({ env: { PENROOK_MCP_PORT: String(port) } });
  try {
    assert.equal(await openFromMenu(app), "Local access is off.");
    const url = await shownText(app, "ai-url");
    assert.equal(url, `http://127.0.0.1:${port}/mcp`);
    assert.ok(await refused(url), "the endpoint answers while it is off");

    await toggleTo(app, "Local access is on.");
    const client = await connectHttp(url);
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((tool) => tool.name),
      listedTools().map((tool) => tool.name),
    );
    assert.equal((await mustCall(client, "get_state")).document.name, "Untitled");
    await client.close();

    await toggleTo(app, "Local access is off.");
    assert.ok(await refused(url), "the endpoint answers after it was switched off");

    await app.pressKey(KEYS.ESCAPE);
    await runUntil(
      app,
      "return !document.getElementById('ai-dialog').open;",
      (closed) => closed,
      "the panel closed",
    );
    await app.pressChord([KEYS.ALT, "h"]);
    await app.pressKey("i");
    assert.equal(await settledStatus(app), "Local access is off.");
    // Built once: one dialog, and its bundle's script added once.
    const built = await app.run(`return {
      dialogs: document.querySelectorAll("#ai-dialog").length,
      loads: document.querySelectorAll('script[src="agent_panel.js"]').length,
    };`);
    assert.deepEqual(built, { dialogs: 1, loads: 1 });
  } finally {
    await app.close();
  }
});

test("the shown command lines run in a shell: the help, and a tool call through the endpoint", async () => {
  const port = await freePort();
  const app = await openApp({ env: { PENROOK_MCP_PORT: String(port) } });
  try {
    await openFromMenu(app);
    await toggleTo(app, "Local access is on.");
    const [help, , call] = (await shownText(app, "ai-commands")).split("\n");
    assert.match(execFileSync("sh", ["-c", help], { encoding: "utf8" }), /^Penrook 1\.1\.8 \(19\)/);
    const answer = JSON.parse(execFileSync("sh", ["-c", call], { encoding: "utf8" }));
    assert.equal(answer.id, 1);
    assert.equal(answer.result.isError, undefined);
    assert.equal(JSON.parse(answer.result.content[0].text).document.name, "Untitled");
  } finally {
    await app.close();
  }
});

test("a port another program holds: switching on shows the host's reason and leaves the box clear", async () => {
  const holder = createServer();
  await new Promise((done) => holder.listen(0, "127.0.0.1", done));
  const { port } = holder.address();
  const app = await openApp({ env: { PENROOK_MCP_PORT: String(port) } });
  try {
    await openFromMenu(app);
    await app.click("#ai-http-toggle");
    const shown = await runUntil(
      app,
      `const status = document.getElementById("ai-status").textContent;
       if (status.endsWith("…")) return null;
       return { status, checked: document.getElementById("ai-http-toggle").checked };`,
      () => true,
      "the failed switch",
    );
    assert.match(
      shown.status,
      new RegExp(`^Could not change local access: Port ${port} is unavailable: .+`),
    );
    assert.equal(shown.checked, false);
    // Opened again, the panel shows the failure the host keeps.
    await app.pressKey(KEYS.ESCAPE);
    await app.pressChord([KEYS.ALT, "h"]);
    await app.pressKey("i");
    assert.match(await settledStatus(app), new RegExp(`^Port ${port} is unavailable: .+`));
  } finally {
    await app.close();
    await new Promise((done) => holder.close(done));
  }
});

test("the copied MCP settings, used as a client's configuration, give it a window with the tools", async () => {
  const app = await openApp();
  let configuration;
  try {
    await openFromMenu(app);
    await app.click("#ai-dialog .agent-copy[data-mnemonic='m']");
    await runUntil(
      app,
      "return document.getElementById('ai-copy-status').textContent;",
      (text) => text === "Copied to clipboard.",
      "the copy's status",
    );
    // What the clipboard holds, pasted by the engine into a field of its own.
    await app.pressKey(KEYS.ESCAPE);
    await app.run(`const field = document.createElement("textarea");
                   field.id = "pasted";
                   document.body.append(field);
                   field.focus();`);
    await app.pressChord([KEYS.CONTROL, "v"]);
    const pasted = await runUntil(
      app,
      "return document.getElementById('pasted').value;",
      (text) => text !== "",
      "the pasted configuration",
    );
    assert.equal(pasted, await shownText(app, "ai-config"));
    configuration = JSON.parse(pasted);
  } finally {
    await app.close();
  }
  const server = configuration.mcpServers.penrook;
  assert.deepEqual(server, { command: realpathSync(EXE), args: ["--mcp"] });

  const bus = await startBus();
  const { home, remove } = tempHome();
  const client = new Client({ name: "penrook-e2e", version: "1.0.0" });
  try {
    await client.connect(
      new StdioClientTransport({
        command: server.command,
        args: server.args,
        env: appEnvironment({ bus: bus.address, home }),
        cwd: home,
        stderr: "ignore",
      }),
    );
    const { tools } = await client.listTools();
    assert.deepEqual(tools, listedTools());
    assert.equal((await mustCall(client, "get_state")).document.name, "Untitled");
  } finally {
    await client.close();
    await bus.stop();
    remove();
  }
});
