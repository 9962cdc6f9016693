// Files dragged from another application onto the editor's window reach the
// page as one batch of the host's open-file queue, like a launch's files.
// The drag is a real XDND drag from a helper window, moved by synthetic
// pointer events.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  mkdtempSync,
  readFileSync,
  readdirSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { EDITOR_TITLE, EXE, watchText } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";
import { windowIdsOf } from "./lib/x11.mjs";

const DRAG_SOURCE = join(dirname(dirname(EXE)), "tests/e2e/penrook_drag_source");

function pidWithMarker(marker) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "utf8").trim() !== "penrook") continue;
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (env.includes(`PENROOK_E2E_MARKER=${marker}`)) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error("the app's process was not found");
}

// Bounded, and without --sync, which can wait forever for a pointer that an
// active drag holds; the pause lets the drag source see each motion.
async function xdotool(...args) {
  execFileSync("xdotool", args.map(String), { timeout: 10_000 });
  await new Promise((done) => setTimeout(done, 30));
}

test("several files dropped on the window form one batch that the page takes", async () => {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "penrook-drop-")));
  const files = [join(folder, "first.txt"), join(folder, "second doc.docx")];
  for (const file of files) writeFileSync(file, "x");
  const app = await openApp({ env: { PENROOK_E2E_MARKER: folder } });
  const source = spawn(DRAG_SOURCE, ["1480", "40", "100", ...files], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    const said = watchText(source.stdout);
    await said.waitFor(/ready/, 30_000);
    const [window] = windowIdsOf(pidWithMarker(folder), EDITOR_TITLE);
    assert.ok(window, "the editor's window");
    const geometry = execFileSync("xdotool", ["getwindowgeometry", "--shell", String(window)], {
      encoding: "utf8",
      timeout: 10_000,
    });
    const value = (name) => Number(new RegExp(`^${name}=(\\d+)$`, "m").exec(geometry)[1]);
    const [x, y] = [value("X") + 300, value("Y") + 300];

    await xdotool("mousemove", 1530, 90);
    await xdotool("mousedown", 1);
    for (const [px, py] of [
      [1520, 95],
      [1500, 110],
      [1400, 150],
      [x + 40, y + 20],
      [x + 10, y + 5],
      [x, y],
    ]) {
      await xdotool("mousemove", px, py);
    }
    await xdotool("mouseup", 1);
    await said.waitFor(/ended/, 30_000);
    // The host queued the drop as one batch and announced it; the page's
    // drain took it, which the host traces.
    await app.waitForError(
      new RegExp(`take_open_files ${JSON.stringify([files]).replace(/[[\]\\.]/g, "\\$&")}`),
      30_000,
    );
  } finally {
    source.kill("SIGTERM");
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
