// The referees' page in headless Chromium: the built page copied into a
// temporary folder with the referee bundle (tests/referees/page.ts) added,
// served by the real page server on 127.0.0.1 and opened with Debian's
// Chromium, as the page tests do.
import { readFileSync } from "node:fs";
import { cp, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { build } from "esbuild";
import { chromium } from "playwright-core";

import { pageBuildOptions, readCsp } from "../../page/build.mjs";
import {
  builtPaths,
  CHROMIUM_ARGS,
  CHROMIUM_PATH,
  startPageServer,
} from "../page/support/served_page.mjs";

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** Opens the referee page; answers {page, close()}. */
export async function openRefereePage({ timeout = 120_000 } = {}) {
  const { server, pageDir } = builtPaths();
  const root = await mkdtemp(join(tmpdir(), "penrook-referee-"));
  let running = null;
  let browser = null;
  const close = async () => {
    if (browser) await browser.close().catch(() => {});
    if (running) await running.stop().catch(() => {});
    await rm(root, { recursive: true, force: true });
  };
  try {
    await cp(pageDir, root, { recursive: true });
    await build({
      ...pageBuildOptions(),
      entryPoints: [join(REPO, "tests/referees/page.ts")],
      outfile: join(root, "referee.js"),
      minify: true,
    });
    await writeFile(
      join(root, "referee.html"),
      '<!doctype html>\n<html><head><meta charset="utf-8">' +
        `<meta http-equiv="Content-Security-Policy" content="${await readCsp()}">` +
        '<title>referee</title><script src="referee.js"></script></head><body></body></html>\n',
    );
    running = await startPageServer(server, root);
    browser = await chromium.launch({
      executablePath: CHROMIUM_PATH,
      args: CHROMIUM_ARGS,
      headless: true,
      timeout: 60_000,
    });
    const page = await browser.newPage();
    page.setDefaultTimeout(timeout);
    const faults = [];
    page.on("pageerror", (error) => faults.push(error.message));
    await page.goto(new URL("referee.html", running.url).href);
    await page.waitForFunction(() => window.__penrookReferee !== undefined);
    return { page, faults, close };
  } catch (error) {
    await close();
    throw error;
  }
}

// A guard against a hang in one document, not a speed limit: the corpus's
// largest files take seconds to open on a busy machine.
export const PER_DOCUMENT_MS = 60_000;

/** `promise`'s value, or {timedOut: message} when it takes longer than `ms`. */
export function within(promise, what, ms = PER_DOCUMENT_MS) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((resolveTimeout) => {
      timer = setTimeout(
        () => resolveTimeout({ timedOut: `${what}: no answer within ${ms / 1000} s` }),
        ms,
      );
    }),
  ]);
}

/** A corpus Word file opened, written in full and opened again in the page, within the time limit. */
export function refereeWordFile(page, file, data = readFileSync(file.path).toString("base64")) {
  return within(
    page.evaluate(
      ([name, data]) => window.__penrookReferee.refereeWord(name, data),
      [file.name, data],
    ),
    file.name,
  );
}
