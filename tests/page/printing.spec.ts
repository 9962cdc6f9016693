// Printing in the real page, in Chromium: the print copy and its style as they
// are when the engine's print dialog would open. window.print is the engine's
// dialog, not ours, so each test replaces it with a recorder of the copy.
import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import type { Paginator } from "../../page/editor/layout/paginator";
import type { Editor } from "../../page/editor/state/editor";
import type { RegionEditor } from "../../page/editor/view/region_editor";
import type { DocumentSessionApi } from "../../page/session/session";
import { openEditor } from "./support/editor_state";
import { expect, test, watchPageFaults } from "./support/fixtures";

interface PageWindow {
  __penrook: {
    editor?: Editor;
    regions?: RegionEditor;
    applyPageSetup?: (setup: PageSetup) => unknown;
  };
}

interface Printed {
  copy: string;
  text: string;
  style: string;
  pages: number;
  regions: string[];
  pending: boolean;
  laidOut: number;
}

declare global {
  interface Window {
    __printSession: DocumentSessionApi;
    __printed: Printed[];
  }
}

const printTest = test.extend<{ printing: Page }>({
  printing: async ({ page }, use) => {
    const faults = watchPageFaults(page);
    await openEditor(page);
    await page.addScriptTag({ url: "harness.js" });
    await page.waitForFunction(() => window.__penrookTest !== undefined);
    await page.evaluate(() => {
      const handle = (window as unknown as PageWindow).__penrook;
      window.__printSession = window.__penrookTest.session.createDocumentSession({
        editor: handle.editor!,
        regions: handle.regions!,
        applyPageSetup: (setup) => void handle.applyPageSetup!(setup),
        showStatus: () => undefined,
        refreshTitle: () => undefined,
      });
      window.__printed = [];
      // The engine's print dialog: record what it would print.
      window.print = () => {
        const copy = document.getElementById("print-document")!;
        const paginator = handle.editor!.paginator as Paginator;
        window.__printed.push({
          copy: copy.innerHTML,
          text: copy.textContent ?? "",
          style: window.__printSession.printing.style.textContent ?? "",
          pages: copy.querySelectorAll(":scope > section.printed-page").length,
          regions: [...copy.querySelectorAll(".printed-region")].map(
            (r) => `${r.localName}:${r.textContent}`,
          ),
          pending: paginator.pending,
          laidOut: paginator.pages,
        });
      };
    });
    await use(page);
    expect(faults).toEqual([]);
  },
});

function regionsWith(header: string, footer = ""): RegionsSnapshot {
  return {
    version: 1,
    evenAndOddHeaders: false,
    stories: {
      h: { kind: "header", html: header },
      f: { kind: "footer", html: footer },
    },
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: { default: "h", first: "", even: "" },
        footers: { default: "f", first: "", even: "" },
      },
    ],
  } as unknown as RegionsSnapshot;
}

async function load(
  page: Page,
  html: string,
  setup: PageSetup | null = null,
  regions: RegionsSnapshot | null = null,
): Promise<void> {
  await page.evaluate(
    ([body, pageSetup, snapshot]) =>
      window.__printSession.loadDocument(
        { html: body, setup: pageSetup, regions: snapshot },
        { format: "html" },
      ),
    [html, setup, regions] as const,
  );
}

async function print(page: Page): Promise<Printed> {
  return page.evaluate(async () => {
    await window.__printSession.print();
    return window.__printed[window.__printed.length - 1]!;
  });
}

printTest(
  "the print copy is an article hidden on screen and from assistive technology",
  async ({ printing }) => {
    const copy = await printing.evaluate(() => {
      const article = document.getElementById("print-document")!;
      return {
        tag: article.localName,
        hidden: article.getAttribute("aria-hidden"),
        display: getComputedStyle(article).display,
        inBody: article.parentElement === document.body,
        count: document.querySelectorAll("#print-document").length,
      };
    });
    expect(copy).toEqual({
      tag: "article",
      hidden: "true",
      display: "none",
      inBody: true,
      count: 1,
    });
  },
);

const PAGE_RULES: [string, PageSetup, string][] = [
  ["A4 portrait", { size: "a4", orientation: "portrait", margins: "normal" }, "210mm 297mm"],
  [
    "Letter landscape",
    { size: "letter", orientation: "landscape", margins: "narrow" },
    "279.4mm 215.9mm",
  ],
  [
    "Legal portrait",
    { size: "legal", orientation: "portrait", margins: "wide" },
    "215.9mm 355.6mm",
  ],
  ["A5 landscape", { size: "a5", orientation: "landscape", margins: "moderate" }, "210mm 148mm"],
];

for (const [title, setup, size] of PAGE_RULES) {
  printTest(`a ${title} document prints its body on ${size} pages`, async ({ printing }) => {
    await load(printing, "<p>First <b>bold</b></p><p>Second</p>", setup);
    const printed = await print(printing);
    expect(printed.copy).toBe("<p>First <b>bold</b></p><p>Second</p>");
    expect(printed.pages).toBe(0);
    expect(printed.style).toMatch(
      new RegExp(`^@page \\{ size: ${size}; margin: [\\d.]+mm [\\d.]+mm [\\d.]+mm [\\d.]+mm; \\}`),
    );
    // The document's look, scoped to the copy, for print only.
    expect(printed.style).toContain("@media print {");
    expect(printed.style).toContain("#print-document p { margin: 0 0 8pt; }");
    expect(printed.style).not.toContain(".printed-page");
  });
}

printTest("with a header and footer every page is printed with them", async ({ printing }) => {
  const body = Array.from({ length: 80 }, (_, i) => `<p>Paragraph ${i + 1}</p>`).join("");
  await load(
    printing,
    body,
    { size: "letter", orientation: "landscape", margins: "normal" },
    regionsWith("<p>Head</p>", "<p>Foot</p>"),
  );
  const printed = await print(printing);
  expect(printed.laidOut).toBeGreaterThan(1);
  expect(printed.pages).toBe(printed.laidOut);
  expect(printed.regions).toEqual(
    Array.from({ length: printed.laidOut }, () => ["header:Head", "footer:Foot"]).flat(),
  );
  expect(printed.text).toContain("Paragraph 1");
  expect(printed.text).toContain("Paragraph 80");
  expect(printed.style).toMatch(/^@page \{ size: 279\.4mm 215\.9mm; margin: 0; \}/);
  for (const rule of [
    "#print-document .printed-page { position: relative; break-after: page; overflow: hidden; box-sizing: border-box; }",
    "#print-document .printed-page:last-child { break-after: auto; }",
    "#print-document .printed-region { position: absolute; }",
    "#print-document .printed-region p { margin: 0; }",
    "#print-document p { margin: 0 0 8pt; }",
  ]) {
    expect(printed.style).toContain(rule);
  }
});

const EMPTY_REGIONS: [string, RegionsSnapshot][] = [
  ["only an empty header", regionsWith("")],
  ["an empty header and footer", regionsWith("", "")],
];

for (const [title, regions] of EMPTY_REGIONS) {
  printTest(`a document with ${title} prints without positioned pages`, async ({ printing }) => {
    await load(printing, "<p>Only the body</p>", null, regions);
    const printed = await print(printing);
    expect(printed.pages).toBe(0);
    expect(printed.copy).toBe("<p>Only the body</p>");
    expect(printed.style).toMatch(/^@page \{ size: 210mm 297mm; margin: [^0]/);
  });
}

/** Regions whose only text is in a first-page or even-page story no page shows. */
function unusedStoryRegions(variant: "first" | "even"): RegionsSnapshot {
  const regions = regionsWith("");
  regions.stories.u = { kind: "header", html: "<p>Unused</p>", partName: null };
  regions.sections[0]!.headers[variant] = "u";
  return regions;
}

const UNSHOWN_REGIONS: [string, RegionsSnapshot][] = [
  ["a first-page header without a different first page", unusedStoryRegions("first")],
  ["an even-page header without different even and odd pages", unusedStoryRegions("even")],
];

for (const [title, regions] of UNSHOWN_REGIONS) {
  printTest(
    `a document with only ${title} prints without positioned pages`,
    async ({ printing }) => {
      const body = Array.from({ length: 80 }, (_, i) => `<p>Paragraph ${i + 1}</p>`).join("");
      await load(printing, body, null, regions);
      const printed = await print(printing);
      expect(printed.pages).toBe(0);
      expect(printed.regions).toEqual([]);
      expect(printed.text).not.toContain("Unused");
      expect(printed.style).toMatch(/^@page \{ size: 210mm 297mm; margin: [^0]/);
    },
  );
}

printTest(
  "plain text prints monospaced on the default page with long lines wrapped",
  async ({ printing }) => {
    await printing.evaluate(() =>
      window.__printSession.loadDocument(
        {
          html: "<p>one &lt;b&gt;</p><p>two</p>",
          setup: { size: "letter", orientation: "landscape", margins: "wide" },
        },
        { format: "txt" },
      ),
    );
    const printed = await print(printing);
    expect(printed.text).toBe("one <b>\ntwo");
    expect(printed.copy).toBe("one &lt;b&gt;\ntwo");
    expect(printed.style).toMatch(/^@page \{ size: 210mm 297mm; /);
    expect(printed.style).toContain("white-space: pre-wrap;");
    expect(printed.style).toContain("overflow-wrap: anywhere;");
    expect(printed.style).toContain("font: 11pt/1.5 Consolas,monospace;");
  },
);

printTest("printing waits until background layout has settled", async ({ printing }) => {
  printTest.setTimeout(60_000);
  const body = Array.from(
    { length: 150 },
    (_, i) => `<p>Line ${i + 1} of a long document</p>`,
  ).join("");
  await load(printing, body, null, regionsWith("<p>H</p>"));
  const before = await printing.evaluate(
    () => ((window as unknown as PageWindow).__penrook.editor!.paginator as Paginator).pending,
  );
  // Without pending layout this test would prove nothing.
  expect(before).toBe(true);
  const printed = await print(printing);
  expect(printed.pending).toBe(false);
  expect(printed.pages).toBe(printed.laidOut);
  expect(printed.text).toContain("Line 150 of a long document");
});

printTest(
  "a print the engine starts itself is prepared at once; afterwards the copy is empty",
  async ({ printing }) => {
    await load(printing, "<p>From the engine</p>");
    const seen = await printing.evaluate(() => {
      const copy = document.getElementById("print-document")!;
      window.dispatchEvent(new Event("beforeprint"));
      const during = copy.innerHTML;
      window.dispatchEvent(new Event("afterprint"));
      return { during, after: copy.innerHTML };
    });
    expect(seen).toEqual({ during: "<p>From the engine</p>", after: "" });
  },
);

printTest("the copy follows the document at each print", async ({ printing }) => {
  await load(printing, "<p>First version</p>");
  expect((await print(printing)).copy).toBe("<p>First version</p>");
  await load(printing, "<p>Second version</p>");
  expect((await print(printing)).copy).toBe("<p>Second version</p>");
});
