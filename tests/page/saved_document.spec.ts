// The document as a saved HTML file, in the real page: written with its
// page setup, headers and footers, read back to the same document, and shown
// by a plain browser page as it is shown in the editor.
import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import type { Editor } from "../../page/editor/state/editor";
import type { RegionEditor } from "../../page/editor/view/region_editor";
import { expect, historyLabels, setDocument, test } from "./support/editor_state";

type SavedWindow = Window & {
  __penrook: {
    editor: Editor;
    regions: RegionEditor;
    pageSetup: PageSetup;
    applyPageSetup(setup: PageSetup): void;
    exportHtml(title?: string): string;
    openHtml(text: string): void;
  };
};

const BODY =
  "<h1>|Report</h1><p>Two  spaces and\ta tab.</p>" +
  "<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>" +
  '<p><img src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==" width="40" alt=""></p>' +
  '<ul><li>one</li><li>two</li></ul><p class="subtitle">end</p>';

const REGIONS = {
  stories: {
    head: { kind: "header", html: "<p>Head <b>line</b></p>" },
    foot: { kind: "footer", html: "<p>Foot</p>" },
  },
  sections: [{ headers: { default: "head" }, footers: { default: "foot" } }],
};

async function prepare(page: Page, setup: PageSetup, regions: unknown): Promise<void> {
  await setDocument(page, BODY);
  await page.evaluate(
    ([pageSetup, snapshot]) => {
      const handle = (window as unknown as SavedWindow).__penrook;
      handle.applyPageSetup(pageSetup);
      handle.regions.load(snapshot);
    },
    [setup, regions] as const,
  );
}

const DEFAULT_SETUP: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };

test.afterEach(async ({ editorPage: page }) => {
  await page.evaluate((setup) => {
    const handle = (window as unknown as SavedWindow).__penrook;
    handle.regions.load(null);
    handle.applyPageSetup(setup);
  }, DEFAULT_SETUP);
});

test("a saved document reads back to the same body, page setup and headers and footers", async ({
  editorPage: page,
}) => {
  const setups: PageSetup[] = [
    DEFAULT_SETUP,
    { size: "letter", orientation: "landscape", margins: "narrow" },
  ];
  for (const setup of setups) {
    for (const regions of [REGIONS, null]) {
      await prepare(page, setup, regions);
      const result = await page.evaluate(() => {
        const handle = (window as unknown as SavedWindow).__penrook;
        const before = {
          html: handle.editor.html,
          regions: handle.regions.snapshot(),
          setup: handle.pageSetup,
        };
        const saved = handle.exportHtml("Report");
        handle.regions.load(null);
        handle.editor.load("<p>other</p>");
        handle.openHtml(saved);
        return {
          before,
          after: {
            html: handle.editor.html,
            regions: handle.regions.snapshot(),
            setup: handle.pageSetup,
          },
          saved,
        };
      });
      const name = `${setup.size} ${setup.orientation}, ${regions ? "with" : "without"} regions`;
      expect(result.after, name).toEqual(result.before);
      // The views any browser shows are dropped again on reading.
      expect(result.saved.includes("data-penrook-region-view"), name).toBe(regions !== null);
      expect(result.after.html).not.toContain("data-penrook-region-view");
      expect(await historyLabels(page)).toEqual([">Open"]);
    }
  }
});

test("a browser shows a saved document as the editor shows it", async ({ editorPage: page }) => {
  await prepare(page, DEFAULT_SETUP, REGIONS);
  // Block positions on the page in the editor: relative to the sheet's top-left corner.
  const inEditor = await page.evaluate(() => {
    const { editor } = (window as unknown as SavedWindow).__penrook;
    const sheet = document.querySelector("#sheets > .sheet")!.getBoundingClientRect();
    const at = (element: Element) => {
      const box = element.getBoundingClientRect();
      return [box.left - sheet.left, box.top - sheet.top, box.width, box.height].map(Math.round);
    };
    return {
      blocks: [...editor.flow.children].map(at),
      header: at(document.querySelector(".header-region .page-region-content > p")!),
      footer: at(document.querySelector(".footer-region .page-region-content > p")!),
    };
  });
  const saved = await page.evaluate(() =>
    (window as unknown as SavedWindow).__penrook.exportHtml(),
  );

  const browser = await page.context().newPage();
  await browser.setContent(saved);
  const inBrowser = await browser.evaluate(() => {
    const body = document.body.getBoundingClientRect();
    const at = (element: Element) => {
      const box = element.getBoundingClientRect();
      return [box.left - body.left, box.top - body.top, box.width, box.height].map(Math.round);
    };
    const views = document.querySelectorAll("[data-penrook-region-view]");
    return {
      blocks: [...document.body.children]
        .filter((child) => !child.hasAttribute("data-penrook-region-view"))
        .map(at),
      header: at(views[0]!.firstElementChild!),
      footer: at(views[1]!.firstElementChild!),
    };
  });
  await browser.close();
  expect(inBrowser).toEqual(inEditor);
});
