// Drives the real application's page in WebKitGTK through WebKitWebDriver,
// for benchmarks that must run in the desktop engine rather than Chromium.
// The app accepts the session only when started with PENROOK_AUTOMATION.
import { spawn } from "node:child_process";
import {
  EDITOR_TITLE,
  EXE,
  appEnvironment,
  childProcesses,
  freePort,
  startBus,
  tempHome,
  until,
  watchText,
} from "./app.mjs";
import { windowIdsOf } from "./x11.mjs";

/** WebDriver's code points for the keys the tests press. */
export const KEYS = Object.freeze({
  ALT: "\uE00A",
  BACKSPACE: "\uE003",
  CONTROL: "\uE009",
  END: "\uE010",
  ENTER: "\uE007",
  ESCAPE: "\uE00C",
  SHIFT: "\uE008",
});

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(600_000),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value ?? answer)}`);
  return answer.value;
}

/**
 * Starts WebKitWebDriver and a session in which it launches the app, with a
 * session bus and home of its own (`prepareHome` may fill it first); the
 * session's page is the app's main window. Call close() when done. A `home`
 * given is the caller's: it is used as it is and left in place, so a later
 * launch can find what the app kept there.
 */
export async function openApp({
  args = ["--new-window"],
  env = {},
  home: given,
  prepareHome,
} = {}) {
  const bus = await startBus();
  const { home, remove } = given ? { home: given, remove: () => {} } : tempHome();
  prepareHome?.(home);
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "ignore", "pipe"],
    env: { ...appEnvironment({ bus: bus.address, home }), PENROOK_AUTOMATION: "1", ...env },
  });
  // The app the driver starts writes its standard error here.
  const stderr = watchText(driver.stderr);
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      await request(base, "GET", "/status");
      break;
    } catch (error) {
      if (i > 100) throw error;
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  const session = await request(base, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: EXE, args } } },
  });
  const id = session.sessionId;
  const app = {
    /** The app's home folder, removed by close(). */
    home,
    /** Runs a function body in the page and answers its (awaited) value. */
    run: (script, ...scriptArgs) =>
      request(base, "POST", `/session/${id}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
                 Promise.resolve((async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1)))
                   .then(done, (error) => done({ __error: String(error && error.stack || error) }));`,
        args: scriptArgs,
      }).then((value) => {
        if (value && value.__error) throw new Error(value.__error);
        return value;
      }),
    /**
     * Sends a page-to-host command the way the page does: {answer} with the
     * host's answer parsed, or {error} with the failure's text.
     */
    invoke: async (command, commandArgs) => {
      const result = await app.run(
        `const [command, commandArgs] = args;
         try {
           const message = JSON.stringify({ command, args: commandArgs });
           const answer = await window.webkit.messageHandlers.penrook.postMessage(message);
           return { answer };
         } catch (error) {
           return { error: String(error && error.message !== undefined ? error.message : error) };
         }`,
        command,
        commandArgs,
      );
      return "answer" in result ? { answer: JSON.parse(result.answer) } : result;
    },
    /** Presses and releases one key (a WebDriver key value) in the page. */
    pressKey: (key) =>
      request(base, "POST", `/session/${id}/actions`, {
        actions: [
          {
            type: "key",
            id: "keyboard",
            actions: [
              { type: "keyDown", value: key },
              { type: "keyUp", value: key },
            ],
          },
        ],
      }),
    /** Types `text` one key at a time. */
    typeText: async (text) => {
      for (const key of text) await app.pressKey(key);
    },
    /** Holds the keys down in order, then lets them go in reverse (e.g. Control and z). */
    pressChord: (keys) =>
      request(base, "POST", `/session/${id}/actions`, {
        actions: [
          {
            type: "key",
            id: "keyboard",
            actions: [
              ...keys.map((value) => ({ type: "keyDown", value })),
              ...keys.toReversed().map((value) => ({ type: "keyUp", value })),
            ],
          },
        ],
      }),
    /** Clicks the first element matching a CSS selector as the pointer would (a user gesture). */
    click: async (selector) => {
      const found = await request(base, "POST", `/session/${id}/element`, {
        using: "css selector",
        value: selector,
      });
      const element = Object.values(found)[0];
      await request(base, "POST", `/session/${id}/element/${element}/click`, {});
    },
    /** Loads `url` in the window (a page address of the app). */
    navigate: (url) => request(base, "POST", `/session/${id}/url`, { url }),
    reload: () => request(base, "POST", `/session/${id}/refresh`, {}),
    /** The window's page as PNG bytes. */
    screenshot: async () =>
      Buffer.from(await request(base, "GET", `/session/${id}/screenshot`), "base64"),
    /** The application's process id (the driver starts it). */
    pid: () => childProcesses(driver.pid, "penrook")[0],
    /** Resolves once the app's standard error matches, or fails after a timeout. */
    waitForError: (pattern, ms) => stderr.waitFor(pattern, ms),
    async close() {
      await request(base, "DELETE", `/session/${id}`).catch(() => {});
      const gone = new Promise((done) => driver.on("exit", done));
      driver.kill("SIGTERM");
      await gone;
      await bus.stop();
      remove();
    },
  };
  await app.run(
    "while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 20));",
  );
  return app;
}

/** Runs `script` in the app's page until its answer is not null and meets `predicate`; answers it. */
export async function runUntil(app, script, predicate, what) {
  let shown = null;
  await until(async () => {
    shown = await app.run(script);
    return shown !== null && predicate(shown);
  }, what);
  return shown;
}

/** The X window of the app's editor, once it shows. */
export async function editorWindow(app) {
  let window;
  await until(() => {
    const pid = app.pid();
    [window] = pid ? windowIdsOf(pid, EDITOR_TITLE) : [];
    return window !== undefined;
  }, "the editor's window");
  return window;
}

/** Types at the end of the first paragraph with real key events. */
export async function typeAtFirstParagraphEnd(app, text) {
  await app.run(`
    const { editor } = window.__penrook;
    editor.caretTo(editor.flow.firstElementChild, true);
  `);
  await app.typeText(text);
}
