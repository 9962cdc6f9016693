// MCP clients of the real application: the official SDK client over its
// stdio and Streamable HTTP transports, raw lines on a --mcp process's
// standard streams, and the table of tool calls both transports must pass.
import { execFileSync } from "node:child_process";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

import { EXE, appEnvironment, startBus, tempHome, watchText } from "./app.mjs";

const CLIENT = { name: "penrook-e2e", version: "1.0.0" };
/** Tool calls wait for the page to load and settle; the SDK's own default is a minute. */
const CALL_OPTIONS = { timeout: 120_000 };

/** The tools `--list` prints, parsed. */
export function listedTools() {
  return JSON.parse(execFileSync(EXE, ["--list"], { encoding: "utf8" }));
}

/** The manual `--guide` prints, without the line break the printer adds. */
export function printedGuide() {
  const text = execFileSync(EXE, ["--guide"], { encoding: "utf8" });
  return text.endsWith("\n") && !text.endsWith("\r\n") ? text.slice(0, -1) : text;
}

/** An SDK client that owns a `penrook --mcp` window, with a bus and home of its own. */
export async function connectStdio({ args = [] } = {}) {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const transport = new StdioClientTransport({
    command: EXE,
    args: ["--mcp", ...args],
    env: appEnvironment({ bus: bus.address, home }),
    cwd: home,
    stderr: "pipe",
  });
  const stderr = watchText(transport.stderr);
  const client = new Client(CLIENT);
  await client.connect(transport);
  return {
    client,
    home,
    pid: transport.pid,
    get stderr() {
      return stderr.text;
    },
    async close() {
      await client.close();
      await bus.stop();
      remove();
    },
  };
}

/** An SDK client of the HTTP endpoint at `url`. */
export async function connectHttp(url) {
  const client = new Client(CLIENT);
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  return client;
}

/**
 * Calls a tool and answers {ok, value} with the result text parsed as JSON
 * (the guide's Markdown as it is), or {ok: false, message}.
 */
export async function callTool(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, CALL_OPTIONS);
  const text = result.content?.[0]?.text;
  if (result.isError) return { ok: false, message: text };
  return { ok: true, value: name === "guide" ? text : JSON.parse(text) };
}

/** Calls a tool that must succeed and answers its value. */
export async function mustCall(client, name, args = {}) {
  const outcome = await callTool(client, name, args);
  if (!outcome.ok) throw new Error(`${name} failed: ${outcome.message}`);
  return outcome.value;
}

/**
 * A success and a failure of every tool, in an order that keeps the
 * document in a known state. A row has `ok` (a check of the parsed value)
 * or `error` (the whole failure message, or a check of it). `folder` is a
 * temporary folder for the file tools.
 */
export function toolCases(folder) {
  const saved = `${folder}/copy.html`;
  const unsaved = "Unsaved work: save a copy first or explicitly pass discard_changes:true";
  return [
    { tool: "guide", ok: (text) => text === printedGuide() },
    { tool: "get_state", ok: (v) => v.document.name === "Untitled" && v.state.words === 0 },
    {
      tool: "replace_document",
      args: { html: "<p>alpha beta</p><p>gamma</p>" },
      ok: (v) => v.document.words === 3 && v.state.dirty === true,
    },
    { tool: "replace_document", error: "html must be a string" },
    {
      tool: "get_document",
      ok: (v) => v.text.includes("alpha beta") && v.html.includes("<p>gamma</p>"),
    },
    {
      tool: "find",
      args: { query: "Beta" },
      ok: (v) => v.total === 1 && v.matches[0].start === 6 && v.matches[0].before === "alpha ",
    },
    { tool: "find", args: { query: "" }, error: "query must be a non-empty string" },
    {
      tool: "replace_text",
      args: { query: "gamma", replacement: "Gamma", all: true },
      ok: (v) => v.replaced === 1 && v.history.entries.at(-1) === "Replace all",
    },
    {
      tool: "replace_text",
      args: { query: "zzz", replacement: "y" },
      error: "Nothing matches the query",
    },
    { tool: "select", args: { start: 0, end: 5 }, ok: (v) => v.selection === "alpha" },
    { tool: "select", args: { start: 5, end: 2 }, error: "end must be an integer from 5 to 15" },
    { tool: "format", args: { action: "bold" }, ok: (v) => v.formatting?.bold === true },
    { tool: "format", args: { action: "wobble" }, error: "Unknown formatting action" },
    { tool: "select", args: { start: 15 }, ok: (v) => v.selection === "" },
    {
      tool: "insert_content",
      args: { text: " delta" },
      ok: (v) => v.history.entries.at(-1) === "Agent insert",
    },
    { tool: "insert_content", args: { html: 5 }, error: "html must be a string" },
    {
      tool: "insert_table",
      args: { rows: 2, columns: 3 },
      ok: (v) => v.history.entries.at(-1) === "Insert table",
    },
    {
      tool: "insert_table",
      args: { rows: 101, columns: 2 },
      error: "rows must be an integer from 1 to 100",
    },
    { tool: "page_setup", args: { size: "letter" }, ok: (v) => v.document.setup.size === "letter" },
    { tool: "page_setup", args: { size: "b5" }, error: "Invalid size; use a4, letter, legal, a5" },
    {
      tool: "history",
      args: { action: "undo" },
      ok: (v) => v.history.index === v.history.entries.length - 2,
    },
    { tool: "history", args: { action: "rewind" }, error: "Use list, undo, redo or jump" },
    { tool: "view", args: { zoom: 1.5 }, ok: (v) => v.zoom === 1.5 },
    { tool: "view", args: { zoom: 4 }, error: "zoom must be 0.25..3" },
    {
      tool: "save_document",
      args: { path: saved },
      ok: (v) => v.saved === saved && v.saved_copy === true && v.bytes > 0,
    },
    {
      tool: "save_document",
      args: { path: `${folder}/copy.pdf` },
      error: "Use an .html, .htm, .docx or .txt output path",
    },
    {
      tool: "save_document",
      args: { path: saved },
      error: (message) => message.startsWith(`Cannot write ${saved}: `),
    },
    { tool: "new_document", args: { name: "Fresh" }, error: unsaved },
    {
      tool: "new_document",
      args: { name: "Fresh", discard_changes: true },
      ok: (v) => v.document.name === "Fresh" && v.history.entries.join() === "New document",
    },
    {
      tool: "open_document",
      args: { path: saved },
      ok: (v) => v.document.name === "copy" && v.document.words === 4,
    },
    {
      tool: "open_document",
      args: { path: "copy.html" },
      error: "path must be an absolute path (got copy.html)",
    },
    { tool: "agent_control", args: { enabled: "true" }, error: "enabled must be boolean" },
  ];
}

/** Runs the rows of `toolCases` on `client`, failing with the first row that does not hold. */
export async function runToolCases(client, folder, assert) {
  for (const row of toolCases(folder)) {
    const outcome = await callTool(client, row.tool, row.args ?? {});
    const what = `${row.tool} ${JSON.stringify(row.args ?? {})}`;
    if (row.ok) {
      assert.ok(outcome.ok, `${what} failed: ${outcome.message}`);
      assert.ok(row.ok(outcome.value), `${what} gave ${JSON.stringify(outcome.value)}`);
    } else if (typeof row.error === "string") {
      assert.deepEqual(outcome, { ok: false, message: row.error }, what);
    } else {
      assert.equal(outcome.ok, false, `${what} succeeded`);
      assert.ok(row.error(outcome.message), `${what} failed with ${outcome.message}`);
    }
  }
}
