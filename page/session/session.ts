// The document session: the one open document's record and its life. It
// loads documents into the body editor and the header and footer editor,
// opens files (through the host in the desktop application, through the
// browser's pickers otherwise), saves them one after another, switches
// between the word processor and plain text, and guards unsaved work with
// its questions. Every flow that waits remembers the load generation and
// drops its result when another document was loaded meanwhile.

import { DEFAULT_PAGE_SETUP, type PageSetup } from "../editor/document/page_setup";
import { htmlToPlainText } from "../editor/document/plain_text";
import type { Editor } from "../editor/state/editor";
import type { RegionEditor } from "../editor/view/region_editor";
import { exportHtmlDocument } from "../formats/document_html";
import { WordSource, writeDocx } from "../formats/docx";
import {
  hostChooseDocument,
  hostPickDocument,
  hostReadDocument,
  hostWriteDocument,
} from "./documents";
import {
  browserChooseFileToOpen,
  browserChooseSaveTarget,
  browserWriteDocument,
  readOpenedFile,
} from "./files";
import { isDesktop } from "./host";
import { useSpellingLanguage } from "./spelling";
import { displayName, formatForName, isDocumentName, lastComponent } from "./names";
import { createPrinting, type Printing } from "./printing";
import {
  askDiscard,
  askTextConversion,
  askWordConversion,
  DISCARD_MESSAGE,
  EXIT_MESSAGE,
} from "./questions";
import type {
  DocumentContent,
  DocumentFormat,
  DocumentHandle,
  DocumentRecord,
  DocumentSession,
  LoadOptions,
  OpenedFile,
  SavedContent,
  SavedDocument,
  SavedFile,
  SaveTarget,
  SessionStorage,
} from "./types";

export { readOpenedFile } from "./files";
export { displayName, formatForName, isDocumentName } from "./names";

/** What the page gives the session. */
export interface SessionDeps {
  editor: Editor;
  regions: RegionEditor;
  /** Applies a page setup to the view; answers the setup in force when it adjusted it. */
  applyPageSetup(setup: PageSetup, options: { markDirty: boolean }): PageSetup | void;
  showStatus(text: string): void;
  refreshTitle(): void;
  /** Overrides the edition; by default the host's presence decides. */
  desktop?: boolean;
  /** Refreshes the Document type control and the status after a mode change. */
  onModeChange?(plainText: boolean): void;
  /** Closes menus and popovers. */
  closeMenus?(): void;
  /** Closes the page spacing panel. */
  closeSpacingPanel?(): void;
  /** Recent files and the draft. */
  storage?: SessionStorage;
  /** The scrolling page area (default #stage). */
  stage?: HTMLElement | null;
  /** Where the Word notice goes (default: before the stage). */
  noticeParent?: HTMLElement | null;
}

/** The session with the operations menus, agents and tests use beyond the interface. */
export interface DocumentSessionApi extends DocumentSession {
  readonly loadGeneration: number;
  readonly openInProgress: boolean;
  readOpenedFile(file: File): Promise<DocumentContent>;
  guardedOpen(step: () => Promise<void>): Promise<void>;
  confirmDiscard(message?: string): Promise<boolean>;
  confirmTextConversion(): Promise<boolean>;
  chooseFileToOpen(): Promise<OpenedFile | null>;
  /** Where a save goes when the document has no file: the Save As dialog or picker. */
  chooseSaveTarget(suggestedName: string): Promise<SaveTarget | null>;
  writeDocument(target: SaveTarget, content: SavedContent): Promise<SavedFile>;
  /** The Word notice element. */
  readonly notice: HTMLElement;
  /** The print copy and its style. */
  readonly printing: Printing;
}

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

const NOTICE_SENTENCES =
  " Some Word features and page layouts are not yet fully displayed." +
  " Unchanged saves keep the original file intact. Compatible text edits preserve its Word parts;" +
  " other edits ask before converting to a simpler document. Save a copy to keep the original.";

function buildNotice(onDismiss: () => void): HTMLElement {
  const notice = document.createElement("div");
  notice.id = "word-notice";
  notice.className = "word-notice";
  notice.setAttribute("role", "status");
  notice.hidden = true;
  const text = document.createElement("p");
  const strong = document.createElement("strong");
  strong.textContent = "Word preview:";
  text.append(strong, NOTICE_SENTENCES);
  const dismiss = document.createElement("button");
  dismiss.type = "button";
  dismiss.className = "word-notice-dismiss";
  dismiss.textContent = "Dismiss";
  dismiss.addEventListener("click", onDismiss);
  notice.append(text, dismiss);
  return notice;
}

export function createDocumentSession(deps: SessionDeps): DocumentSessionApi {
  const { editor, regions } = deps;
  const history = editor.history;
  const desktop = (): boolean => deps.desktop ?? isDesktop();
  const stage = (): HTMLElement | null => deps.stage ?? document.getElementById("stage");

  const doc: DocumentRecord = {
    name: "",
    handle: null,
    format: "docx",
    lineEnding: "\n",
    wordImport: false,
    source: null,
    setup: { ...DEFAULT_PAGE_SETUP },
  };
  let loadGeneration = 0;
  let loadingDocument = false;
  let openInProgress = false;
  let saveQueue: Promise<void> = Promise.resolve();

  const dismissNotice = (): void => {
    notice.hidden = true;
    editor.focus();
  };
  // The page's own notice when its markup has one, else one of ours before the stage.
  const notice = document.getElementById("word-notice") ?? buildNotice(dismissNotice);
  if (!notice.isConnected) {
    const stageElement = stage();
    const parent = deps.noticeParent ?? stageElement?.parentElement ?? document.body;
    if (stageElement && stageElement.parentElement === parent)
      parent.insertBefore(notice, stageElement);
    else parent.prepend(notice);
  } else {
    notice.querySelector("button")?.addEventListener("click", dismissNotice);
  }

  const status = (text: string): void => deps.showStatus(text);

  function showNotice(): void {
    notice.hidden = !doc.wordImport || editor.plainText;
  }

  // ---- Mode display -------------------------------------------------------

  function refreshMode(): void {
    const plain = editor.plainText;
    document.body.classList.toggle("text-mode", plain);
    if (editor.plainInput) editor.plainInput.hidden = !plain;
    showNotice();
    deps.onModeChange?.(plain);
  }

  editor.on("mode", () => {
    if (!loadingDocument) {
      doc.handle = null;
      if (editor.plainText) doc.format = "txt";
      else if (doc.format === "txt") doc.format = "docx";
      doc.wordImport = false;
    }
    refreshMode();
    deps.refreshTitle();
  });

  // ---- Loading ------------------------------------------------------------

  function loadDocument(content: DocumentContent, options: LoadOptions = {}): void {
    loadGeneration++;
    loadingDocument = true;
    try {
      doc.name = options.name || content.title || "";
      doc.handle = options.handle ?? null;
      doc.format = options.format ?? "docx";
      doc.lineEnding = content.lineEnding ?? "\n";
      doc.wordImport = options.wordImport ?? false;
      doc.source = content.source ?? null;
      showNotice();
      deps.closeSpacingPanel?.();
      regions.leave(false);
      // Only the mode here: the content goes in once, by `load` below. Put
      // in now as well, it would be parsed twice and laid out again when
      // the page setup is applied.
      editor.setPlainText(doc.format === "txt", "");
      const setup = content.setup ?? DEFAULT_PAGE_SETUP;
      const applied = deps.applyPageSetup({ ...setup }, { markDirty: false });
      doc.setup = applied ? applied : { ...setup };
      regions.load(content.regions ?? null);
      // At the top first: the first pass lays out the pages in view.
      stage()?.scrollTo(0, 0);
      editor.load(content.html || "", options.label ?? "Open");
    } finally {
      loadingDocument = false;
    }
    void useSpellingLanguage(content.language ?? "");
    showNotice();
    deps.refreshTitle();
  }

  function savedDocument(): SavedDocument {
    return {
      body: editor.html,
      setup: doc.setup,
      title: doc.name || "Untitled",
      regions: regions.snapshot(),
      pages: regions.pageCount(),
    };
  }

  function serialize(): string {
    return exportHtmlDocument(savedDocument());
  }

  // ---- Questions ----------------------------------------------------------

  async function confirmDiscard(message = DISCARD_MESSAGE): Promise<boolean> {
    if (!history.dirty) return true;
    const answer = await askDiscard(message);
    if (answer === "cancel") return false;
    if (answer === "discard") return true;
    await saveDocument(false);
    return !history.dirty;
  }

  function confirmTextConversion(): Promise<boolean> {
    return askTextConversion();
  }

  async function guardedOpen(step: () => Promise<void>): Promise<void> {
    if (openInProgress) return;
    openInProgress = true;
    try {
      if (await confirmDiscard()) await step();
    } catch (error) {
      status(`Could not open the file: ${messageOf(error)}`);
    } finally {
      openInProgress = false;
    }
  }

  // ---- Opening --------------------------------------------------------------

  function chooseFileToOpen(): Promise<OpenedFile | null> {
    return desktop() ? hostPickDocument() : browserChooseFileToOpen();
  }

  async function openFile(
    file: File,
    handle: DocumentHandle | FileSystemFileHandle | null = null,
  ): Promise<void> {
    const format = formatForName(file.name);
    const content = await readOpenedFile(file);
    loadDocument(content, {
      name: displayName(file.name),
      // A Word file is never overwritten by a plain Save: its first save asks for a file.
      handle: format === "docx" ? null : handle,
      format,
      wordImport: format === "docx",
    });
    const generation = loadGeneration;
    // The body as the editor now holds it is what later saves compare with.
    await content.source?.bindProjection(editor.html, doc.setup);
    if (generation !== loadGeneration) return;
    await deps.storage?.clearDraft?.();
    const stored = format === "docx" ? new Uint8Array(await file.arrayBuffer()) : await file.text();
    await deps.storage?.addRecent?.({ name: file.name, handle, content: stored });
    status(`Opened ${file.name}`);
  }

  function newDocument(): Promise<void> {
    // The store may be slow; the next New or Open need not wait for it, so
    // the draft is cleared once the guard is given back.
    let cleared: void | Promise<void>;
    const opened = guardedOpen(async () => {
      loadDocument(
        { html: "", setup: DEFAULT_PAGE_SETUP },
        { name: "", handle: null, format: "docx", label: "New document" },
      );
      cleared = deps.storage?.clearDraft?.();
    });
    return opened.then(() => cleared);
  }

  function openWithPicker(): Promise<void> {
    return guardedOpen(async () => {
      const chosen = await chooseFileToOpen();
      if (chosen) await openFile(chosen.file, chosen.handle);
    });
  }

  function openPaths(paths: string[]): Promise<void> {
    if (paths.length !== 1) {
      status("Open one document at a time.");
      return Promise.resolve();
    }
    const nativePath = paths[0]!;
    return guardedOpen(async () => {
      const opened = await hostReadDocument({
        nativePath,
        name: lastComponent(nativePath),
      });
      if (opened) await openFile(opened.file, opened.handle);
    });
  }

  // ---- Saving ---------------------------------------------------------------

  function chooseSaveTarget(suggestedName: string): Promise<SaveTarget | null> {
    return desktop()
      ? hostChooseDocument(suggestedName).then((handle) =>
          handle ? { handle, name: handle.name } : null,
        )
      : browserChooseSaveTarget(suggestedName);
  }

  function writeDocument(target: SaveTarget, content: SavedContent): Promise<SavedFile> {
    return desktop()
      ? hostWriteDocument(target.handle as DocumentHandle, content)
      : browserWriteDocument(target, content);
  }

  /** The file a bound document saves to, without asking. */
  function boundTarget(): SaveTarget | null {
    const handle = doc.handle;
    return handle ? { handle, name: handle.name } : null;
  }

  /** The Save and Save As actions: queued, dropped when another document was loaded first. */
  function saveDocument(saveAs: boolean): Promise<void> {
    const generation = loadGeneration;
    const run = saveQueue.then(async () => {
      if (generation !== loadGeneration) return;
      await performSave(saveAs);
    });
    saveQueue = run.catch(() => undefined);
    return run.catch((error: unknown) => status(`Could not save: ${messageOf(error)}`));
  }

  /** What a save captured of the document when it began. */
  interface SaveState {
    plain: boolean;
    /** The plain text with the record's line endings; made only for a text file. */
    text(): string;
    document: SavedDocument;
    source: WordSource | null;
    /** The user agreed to convert the Word file (asked once per save). */
    converting: boolean;
  }

  /** Writes a format's content; made only once every question is answered. */
  type Writer = () => Promise<SavedContent>;

  /**
   * The writer of `format` for the document, after the one question that
   * format may need: plain text from a rich document asks whether to drop
   * its formatting; an opened Word file that cannot be saved preservingly
   * asks before it is converted. Null when the user refuses.
   */
  async function settleWriter(format: DocumentFormat, state: SaveState): Promise<Writer | null> {
    const { document, source } = state;
    if (format === "txt") {
      if (!state.plain && !(await confirmTextConversion())) return null;
      return () => Promise.resolve(state.text());
    }
    if (format === "docx" && source && source.planSave(document) !== "conversion") {
      return () => source.savePreserving(document);
    }
    if (source && !state.converting) {
      if (!(await askWordConversion(source.features))) return null;
      state.converting = true;
    }
    return format === "docx"
      ? () => writeDocx(document)
      : () => Promise.resolve(exportHtmlDocument(document));
  }

  /**
   * A save in three steps: settle the format, its writer and its question;
   * choose the file (unless the document has one); serialise and write.
   * A file chosen under another format settles that format's writer anew.
   */
  async function performSave(saveAs: boolean): Promise<void> {
    history.seal();
    const generation = loadGeneration;
    const step = history.current;
    const setupText = JSON.stringify(doc.setup);
    const saving = savedDocument();
    const lineEnding = doc.lineEnding;
    // Plain text is the text of the body as it was when the save began.
    const plainValue = editor.plainText ? editor.text : null;
    const state: SaveState = {
      plain: plainValue !== null,
      text: () => (plainValue ?? htmlToPlainText(saving.body)).replaceAll("\n", lineEnding),
      document: saving,
      source: doc.source,
      converting: false,
    };

    const bound = saveAs ? null : boundTarget();
    const suggestedName = `${doc.name || "Document"}.${doc.format}`;
    let format = formatForName(bound?.name ?? suggestedName);
    let writer = await settleWriter(format, state);
    if (!writer) return;
    const target = bound ?? (await chooseSaveTarget(suggestedName));
    if (!target) return;
    if (formatForName(target.name) !== format) {
      format = formatForName(target.name);
      writer = await settleWriter(format, state);
      if (!writer) return;
    }
    const saved = await writeDocument(target, await writer());
    if (generation !== loadGeneration) return;

    const rebind = saved.content instanceof Uint8Array && state.source !== null;
    if (!rebind) doc.source = null;
    doc.handle = saved.handle;
    doc.name = displayName(saved.name);
    doc.format = formatForName(saved.name);
    const setupUnchanged = JSON.stringify(doc.setup) === setupText;
    if ((doc.format === "txt") !== editor.plainText) {
      const toText = doc.format === "txt";
      if (toText) {
        regions.leave(false);
        regions.load(null);
      }
      loadingDocument = true;
      try {
        editor.setPlainText(toText, editor.html);
      } finally {
        loadingDocument = false;
      }
      const before = history.current;
      editor.commit("Change document type");
      if (before === step && setupUnchanged) history.markSaved();
    } else if (setupUnchanged) {
      // Edits made while saving stay unsaved.
      history.markSaved(step);
    }
    if (doc.wordImport && doc.format !== "docx") {
      doc.wordImport = false;
      showNotice();
    }
    await deps.storage?.addRecent?.({
      name: saved.name,
      handle: saved.handle,
      content: saved.content,
    });
    if (!history.dirty) await deps.storage?.clearDraft?.();
    deps.refreshTitle();
    status(saved.handle ? `Saved ${doc.name}` : `Downloaded ${doc.name}`);

    // The Word file just written is what later saves preserve. Bound after
    // the file is written and shown as saved, since binding a long document
    // takes a while; the next save waits for it in the queue.
    if (rebind) {
      const source = await reopenWordSource(saved.content as Uint8Array, state.document);
      if (generation === loadGeneration) doc.source = source;
    }
  }

  /** A source of saved Word bytes, bound to what was saved; none when they do not open. */
  async function reopenWordSource(
    bytes: Uint8Array,
    document: SavedDocument,
  ): Promise<WordSource | null> {
    try {
      const source = await WordSource.open(bytes);
      await source.bindProjection(document.body, document.setup);
      if (document.regions) await source.bindRegions(document.regions);
      return source;
    } catch {
      return null;
    }
  }

  async function exportDocument(format: DocumentFormat): Promise<SavedContent> {
    const document = savedDocument();
    if (format === "txt") return editor.text.replaceAll("\n", doc.lineEnding);
    if (format === "html") return exportHtmlDocument(document);
    const source = doc.source;
    return source && source.planSave(document) !== "conversion"
      ? source.savePreserving(document)
      : writeDocx(document);
  }

  // ---- Document type --------------------------------------------------------

  function hasRichContent(): boolean {
    regions.sync();
    return (
      editor.text.trim() !== "" ||
      editor.flow.querySelector("img, table") !== null ||
      regions.state.hasContent()
    );
  }

  async function switchDocumentType(toText: boolean): Promise<void> {
    if (editor.plainText === toText) return;
    deps.closeMenus?.();
    const generation = loadGeneration;
    if (toText && hasRichContent() && !(await confirmTextConversion())) {
      refreshMode();
      return;
    }
    if (generation !== loadGeneration) {
      refreshMode();
      return;
    }
    regions.leave(false);
    deps.closeSpacingPanel?.();
    const html = editor.html;
    history.seal();
    if (toText) regions.load(null);
    editor.setPlainText(toText, html);
    editor.commit(toText ? "Switch to plain text" : "Switch to word processor");
    editor.focus();
  }

  // ---- Exit -----------------------------------------------------------------

  async function confirmExit(): Promise<boolean> {
    if (openInProgress) return false;
    await saveQueue;
    if (!(await confirmDiscard(EXIT_MESSAGE))) return false;
    if (!history.dirty) return true;
    deps.storage?.cancelDraft?.();
    loadGeneration++;
    const step = history.current;
    const setupText = JSON.stringify(doc.setup);
    await deps.storage?.clearDraft?.();
    return history.current === step && JSON.stringify(doc.setup) === setupText;
  }

  // ---- Dropped files (plain browser) ---------------------------------------

  function droppedDocument(event: DragEvent): File | null {
    const files = event.dataTransfer?.files;
    if (!files) return null;
    for (const file of files) if (isDocumentName(file.name)) return file;
    return null;
  }

  function carriesFiles(event: DragEvent): boolean {
    return event.dataTransfer?.types.includes("Files") ?? false;
  }

  function openDropped(file: File): void {
    void guardedOpen(() => openFile(file, null));
  }

  if (!desktop()) {
    // On the editing surface a document file is taken before the editor's own drop handling.
    editor.flow.addEventListener(
      "drop",
      (event) => {
        const file = droppedDocument(event);
        if (!file) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        openDropped(file);
      },
      { capture: true },
    );
    window.addEventListener("dragover", (event) => {
      if (!event.defaultPrevented && carriesFiles(event)) event.preventDefault();
    });
    // Leaving the page with unsaved work: the browser asks its own question.
    window.addEventListener("beforeunload", (event) => {
      if (history.dirty) event.preventDefault();
    });
    window.addEventListener("drop", (event) => {
      if (event.defaultPrevented || !carriesFiles(event)) return;
      // Never let the engine navigate away to a dropped file.
      event.preventDefault();
      const file = droppedDocument(event);
      if (file) openDropped(file);
    });
  }

  const printing = createPrinting({ editor, regions, setup: () => doc.setup });

  /** Export as PDF…; a browser has no host to write the file, only its print dialog. */
  async function exportPdf(): Promise<void> {
    if (!desktop()) return printing.print();
    try {
      const file = await printing.exportPdf(`${doc.name || "Document"}.pdf`);
      if (file) status(`Exported ${file.name}`);
    } catch (error) {
      status(`Could not export the PDF: ${messageOf(error)}`);
    }
  }

  refreshMode();

  const session: DocumentSessionApi = {
    doc,
    get loadGeneration() {
      return loadGeneration;
    },
    get openInProgress() {
      return openInProgress;
    },
    notice,
    loadDocument,
    serialize,
    newDocument,
    openWithPicker,
    openFile: (file, handle = null) => openFile(file, handle),
    readOpenedFile,
    saveDocument,
    switchDocumentType,
    confirmExit,
    openPaths,
    guardedOpen,
    confirmDiscard,
    confirmTextConversion,
    chooseFileToOpen,
    chooseSaveTarget,
    writeDocument,
    exportDocument,
    printing,
    print: () => printing.print(),
    exportPdf,
  };
  return session;
}
