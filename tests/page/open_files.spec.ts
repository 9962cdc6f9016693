// The page's consumer of the host's open-file queue, in Chromium with a
// stand-in for the WebKit message handler that answers take_open_files
// from a script of answers: batches open one after another, an
// announcement during a drain makes that drain ask once more, and
// failures are reported without stopping the queue.
import { build } from "esbuild";
import type { Page } from "@playwright/test";

import { expect, pageUrl, test } from "./support/fixtures";
import type * as OpenFiles from "../../page/session/open_files";

interface Probe {
  log: string[];
  answers: unknown[];
  release: (() => void) | null;
}

declare global {
  interface Window {
    __penrookOpenFiles: typeof OpenFiles;
    __probe: Probe;
  }
}

let bundle: string;
test.beforeAll(async () => {
  const result = await build({
    entryPoints: [new URL("../../page/session/open_files.ts", import.meta.url).pathname],
    bundle: true,
    format: "iife",
    globalName: "__penrookOpenFiles",
    target: "es2022",
    write: false,
  });
  bundle = result.outputFiles[0].text;
});

// Served under the page's own origin, which its policy allows scripts from.
async function withOpenFiles(page: Page, answers: unknown[]): Promise<void> {
  const address = pageUrl("open-files-under-test.js");
  await page.route(address, (route) =>
    route.fulfill({ contentType: "text/javascript", body: bundle }),
  );
  await page.evaluate((script) => {
    const probe: Probe = { log: [], answers: script, release: null };
    window.__probe = probe;
    window.webkit = {
      messageHandlers: {
        penrook: {
          postMessage: (message: string) => {
            const { command } = JSON.parse(message) as { command: string };
            probe.log.push(command);
            const answer = probe.answers.shift() ?? [];
            if (typeof answer === "string") return Promise.reject(new Error(answer));
            return Promise.resolve(JSON.stringify(answer));
          },
        },
      },
    };
  }, answers);
  await page.addScriptTag({ url: address });
}

const settled = (page: Page, entries: number) =>
  page.waitForFunction((n) => window.__probe.log.length >= n, entries);

test("batches open strictly in order and a failing one is reported without stopping the rest", async ({
  harness,
}) => {
  await withOpenFiles(harness, [[["/a.html"], ["/b.txt", "/c.docx"], ["/d.txt"]]]);
  await harness.evaluate(() => {
    const probe = window.__probe;
    window.__penrookOpenFiles.listenForOpenFiles(
      async (paths) => {
        probe.log.push(`open ${paths.join("+")}`);
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (paths.length > 1) throw new Error("Open one document at a time.");
        probe.log.push(`opened ${paths.join("+")}`);
      },
      (error) => probe.log.push(`error ${(error as Error).message}`),
    );
  });
  await settled(harness, 7);
  expect(await harness.evaluate(() => window.__probe.log)).toEqual([
    "take_open_files",
    "open /a.html",
    "opened /a.html",
    "open /b.txt+/c.docx",
    "error Open one document at a time.",
    "open /d.txt",
    "opened /d.txt",
  ]);
});

test("an announcement during a drain makes it ask once more after the batch, not start another", async ({
  harness,
}) => {
  await withOpenFiles(harness, [[["/first.html"]], [["/second.html"]], []]);
  await harness.evaluate(() => {
    const probe = window.__probe;
    window.__penrookOpenFiles.listenForOpenFiles(async (paths) => {
      probe.log.push(`open ${paths[0]}`);
      if (paths[0] === "/first.html") {
        // Two announcements while the first batch is opening.
        window.__penrookHostEvent?.("velk-open-files");
        window.__penrookHostEvent?.("velk-open-files");
        await new Promise<void>((resolve) => (probe.release = resolve));
      }
    });
  });
  await harness.waitForFunction(() => window.__probe.release !== null);
  expect(await harness.evaluate(() => window.__probe.log)).toEqual([
    "take_open_files",
    "open /first.html",
  ]);
  await harness.evaluate(() => window.__probe.release?.());
  await settled(harness, 4);
  expect(await harness.evaluate(() => window.__probe.log)).toEqual([
    "take_open_files",
    "open /first.html",
    "take_open_files",
    "open /second.html",
  ]);
  // A later announcement with nothing queued asks and opens nothing.
  await harness.evaluate(() => window.__penrookHostEvent?.("velk-open-files"));
  await settled(harness, 5);
  expect(await harness.evaluate(() => window.__probe.log)).toEqual([
    "take_open_files",
    "open /first.html",
    "take_open_files",
    "open /second.html",
    "take_open_files",
  ]);
});

test("a failing take_open_files is reported and the next announcement drains again", async ({
  harness,
}) => {
  await withOpenFiles(harness, ["The host went away", [["/late.txt"]]]);
  await harness.evaluate(() => {
    const probe = window.__probe;
    window.__penrookOpenFiles.listenForOpenFiles(
      async (paths) => void probe.log.push(`open ${paths[0]}`),
      (error) => probe.log.push(`error ${(error as Error).message}`),
    );
  });
  await settled(harness, 2);
  await harness.evaluate(() => window.__penrookHostEvent?.("velk-open-files"));
  await settled(harness, 4);
  expect(await harness.evaluate(() => window.__probe.log)).toEqual([
    "take_open_files",
    "error The host went away",
    "take_open_files",
    "open /late.txt",
  ]);
});

test("outside the desktop application listening fails for the session to report", async ({
  harness,
}) => {
  await withOpenFiles(harness, []);
  const message = await harness.evaluate(() => {
    delete window.webkit;
    try {
      window.__penrookOpenFiles.listenForOpenFiles(async () => {});
      return "listening";
    } catch (error) {
      return (error as Error).message;
    }
  });
  expect(message).toBe("The desktop host is not available");
});
