#!/usr/bin/env node
// Screenshots of the page for looking at the frame: Chromium at 1400 × 900
// and 800 × 600 with an empty document, a long formatted one, each page
// arrangement, a menu open, a dialog open and plain-text mode; with --app,
// also the real window under the desktop engine (needs a display: see
// scripts/lib/common.sh ensure_display).
//
//   npm run --silent build:page
//   node tools/screenshots.mjs OUT_DIR [--app]

import { mkdir, writeFile } from "node:fs/promises";
import { resolve } from "node:path";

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
  [
    "text-mode",
    async (page) => {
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
    for (const [width, height] of [
      [1400, 900],
      [800, 600],
    ]) {
      const page = await browser.newPage({ viewport: { width, height } });
      await page.goto(`${running.url}index.html`);
      await page.waitForFunction(() => window.__penrook?.runAction !== undefined);
      for (const [name, act] of SCENES) {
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

async function appShots() {
  const { openApp } = await import("../tests/e2e/lib/app_driver.mjs");
  const app = await openApp();
  try {
    await app.run(
      "for (let i = 0; i < 100 && !window.__penrook?.runAction; i++) await new Promise((r) => setTimeout(r, 100));",
    );
    const shots = [
      ["empty", ""],
      [
        "long",
        `window.__penrook.openHtml(${JSON.stringify(
          `<!doctype html><html><body>${LONG_DOCUMENT}</body></html>`,
        )});`,
      ],
      ["grid", "window.__penrook.view.setArrangement('grid');"],
      [
        "menu",
        "window.__penrook.view.setArrangement('vertical'); document.querySelector('#file-menu .menu-button').click();",
      ],
      ["dialog", "document.body.click(); window.__penrook.runAction('insert-table');"],
      [
        "text-mode",
        "document.querySelector('dialog[open]')?.close(); window.__penrook.editor.setPlainText(true);",
      ],
    ];
    for (const [name, script] of shots) {
      await app.run(`${script} await new Promise((r) => setTimeout(r, 300));`);
      const file = resolve(out, `app-${name}.png`);
      await writeFile(file, await app.screenshot());
      console.log(file);
    }
  } finally {
    await app.close();
  }
}

await mkdir(out, { recursive: true });
await chromiumShots();
if (withApp) await appShots();
