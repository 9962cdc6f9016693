// A built page folder served by the real page server, for page tests and
// page benchmarks: the page as built, plus a harness page whose bundle puts
// the page's core and host modules on window.__penrookTest.

import { spawn } from "node:child_process";
import { cp, mkdtemp, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { build } from "esbuild";

import { pageBuildOptions, readCsp } from "../../../page/build.mjs";

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

export const CHROMIUM_PATH = process.env.PENROOK_CHROMIUM ?? "/usr/bin/chromium";
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export const SERVER_START_TIMEOUT_MS = 10_000;
const SERVER_STOP_TIMEOUT_MS = 5_000;

/** The page server binary and built page folder, from the environment. */
export function builtPaths() {
  return {
    server: resolve(REPO, process.env.PENROOK_PAGE_SERVER ?? "build/tools/penrook_page_server"),
    pageDir: resolve(REPO, process.env.PENROOK_PAGE_DIR ?? "build/page/dist"),
  };
}

/**
 * Copies the built page into a new temporary folder and adds the harness
 * page (harness.html + harness.js). Answers the folder.
 */
export async function preparePageRoot(pageDir) {
  const root = await mkdtemp(join(tmpdir(), "penrook-page-"));
  await cp(pageDir, root, { recursive: true });
  await build({
    ...pageBuildOptions(),
    entryPoints: [join(REPO, "tests/page/harness/entry.ts")],
    outfile: join(root, "harness.js"),
    minify: true,
  });
  const csp = await readCsp();
  await writeFile(
    join(root, "harness.html"),
    '<!doctype html>\n<html><head><meta charset="utf-8">' +
      `<meta http-equiv="Content-Security-Policy" content="${csp}">` +
      '<title>harness</title><script src="harness.js"></script></head><body></body></html>\n',
  );
  // A link out of the root, which the server must refuse to follow.
  await symlink("/etc", join(root, "outside"));
  return root;
}

export async function removePageRoot(root) {
  await rm(root, { recursive: true, force: true });
}

/**
 * Starts the page server on `root` and waits for its first line. Answers
 * {url, origin, child, stop()}; stop() sends SIGTERM and answers the exit code.
 */
export async function startPageServer(server, root, port = 0) {
  const child = spawn(server, ["--root", root, "--port", String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolveExit) =>
    child.once("exit", (code, signal) => resolveExit({ code, signal })),
  );
  const firstLine = await new Promise((resolveLine, rejectLine) => {
    const timer = setTimeout(
      () => rejectLine(new Error("page server did not start in time")),
      SERVER_START_TIMEOUT_MS,
    );
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      clearTimeout(timer);
      lines.close();
      resolveLine(line);
    });
    child.once("error", (error) => {
      clearTimeout(timer);
      rejectLine(error);
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      rejectLine(new Error(`page server exited with ${code} before listening`));
    });
  });
  const match = /^Listening on (http:\/\/127\.0\.0\.1:(\d+)\/)$/.exec(firstLine);
  if (!match) {
    child.kill("SIGKILL");
    throw new Error(`unexpected first line from the page server: ${firstLine}`);
  }
  const url = match[1];
  return {
    url,
    origin: url.slice(0, -1),
    port: Number(match[2]),
    child,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const timeout = new Promise((resolveTimeout) =>
        setTimeout(() => resolveTimeout(null), SERVER_STOP_TIMEOUT_MS),
      );
      const result = await Promise.race([exited, timeout]);
      if (result === null) {
        child.kill("SIGKILL");
        throw new Error("page server did not stop on SIGTERM");
      }
      return result;
    },
  };
}

/**
 * Serves the built page, opens `file` of it in Debian's Chromium (or opens
 * `url` instead, serving nothing) and answers the Playwright page with
 * `close()`, which ends the browser and the server and removes the served
 * folder. For benchmarks; the tests use Playwright's own fixtures.
 */
export async function openServedPage(file, { viewport, timeout = 120_000, url } = {}) {
  const { chromium } = await import("@playwright/test");
  let root = null;
  let running = null;
  if (!url) {
    const { server, pageDir } = builtPaths();
    root = await preparePageRoot(pageDir);
    running = await startPageServer(server, root);
  }
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    args: CHROMIUM_ARGS,
    headless: true,
    timeout: 60_000,
  });
  const page = await browser.newPage(viewport ? { viewport } : {});
  page.setDefaultTimeout(timeout);
  await page.goto(url ?? new URL(file, running.url).href);
  return {
    page,
    async close() {
      await browser.close();
      if (running) await running.stop();
      if (root) await removePageRoot(root);
    },
  };
}
