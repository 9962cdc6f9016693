// Printing: a hidden print copy of the document with the page rule of its
// setup, so printed pages match the pages on screen. Our Print waits until
// layout has settled; a print the engine starts itself (its own menu) gets the
// same copy, laid out at once. After printing the copy is emptied.
//
// Export as PDF prints a copy with no dialog: the host has the engine print
// it to a file on the document's paper, with no margins of its own. That
// print ignores the page rule's margins and lays out at least a little
// wider than the paper, shrinking to fit; so the copy is always made of
// pages exactly as wide as the paper that hold their margins themselves:
// a document's positioned pages, and plain text cut into pages here.

import {
  DEFAULT_PAGE_SETUP,
  orientedPaper,
  pageGeometry,
  type PageSetup,
} from "../editor/document/page_setup";
import type { Editor } from "../editor/state/editor";
import type { RegionEditor } from "../editor/view/region_editor";
import { documentStylesheet, pageRule } from "../formats/document_html";
import { invokeHost } from "./host";
import type { DocumentHandle } from "./types";

export const PRINT_COPY_ID = "print-document";
export const EXPORT_PDF_COMMAND = "export_pdf_file";
const SCOPE = `#${PRINT_COPY_ID}`;

/** The paginator as printing needs it. */
export interface PrintPaginator {
  settled?(): Promise<number>;
  /** Lays out everything now. */
  finish?(): number;
  readonly pending?: boolean;
}

export interface PrintingDeps {
  editor: Editor;
  regions: RegionEditor;
  /** The document's page setup. */
  setup(): PageSetup;
}

/** The paper a PDF is printed on, mm, width and height turned for landscape. */
export interface PdfPaper {
  widthMm: number;
  heightMm: number;
}

/** A print copy made for the host to print: its paper, and the editor's page count (null for plain text). */
export interface PreparedPdf {
  paper: PdfPaper;
  pages: number | null;
}

export interface Printing {
  readonly copy: HTMLElement;
  readonly style: HTMLStyleElement;
  /** Builds the print copy and its style for the document as it is now. */
  prepare(): void;
  /** Waits for layout to settle, prepares and opens the engine's print dialog. */
  print(): Promise<void>;
  /** Empties the print copy. */
  clear(): void;
  /** Waits for layout to settle and prepares the copy for a print the host makes; `clear` ends it. */
  preparePdf(): Promise<PreparedPdf>;
  /**
   * Export as PDF in the desktop application: the host's Save dialog, then
   * the host prints the copy to the chosen file. Answers that file, or null
   * when the dialog was cancelled; rejects with the host's message.
   */
  exportPdf(suggestedName: string): Promise<DocumentHandle | null>;
}

// Shows only the print copy on paper; on screen the copy stays hidden.
const ONLY_THE_COPY = [
  "@media print {",
  `  body > :not(${SCOPE}) { display: none !important; }`,
  `  ${SCOPE}[hidden] { display: block !important; }`,
  "  html, body { background: #fff !important; margin: 0 !important; padding: 0 !important; overflow: visible !important; height: auto !important; }",
  "}",
].join("\n");

// Plain text: monospaced, long lines wrapped anywhere.
const PLAIN_TEXT =
  "white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-all; font: 11pt/1.5 Consolas,monospace;";
// 11 pt at 1.5 lines, in CSS pixels.
const PLAIN_LINE_PX = (11 * 96 * 1.5) / 72;

/** The print style of plain text: the default page, monospaced, long lines wrapped. */
export function plainTextPrintStyle(): string {
  return [
    pageRule(DEFAULT_PAGE_SETUP),
    "@media print {",
    `  ${SCOPE} { ${PLAIN_TEXT} }`,
    "}",
    ONLY_THE_COPY,
  ].join("\n");
}

/** The print style of plain text cut into pages of the default setup, each with its margins. */
export function plainTextPagesStyle(): string {
  const g = pageGeometry(DEFAULT_PAGE_SETUP);
  return [
    pageRule(DEFAULT_PAGE_SETUP).replace(/margin: [^;]*;/, "margin: 0;"),
    "@media print {",
    `${SCOPE} { ${PLAIN_TEXT} }`,
    `${SCOPE} .printed-page { position: relative; break-after: page; overflow: hidden; box-sizing: border-box; ` +
      `width: ${g.width}px; height: ${printedPageHeight(DEFAULT_PAGE_SETUP)}px; ` +
      `padding: ${g.top}px ${g.right}px 0 ${g.left}px; }`,
    `${SCOPE} .printed-page:last-child { break-after: auto; }`,
    "}",
    ONLY_THE_COPY,
  ].join("\n");
}

/**
 * Text cut into pages of `rows` lines of the column `measure` lays out: each
 * line as whole as it fits, a line longer than a page cut where the column
 * wraps it (`perRow` characters a line, monospaced).
 */
export function plainTextPages(
  text: string,
  rows: number,
  perRow: number,
  heights: readonly number[],
): string[] {
  const lines = text.split("\n");
  const pages: string[] = [];
  let page: string[] = [];
  let used = 0;
  const flush = (): void => {
    if (page.length > 0) pages.push(page.join("\n"));
    page = [];
    used = 0;
  };
  lines.forEach((line, i) => {
    let rest = line;
    let height = Math.max(1, heights[i] ?? 1);
    if (used + height > rows) flush();
    while (height > rows) {
      page.push(rest.slice(0, rows * perRow));
      flush();
      rest = rest.slice(rows * perRow);
      height -= rows;
    }
    page.push(rest);
    used += height;
  });
  flush();
  return pages.length > 0 ? pages : [""];
}

const PX_PER_MM = 96 / 25.4;

/** A printed page's height in whole pixels, safely within the paper's. */
export function printedPageHeight(setup: PageSetup): number {
  return Math.floor(orientedPaper(setup).height * PX_PER_MM) - 1;
}

/** The print style of pages laid out with their headers and footers. */
export function pagedPrintStyle(setup: PageSetup): string {
  return [
    pageRule(setup).replace(/margin: [^;]*;/, "margin: 0;"),
    "@media print {",
    documentStylesheet(SCOPE),
    `${SCOPE} .printed-page { position: relative; break-after: page; overflow: hidden; box-sizing: border-box; }`,
    `${SCOPE} .printed-page:last-child { break-after: auto; }`,
    // The laid-out page is the paper rounded to whole pixels, and the
    // engine's sheet may be a fraction of a pixel shorter still: a printed
    // page taller than its sheet would spill onto a blank one of its own.
    `${SCOPE} .printed-page { height: ${printedPageHeight(setup)}px !important; }`,
    `${SCOPE} .printed-region { position: absolute; }`,
    `${SCOPE} .printed-region p { margin: 0; }`,
    "}",
    ONLY_THE_COPY,
  ].join("\n");
}

/** The print style of the body alone, the engine breaking the pages. */
export function flowPrintStyle(setup: PageSetup): string {
  return [pageRule(setup), "@media print {", documentStylesheet(SCOPE), "}", ONLY_THE_COPY].join(
    "\n",
  );
}

export function createPrinting(deps: PrintingDeps): Printing {
  const { editor, regions } = deps;
  const paginator = editor.paginator as PrintPaginator;

  const copy =
    document.getElementById(PRINT_COPY_ID) ??
    document.body.appendChild(document.createElement("article"));
  copy.id = PRINT_COPY_ID;
  copy.setAttribute("aria-hidden", "true");
  copy.hidden = true;
  const style = document.createElement("style");
  style.id = "print-style";
  style.textContent = ONLY_THE_COPY;
  document.head.append(style);

  let prepared = false;

  /** `positioned`: pages laid out as on screen even without a header or footer. */
  function prepare(positioned = false): void {
    copy.replaceChildren();
    if (editor.plainText) {
      copy.textContent = editor.text;
      style.textContent = plainTextPrintStyle();
      return;
    }
    regions.sync();
    const setup = deps.setup();
    // A story only some unused slot names (a first page without a different
    // first page) prints nowhere, so it does not make the pages positioned.
    if (positioned || regions.hasVisibleContent()) {
      regions.printPages(copy);
      style.textContent = pagedPrintStyle(setup);
    } else {
      copy.innerHTML = editor.html;
      style.textContent = flowPrintStyle(setup);
    }
  }

  function clear(): void {
    copy.replaceChildren();
    prepared = false;
  }

  async function print(): Promise<void> {
    // Pages are positioned from the layout, which may still be settling.
    if (!editor.plainText) await paginator.settled?.();
    prepare();
    prepared = true;
    try {
      window.print();
    } finally {
      prepared = false;
    }
  }

  // The engine's print to a file keeps no margins of the page rule and
  // breaks flowing text without them, so plain text is cut into pages of
  // its own, measured in a column like the printed one.
  function printPlainPages(): void {
    const g = pageGeometry(DEFAULT_PAGE_SETUP);
    const rows = Math.floor(
      (printedPageHeight(DEFAULT_PAGE_SETUP) - g.top - g.bottom) / PLAIN_LINE_PX,
    );
    const column = document.createElement("div");
    column.style.cssText = `${PLAIN_TEXT} position: absolute; visibility: hidden; left: -99999px; top: 0; width: ${g.contentWidth}px;`;
    const lines = (copy.textContent ?? "").split("\n");
    for (const line of lines)
      column.append(Object.assign(document.createElement("div"), { textContent: line || " " }));
    const sample = column.appendChild(document.createElement("span"));
    sample.style.whiteSpace = "pre";
    sample.textContent = "0".repeat(100);
    document.body.append(column);
    const perRow = Math.max(
      1,
      Math.floor((g.contentWidth * 100) / sample.getBoundingClientRect().width),
    );
    const heights = [...column.children]
      .slice(0, lines.length)
      .map((line) => Math.round((line as HTMLElement).offsetHeight / PLAIN_LINE_PX));
    column.remove();
    const pages = plainTextPages(copy.textContent ?? "", rows, perRow, heights);
    copy.replaceChildren(
      ...pages.map((text) =>
        Object.assign(document.createElement("section"), {
          className: "printed-page",
          textContent: text,
        }),
      ),
    );
    style.textContent = plainTextPagesStyle();
  }

  async function preparePdf(): Promise<PreparedPdf> {
    const plain = editor.plainText;
    const pages = plain ? null : ((await paginator.settled?.()) ?? null);
    prepare(true);
    // Held until clear(), so that a print the engine reports does not rebuild it.
    prepared = true;
    const setup = plain ? DEFAULT_PAGE_SETUP : deps.setup();
    const paper = orientedPaper(setup);
    if (plain) printPlainPages();
    return { paper: { widthMm: paper.width, heightMm: paper.height }, pages };
  }

  async function exportPdf(suggestedName: string): Promise<DocumentHandle | null> {
    const { paper } = await preparePdf();
    try {
      return await invokeHost<DocumentHandle | null>(EXPORT_PDF_COMMAND, { suggestedName, paper });
    } finally {
      clear();
    }
  }

  window.addEventListener("beforeprint", () => {
    if (prepared) return;
    // Started by the engine: no time to wait, so the layout is finished now.
    if (!editor.plainText && paginator.pending) paginator.finish?.();
    prepare();
  });
  window.addEventListener("afterprint", clear);

  return { copy, style, prepare, print, clear, preparePdf, exportPdf };
}
