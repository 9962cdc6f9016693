// Start-up of the built application under Xvfb: the window is on screen
// before its page loads, the page's ready frame is drawn, and spell
// checking, started once the page is ready, keeps the language a document
// opened at launch declares.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

import { launch, startBus, tempHome } from "./lib/app.mjs";

const SPELLING_ON = /penrook: trace: spell checking on\n/;

async function withApp(args, prepare, body) {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const app = launch(args(home), { bus: bus.address, home, ...prepare(home) });
  try {
    await body(app);
  } finally {
    await app.stop();
    await bus.stop();
    remove();
  }
}

/** The host's trace lines, in their order. */
const traces = (app) =>
  [...app.stderr.matchAll(/^penrook: trace: (.*)$/gm)].map(([, line]) => line);

test("the window is drawn before its page starts loading, and the ready frame is drawn after", async () => {
  await withApp(
    () => ["--new-window"],
    () => ({}),
    async (app) => {
      await app.waitForError(/penrook: trace: page drawn main\n/);
      const order = [
        "window drawn main",
        "page load started main",
        "page ready main",
        "page drawn main",
      ].map((line) => traces(app).indexOf(line));
      assert.ok(!order.includes(-1), traces(app).join("\n"));
      assert.deepEqual(
        order,
        [...order].sort((a, b) => a - b),
        traces(app).join("\n"),
      );
    },
  );
});

test("a document opened at launch keeps its declared spelling language once checking starts", async () => {
  await withApp(
    (home) => ["--new-window", join(home, "american.html")],
    (home) => {
      writeFileSync(
        join(home, "american.html"),
        '<!DOCTYPE html><html lang="en-US"><body><p>the color</p></body></html>',
      );
      return {};
    },
    async (app) => {
      await app.waitForError(SPELLING_ON);
      await app.waitForError(/penrook: trace: spelling in en_US\n/);
      const languages = traces(app).filter((line) => line.startsWith("spelling in "));
      assert.equal(languages.at(-1), "spelling in en_US", traces(app).join("\n"));
    },
  );
});
