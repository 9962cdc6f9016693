// The built application under Xvfb: its window, the single-instance hand-over
// and the windows that stand apart from it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import {
  EDITOR_TITLE,
  childProcesses,
  exitWithin,
  freePort,
  launch,
  startBus,
  tempHome,
  until,
  windowsTitled,
} from "./lib/app.mjs";
import { closeWindow, windowIdsOf } from "./lib/x11.mjs";

const PAGE_LOADED = /penrook: trace: page loaded main\n/;
const FIRST_DRAIN = /penrook: trace: take_open_files \[\]\n/;

/** The trace line of a drain that took exactly `batches`. */
const drainOf = (batches) =>
  new RegExp(`take_open_files ${JSON.stringify(batches).replace(/[[\]\\/.]/g, "\\$&")}\n`);

async function withSession(body) {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const apps = [];
  const start = (args, options = {}) => {
    const app = launch(args, { bus: bus.address, home, ...options });
    apps.push(app);
    return app;
  };
  try {
    await body({ start, home });
  } finally {
    for (const app of apps) await app.stop();
    await bus.stop();
    remove();
  }
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

test("the main window opens titled Penrook at 1400 by 900 and loads the page", async () => {
  await withSession(async ({ start }) => {
    const app = start([]);
    await app.waitForError(PAGE_LOADED);
    await app.waitForError(FIRST_DRAIN);
    assert.deepEqual(windowsTitled(EDITOR_TITLE), [{ width: 1400, height: 900 }]);
    assert.equal(app.stdout, "");
  });
});

test("closing the window the way a window manager does ends the editor cleanly", async () => {
  await withSession(async ({ start }) => {
    const app = start([]);
    await app.waitForError(PAGE_LOADED);
    await app.waitForError(FIRST_DRAIN);
    const [window] = windowIdsOf(app.child.pid, EDITOR_TITLE);
    await closeWindow(window);
    assert.deepEqual(await exitWithin(app), { code: 0, signal: null });
    // Only trace lines: no toolkit warning and no report of a stopped page.
    assert.deepEqual(
      app.stderr.split("\n").filter((line) => line && !line.startsWith("penrook: trace: ")),
      [],
    );
  });
});

test("a page that keeps stopping is reloaded twice, then given up with a message", async () => {
  // The engine's web process, as the kernel names it (15 characters).
  const WEB_PROCESS = "WebKitWebProces";
  const count = (app, pattern) => app.stderr.match(pattern)?.length ?? 0;
  const RELOADING = /penrook: the page of window main stopped; reloading it\n/g;
  const PAGES_LOADED = /penrook: trace: page loaded main\n/g;
  await withSession(async ({ start }) => {
    const app = start([]);
    await app.waitForError(PAGE_LOADED);
    const killed = [];
    const crashPage = async () => {
      let pid;
      await until(() => {
        [pid] = childProcesses(app.child.pid, WEB_PROCESS).filter((p) => !killed.includes(p));
        return pid !== undefined;
      }, "the page's web process");
      killed.push(pid);
      process.kill(pid, "SIGKILL");
    };
    for (const stops of [1, 2]) {
      await crashPage();
      await until(() => count(app, RELOADING) === stops, `reload ${stops}`);
      await until(() => count(app, PAGES_LOADED) === stops + 1, `page load ${stops + 1}`);
    }
    await crashPage();
    await app.waitForError(
      /penrook: the page of window main stopped 3 times within 30 seconds; not reloading it again\n$/,
    );
    assert.equal(count(app, RELOADING), 2);
    await until(
      () => windowsTitled("Penrook: the editor stopped").length === 1,
      "the message to the user",
    );
    assert.equal(app.child.exitCode, null);
  });
});

test("a later launch hands its files, made absolute from its own folder, to the running editor", async () => {
  await withSession(async ({ start, home }) => {
    const first = start([]);
    await first.waitForError(FIRST_DRAIN);

    const elsewhere = join(home, "elsewhere");
    mkdirSync(elsewhere);
    const second = start(["notes.html", "--", "-dash.txt"], { cwd: elsewhere });
    assert.deepEqual(await exitWithin(second), { code: 0, signal: null });
    await first.waitForError(
      drainOf([[join(elsewhere, "notes.html"), join(elsewhere, "-dash.txt")]]),
    );

    // A launch without files still announces itself; the drain finds nothing.
    const third = start([]);
    assert.deepEqual(await exitWithin(third), { code: 0, signal: null });
    await until(
      () => first.stderr.match(/take_open_files \[\]\n/g)?.length === 2,
      "the second empty drain",
    );
    assert.equal(windowsTitled(EDITOR_TITLE).length, 1);
  });
});

test("a forwarded --mcp-http switches HTTP on at the running editor's own port", async () => {
  const [own, asked] = [await freePort(), await freePort()];
  await withSession(async ({ start }) => {
    const first = start([], { env: { PENROOK_MCP_PORT: String(own) } });
    await first.waitForError(FIRST_DRAIN);
    assert.equal(await accepts(own), false);
    const second = start([`--mcp-http=${asked}`]);
    assert.deepEqual(await exitWithin(second), { code: 0, signal: null });
    await until(() => accepts(own), `HTTP on port ${own}`);
    assert.equal(await accepts(asked), false);
    assert.equal(windowsTitled(EDITOR_TITLE).length, 1);
  });
});

test("a launch with a bad option exits 2 without reaching the running editor", async () => {
  await withSession(async ({ start, home }) => {
    const first = start([]);
    await first.waitForError(FIRST_DRAIN);
    const bad = start(["--nope", "file.html"]);
    assert.deepEqual(await exitWithin(bad), { code: 2, signal: null });
    assert.equal(bad.stderr, "Unknown option: --nope. Use --help.\n");
    // The page drains asynchronously, so look only once a good launch made
    // after the bad one has been drained: launches reach the editor in order,
    // and a drain takes every batch queued before it.
    const good = start(["after.html"]);
    assert.deepEqual(await exitWithin(good), { code: 0, signal: null });
    await first.waitForError(drainOf([[join(home, "after.html")]]));
    assert.deepEqual(first.stderr.match(/take_open_files .*\n/g), [
      "take_open_files []\n",
      `take_open_files ${JSON.stringify([[join(home, "after.html")]])}\n`,
    ]);
  });
});

test("--new-window and --mcp windows run beside the normal editor", async () => {
  await withSession(async ({ start }) => {
    const normal = start([]);
    await normal.waitForError(PAGE_LOADED);
    const isolated = start(["--new-window"]);
    await isolated.waitForError(PAGE_LOADED);
    const client = start(["--mcp"]);
    await client.waitForError(PAGE_LOADED);
    assert.equal(windowsTitled(EDITOR_TITLE).length, 3);
    for (const app of [normal, isolated, client]) assert.equal(app.child.exitCode, null);
    // Standard output of a stdio window is kept for protocol messages.
    assert.equal(client.stdout, "");
  });
});

test("an isolated window asking for a port the editor already serves reports it and still opens", async () => {
  const port = await freePort();
  await withSession(async ({ start }) => {
    const normal = start(["--agent"], { env: { PENROOK_MCP_PORT: String(port) } });
    await normal.waitForError(PAGE_LOADED);
    assert.doesNotMatch(normal.stderr, /unavailable/);
    const isolated = start(["--new-window", `--mcp-http=${port}`]);
    await isolated.waitForError(
      new RegExp(`penrook: Port ${port} is unavailable: Address already in use\n`),
    );
    await isolated.waitForError(PAGE_LOADED);
    assert.equal(windowsTitled(EDITOR_TITLE).length, 2);
  });
});

test("without a session bus the editor says it cannot receive later launches", async () => {
  const { home, remove } = tempHome();
  const app = launch([], { bus: `unix:path=${join(home, "no-bus")}`, home });
  try {
    await app.waitForError(/penrook: no D-Bus session bus/);
    await app.waitForError(PAGE_LOADED);
  } finally {
    await app.stop();
    remove();
  }
});
