// Word's common families in Chromium: text in Calibri, Cambria, Arial, Arial
// Narrow, Times New Roman or Courier New takes the widths of the Debian font
// made to match it, in every face, with the system's font aliases and without
// them, while the saved HTML and Word files keep naming the family written.
import type { Browser, BrowserType, Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
import { openEditor } from "./support/editor_state";
import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";
import {
  configWithCalibri,
  configWithoutAliases,
  FACES,
  measureTwins,
  mismatches,
  REAL_CALIBRI,
  REAL_CALIBRI_FACES,
  TWINS,
} from "./support/font_twins.mjs";
import { CHROMIUM_ARGS, CHROMIUM_PATH } from "./support/served_page.mjs";

type EditorWindow = Window & { __penrook: { editor: Editor } };

// A browser that sees the fonts through `config`, a font configuration of
// font_twins.mjs, removed afterwards.
async function withFonts<T>(
  browserType: BrowserType,
  config: { file: string; remove: () => void },
  use: (browser: Browser) => Promise<T>,
): Promise<T> {
  try {
    const browser = await browserType.launch({
      executablePath: CHROMIUM_PATH,
      args: CHROMIUM_ARGS,
      env: { ...process.env, FONTCONFIG_FILE: config.file },
    });
    try {
      return await use(browser);
    } finally {
      await browser.close();
    }
  } finally {
    config.remove();
  }
}

async function editorMismatches(page: Page, twins = TWINS, faces = FACES): Promise<string[]> {
  const faults = watchPageFaults(page);
  await openEditor(page);
  const measured = await page.evaluate(
    `(${measureTwins.toString()})(window.__penrook.editor, ${JSON.stringify(twins)}, ${JSON.stringify(faces)})`,
  );
  expect(faults).toEqual([]);
  return mismatches(measured as Parameters<typeof mismatches>[0]);
}

test("text in each of Word's families takes its twin's widths in every face", async ({ page }) => {
  expect(await editorMismatches(page)).toEqual([]);
});

test("the stylesheet alone maps the families where the system has no font aliases", async ({
  playwright,
}) => {
  const found = await withFonts(playwright.chromium, configWithoutAliases(), async (browser) =>
    editorMismatches(await browser.newPage()),
  );
  expect(found).toEqual([]);
});

test("an installed Calibri wins over its twin", async ({ playwright }) => {
  const found = await withFonts(playwright.chromium, configWithCalibri(), async (browser) =>
    editorMismatches(await browser.newPage(), REAL_CALIBRI, REAL_CALIBRI_FACES),
  );
  expect(found).toEqual([]);
});

test("saved files keep naming the family, and the saved page maps it in any browser", async ({
  harness,
  playwright,
}) => {
  const body = FACES.map(
    ([weight, style]) =>
      `<p><span style="font-family: Calibri; font-weight: ${weight}; font-style: ${style}">Sphinx of black quartz, judge my vow</span></p>`,
  ).join("");
  const { saved, word } = await harness.evaluate(async (html) => {
    const { documentHtml, docxWriter } = window.__penrookTest;
    const setup = { size: "a4", orientation: "portrait", margins: "normal" } as const;
    return {
      saved: documentHtml.exportHtmlDocument({ body: html, setup, title: "t", regions: null }),
      word: (await docxWriter.writeBlocks(html)).xml,
    };
  }, body);
  const savedBody = /<body>(.*)<\/body>/s.exec(saved)![1]!;
  expect(savedBody).toContain("font-family: Calibri");
  expect(savedBody).not.toContain("Carlito");
  // The real font comes first wherever it is installed.
  expect(saved).toContain(
    '@font-face { font-family: "Calibri"; font-weight: bold; font-style: normal; src: local("Calibri Bold"), local("Carlito Bold"), local("Calibri"), local("Carlito"); }',
  );
  expect(word).toContain('w:ascii="Calibri"');
  expect(word).not.toContain("Carlito");

  // The saved file opened as a plain page, not in the editor.
  const widths = await withFonts(playwright.chromium, configWithoutAliases(), async (browser) => {
    const page = await browser.newPage();
    await page.setContent(saved);
    return page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.querySelectorAll<HTMLElement>("body > p > span")].map((span) => {
        const twin = span.cloneNode(true) as HTMLElement;
        twin.style.fontFamily = "Carlito";
        span.after(twin);
        return [span.getBoundingClientRect().width, twin.getBoundingClientRect().width];
      });
    });
  });
  expect(widths).toHaveLength(FACES.length);
  for (const [family, twin] of widths) expect(family).toBe(twin);
});
