// Page start-up: the document stylesheet and pointers, the body editor over
// the page stack, the header and footer editor, the menus, shortcuts,
// toolbar, view controls and panels, the default page setup, an empty
// document with the caret in it, the debug handle, the agent operations and,
// in the desktop app, the exit handler and the drain of files the host queued
// for opening. Once the page is ready for typing it tells the desktop host.

// First: its first mark is when the bundle starts to run.
import { afterNextFrame, mark, startupMarks } from "./shell/startup_marks";
import { EditorAutomation, exposeToHost, type CallReply } from "./agent/automation";
import { agentPanelOpener } from "./agent/panel_loader";
import * as core from "./core";
import { createEditor } from "./editor/body_editor";
import { CommandTable } from "./editor/commands/command_table";
import type { Paginator } from "./editor/layout/paginator";
import type { Editor } from "./editor/state/editor";
import { RegionEditor } from "./editor/view/region_editor";
import { DEFAULT_PAGE_SETUP, type PageSetup } from "./editor/document/page_setup";
import {
  APP_VERSION,
  documentStylesheet,
  exportHtmlDocument,
  readHtmlDocument,
  sanitizeHtml,
} from "./formats/document_html";
import { readDocx, type WordSource } from "./formats/docx";
import notice from "../resources/NOTICE.txt";
import { createActionTable, runAction, type ActionTable } from "./shell/actions";
import {
  fillBuildInfo,
  installDialogMnemonics,
  InsertTableDialog,
  openModal,
  prepareDialogMnemonics,
  wireCloseButtons,
} from "./shell/dialogs";
import { FindBar } from "./shell/find_bar";
import { HistoryPanel } from "./shell/history_panel";
import { invokeHost, isDesktop, listenHost } from "./session/host";
import { MenuBar } from "./shell/menus";
import { listenForOpenFiles } from "./session/open_files";
import { PageSetupPanel } from "./shell/page_setup_panel";
import { PageSpacingPanel } from "./shell/page_spacing_panel";
import { createSessionKeeper, type SessionKeeper } from "./session/recent";
import { createDocumentSession } from "./session/session";
import type { DocumentSession } from "./session/types";
import {
  installShortcuts,
  isApplePlatform,
  platformLabel,
  rewriteShortcutLabels,
  showDesktopShortcutLabels,
} from "./shell/shortcuts";
import { StatusBar } from "./shell/status";
import { Toolbar } from "./shell/toolbar";
import { DonationLink, UpdateChecker } from "./shell/update_check";
import { installPointers, ViewControls } from "./shell/view_controls";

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
  /** The action table of menus, toolbar buttons and shortcuts. */
  actions?: ActionTable;
  /** Runs an action by name as a menu item would (plain-text rules included). */
  runAction?: (name: string) => boolean;
  /** Builds an editor with its listeners (header and footer editors are built this way). */
  createEditor: typeof createEditor;
  /** The document session, once it is wired. */
  session?: DocumentSession | null;
  /** Recent files and the draft of unsaved work. */
  keeper?: SessionKeeper;
  /** The page setup in force. */
  pageSetup?: PageSetup;
  /**
   * Applies page setup fields over the current setup (or alone with
   * `replace`); `dirty` (default true) marks the document unsaved and
   * refuses custom margins that leave too little text area.
   */
  applyPageSetup?: (changes: Partial<PageSetup>, dirty?: boolean, replace?: boolean) => boolean;
  /** Sets the zoom, keeping the point at the stage's centre. */
  setZoom?: (zoom: number) => void;
  /** The view controls (zoom, arrangement, pointer size). */
  view?: ViewControls;
  /** The page spacing panel (fields and page guides). */
  spacing?: PageSpacingPanel;
  /** Shows a status message that fades. */
  showStatus?: (text: string) => void;
  /** Shows or hides the Word notice. */
  setWordNotice?: (shown: boolean) => void;
  /** Refreshes the title and window title. */
  refreshTitle?: () => void;
  /** The document as the session saves it in its HTML form. */
  serialize?: () => string;
  /** The document as a saved HTML file with a given title. */
  exportHtml?: (title?: string) => string;
  /** Opens a saved HTML file's text as the document (until the document session opens files). */
  openHtml?: (text: string) => void;
  /** Opens a Word file's bytes as the document (until the document session opens files). */
  openDocx?: (bytes: Uint8Array) => Promise<void>;
  /** The Word reader alone, for timing it beside other readers. */
  readDocx?: typeof readDocx;
  /** The Word package of the document opened last by `openDocx`, kept for saving it back. */
  wordSource?: WordSource | null;
  /** The find and replace bar. */
  findBar?: FindBar;
  /** Runs an agent operation as the host would (browser tests reach agents' calls here). */
  call?: (method: string, args?: Record<string, unknown>) => Promise<CallReply>;
}

declare global {
  interface Window {
    /** Debug handle for tests and the developer console. */
    __penrook: PenrookHandle;
  }
}

/** Set by the build when it knows the build time; otherwise the page file's date is shown. */
declare const PENROOK_BUILD_TIME: string | undefined;

/** The host's event when the user asks to close the window, and its command that closes it. */
const CLOSE_REQUEST_EVENT = "velk-close-requested";
const CLOSE_WINDOW_COMMAND = "close_window";
const WATCH_CLOSE_COMMAND = "watch_close_requests";
/** The caret is kept this far inside the stage after a change, px. */
const CARET_MARGIN = 40;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function required<T extends HTMLElement>(id: string, type: { new (): T }): T {
  const element = document.getElementById(id);
  if (!(element instanceof type)) throw new Error(`The page lacks #${id}`);
  return element;
}

window.__penrook = { core, createEditor };
mark("evaluated");

function installDocumentStylesheet(): void {
  required("doc-style", HTMLStyleElement).textContent =
    documentStylesheet("#flow") + documentStylesheet(".page-region-content");
}

function buildTime(): string {
  const stamp = typeof PENROOK_BUILD_TIME === "string" ? PENROOK_BUILD_TIME : document.lastModified;
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return stamp;
  return date.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

function storedCursorScale(): number {
  try {
    const stored = Number(window.localStorage.getItem("penrook:cursor-scale"));
    return [1, 2, 3].includes(stored) ? stored : 1;
  } catch {
    return 1;
  }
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
    required("zoom-box", HTMLDivElement).hidden = editor.plainText;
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

/** Scrolls the stage so that the editing editor's caret is at least 40 px inside it. */
function keepCaretVisible(editor: Editor): void {
  const range = editor.rangeInFlow();
  if (!range) return;
  const box = range.getClientRects()[0] ?? editor.elementAtCaret()?.getBoundingClientRect();
  const stage = document.getElementById("stage");
  if (!box || !stage) return;
  const view = stage.getBoundingClientRect();
  if (box.top < view.top + CARET_MARGIN) stage.scrollTop -= view.top + CARET_MARGIN - box.top;
  else if (box.bottom > view.bottom - CARET_MARGIN) {
    stage.scrollTop += box.bottom - (view.bottom - CARET_MARGIN);
  }
  if (box.left < view.left + CARET_MARGIN) stage.scrollLeft -= view.left + CARET_MARGIN - box.left;
  else if (box.right > view.right - CARET_MARGIN) {
    stage.scrollLeft += box.right - (view.right - CARET_MARGIN);
  }
}

async function start(): Promise<void> {
  mark("start");
  installDocumentStylesheet();
  installPointers(storedCursorScale());
  const apple = isApplePlatform();
  const handle = window.__penrook;

  const editor = createBodyEditor();
  mark("editor");
  const paginator = editor.paginator as Paginator;
  const status = new StatusBar(
    required("status-position", HTMLElement),
    required("status-words", HTMLElement),
    required("status-text", HTMLElement),
  );
  const showStatus = (text: string): void => status.show(text);
  // The document session, built once the page's controls exist (below).
  let session: DocumentSession | null = null;

  const refreshPosition = (): void => status.showPosition(editor, paginator, regions);
  const regions: RegionEditor = new RegionEditor(
    editor,
    paginator,
    required("page-regions", HTMLDivElement),
    {
      strip: required("region-strip", HTMLDivElement),
      label: required("region-strip-label", HTMLSpanElement),
      scope: required("region-strip-scope", HTMLSpanElement),
      back: required("region-back", HTMLButtonElement),
    },
    {
      onSelection: () => {
        refreshPosition();
        toolbar.refresh();
      },
      onChange: () => editor.emit("change"),
      onReturn: () => keepCaretVisible(editor),
    },
    createEditor,
  );
  const commands = new CommandTable(() => regions.editingEditor());
  const focusDocument = (): void => regions.editingEditor().focus();

  const stage = required("stage", HTMLElement);
  // The page spacing panel follows every re-layout of the view (built below).
  let spacing: PageSpacingPanel | null = null;
  const view = new ViewControls(
    editor,
    paginator,
    regions,
    {
      stage,
      zoomBox: required("zoom-box", HTMLDivElement),
      stack: required("page-stack", HTMLDivElement),
      slider: required("zoom-slider", HTMLInputElement),
      label: required("zoom-label", HTMLElement),
      arrangementSelect: required("page-view", HTMLSelectElement),
      menuRoot: required("menubar", HTMLElement),
    },
    () => spacing?.render(),
  );
  view.setCursorScale(storedCursorScale(), false);

  const toolbar = new Toolbar(
    {
      root: required("toolstrip", HTMLDivElement),
      fontSelect: required("font-family", HTMLSelectElement),
      sizeSelect: required("font-size", HTMLSelectElement),
      fontColor: required("font-color", HTMLButtonElement),
      fontColorBar: required("font-color-bar", HTMLElement),
      highlight: required("highlight", HTMLButtonElement),
      highlightBar: required("highlight-bar", HTMLElement),
      popover: required("color-popover", HTMLDivElement),
      tableStrip: required("table-strip", HTMLDivElement),
      pictureStrip: required("picture-strip", HTMLDivElement),
      columnField: required("column-width", HTMLInputElement),
    },
    commands,
    () => regions.editingEditor(),
    focusDocument,
  );

  const history = new HistoryPanel(
    required("history-list", HTMLOListElement),
    editor.history,
    required("doc-title", HTMLElement),
    () => session?.doc.name ?? "",
  );
  editor.history.onChange = () => history.refresh();

  // ---- Dialogs ------------------------------------------------------------
  installDialogMnemonics();
  wireCloseButtons(document);
  fillBuildInfo(document, APP_VERSION, buildTime());
  required("about-notice", HTMLElement).textContent = notice.replaceAll("\r\n", "\n").trim();
  for (const dialog of document.querySelectorAll<HTMLDialogElement>("dialog")) {
    prepareDialogMnemonics(dialog);
  }
  const insertTable = new InsertTableDialog(
    {
      dialog: required("insert-table-dialog", HTMLDialogElement),
      form: required("insert-table-form", HTMLFormElement),
      columns: required("table-columns", HTMLInputElement),
      rows: required("table-rows", HTMLInputElement),
      insert: required("insert-table-ok", HTMLButtonElement),
    },
    (rows, columns) => void commands.run("insert-table", rows, columns),
    focusDocument,
  );
  const showDialog = (id: string): void => {
    const dialog = document.getElementById(id);
    if (dialog instanceof HTMLDialogElement) openModal(dialog);
  };

  const pictureInput = required("picture-input", HTMLInputElement);
  pictureInput.addEventListener("change", () => {
    const files = [...(pictureInput.files ?? [])];
    pictureInput.value = "";
    if (files.length === 0) return;
    commands.run("insert-pictures", files).catch((error: unknown) => showStatus(errorText(error)));
  });

  // ---- Page setup -------------------------------------------------------------
  const pageSetup = new PageSetupPanel(
    {
      sizeItems: required("layout-sizes", HTMLDivElement),
      marginItems: required("layout-margins", HTMLDivElement),
      layoutMenu: required("menubar", HTMLElement),
      sizeSelect: required("page-size", HTMLSelectElement),
      orientationSelect: required("page-orientation", HTMLSelectElement),
      marginsSelect: required("page-margins", HTMLSelectElement),
    },
    {
      applyGeometry: (geometry) => {
        const laidOut = paginator.geometry;
        regions.setBaseGeometry(geometry);
        // Header or footer bands that grew or shrank gave the body its geometry already.
        if (paginator.geometry === laidOut) editor.setGeometry(geometry);
      },
      showStatus,
      closeMenus: () => menus.closeAll(),
      markDirty: () => {
        editor.history.markDirty();
        keeper.scheduleDraftSave();
      },
      changed: () => {
        handle.pageSetup = pageSetup.setup;
        if (session) session.doc.setup = { ...pageSetup.setup };
        spacing?.render();
      },
      openSpacing: () => spacing?.show(),
    },
  );
  // Built before the menus: its Escape comes before theirs.
  const spacingPanel = new PageSpacingPanel(
    editor,
    {
      pageBox: required("page-box", HTMLElement),
      fields: required("page-spacing", HTMLDivElement),
      done: required("spacing-done", HTMLButtonElement),
      message: required("spacing-message", HTMLElement),
      layer: required("page-spacing-guides", HTMLDivElement),
    },
    {
      setup: () => pageSetup.setup,
      apply: (changes, options = {}) =>
        pageSetup.apply(changes, options.dirty ?? true, options.replace ?? false),
      closed: focusDocument,
    },
  );
  spacing = spacingPanel;

  // ---- Exit ------------------------------------------------------------------
  let exiting = false;
  const exit = (): void => {
    if (!isDesktop() || exiting || document.querySelector("dialog[open]")) return;
    exiting = true;
    Promise.resolve(session ? session.confirmExit() : !editor.history.dirty)
      .then(async (allowed) => {
        if (allowed) await invokeHost(CLOSE_WINDOW_COMMAND);
      })
      .catch((error: unknown) => showStatus(`Could not exit: ${errorText(error)}`))
      .finally(() => {
        exiting = false;
      });
  };

  // ---- Update check and donation link -----------------------------------------
  const updates = new UpdateChecker({
    dialog: required("updates-dialog", HTMLDialogElement),
    installed: required("updates-installed", HTMLElement),
    status: required("updates-status", HTMLElement),
    details: required("updates-details", HTMLElement),
    download: required("updates-download", HTMLButtonElement),
    retry: required("updates-retry", HTMLButtonElement),
  });
  const donation = new DonationLink(showStatus);

  // ---- Find and replace ------------------------------------------------------
  const findBar = new FindBar(
    {
      bar: required("find-bar", HTMLDivElement),
      field: required("find-input", HTMLInputElement),
      count: required("find-count", HTMLElement),
      replaceRow: required("replace-row", HTMLDivElement),
      replaceField: required("replace-input", HTMLInputElement),
      matchCase: required("find-match-case", HTMLInputElement),
      wholeWords: required("find-whole-words", HTMLInputElement),
      regions: required("find-regions", HTMLInputElement),
    },
    { body: editor, regions, commands, stage, paginator, showStatus },
  );

  // ---- Actions, menus and shortcuts ----------------------------------------
  const actions = createActionTable({
    commands,
    body: editor,
    regions,
    paginator,
    view,
    session: () => session,
    showStatus,
    closePopover: () => toolbar.closePopover(),
    openInsertTable: () => insertTable.show(),
    choosePictures: () => pictureInput.click(),
    showDialog,
    exit,
    aiHelp: agentPanelOpener(
      {
        desktop: isDesktop(),
        invoke: invokeHost,
        prepareMnemonics: prepareDialogMnemonics,
        focusDocument,
      },
      (error) => showStatus(`Could not open the agent panel: ${errorText(error)}`),
    ),
    shortcutLabel: (label) => platformLabel(label, apple),
    checkUpdates: () => void updates.check(),
    tipCorvane: () => void donation.open(),
    find: findBar,
    openSpacing: () => spacingPanel.show(),
  });
  const run = (name: string): boolean => runAction(actions, editor, name);

  // Recent files and the draft; the session they serve is built below.
  const keeper = createSessionKeeper({
    editor,
    regions,
    session: () => documentSession,
    showStatus,
    closeMenus: () => menus.closeAll(),
  });

  const menus = new MenuBar(
    required("menubar", HTMLElement),
    required("file-menu", HTMLDivElement),
    {
      container: required("recent", HTMLDivElement),
      trigger: required("recent-trigger", HTMLButtonElement),
      panel: required("recent-panel", HTMLDivElement),
      list: required("recent-list", HTMLDivElement),
    },
    {
      editing: () => regions.editingEditor(),
      renderRecentList: (list) => keeper.renderRecentList(list),
      closePopover: () => toolbar.closePopover(),
      focusDocument,
      run: (name) => void run(name),
    },
  );

  // Any `data-action` element: close the menus, then run its action. Other
  // menu items (page setup, arrangement, pointer size) act on their own.
  document.addEventListener("click", (event) => {
    const element = event.target instanceof Element ? event.target : null;
    const target = element?.closest<HTMLElement>("[data-action]");
    const item = element?.closest<HTMLElement>(".menu-list .menu-item");
    if (target && !(target as HTMLButtonElement).disabled) {
      menus.closeAll();
      run(target.dataset.action ?? "");
    } else if (!item || item.id === "recent-trigger") {
      return;
    }
    menus.closeAll();
    // A menu item chosen from the keyboard leaves the focus in a closed menu: give it back.
    const active = document.activeElement;
    if (active?.closest(".menu-list") && !document.querySelector("dialog[open]")) {
      focusDocument();
    }
  });
  // A click anywhere closes the popover, except in it or on a split arrow.
  window.addEventListener("click", (event) => {
    const target = event.target as Element;
    if (target.closest?.("#color-popover, .split-arrow")) return;
    toolbar.closePopover();
  });
  // Menu-bar icon buttons and menu items keep the focus in the document.
  for (const element of document.querySelectorAll<HTMLElement>(
    ".bar-icons, .history-buttons, .view-controls button, .menu-list",
  )) {
    element.addEventListener("mousedown", (event) => {
      if ((event.target as Element).closest("button")) event.preventDefault();
    });
  }

  installShortcuts({
    run: (name) => void run(name),
    inDocument: (target) => {
      if (!(target instanceof Node)) return false;
      const editing = regions.editingEditor();
      return (
        editing.flow.contains(target) ||
        (editor.plainInput !== null && editor.plainInput.contains(target))
      );
    },
    closeMenusAndPopover: () => {
      menus.closeAll();
      toolbar.closePopover();
    },
    apple,
    desktop: isDesktop(),
  });
  if (isDesktop()) showDesktopShortcutLabels(document);
  if (apple) rewriteShortcutLabels(document);

  // ---- Side panel, document type and Word notice ------------------------------
  for (const toggle of document.querySelectorAll<HTMLButtonElement>(".panel-toggle")) {
    toggle.addEventListener("click", () => {
      const box = toggle.closest(".panel-box");
      const collapsed = box?.classList.toggle("collapsed") ?? false;
      toggle.setAttribute("aria-expanded", String(!collapsed));
    });
  }
  const docType = required("doc-type", HTMLSelectElement);
  docType.addEventListener("change", () => {
    const toText = docType.value === "text";
    docType.value = editor.plainText ? "text" : "document";
    if (!session) return;
    session.switchDocumentType(toText).catch((error: unknown) => showStatus(errorText(error)));
  });
  const wordNotice = required("word-notice", HTMLDivElement);
  const setWordNotice = (shown: boolean): void => {
    wordNotice.hidden = !shown || editor.plainText;
  };
  required("word-notice-dismiss", HTMLButtonElement).addEventListener("click", () => {
    wordNotice.hidden = true;
    focusDocument();
  });

  const refreshMode = (): void => {
    document.body.classList.toggle("text-mode", editor.plainText);
    docType.value = editor.plainText ? "text" : "document";
    if (editor.plainText) wordNotice.hidden = true;
    refreshPosition();
    toolbar.refresh();
    if (!editor.plainText) view.relayout();
  };

  const documentSession = createDocumentSession({
    editor,
    regions,
    applyPageSetup: (setup, options) => {
      pageSetup.apply(setup, options.markDirty, true);
      return { ...pageSetup.setup };
    },
    showStatus,
    refreshTitle: () => history.refreshTitle(),
    onModeChange: () => refreshMode(),
    closeMenus: () => {
      menus.closeAll();
      toolbar.closePopover();
    },
    storage: keeper.storage,
    stage,
    closeSpacingPanel: () => spacingPanel.close(),
  });
  session = documentSession;

  // ---- Refreshing after changes --------------------------------------------
  editor.on("layout", refreshPosition);
  editor.on("selection", () => {
    refreshPosition();
    toolbar.refresh();
  });
  editor.on("mode", refreshMode);
  editor.on("change", () => {
    toolbar.refresh();
    refreshPosition();
    status.scheduleWordCount(editor);
    keepCaretVisible(regions.editingEditor());
    keeper.scheduleDraftSave();
  });
  editor.plainInput?.addEventListener("keyup", refreshPosition);
  editor.plainInput?.addEventListener("click", refreshPosition);

  // Focus goes back to the document when the window returns, if it was there.
  let documentHadFocus = false;
  window.addEventListener("blur", () => {
    const active = document.activeElement;
    const editing = regions.editingEditor();
    documentHadFocus =
      active !== null &&
      (editing.flow.contains(active) || (editor.plainInput?.contains(active) ?? false));
    if (editing.rangeInFlow()) editing.rememberSelection();
    editor.history.seal();
  });
  window.addEventListener("focus", () => {
    if (documentHadFocus && !document.querySelector("dialog[open]")) focusDocument();
  });

  // ---- The debug handle --------------------------------------------------------
  const applyPageSetup = (changes: Partial<PageSetup>, dirty = true, replace = false): boolean =>
    pageSetup.apply(changes, dirty, replace);
  Object.assign(handle, {
    editor,
    regions,
    commands,
    actions,
    runAction: run,
    session: documentSession,
    keeper,
    serialize: () => documentSession.serialize(),
    applyPageSetup,
    setZoom: (zoom: number) => view.setZoom(zoom),
    view,
    spacing: spacingPanel,
    showStatus,
    setWordNotice,
    refreshTitle: () => history.refreshTitle(),
    findBar,
  } satisfies Partial<PenrookHandle>);
  handle.exportHtml = (title = "Untitled") =>
    exportHtmlDocument({
      body: editor.html,
      setup: pageSetup.setup,
      title,
      regions: regions.snapshot(),
      pages: regions.pageCount(),
    });
  handle.openHtml = (text) => {
    const read = readHtmlDocument(text);
    // Regions first: loading the body starts the history, whose first state holds them.
    regions.load(read.regions);
    applyPageSetup(read.setup, false, true);
    editor.load(read.html, "Open");
    handle.wordSource = null;
  };
  handle.readDocx = readDocx;
  handle.openDocx = async (bytes) => {
    const read = await readDocx(bytes);
    // Word's white space is already what it shows: clean without collapsing.
    sanitizeHtml(read.body, { collapse: false });
    regions.load(read.regions);
    applyPageSetup(read.setup, false, true);
    editor.load(read.body.innerHTML, "Open");
    handle.wordSource = read.source;
  };

  // ---- Start-up order ------------------------------------------------------------
  mark("interface");
  required("version-badge", HTMLElement).textContent = `v${APP_VERSION}`;
  applyPageSetup(DEFAULT_PAGE_SETUP, false, true);
  editor.load("", "New document");
  editor.focus();
  view.setZoom(Math.min(1, view.pageWidthFit()));
  view.setArrangement(view.storedArrangement());
  history.refresh();
  status.countWords(editor);
  refreshMode();
  mark("first layout");

  // Neither an agent nor a file queued to open may load a document before
  // the draft of the last run is back.
  await keeper.recoverDraft();
  mark("recovered");

  // ---- Agent operations (after draft recovery, before files queued to open) ----------
  const automation = new EditorAutomation({
    editor,
    // Agents act on the body even while a header or footer is being edited.
    commands: new CommandTable(() => editor),
    session: documentSession,
    applyPageSetup: (changes) => applyPageSetup(changes),
    serialize: () => documentSession.serialize(),
    setZoom: (zoom) => view.setZoom(zoom),
    zoom: () => view.zoom,
    settled: () => paginator.settled(),
    canPlaceNow: () => !paginator.pending || paginator.translating,
    placeNow: () => {
      if (!paginator.pending) return paginator.pages;
      const pages = paginator.finish();
      // Views of the layout follow as after a last background slice, once the reply is out.
      setTimeout(() => {
        editor.placeImageFrame();
        editor.emit("layout");
      }, 0);
      return pages;
    },
    leaveRegions: () => regions.leave(false),
    pdf: documentSession.printing,
  });
  handle.call = automation.call;
  if (isDesktop()) exposeToHost(automation, invokeHost);

  if (isDesktop()) {
    required("exit-item", HTMLButtonElement).hidden = false;
    required("exit-item", HTMLButtonElement).disabled = false;
    required("exit-separator", HTMLDivElement).hidden = false;
    listenHost(CLOSE_REQUEST_EVENT, exit);
    // From here on the window's close button asks about unsaved work first.
    invokeHost(WATCH_CLOSE_COMMAND).catch((error: unknown) =>
      showStatus(`Could not watch the window's close button: ${errorText(error)}`),
    );
    // Files to open arrive only after the empty document stands.
    try {
      listenForOpenFiles(
        (paths) => documentSession.openPaths(paths),
        (error) => showStatus(`Could not open the file: ${errorText(error)}`),
      );
    } catch (error) {
      showStatus(`File opening unavailable: ${errorText(error)}`);
    }
  }
  mark("started");
  // Ready for typing: the interface stands, the caret is in the document
  // and the first frame shows it.
  afterNextFrame(() => {
    mark("painted");
    if (!isDesktop()) return;
    const active = document.activeElement;
    invokeHost("page_ready", {
      origin: performance.timeOrigin,
      marks: startupMarks(),
      focused: active !== null && editor.flow.contains(active),
    }).catch(() => undefined);
  });
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start, { once: true });
} else {
  void start();
}
