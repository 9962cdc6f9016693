// Printing: a hidden print copy of the document with the page rule of its
// setup, so printed pages match the pages on screen. Our Print waits until
// layout has settled; a print the engine starts itself (its own menu) gets the
// same copy, laid out at once. After printing the copy is emptied.
//
// Export as PDF prints the same copy with no dialog: the host has the engine
// print it to a file on the document's paper, with no margins of its own
// (the copy's page rule places everything).

import { DEFAULT_PAGE_SETUP, orientedPaper, type PageSetup } from "../editor/document/page_setup";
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

/** The print style of plain text: the default page, monospaced, long lines wrapped. */
export function plainTextPrintStyle(): string {
  return [
    pageRule(DEFAULT_PAGE_SETUP),
    "@media print {",
    `  ${SCOPE} { white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-all; font: 11pt/1.5 Consolas,monospace; }`,
    "}",
    ONLY_THE_COPY,
  ].join("\n");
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

  function prepare(): void {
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
    if (regions.hasVisibleContent()) {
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

  async function preparePdf(): Promise<PreparedPdf> {
    const pages = editor.plainText ? null : ((await paginator.settled?.()) ?? null);
    prepare();
    // Held until clear(), so that a print the engine reports does not rebuild it.
    prepared = true;
    const paper = orientedPaper(editor.plainText ? DEFAULT_PAGE_SETUP : deps.setup());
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
