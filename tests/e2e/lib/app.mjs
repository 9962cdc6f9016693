// Helpers for driving the built application under the test display: a
// private session bus per test, launches with captured output, and a look
// at the X windows.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:net";
import { join, resolve } from "node:path";

export const EXE = resolve(
  process.env.PENROOK_EXE ?? new URL("../../../build/src/penrook", import.meta.url).pathname,
);

const WAIT_MS = 30_000;

/** A session bus of the test's own, so launches see only each other. */
export async function startBus() {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("dbus-daemon did not start")), WAIT_MS);
    daemon.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
  });
  return { address, stop: () => stopProcess(daemon) };
}

/** A home of the test's own, so web storage never leaks between runs. */
export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), "penrook-e2e-"));
  return {
    home,
    remove() {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch (error) {
        // The engine's helper processes outlive the app by a moment; a
        // temporary folder left behind is not the app's fault.
        console.warn(`left ${home} behind: ${error.message}`);
      }
    },
  };
}

/** The environment of a launch on `bus` with its own `home`. */
export function appEnvironment({ bus, home }) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    DBUS_SESSION_BUS_ADDRESS: bus,
    PENROOK_TRACE: "1",
    // The desktop portal would be auto-started on the private bus and
    // outlive the test; nothing here needs it.
    GTK_USE_PORTAL: "0",
    // Shader caches are written by the engine's helper processes, which may
    // still be exiting when a test removes its home.
    MESA_SHADER_CACHE_DISABLE: "true",
  };
}

export async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

/**
 * The text a stream has carried so far, and waits for it to match a
 * pattern: `waitFor` resolves once it does, or fails after a timeout.
 */
export function watchText(stream) {
  let text = "";
  const waiters = [];
  stream.on("data", (chunk) => {
    text += chunk;
    for (const waiter of [...waiters]) {
      if (waiter.pattern.test(text)) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve();
      }
    }
  });
  return {
    get text() {
      return text;
    },
    waitFor(pattern, ms = WAIT_MS) {
      if (pattern.test(text)) return Promise.resolve();
      return new Promise((resolve, reject) => {
        const waiter = { pattern, resolve };
        waiters.push(waiter);
        setTimeout(() => {
          if (waiters.includes(waiter)) {
            waiters.splice(waiters.indexOf(waiter), 1);
            reject(new Error(`timed out waiting for ${pattern} in:\n${text}`));
          }
        }, ms);
      });
    },
  };
}

export function launch(args, { bus, home, cwd, env = {} } = {}) {
  const child = spawn(EXE, args, {
    cwd: cwd ?? home,
    stdio: ["pipe", "pipe", "pipe"],
    env: { ...appEnvironment({ bus, home }), ...env },
  });
  let stdout = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  const stderr = watchText(child.stderr);
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  return {
    child,
    exited,
    get stdout() {
      return stdout;
    },
    get stderr() {
      return stderr.text;
    },
    /** Resolves once standard error matches, or fails after a timeout. */
    waitForError: (pattern, ms) => stderr.waitFor(pattern, ms),
    stop: () => stopProcess(child),
  };
}

export async function exitWithin(app, ms = WAIT_MS) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`did not exit in ${ms} ms:\n${app.stderr}`)), ms);
  });
  try {
    return await Promise.race([app.exited, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.on("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await gone;
  clearTimeout(timer);
}

/**
 * An editor window's title: "Penrook" until its page names the document,
 * then "{name} — Penrook", with "• " before it while work is unsaved.
 */
export const EDITOR_TITLE = /^(• )?(.+ — )?Penrook$/;

/** Whether `title` is `expected` (a string, exactly, or a pattern). */
export function titleMatches(title, expected) {
  return expected instanceof RegExp ? expected.test(title) : title === expected;
}

/** Top-level windows titled `title` (exactly, or matching a pattern), with their sizes. */
export function windowsTitled(title) {
  const tree = execFileSync("xwininfo", ["-root", "-children"], {
    encoding: "utf8",
    timeout: 10_000,
  });
  const windows = [];
  for (const line of tree.split("\n")) {
    const match = /^\s*0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)[+-]/.exec(line);
    if (match && titleMatches(match[1], title))
      windows.push({ width: Number(match[2]), height: Number(match[3]) });
  }
  return windows;
}

export async function until(predicate, what, ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Live child processes of `pid` whose command name is `name`, by pid. */
export function childProcesses(pid, name) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    // pid (comm) state ppid ...; comm may hold spaces and parentheses.
    const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (Number(parent) === pid && comm === name && state !== "Z") found.push(Number(entry));
  }
  return found;
}
