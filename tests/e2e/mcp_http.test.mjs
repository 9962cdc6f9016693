// The local HTTP endpoint of the real app: the official SDK client drives
// every tool, the user and the agent share one undo history, each class of
// message and each refusal is answered over a real socket, a call sent
// while the page loads waits for it, half a character never holds up a
// call, a refusal's reason reaches the agent, and the endpoint switches off.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { freePort, launch, startBus, tempHome, until } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";
import { connectHttp, listedTools, mustCall, runToolCases } from "./lib/mcp.mjs";

const CONTROL = "\uE009";

/** Sends raw bytes and answers the whole reply the server sends before closing. */
function rawExchange(port, text) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, "127.0.0.1");
    let reply = "";
    socket.setTimeout(30_000, () => socket.destroy(new Error("no reply")));
    socket.on("data", (chunk) => (reply += chunk));
    socket.on("end", () => resolve(reply));
    socket.on("error", reject);
    socket.write(text);
  });
}

function post(port, body, headers = {}) {
  return fetch(`http://127.0.0.1:${port}/mcp`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body,
    signal: AbortSignal.timeout(60_000),
  });
}

test("the SDK client lists the printed tools over HTTP and every tool passes its cases", async () => {
  const port = await freePort();
  const folder = mkdtempSync(join(tmpdir(), "penrook-mcp-"));
  const app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  try {
    const client = await connectHttp(`http://127.0.0.1:${port}/mcp`);
    const { tools } = await client.listTools();
    assert.deepEqual(tools, listedTools());
    await runToolCases(client, folder, assert);
    await client.close();
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the user's Ctrl+Z undoes an agent's edit, and the agent's undo undoes the user's typing", async () => {
  const port = await freePort();
  const app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  try {
    const client = await connectHttp(`http://localhost:${port}/mcp`);
    await mustCall(client, "replace_document", { html: "<p>start</p>" });
    await mustCall(client, "select", { start: 5 });
    await mustCall(client, "insert_content", { text: " agent" });
    const bodyText = () => mustCall(client, "get_document").then((d) => d.text.trim());
    assert.equal(await bodyText(), "start agent");

    await app.pressChord([CONTROL, "z"]);
    await until(async () => (await bodyText()) === "start", "the user's undo of the agent's edit");

    await app.run(`
      const { editor } = window.__penrook;
      editor.caretTo(editor.flow.lastElementChild, true);
    `);
    await app.typeText(" user");
    await until(async () => (await bodyText()) === "start user", "the user's typing");
    const undone = await mustCall(client, "history", { action: "undo" });
    assert.equal((await bodyText()).trim(), "start");
    const redone = await mustCall(client, "history", { action: "redo" });
    assert.equal(redone.history.index, undone.history.index + 1);
    assert.equal(await bodyText(), "start user");
    await client.close();
  } finally {
    await app.close();
  }
});

// Calls that must answer well within their time limit.
const PROMPTLY = { timeout: 20_000 };

async function promptly(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, PROMPTLY);
  assert.equal(result.isError, undefined, `${name}: ${result.content?.[0]?.text}`);
  return JSON.parse(result.content[0].text);
}

test("half a character never holds up a call, in the document or in the selection", async () => {
  const port = await freePort();
  const app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  try {
    const client = await connectHttp(`http://127.0.0.1:${port}/mcp`);
    await mustCall(client, "replace_document", { html: "<p>😀x</p>" });
    // Offset 1 lies inside the face: the selection takes the whole of it.
    assert.equal((await promptly(client, "select", { start: 0, end: 1 })).selection, "😀");
    assert.equal((await promptly(client, "get_state")).selection, "😀");
    assert.equal((await promptly(client, "get_document")).text.trim(), "😀x");
    // Typing over that selection leaves no half of the face behind.
    await app.pressKey("y");
    await until(
      async () => (await promptly(client, "get_document")).text.trim() === "yx",
      "the typing",
    );
    // Halves that came in some other way reach the agent as U+FFFD.
    await app.run(`document.querySelector("#flow p").firstChild.data = "a\\ud83dx";`);
    assert.equal((await promptly(client, "select", { start: 0, end: 2 })).selection, "a\ufffd");
    const read = await promptly(client, "get_document");
    assert.equal(read.text.trim(), "a\ufffdx");
    assert.match(read.html, /<p>a\ufffdx<\/p>/);
    await client.close();
  } finally {
    await app.close();
  }
});

test("a refused page setup tells the agent why in the result's messages", async () => {
  const port = await freePort();
  const app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  try {
    const client = await connectHttp(`http://127.0.0.1:${port}/mcp`);
    await app.run(`window.__penrook.applyPageSetup({
      size: "a4", orientation: "portrait", margins: "custom",
      customMargins: { t: 25, b: 25, l: 70, r: 70 },
    }, false, true);`);
    const accepted = await promptly(client, "page_setup", { size: "letter" });
    assert.equal(accepted.messages, undefined);
    const refused = await promptly(client, "page_setup", { size: "a5" });
    assert.deepEqual(refused.messages, ["Leave at least 20 mm for the document text."]);
    assert.equal(refused.state.setup.size, "letter");
    await client.close();
  } finally {
    await app.close();
  }
});

test("each class of message and each refusal is answered over a real socket", async () => {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const port = await freePort();
  const app = launch(["--new-window", `--mcp-http=${port}`], { bus: bus.address, home });
  try {
    // The first request is an editor call, sent as soon as the endpoint
    // takes connections (a refused connection delivered nothing, so it is
    // sent again): it reaches the host before the page has announced
    // itself, waits for it, and then succeeds.
    let state;
    await until(async () => {
      try {
        state = await post(
          port,
          '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_state"}}',
        ).then((r) => r.json());
        return true;
      } catch (error) {
        if (error.cause?.code === "ECONNREFUSED") return false;
        throw error;
      }
    }, "the endpoint");
    assert.match(app.stderr, /penrook: trace: a page call waits for the page to load\n/);
    assert.equal(state.result.isError, undefined, state.result.content[0].text);
    assert.equal(JSON.parse(state.result.content[0].text).document.name, "Untitled");

    const cases = [
      ["a notification", '{"jsonrpc":"2.0","method":"notifications/initialized"}', 202, ""],
      [
        "a batch",
        '[{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}]',
        200,
        '[{"id":1,"jsonrpc":"2.0","result":{}},{"id":2,"jsonrpc":"2.0","result":{}}]',
      ],
      [
        "text that is not JSON",
        "{",
        200,
        /^\{"error":\{"code":-32700,"message":"Parse error: .*"id":null/,
      ],
      [
        "an unknown tool",
        '{"id":3,"method":"tools/call","params":{"name":"export_document"}}',
        200,
        '{"error":{"code":-32602,"message":"Unknown tool: export_document"},"id":3,"jsonrpc":"2.0"}',
      ],
    ];
    for (const [what, body, status, expected] of cases) {
      const response = await post(port, body);
      const text = await response.text();
      assert.equal(response.status, status, what);
      if (expected instanceof RegExp) assert.match(text, expected, what);
      else assert.equal(text, expected, what);
    }

    const refusals = [
      [
        "a foreign Host",
        `POST /mcp HTTP/1.1\r\nHost: evil.example:${port}\r\n`,
        "403",
        "Forbidden host",
      ],
      [
        "a foreign Origin",
        `POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://evil.example\r\n`,
        "403",
        "Forbidden origin",
      ],
      [
        "another path",
        `POST /api HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`,
        "404",
        "Penrook's MCP endpoint is /mcp",
      ],
      [
        "a GET",
        `GET /mcp HTTP/1.1\r\nHost: localhost:${port}\r\n`,
        "405",
        "POST JSON-RPC messages to /mcp",
      ],
    ];
    for (const [what, head, status, body] of refusals) {
      const reply = await rawExchange(
        port,
        `${head}Content-Length: 2\r\nConnection: close\r\n\r\n{}`,
      );
      assert.match(reply, new RegExp(`^HTTP/1\\.1 ${status} `), what);
      assert.ok(reply.endsWith(`\r\n\r\n${body}`), `${what}: ${reply}`);
    }

    // Switching the endpoint off still answers the request that did it.
    const off = await post(
      port,
      '{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"agent_control","arguments":{"enabled":false}}}',
    ).then((r) => r.json());
    assert.deepEqual(JSON.parse(off.result.content[0].text), { http_enabled: false });
    await until(
      () =>
        post(port, "{}").then(
          () => false,
          () => true,
        ),
      "the endpoint to refuse connections",
    );
  } finally {
    await app.stop();
    await bus.stop();
    remove();
  }
});

test("a port held by another program is reported until the endpoint starts on it", async () => {
  const port = await freePort();
  const blocker = createServer();
  await new Promise((done) => blocker.listen(port, "127.0.0.1", done));
  const app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  try {
    const unavailable = new RegExp(`^Port ${port} is unavailable: .+`);
    await app.waitForError(new RegExp(`penrook: Port ${port} is unavailable: `));
    let { answer: info } = await app.invoke("automation_info", {});
    assert.equal(info.http_running, false);
    assert.match(info.http_error, unavailable);
    assert.equal(info.http_url, `http://127.0.0.1:${port}/mcp`);
    const refused = await app.invoke("automation_set_http", { enabled: true });
    assert.match(refused.error, unavailable);

    await new Promise((done) => blocker.close(done));
    assert.deepEqual(await app.invoke("automation_set_http", { enabled: true }), { answer: null });
    ({ answer: info } = await app.invoke("automation_info", {}));
    assert.equal(info.http_running, true);
    assert.equal(info.http_error, null);
    const client = await connectHttp(info.http_url);
    assert.equal((await mustCall(client, "get_state")).document.name, "Untitled");
    await client.close();
  } finally {
    await app.close();
    blocker.close();
  }
});
