// Printing in the real page, in Chromium: the print copy and its style that
// the session the page builds at start-up makes, as they are when the
// engine's print dialog would open. window.print is the engine's dialog, not
// ours, so each test replaces it with a recorder of the copy.
import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import type { Paginator } from "../../page/editor/layout/paginator";
import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";
import { openProductPage, productHandle } from "./support/session_page";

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
    __printed: Printed[];
  }
}

const printTest = test.extend<{ printing: Page }>({
  printing: async ({ page }, use) => {
    const faults = watchPageFaults(page);
    await openProductPage(page);
    const app = await productHandle(page);
    await app.evaluate((penrook) => {
      window.__printed = [];
      // The engine's print dialog: record what it would print.
      window.print = () => {
        const copy = document.getElementById("print-document")!;
        const paginator = penrook.editor.paginator as Paginator;
        window.__printed.push({
          copy: copy.innerHTML,
          text: copy.textContent ?? "",
          style: penrook.session.printing.style.textContent ?? "",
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

/** Loads a document into the page's session, as an HTML file unless `format` says otherwise. */
async function load(
  page: Page,
  html: string,
  setup: PageSetup | null = null,
  regions: RegionsSnapshot | null = null,
  format: "html" | "txt" = "html",
): Promise<void> {
  const app = await productHandle(page);
  await app.evaluate(
    (penrook, [body, pageSetup, snapshot, type]) =>
      penrook.session.loadDocument(
        { html: body, setup: pageSetup, regions: snapshot },
        { format: type },
      ),
    [html, setup, regions, format] as const,
  );
}

async function print(page: Page): Promise<Printed> {
  const app = await productHandle(page);
  return app.evaluate(async (penrook) => {
    await penrook.session.print();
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
        // One print style: the page builds one session, so one printing.
        styles: document.querySelectorAll("style#print-style").length,
      };
    });
    expect(copy).toEqual({
      tag: "article",
      hidden: "true",
      display: "none",
      inBody: true,
      count: 1,
      styles: 1,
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
    // 215.9 mm is 816 px: a pixel less, so the page never spills onto a blank sheet.
    "#print-document .printed-page { height: 815px !important; }",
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
    await load(
      printing,
      "<p>one &lt;b&gt;</p><p>two</p>",
      { size: "letter", orientation: "landscape", margins: "wide" },
      null,
      "txt",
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
  const app = await productHandle(printing);
  // Loading and printing in one turn: layout is still pending when the print begins.
  const { before, printed } = await app.evaluate(
    async (penrook, [html, regions]) => {
      penrook.session.loadDocument({ html, regions }, { format: "html" });
      const before = (penrook.editor.paginator as Paginator).pending;
      await penrook.session.print();
      return { before, printed: window.__printed[window.__printed.length - 1]! };
    },
    [body, regionsWith("<p>H</p>")] as const,
  );
  // Without pending layout this test would prove nothing.
  expect(before).toBe(true);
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

printTest(
  "the page setup chosen in the Layout controls is the one printed",
  async ({ printing }) => {
    await load(printing, "<p>Wide</p>");
    await printing.selectOption("#page-size", "legal");
    await printing.selectOption("#page-orientation", "landscape");
    const printed = await print(printing);
    expect(printed.style).toMatch(/^@page \{ size: 355\.6mm 215\.9mm; /);
    const app = await productHandle(printing);
    expect(await app.evaluate((penrook) => penrook.session.doc.setup)).toEqual({
      size: "legal",
      orientation: "landscape",
      margins: "normal",
    });
  },
);

printTest("File > Print prints the document through the page's session", async ({ printing }) => {
  await load(printing, "<p>From the menu</p>");
  await printing.click("#file-menu .menu-button");
  await printing.click('#file-menu [data-action="print"]');
  await expect
    .poll(() => printing.evaluate(() => window.__printed.map((printed) => printed.copy)))
    .toEqual(["<p>From the menu</p>"]);
});

const PDF_COPIES: [
  string,
  PageSetup | null,
  "html" | "txt",
  { widthMm: number; heightMm: number },
][] = [
  [
    "a Letter landscape document with a header",
    { size: "letter", orientation: "landscape", margins: "normal" },
    "html",
    { widthMm: 279.4, heightMm: 215.9 },
  ],
  ["a plain-text document", null, "txt", { widthMm: 210, heightMm: 297 }],
];

for (const [title, setup, format, paper] of PDF_COPIES) {
  printTest(
    `the copy for a PDF of ${title} names its paper and stays until cleared`,
    async ({ printing }) => {
      const body = Array.from({ length: 60 }, (_, i) => `<p>Line ${i + 1}</p>`).join("");
      await load(
        printing,
        body,
        setup,
        format === "html" ? regionsWith("<p>Head</p>") : null,
        format,
      );
      const app = await productHandle(printing);
      const seen = await app.evaluate(async (penrook) => {
        const copy = document.getElementById("print-document")!;
        const prepared = await penrook.session.printing.preparePdf();
        const sections = copy.querySelectorAll(":scope > section.printed-page").length;
        const text = copy.textContent ?? "";
        // A print the engine reports meanwhile keeps the copy as it is.
        penrook.session.loadDocument({ html: "<p>Other</p>" });
        window.dispatchEvent(new Event("beforeprint"));
        const during = copy.textContent ?? "";
        penrook.session.printing.clear();
        return { prepared, sections, text, kept: during === text, after: copy.innerHTML };
      });
      const plain = format === "txt";
      expect(seen.prepared).toEqual({ paper, pages: plain ? null : seen.sections });
      // Sixty lines: more than one page either way (42 lines of plain text fill one).
      if (!plain) expect(seen.sections).toBe(seen.prepared.pages);
      expect(seen.sections).toBe(plain ? 2 : seen.sections);
      expect(seen.sections).toBeGreaterThan(1);
      expect(seen.text).toContain("Line 60");
      expect(seen.kept).toBe(true);
      expect(seen.after).toBe("");
    },
  );
}

printTest("File > Export as PDF in a browser opens the print dialog", async ({ printing }) => {
  await load(printing, "<p>To paper</p>");
  await printing.click("#file-menu .menu-button");
  await printing.click('#file-menu [data-action="export-pdf"]');
  await expect
    .poll(() => printing.evaluate(() => window.__printed.map((printed) => printed.copy)))
    .toEqual(["<p>To paper</p>"]);
});

const TEXT_PAGES: [string, string, number, number, number[], string[]][] = [
  ["lines fill a page, then the next", "a\nb\nc", 2, 10, [1, 1, 1], ["a\nb", "c"]],
  ["a wrapped line moves whole to the next page", "a\nbbbb", 2, 2, [1, 2], ["a", "bbbb"]],
  [
    "a line longer than a page is cut where it wraps",
    "a\nbbbbbbbbbb",
    2,
    2,
    [1, 5],
    ["a", "bbbb", "bbbb", "bb"],
  ],
  ["an empty text is one empty page", "", 3, 10, [1], [""]],
];

test("plain text is cut into PDF pages by the lines each page holds", async ({ page }) => {
  await page.goto(pageUrl("harness.html"));
  await page.waitForFunction(() => window.__penrookTest !== undefined);
  const cut = await page.evaluate(
    (rows) =>
      rows.map(([, text, lines, perRow, heights]) =>
        window.__penrookTest.printing.plainTextPages(text, lines, perRow, heights),
      ),
    TEXT_PAGES,
  );
  expect(cut).toEqual(TEXT_PAGES.map((row) => row[5]));
});
