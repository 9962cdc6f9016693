// A client-owned window over standard input and output: the official SDK
// client drives every tool of the real app, the raw stream answers each
// class of message, calls run in order, files of each kind go in and out,
// and the end of input ends the process with 0.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

import { exitWithin, launch, startBus, tempHome, until } from "./lib/app.mjs";
import { callTool, connectStdio, listedTools, mustCall, runToolCases } from "./lib/mcp.mjs";

const REPO = new URL("../..", import.meta.url).pathname;
const CORPUS = process.env.PENROOK_CORPUS ?? resolve(REPO, "../shared/corpus");
const WORD_FILE = join(CORPUS, "docx/poi/DiffFirstPageHeadFoot.docx");

function tempFolder() {
  return mkdtempSync(join(tmpdir(), "penrook-mcp-"));
}

test("the SDK client lists the printed tools and every tool succeeds and fails as it should", async () => {
  const folder = tempFolder();
  const session = await connectStdio();
  try {
    const { tools } = await session.client.listTools();
    assert.deepEqual(tools, listedTools());
    assert.deepEqual(session.client.getServerVersion(), {
      name: "penrook",
      title: "Penrook",
      version: "1.1.8",
    });
    // The first tool call goes out while the page may still be loading:
    // it waits for the page rather than failing.
    await runToolCases(session.client, folder, assert);
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("calls sent at once run one after another, each seeing the ones before it", async () => {
  const session = await connectStdio();
  try {
    const letters = ["k", "l", "m", "n", "o", "p"];
    const states = await Promise.all(
      letters.map((text) => mustCall(session.client, "insert_content", { text })),
    );
    // Each call is one history step; ordered by their steps, every call's
    // document holds the previous call's words plus its own letter.
    const byStep = states.toSorted((a, b) => a.history.index - b.history.index);
    assert.deepEqual(
      byStep.map((state) => state.history.index),
      letters.map((_, i) => i + 1),
    );
    const { text } = await mustCall(session.client, "get_document");
    const typed = text.replace(/\s/g, "");
    assert.deepEqual([...typed].toSorted(), letters);
    assert.deepEqual(
      byStep.map((state) => state.history.entries.length),
      letters.map((_, i) => i + 2),
    );
  } finally {
    await session.close();
  }
});

test("HTML, text and Word files open by path, and a copy saves as HTML", async () => {
  const folder = tempFolder();
  const session = await connectStdio();
  try {
    const html = join(folder, "Report.HTML");
    writeFileSync(html, "<!doctype html><title>Report</title><p>Quarterly figures</p>");
    let state = await mustCall(session.client, "open_document", { path: html });
    assert.equal(state.document.name, "Report");
    assert.equal(state.document.format, "html");
    assert.deepEqual(state.history.entries, ["Open"]);

    const text = join(folder, "notes.txt");
    writeFileSync(text, "first line\n\tsecond line\n");
    state = await mustCall(session.client, "open_document", { path: text });
    assert.equal(state.document.type, "text");
    assert.equal(state.document.format, "txt");
    assert.equal(state.document.pages, null);
    const { text: plain } = await mustCall(session.client, "get_document");
    assert.equal(plain, "first line\n\tsecond line\n");

    state = await mustCall(session.client, "open_document", { path: WORD_FILE });
    assert.equal(state.document.format, "docx");
    assert.equal(state.document.type, "document");
    assert.ok(state.document.words > 0);

    const copy = join(folder, "copy.htm");
    const saved = await mustCall(session.client, "save_document", { path: copy });
    const written = readFileSync(copy, "utf8");
    assert.equal(saved.bytes, Buffer.byteLength(written));
    assert.match(written, /^<!DOCTYPE html>/i);
    // A copy leaves the document's own file and format alone.
    const after = await mustCall(session.client, "get_state");
    assert.equal(after.document.format, "docx");

    const binary = join(folder, "binary.html");
    writeFileSync(binary, Buffer.from([0x3c, 0x70, 0x3e, 0xff, 0xfe, 0x3c]));
    const refused = await callTool(session.client, "open_document", { path: binary });
    assert.equal(refused.ok, false);
    assert.match(refused.message, new RegExp(`^Cannot read ${binary}: .*UTF-8`));
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("each class of message gets its answer on the raw stream, and the end of input exits with 0", async () => {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const app = launch(["--mcp"], { bus: bus.address, home });
  try {
    const lines = [
      '{"jsonrpc":"2.0","id":1,"method":"ping"}',
      "   ",
      "not json",
      '[{"jsonrpc":"2.0","id":"two","method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}]',
      '{"jsonrpc":"2.0","method":"notifications/initialized"}',
      '{"id":5}',
      '{"jsonrpc":"2.0","id":6,"method":"nope"}',
      '{"jsonrpc":"2.0","id":7,"method":"ping"}\r',
      '{"id":8,"result":{}}',
    ];
    app.child.stdin.write(lines.join("\n") + "\n");
    const answers = () =>
      app.stdout
        .split("\n")
        .filter((line) => line !== "")
        .map((line) => JSON.parse(line));
    await until(() => answers().length >= 6, "six answers");
    const byId = new Map(
      answers().map((a) => [JSON.stringify(Array.isArray(a) ? a[0].id : a.id), a]),
    );
    assert.deepEqual(byId.get("1"), { id: 1, jsonrpc: "2.0", result: {} });
    assert.deepEqual(byId.get('"two"'), [{ id: "two", jsonrpc: "2.0", result: {} }]);
    assert.equal(byId.get("null").error.code, -32700);
    assert.match(byId.get("null").error.message, /^Parse error: /);
    assert.deepEqual(byId.get("5"), {
      error: { code: -32600, message: "Invalid request" },
      id: 5,
      jsonrpc: "2.0",
    });
    assert.deepEqual(byId.get("6"), {
      error: { code: -32601, message: "Method not found: nope" },
      id: 6,
      jsonrpc: "2.0",
    });
    assert.deepEqual(byId.get("7"), { id: 7, jsonrpc: "2.0", result: {} });
    // Keys come out in ascending byte order, compact.
    assert.ok(
      app.stdout.includes(
        '{"error":{"code":-32600,"message":"Invalid request"},"id":5,"jsonrpc":"2.0"}\n',
      ),
    );

    app.child.stdin.end();
    const { code } = await exitWithin(app);
    assert.equal(code, 0);
    assert.equal(answers().length, 6, "nothing but answers on standard output");
  } finally {
    await app.stop();
    await bus.stop();
    remove();
  }
});

test("scripts/run --mcp serves MCP from a machine without a display or session bus", async () => {
  const { home, remove } = tempHome();
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config") };
  delete env.DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const client = new Client({ name: "penrook-e2e", version: "1.0.0" });
  // The README's client configuration: the script, with --mcp alone.
  await client.connect(
    new StdioClientTransport({
      command: join(REPO, "scripts/run"),
      args: ["--mcp"],
      env,
      cwd: home,
      stderr: "ignore",
    }),
  );
  try {
    const state = await mustCall(client, "get_state");
    assert.equal(state.document.name, "Untitled");
  } finally {
    await client.close();
    remove();
  }
});
