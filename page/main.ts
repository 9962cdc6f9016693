// Page start-up: the document stylesheet, the body editor over the page
// stack, the default page setup, an empty document with the caret in it, the
// debug handle and, in the desktop app, the drain of files the host queued
// for opening. Menus, toolbars and the document session hook in here as they
// arrive.

import * as core from "./core";
import { createEditor } from "./editor/body_editor";
import { CommandTable } from "./editor/commands/command_table";
import type { Paginator } from "./editor/layout/paginator";
import type { Editor } from "./editor/state/editor";
import { RegionEditor } from "./editor/view/region_editor";
import { DEFAULT_PAGE_SETUP, pageGeometry, type PageSetup } from "./editor/document/page_setup";
import {
  documentStylesheet,
  exportHtmlDocument,
  readHtmlDocument,
  sanitizeHtml,
} from "./formats/document_html";
import { readDocx, type WordSource } from "./formats/docx";
import { invokeHost, isDesktop, listenHost } from "./shell/host";

/** What the debug handle exposes to tests and the developer console. */
export interface PenrookHandle {
  /** The native core's operations, for measurements from the console. */
  core: typeof core;
  /** The body editor, once the page has started. */
  editor?: Editor;
  /** Headers and footers of the pages. */
  regions?: RegionEditor;
  /** The command table that menus, toolbar, shortcuts and agents run. */
  commands?: CommandTable;
  /** Builds an editor with its listeners (header and footer editors are built this way). */
  createEditor: typeof createEditor;
  /** The page setup in force. */
  pageSetup?: PageSetup;
  /** Applies a page setup to the page view. */
  applyPageSetup?: (setup: PageSetup) => void;
  /** The document as a saved HTML file (until the document session saves files). */
  exportHtml?: (title?: string) => string;
  /** Opens a saved HTML file's text as the document (until the document session opens files). */
  openHtml?: (text: string) => void;
  /** Opens a Word file's bytes as the document (until the document session opens files). */
  openDocx?: (bytes: Uint8Array) => Promise<void>;
  /** The Word package of the document opened last by `openDocx`, kept for saving it back. */
  wordSource?: WordSource | null;
}

declare global {
  interface Window {
    /** Debug handle for tests and the developer console. */
    __penrook: PenrookHandle;
  }
}

const OPEN_FILES_EVENT = "velk-open-files";

function showStatus(text: string): void {
  const status = document.getElementById("status-text");
  if (status) status.textContent = text;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function required<T extends HTMLElement>(id: string, type: { new (): T }): T {
  const element = document.getElementById(id);
  if (!(element instanceof type)) throw new Error(`The page lacks #${id}`);
  return element;
}

// One drain at a time; an announcement during a drain makes it ask again, so
// no queued batch waits for the next announcement.
let draining = false;
let drainAgain = false;

async function drainOpenFiles(): Promise<void> {
  drainAgain = true;
  if (draining) return;
  draining = true;
  try {
    while (drainAgain) {
      drainAgain = false;
      try {
        const batches = await invokeHost<string[][]>("take_open_files");
        // Until the document session opens them, show what arrived.
        for (const paths of batches) showStatus(paths.join(", "));
      } catch (error) {
        showStatus(errorText(error));
      }
    }
  } finally {
    draining = false;
  }
}

window.__penrook = { core, createEditor };

function installDocumentStylesheet(): void {
  required("doc-style", HTMLStyleElement).textContent =
    documentStylesheet("#flow") + documentStylesheet(".page-region-content");
}

/**
 * "Page {n} of {m}" in the status bar: the page that holds the caret and
 * the page count, with a trailing ellipsis while layout is still counting
 * pages in the background.
 */
function showPosition(editor: Editor, paginator: Paginator, regions: RegionEditor | null): void {
  const position = document.getElementById("status-position");
  if (!position) return;
  if (editor.plainText) {
    position.textContent = "";
    return;
  }
  const page = (regions?.activePage() ?? paginator.pageAt(editor.caretY())) + 1;
  const counting = paginator.pending;
  position.textContent = `Page ${page} of ${paginator.pages}${counting ? "…" : ""}`;
  position.title = counting ? "Counting pages" : "";
  position.setAttribute("aria-busy", String(counting));
}

function createBodyEditor(): Editor {
  const stack = required("page-stack", HTMLDivElement);
  const plainInput = required("plain-input", HTMLTextAreaElement);
  const editor = createEditor({
    flow: required("flow", HTMLDivElement),
    sheets: required("sheets", HTMLDivElement),
    stack,
    overlay: required("image-frame", HTMLDivElement),
    plainInput,
  });
  // Both views exist all the time; only the active one is shown.
  editor.on("mode", () => {
    stack.hidden = editor.plainText;
    plainInput.hidden = !editor.plainText;
  });
  const paginator = editor.paginator as Paginator;
  // Pages scrolled into view before background layout reached them are laid out first.
  let revealing = false;
  required("stage", HTMLElement).addEventListener("scroll", () => {
    if (revealing || !paginator.pending) return;
    revealing = true;
    requestAnimationFrame(() => {
      revealing = false;
      paginator.reveal();
    });
  });
  return editor;
}

/** Scrolls the stage so that the body's caret is in view. */
function scrollCaretIntoView(editor: Editor): void {
  const range = editor.rangeInFlow();
  const box = range?.getClientRects()[0] ?? editor.elementAtCaret()?.getBoundingClientRect();
  const stage = document.getElementById("stage");
  if (!box || !stage) return;
  const view = stage.getBoundingClientRect();
  if (box.top < view.top) stage.scrollTop -= view.top - box.top + 24;
  else if (box.bottom > view.bottom) stage.scrollTop += box.bottom - view.bottom + 24;
}

function createRegionEditor(editor: Editor): RegionEditor {
  const position = (): void => showPosition(editor, editor.paginator as Paginator, regions);
  const regions: RegionEditor = new RegionEditor(
    editor,
    editor.paginator as Paginator,
    required("page-regions", HTMLDivElement),
    {
      strip: required("region-strip", HTMLDivElement),
      label: required("region-strip-label", HTMLSpanElement),
      scope: required("region-strip-scope", HTMLSpanElement),
      back: required("region-back", HTMLButtonElement),
    },
    {
      onSelection: position,
      onChange: () => editor.emit("change"),
      onReturn: () => scrollCaretIntoView(editor),
    },
    createEditor,
  );
  editor.on("layout", position);
  editor.on("selection", position);
  editor.on("mode", position);
  return regions;
}

function start(): void {
  installDocumentStylesheet();
  const editor = createBodyEditor();
  const regions = createRegionEditor(editor);
  const handle = window.__penrook;
  handle.editor = editor;
  handle.regions = regions;
  // Commands act on the header or footer being edited, else on the body.
  handle.commands = new CommandTable(() => regions.editingEditor());
  handle.applyPageSetup = (setup) => {
    handle.pageSetup = setup;
    const geometry = pageGeometry(setup);
    regions.setBaseGeometry(geometry);
    editor.setGeometry(geometry);
  };
  handle.applyPageSetup(DEFAULT_PAGE_SETUP);
  handle.exportHtml = (title = "Untitled") =>
    exportHtmlDocument({
      body: editor.html,
      setup: handle.pageSetup ?? DEFAULT_PAGE_SETUP,
      title,
      regions: regions.snapshot(),
    });
  handle.openHtml = (text) => {
    const read = readHtmlDocument(text);
    // Regions first: loading the body starts the history, whose first state holds them.
    regions.load(read.regions);
    handle.applyPageSetup?.(read.setup);
    editor.load(read.html, "Open");
    handle.wordSource = null;
  };
  handle.openDocx = async (bytes) => {
    const read = await readDocx(bytes);
    // Word's white space is already what it shows: clean without collapsing.
    sanitizeHtml(read.body, { collapse: false });
    regions.load(read.regions);
    handle.applyPageSetup?.(read.setup);
    editor.load(read.body.innerHTML, "Open");
    handle.wordSource = read.source;
  };
  editor.load("", "New document");
  editor.focus();

  if (isDesktop()) {
    listenHost(OPEN_FILES_EVENT, () => void drainOpenFiles());
    void drainOpenFiles();
  }
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start, { once: true });
} else {
  start();
}
