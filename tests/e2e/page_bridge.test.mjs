// The page's ways into the host, exercised from inside the real app's page
// in WebKitGTK: the command bridge, the velk-core scheme, and the rule that
// the view never leaves the application's own page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { realpathSync } from "node:fs";
import { EXE } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

// Answers travel back as JSON text, so key order is what the host wrote.
const invoke = (command, args) => app.invoke(command, args);

test("commands answer on the interface thread and on the worker pool, and failures reject", async () => {
  const info = await invoke("automation_info", {});
  assert.deepEqual(Object.keys(info.answer), [
    "exe_path",
    "guide_path",
    "http_error",
    "http_running",
    "http_url",
    "stdio",
  ]);
  // Asked of the system by the platform layer.
  assert.equal(info.answer.exe_path, realpathSync(EXE));
  assert.equal(info.answer.http_running, false);
  assert.equal(info.answer.http_error, null);
  assert.match(info.answer.http_url, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
  assert.equal(info.answer.stdio, false);
  assert.deepEqual(await invoke("take_open_files", {}), { answer: [] });
  // automation_set_http runs on a worker and answers through the main loop.
  assert.deepEqual(await invoke("automation_set_http", { enabled: false }), { answer: null });
  assert.match((await invoke("automation_set_http", {})).error, /enabled/);
  assert.deepEqual(await invoke("no_such_command", {}), {
    error: "Unknown command: no_such_command",
  });
});

test("the core scheme answers the page with the core's statuses and headers", async () => {
  const answers = await app.run(`
    function send(method, body) {
      const request = new XMLHttpRequest();
      request.open(method, "velk-core://core/call", false);
      request.overrideMimeType("text/plain; charset=x-user-defined");
      request.send(body);
      return {
        status: request.status,
        type: request.getResponseHeader("Content-Type"),
        cache: request.getResponseHeader("Cache-Control"),
        bytes: Array.from(request.responseText, (c) => c.charCodeAt(0) & 0xff),
      };
    }
    function packet(header) {
      const json = new TextEncoder().encode(JSON.stringify(header));
      const bytes = new Uint8Array(4 + json.length);
      new DataView(bytes.buffer).setUint32(0, json.length, true);
      bytes.set(json, 4);
      return bytes;
    }
    return {
      ok: send("POST", packet({ op: "mm_to_px", args: [210], lengths: [] })),
      refused: send("POST", packet({ op: "MM_TO_PX", args: [210], lengths: [] })),
      get: send("GET", null),
    };`);
  const float = (bytes) => new DataView(Uint8Array.from(bytes).buffer).getFloat64(0, true);
  assert.equal(answers.ok.status, 200);
  assert.equal(float(answers.ok.bytes), 794);
  assert.equal(answers.refused.status, 400);
  assert.equal(String.fromCharCode(...answers.refused.bytes), "Unknown native core operation");
  assert.equal(answers.get.status, 405);
  for (const answer of Object.values(answers)) {
    assert.equal(answer.type, "application/octet-stream");
    assert.equal(answer.cache, "no-store");
  }
});

test("the view refuses to navigate away from the application's page", async () => {
  await app.run(`location.href = "https://example.invalid/elsewhere";`);
  await app.waitForError(
    /penrook: trace: navigation refused https:\/\/example\.invalid\/elsewhere\n/,
  );
  assert.equal(await app.run(`return location.href;`), "penrook://app/index.html");
});
