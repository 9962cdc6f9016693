#!/usr/bin/env node
// Screenshots for looking at the frame. The page in Chromium at 1400 × 900
// and 800 × 600 with an empty document, a long formatted one, each page
// arrangement, a menu open, a dialog open and plain-text mode. With --app,
// also the real application under an X server of each size (Xvfb, started
// here), its window filling the screen and the whole screen taken: an
// empty document, a long one, a Word file with its notice, each
// arrangement, the File menu, the Insert table dialog, the agent panel
// (and its guide unfolded), plain text and the
// question before an opened Word file is converted. The
// app is PENROOK_EXE or build/src/penrook; the Word file comes from
// PENROOK_CORPUS or ../shared/corpus.
//
//   npm run --silent build:page
//   node tools/screenshots.mjs OUT_DIR            # chromium-WxH-SCENE.png
//   node tools/screenshots.mjs OUT_DIR --app      # and app-WxH-SCENE.png
//   ... --only columns-grips-50,columns-guide-200  # the scenes whose names start with one of these
//   ... --display 65                               # the app's X servers on :65

import { execFileSync, spawn } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "@playwright/test";

import {
  CHROMIUM_ARGS,
  CHROMIUM_PATH,
  builtPaths,
  preparePageRoot,
  removePageRoot,
  startPageServer,
} from "../tests/page/support/served_page.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: node tools/screenshots.mjs OUT_DIR [--app]");
  process.exit(2);
}
const withApp = process.argv.includes("--app");
/** `--only a,b`: just the scenes named; `--display N`: the app's X servers on display :N. */
function optionValue(name) {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
}
const only = optionValue("--only")?.split(",");
const ownDisplay = optionValue("--display");
const chosen = ([name]) => !only || only.some((prefix) => name.startsWith(prefix));
const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");

/** A long document with headings, formatting, a list and a table. */
const LONG_DOCUMENT = (() => {
  const parts = [];
  for (let i = 1; i <= 12; i++) {
    parts.push(`<h2>Chapter ${i}</h2>`);
    parts.push(
      `<p>This is <b>bold</b>, <i>italic</i> and <u>underlined</u> text with ` +
        `<span style="color: #c00000">colour</span> and ` +
        `<span style="background-color: #ffff00">highlight</span>. ` +
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor " +
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud " +
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>",
    );
    parts.push('<p style="text-align: center">A centred line of the chapter.</p>');
    parts.push("<ul><li>First point</li><li>Second point</li><li>Third point</li></ul>");
    if (i % 3 === 0) {
      parts.push(
        '<table style="width: 100%"><tbody><tr><td>Cell A</td><td>Cell B</td><td>Cell C</td></tr>' +
          "<tr><td>1</td><td>2</td><td>3</td></tr></tbody></table>",
      );
    }
  }
  return parts.join("");
})();

/** The window sizes the pictures are taken at. */
const SIZES = [
  [1400, 900],
  [800, 600],
];

/**
 * The page spacing scenes: name, arrangement and zoom (0: the start-up zoom),
 * the panel open with its guides on the long document.
 */
const SPACING_VIEWS = [
  ["vertical", 0],
  ["horizontal", 0],
  ["grid", 0],
  ["grid", 0.5],
  ["vertical", 0.5],
  ["vertical", 2],
].map(([arrangement, zoom]) => [
  `spacing-${arrangement}${zoom ? `-${zoom * 100}` : ""}`,
  arrangement,
  zoom,
]);

/** Scenes: a name and what to do in the page before the picture. */
const SCENES = [
  ["empty", async () => {}],
  [
    "long",
    async (page) => {
      await page.evaluate((html) => {
        window.__penrook.openHtml(`<!doctype html><html><body>${html}</body></html>`);
      }, LONG_DOCUMENT);
    },
  ],
  [
    "horizontal",
    async (page) => page.evaluate(() => window.__penrook.view.setArrangement("horizontal")),
  ],
  ["grid", async (page) => page.evaluate(() => window.__penrook.view.setArrangement("grid"))],
  [
    "menu-file",
    async (page) => {
      await page.evaluate(() => window.__penrook.view.setArrangement("vertical"));
      await page.keyboard.press("Alt+F");
    },
  ],
  [
    "menu-format",
    async (page) => {
      await page.keyboard.press("Escape");
      await page.keyboard.press("Alt+O");
    },
  ],
  [
    "table-strip",
    async (page) => {
      await page.keyboard.press("Escape");
      await page.evaluate(() => {
        const cell = document.querySelector("#flow td");
        const range = document.createRange();
        range.selectNodeContents(cell);
        range.collapse(true);
        window.__penrook.editor.flow.focus();
        window.__penrook.editor.select(range);
        window.__penrook.editor.updateSelection();
      });
    },
  ],
  [
    "colour-popover",
    async (page) => {
      await page.click("#font-color-menu");
    },
  ],
  [
    "dialog-table",
    async (page) => {
      await page.keyboard.press("Escape");
      await page.evaluate(() => window.__penrook.runAction("insert-table"));
    },
  ],
  [
    "dialog-about",
    async (page) => {
      await page.keyboard.press("Escape");
      await page.evaluate(() => window.__penrook.runAction("about"));
    },
  ],
  ...SPACING_VIEWS.map(([name, arrangement, zoom]) => [
    name,
    async (page) => {
      await page.keyboard.press("Escape");
      await page.evaluate(
        async ([html, view, z]) => {
          const handle = window.__penrook;
          if (!document.querySelector("#flow h2"))
            handle.openHtml(`<!doctype html><html><body>${html}</body></html>`);
          handle.setZoom(z || Math.min(1, handle.view.pageWidthFit()));
          handle.view.setArrangement(view);
          handle.spacing.show();
          await handle.editor.paginator.settled();
          document.getElementById("stage").scrollTo(0, 0);
        },
        [LONG_DOCUMENT, arrangement, zoom],
      );
      // The pointer over the first page's left guide shows its label.
      const box = await page.locator('.spacing-handle[data-page="0"][data-edge="l"]').boundingBox();
      await page.mouse.move(box.x + box.width / 2, Math.min(box.y + 120, box.y + box.height / 2));
    },
  ]),
  [
    "text-mode",
    async (page) => {
      await page.mouse.move(0, 0);
      await page.evaluate(() => window.__penrook.spacing.close());
      await page.keyboard.press("Escape");
      await page.evaluate(() => window.__penrook.editor.setPlainText(true));
    },
  ],
];

async function chromiumShots() {
  const { server, pageDir } = builtPaths();
  const root = await preparePageRoot(pageDir);
  const running = await startPageServer(server, root);
  const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  try {
    for (const [width, height] of SIZES) {
      const page = await browser.newPage({ viewport: { width, height } });
      await page.goto(`${running.url}index.html`);
      await page.waitForFunction(() => window.__penrook?.runAction !== undefined);
      for (const [name, act] of SCENES.filter(chosen)) {
        await act(page);
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
        const file = resolve(out, `chromium-${width}x${height}-${name}.png`);
        await page.screenshot({ path: file });
        console.log(file);
      }
      await page.close();
    }
  } finally {
    await browser.close();
    await running.stop();
    await removePageRoot(root);
  }
}

/** The Word file opened in the app, under the shared corpus. */
const WORD_FILE = "docx/poi/DiffFirstPageHeadFoot.docx";

// Page scripts for the app: each starts from no menu or dialog open, the
// vertical arrangement and the word processor, then sets its scene up.
// `args[0]` is the Word file's bytes in base64.
const RESET = `
  for (const dialog of document.querySelectorAll("dialog[open]")) dialog.close();
  document.body.click();
  window.__penrook.view.setArrangement("vertical");
  window.__penrook.editor.setPlainText(false);
  window.__penrook.showStatus("");
  if (window.__shotZoom) window.__penrook.setZoom(window.__shotZoom);
`;
const OPEN_LONG = `window.__penrook.session.loadDocument(
  { html: ${JSON.stringify(LONG_DOCUMENT)} },
  { name: "Chapters", format: "html" },
);`;
// The agent panel, once its bundle has loaded and the host has answered.
const OPEN_AGENT_PANEL = `window.__penrook.runAction("ai-help");
  for (let i = 0; i < 100; i++) {
    const status = document.getElementById("ai-status")?.textContent ?? "";
    if (document.getElementById("ai-dialog")?.open && status && !status.endsWith("…")) break;
    await new Promise((r) => setTimeout(r, 50));
  }`;
const APP_SCENES = [
  ["empty", ""],
  ["long", OPEN_LONG],
  [
    "word",
    // The way File Open takes a file, so the Word notice shows.
    `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
     await window.__penrook.session.openFile(new File([bytes], ${JSON.stringify(
       WORD_FILE.split("/").pop(),
     )}));`,
  ],
  [
    "vertical",
    // Scrolled to where one page ends and the next begins.
    `${OPEN_LONG}
     await window.__penrook.editor.paginator.settled?.();
     const stage = document.getElementById("stage");
     stage.scrollTo(0, stage.querySelector(".sheet")?.getBoundingClientRect().height ?? 0);`,
  ],
  ["horizontal", `${OPEN_LONG} window.__penrook.view.setArrangement("horizontal");`],
  ["grid", `${OPEN_LONG} window.__penrook.view.setArrangement("grid");`],
  ["menu-file", `document.querySelector("#file-menu .menu-button").click();`],
  ["dialog-table", `window.__penrook.runAction("insert-table");`],
  ["dialog-agent", OPEN_AGENT_PANEL],
  [
    // Both folds open, scrolled to the guide.
    "dialog-agent-guide",
    `${OPEN_AGENT_PANEL}
     for (const fold of document.querySelectorAll("#ai-dialog details")) fold.open = true;
     document.getElementById("ai-guide").scrollIntoView({ block: "start" });`,
  ],
  ...columnScenes(),
  [
    // Page 2's footer edited, its fields shaded, between page 1's and page 3's;
    // the Insert menu open with the field items.
    "page-numbers",
    `await window.__penrook.session.loadDocument(
       {
         html: ${JSON.stringify(
           ["One", "Two", "Three"].map((w) => `<p>Page ${w}.</p>`).join('<hr class="page-break">'),
         )},
         regions: {
           stories: {
             f: {
               kind: "footer",
               html: '<p style="text-align: center">Page <span data-field="page">1</span> of <span data-field="pages">1</span></p>',
             },
           },
           sections: [{ footers: { default: "f" } }],
         },
       },
       { name: "Numbers", format: "html" },
     );
     await window.__penrook.editor.paginator.settled?.();
     window.__penrook.regions.edit("footer", 1);
     const stage = document.getElementById("stage");
     const second = stage.querySelectorAll(".sheet")[1].getBoundingClientRect();
     const top = stage.getBoundingClientRect().top;
     stage.scrollTo(0, stage.scrollTop + second.bottom - top - stage.clientHeight / 2);
     document.querySelector('#menubar .menu-button[data-mnemonic="i"]').click();`,
  ],
  ...SPACING_VIEWS.map(([name, arrangement, zoom]) => [
    name,
    `${OPEN_LONG}
     const handle = window.__penrook;
     handle.setZoom(${zoom} || Math.min(1, handle.view.pageWidthFit()));
     handle.view.setArrangement(${JSON.stringify(arrangement)});
     handle.spacing.show();
     await handle.editor.paginator.settled?.();
     document.getElementById("stage").scrollTo(0, 0);`,
  ]),
  ["text-mode", `window.__penrook.spacing.close(); window.__penrook.editor.setPlainText(true);`],
  [
    // Last: the question stays open. A paragraph split that the opened
    // Word file cannot take, then Save.
    "word-convert",
    `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
     await window.__penrook.session.openFile(new File([bytes], ${JSON.stringify(
       WORD_FILE.split("/").pop(),
     )}));
     const body = window.__penrook.editor;
     body.flow.firstElementChild.after(document.createElement("p"));
     body.commit("Typing");
     void window.__penrook.session.saveDocument(false);`,
  ],
];

/**
 * The column tools at 50 % and 200 %: the grips over the table at the
 * caret with its second column selected, and a border of the lower table
 * dragged onto the upper table's border with the real pointer, so the
 * alignment guide shows. A scene that leaves `window.__shotDrag` (page
 * points `from` and `to`) has the pointer dragged and held for its picture.
 */
function columnScenes() {
  const table = (widths, name) =>
    `<table style="table-layout: fixed;"><colgroup>${widths
      .map((width) => `<col style="width: ${width}%;">`)
      .join("")}</colgroup><tbody>${[1, 2]
      .map((row) => `<tr>${widths.map((_, i) => `<td>${name} ${row}.${i + 1}</td>`).join("")}</tr>`)
      .join("")}</tbody></table>`;
  const html =
    "<p>Two tables whose columns can be lined up.</p>" +
    table([30, 30, 40], "Upper") +
    "<p>Between the tables.</p>" +
    table([50, 25, 25], "Lower") +
    "<p>After the tables.</p>";
  // The upper table's top near the stage's top, the lined-up border in the middle.
  const setUp = (zoom) => `
    window.__shotDrag = null;
    window.__shotZoom ??= window.__penrook.view.zoom;
    window.__penrook.setZoom(${zoom});
    const editor = window.__penrook.editor;
    editor.load(${JSON.stringify(html)}, "Open");
    await editor.paginator.settled?.();
    const [upper, lower] = editor.flow.querySelectorAll("table");
    const stage = document.getElementById("stage");
    const view = stage.getBoundingClientRect();
    const border = upper.rows[0].cells[1].getBoundingClientRect();
    stage.scrollTop += upper.getBoundingClientRect().top - view.top - 60;
    stage.scrollLeft += border.right - view.left - stage.clientWidth / 2;
    await new Promise((r) => requestAnimationFrame(() => r()));`;
  const grips = (zoom) => `${setUp(zoom)}
    editor.caretTo(upper.rows[1].cells[0]);
    editor.updateSelection();
    const grip = document.querySelectorAll("#table-column-controls .column-grip")[1];
    grip.focus();
    grip.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`;
  const guide = (zoom) => `${setUp(zoom)}
    editor.caretTo(lower.rows[0].cells[0]);
    editor.updateSelection();
    const from = lower.rows[0].cells[0].getBoundingClientRect();
    const to = upper.rows[0].cells[1].getBoundingClientRect();
    const y = (from.top + from.bottom) / 2;
    window.__shotDrag = { from: [from.right - 1, y], to: [to.right + 2, y] };`;
  // In a block of its own: the settling script after it has names of its own.
  return [
    ["columns-grips-50", `{${grips(0.5)}}`],
    ["columns-grips-200", `{${grips(2)}}`],
    ["columns-guide-50", `{${guide(0.5)}}`],
    ["columns-guide-200", `{${guide(2)}}`],
  ];
}

/** Drags the pointer from page point `from` to `to` and holds it there. */
async function holdDrag(screen, { from, to }) {
  const { xdotool } = await import("../tests/e2e/lib/pointer.mjs");
  await xdotool("mousemove", ...screen(...from));
  await xdotool("mousedown", 1);
  for (let i = 1; i <= 6; i++) {
    await xdotool(
      "mousemove",
      ...screen(from[0] + ((to[0] - from[0]) * i) / 6, from[1] + ((to[1] - from[1]) * i) / 6),
    );
  }
  // Past the layout the last motion caused.
  await new Promise((done) => setTimeout(done, 300));
}

// Waits until the page has wired its document session.
const READY =
  "for (let i = 0; i < 100 && !window.__penrook?.session; i++) await new Promise((r) => setTimeout(r, 100));";

// Waits until layout has settled and the result has been painted.
const SETTLE = `
  const editor = window.__penrook.editor;
  if (!editor.plainText) await editor.paginator.settled?.();
  for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(() => r()));
  // Past the word count's quiet time, so the count is the document's.
  await new Promise((r) => setTimeout(r, 400));
`;

/** An X server of its own at `width` × `height`; answers its display name and process. */
async function startScreen(width, height) {
  const server = spawn(
    "Xvfb",
    [
      ...(ownDisplay ? [`:${ownDisplay}`] : []),
      "-displayfd",
      "3",
      "-screen",
      "0",
      `${width}x${height}x24`,
      "-nolisten",
      "tcp",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const number = await new Promise((done, fail) => {
    let text = "";
    const timer = setTimeout(() => fail(new Error("Xvfb did not start")), 20_000);
    server.on("exit", () => fail(new Error("Xvfb exited")));
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (!text.includes("\n")) return;
      clearTimeout(timer);
      done(text.trim());
    });
  });
  return { display: `:${number}`, server };
}

async function stopScreen(server) {
  if (server.exitCode !== null || server.signalCode !== null) return;
  const gone = new Promise((done) => server.on("exit", done));
  process.kill(server.pid, "SIGTERM");
  await gone;
}

/** The app's window, once it has one. */
async function appWindow(app) {
  const { EDITOR_TITLE } = await import("../tests/e2e/lib/app.mjs");
  const { windowIdsOf } = await import("../tests/e2e/lib/x11.mjs");
  for (let i = 0; i < 200; i++) {
    const pid = app.pid();
    const [window] = pid ? windowIdsOf(pid, EDITOR_TITLE) : [];
    if (window !== undefined) return window;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error("the app showed no window");
}

async function appShots() {
  const { openApp } = await import("../tests/e2e/lib/app_driver.mjs");
  const { captureScreen } = await import("../tests/e2e/lib/x11.mjs");
  const corpus = process.env.PENROOK_CORPUS ?? resolve(ROOT, "../shared/corpus");
  const word = (await readFile(resolve(corpus, WORD_FILE))).toString("base64");
  const display = process.env.DISPLAY;
  for (const [width, height] of SIZES) {
    const screen = await startScreen(width, height);
    process.env.DISPLAY = screen.display;
    try {
      const app = await openApp();
      try {
        // No window manager runs here: the window is placed and sized by hand.
        const id = String(await appWindow(app));
        execFileSync("xdotool", ["windowmove", id, "0", "0"], { timeout: 10_000 });
        execFileSync("xdotool", ["windowsize", id, String(width), String(height)], {
          timeout: 10_000,
        });
        // Started again at that size, the page fits its zoom to the window
        // as it does at a launch into a window that size.
        await app.reload();
        await app.run(READY);
        const { placeWindow, xdotool } = await import("../tests/e2e/lib/pointer.mjs");
        const screen = await placeWindow(app, width, height);
        for (const [name, script] of APP_SCENES.filter(chosen)) {
          await app.run(`${RESET} ${script} ${SETTLE}`, word);
          const drag = await app.run("return window.__shotDrag ?? null;");
          if (drag) await holdDrag(screen, drag);
          const file = resolve(out, `app-${width}x${height}-${name}.png`);
          await writeFile(file, await captureScreen());
          if (drag) await xdotool("mouseup", 1);
          console.log(file);
        }
      } finally {
        await app.close();
      }
    } finally {
      await stopScreen(screen.server);
      if (display === undefined) delete process.env.DISPLAY;
      else process.env.DISPLAY = display;
    }
  }
}

await mkdir(out, { recursive: true });
await chromiumShots();
if (withApp) await appShots();
