// Headers and footers over the page view. Every page shows its header and
// footer story in a view placed in the page's top and bottom bands; clicking
// into one edits it with a full editor of its own that shares the body's
// undo history, so a header edit is a step like any other. Views follow the
// body's pagination (also while it settles in the background), and the
// bands grow when header or footer text needs room, up to a third of the
// page.

import { fieldsShow, fillFields, filledFieldsHtml, storedFieldsHtml } from "../document/fields";
import { dropShifts } from "../document/flow_shifts";
import type { PageGeometry } from "../document/page_setup";
import {
  describeRegion,
  isEmptyHtml,
  PageRegions,
  type RegionDescription,
  type RegionKind,
  type RegionVariant,
  type RegionsSnapshot,
} from "../document/page_regions";
import type { SelectionPath } from "../document/selection_path";
import { restoreSelectionPath, takeSelectionPath } from "../document/selection";
import type { CapturedState, EditHistory, HistoryState, SelectionScope } from "../history/history";
import type { Paginator } from "../layout/paginator";
import type { Editor, EditorCoreOptions, EditorPaginator } from "../state/editor";

const EMPTY_VIEW = "<p><br></p>";
/** Room kept between a header or footer and the body text, px. */
const BAND_GAP = 8;

/** The editing strip: shown while a header or footer is edited. */
export interface RegionControls {
  strip: HTMLElement;
  label: HTMLElement;
  scope: HTMLElement;
  back: HTMLElement;
}

export interface RegionCallbacks {
  /** The selection moved (toolbar and status follow). */
  onSelection(): void;
  /** A header or footer changed. */
  onChange(): void;
  /** Editing returned to the body (scroll the caret into view). */
  onReturn(): void;
}

/** Builds an editor with its listeners (the composition root's). */
export type EditorFactory = (options: EditorCoreOptions) => Editor;

export interface RegionView {
  key: string;
  container: HTMLElement;
  content: HTMLElement;
  page: number;
  kind: RegionKind;
  section: number;
  variant: RegionVariant;
  storyKey: string;
  hint: string;
  editor: Editor | null;
  /** The story HTML last shown, so unchanged views are not rewritten. */
  shown: string | null;
  /** Placement last written. */
  placed: string;
  /** The page's printed number, which its page number fields show. */
  number: number;
  /** The story HTML and numbers its fields last showed. */
  filled: { shown: string | null; page: number; pages: number } | null;
}

/** The section a page belongs to and the page that section starts on. */
export interface PageSection {
  section: number;
  firstPage: number;
}

const LABELS: Record<RegionKind, string> = { header: "Header", footer: "Footer" };

export class RegionEditor {
  state = new PageRegions();
  readonly views = new Map<string, RegionView>();
  active: RegionView | null = null;
  baseGeometry: PageGeometry | null = null;
  bodySelection: SelectionPath | null = null;
  private rendering = false;
  private renderAgain = false;
  /** Content heights by story width and HTML, so unchanged stories are not measured again. */
  private readonly heights = new Map<string, number>();

  constructor(
    readonly bodyEditor: Editor,
    private readonly paginator: Paginator,
    readonly layer: HTMLElement,
    readonly controls: RegionControls,
    private readonly callbacks: RegionCallbacks,
    private readonly makeEditor: EditorFactory,
  ) {
    this.wrapHistory(bodyEditor.history);
    controls.back.addEventListener("click", () => this.leave(true));
    // Focus entering the body ends header or footer editing.
    bodyEditor.flow.addEventListener("focusin", () => this.leave(false));
    bodyEditor.on("layout", () => this.render());
    controls.strip.hidden = true;
  }

  /** The editor that menus and the toolbar act on. */
  editingEditor(): Editor {
    return this.active?.editor ?? this.bodyEditor;
  }

  activePage(): number | null {
    return this.active ? this.active.page : null;
  }

  hasVisibleContent(): boolean {
    this.sync();
    for (const view of this.views.values()) {
      if ((this.state.stories.get(view.storyKey)?.html ?? "") !== "") return true;
    }
    return false;
  }

  setBaseGeometry(geometry: PageGeometry): void {
    this.baseGeometry = { ...geometry };
    this.render();
  }

  /** Copies the edited view's content into its story. */
  sync(): void {
    const view = this.active;
    if (!view) return;
    const story = this.state.stories.get(view.storyKey);
    if (!story) return;
    const html = view.content.innerHTML;
    // Fields are stored alike whichever page's copy was edited.
    story.html = isEmptyHtml(html) ? "" : storedFieldsHtml(html);
  }

  snapshot(): RegionsSnapshot {
    this.sync();
    return this.state.snapshot();
  }

  load(snapshot: unknown): void {
    this.active = null;
    this.bodySelection = null;
    for (const view of this.views.values()) this.dropView(view);
    this.views.clear();
    this.state = new PageRegions(snapshot ?? undefined);
    this.controls.strip.hidden = true;
    this.render();
  }

  /** Stops editing a header or footer; with `toBody` the caret goes back to the body. */
  leave(toBody: boolean): void {
    const view = this.active;
    if (!view) return;
    this.sync();
    this.bodyEditor.history.seal();
    view.container.classList.remove("editing");
    this.active = null;
    this.controls.strip.hidden = true;
    this.render();
    if (toBody) {
      this.bodyEditor.focus();
      this.callbacks.onReturn();
    }
    this.callbacks.onSelection();
  }

  /** The section of page `page` and its first page; a section starts after the page of its break. */
  sectionForPage(page: number): PageSection {
    let section = 0;
    let firstPage = 0;
    const breaks = this.bodyEditor.flow.querySelectorAll<HTMLElement>("hr.section-break");
    for (const rule of breaks) {
      if (section + 1 >= this.state.sections.length) break;
      const start = this.paginator.pageAt(this.paginator.topOf(rule)) + 1;
      if (start > page) break;
      section++;
      firstPage = start;
    }
    return { section, firstPage };
  }

  /** The number of pages, which page count fields show. */
  pageCount(): number {
    return Math.max(1, this.paginator.pages);
  }

  describe(page: number, kind: RegionKind): RegionDescription {
    const { section, firstPage } = this.sectionForPage(page);
    return describeRegion(this.state, section, firstPage, page, kind);
  }

  /** Creates, updates, places and removes the views; grows or shrinks the bands. */
  render(): void {
    if (this.rendering) {
      this.renderAgain = true;
      return;
    }
    this.rendering = true;
    try {
      do {
        this.renderAgain = false;
        this.renderOnce();
      } while (this.renderAgain);
    } finally {
      this.rendering = false;
    }
  }

  /** Focuses and edits the `kind` view of page `page` (clamped to the last page). */
  edit(kind: RegionKind, page = 0): RegionView | null {
    this.render();
    const last = Math.max(0, this.paginator.pages - 1);
    const target = Math.min(Math.max(0, Math.trunc(page) || 0), last);
    const view = [...this.views.values()].find((v) => v.page === target && v.kind === kind);
    if (!view) return null;
    this.activate(view);
    view.editor?.focus();
    return view;
  }

  rememberBodySelection(): void {
    const editor = this.bodyEditor;
    if (editor.rangeInFlow()) editor.rememberSelection();
    const path = takeSelectionPath(editor.flow);
    if (path) this.bodySelection = path;
  }

  activate(view: RegionView): void {
    if (this.active === view) return;
    const previous = this.active;
    this.sync();
    this.rememberBodySelection();
    this.bodyEditor.history.seal();
    previous?.container.classList.remove("editing");
    this.active = view;
    view.container.classList.add("editing");
    view.editor ??= this.createViewEditor(view);
    view.editor.zoom = this.bodyEditor.zoom;
    this.controls.label.textContent = `Editing ${view.kind}`;
    this.controls.scope.textContent = view.hint;
    this.controls.strip.hidden = false;
    this.callbacks.onSelection();
  }

  /** Lays out every page with its header, footer and body for printing. */
  printPages(container: HTMLElement): void {
    const g = this.paginator.geometry;
    if (!g) return;
    this.sync();
    const doc = container.ownerDocument;
    const pitch = this.paginator.pitch;
    const flowBox = this.bodyEditor.flow.getBoundingClientRect();
    const zoom = flowBox.width > 0 ? flowBox.width / g.contentWidth : 1;
    const pages: HTMLElement[] = [];
    for (let p = 0; p < this.paginator.pages; p++) {
      const page = doc.createElement("section");
      page.className = "printed-page";
      Object.assign(page.style, {
        position: "relative",
        width: `${g.width}px`,
        height: `${g.height}px`,
      });
      for (const kind of ["header", "footer"] as const) {
        const description = this.describe(p, kind);
        const html = this.state.stories.get(description.key)?.html ?? "";
        if (html === "") continue;
        const region = doc.createElement(kind);
        region.className = "printed-region";
        region.innerHTML = filledFieldsHtml(html, {
          page: description.number,
          pages: this.pageCount(),
        });
        Object.assign(region.style, {
          position: "absolute",
          left: `${g.left}px`,
          width: `${g.contentWidth}px`,
          [kind === "header" ? "top" : "bottom"]: `${kind === "header" ? g.header : g.footer}px`,
        });
        page.append(region);
      }
      pages.push(page);
      container.append(page);
    }
    for (const { element: unit } of this.paginator.units()) {
      if (unit.matches("hr.page-break")) continue;
      const top = this.paginator.topOf(unit);
      const p = this.paginator.pageAt(top);
      const page = pages[p];
      if (!page) continue;
      let copy = unit.cloneNode(true) as HTMLElement;
      // The shift a unit is drawn with is the view's; the printed page places it itself.
      dropShifts(copy);
      let measured: HTMLElement = unit;
      const list = unit.tagName === "LI" ? unit.parentElement : null;
      if (list instanceof HTMLUListElement || list instanceof HTMLOListElement) {
        const shell = list.cloneNode(false) as HTMLElement;
        if (list instanceof HTMLOListElement) {
          const start = list.hasAttribute("start") ? list.start : 1;
          shell.setAttribute("start", String(start + [...list.children].indexOf(unit)));
        }
        shell.append(copy);
        copy = shell;
        measured = list;
      }
      // Offsets, not screen boxes: side by side, blocks are drawn translated.
      Object.assign(copy.style, {
        position: "absolute",
        left: `${g.left + measured.offsetLeft}px`,
        top: `${g.top + (top - p * pitch)}px`,
        width: `${measured.getBoundingClientRect().width / zoom}px`,
        margin: "0",
      });
      page.append(copy);
    }
  }

  // ---- Internals ----------------------------------------------------------

  private wrapHistory(history: EditHistory): void {
    const capture = history.capture;
    const apply = history.apply;
    history.capture = (): CapturedState => {
      const state = capture();
      if (state.sel) this.bodySelection = state.sel;
      else state.sel = this.bodySelection;
      const regions = this.snapshot();
      state.regions = regions;
      state.regionsKey = JSON.stringify(regions);
      const view = this.active;
      const sel = view ? takeSelectionPath(view.content) : null;
      state.regionSelection =
        view && sel ? { key: view.storyKey, page: view.page, kind: view.kind, sel } : null;
      return state;
    };
    history.apply = (state: HistoryState): void => {
      this.load(state.regions ?? null);
      apply(state);
      const where = state.regionSelection;
      if (!where) return;
      const view = this.edit(where.kind, where.page);
      if (view && view.storyKey === where.key) {
        restoreSelectionPath(view.content, where.sel);
        view.editor?.rememberSelection();
      }
    };
  }

  private renderOnce(): void {
    const g = this.paginator.geometry;
    if (!g || this.bodyEditor.plainText) {
      this.layer.hidden = true;
      return;
    }
    this.layer.hidden = false;
    this.sync();
    const base = this.baseGeometry ?? g;
    const wanted = new Set<string>();
    const sections = this.sectionStarts();
    let section = 0;
    for (let page = 0; page < this.paginator.pages; page++) {
      while (section + 1 < sections.length && sections[section + 1]! <= page) section++;
      for (const kind of ["header", "footer"] as const) {
        const description = describeRegion(this.state, section, sections[section]!, page, kind);
        const key = `${page}:${kind}:${description.key}`;
        wanted.add(key);
        let view = this.views.get(key);
        if (!view) {
          view = this.createView(key, page, kind, description);
          this.views.set(key, view);
        }
        if (view !== this.active) this.showStory(view);
        view.number = description.number;
        this.showNumbers(view);
        this.place(view, g, base);
      }
    }
    for (const [key, view] of this.views) {
      if (wanted.has(key)) continue;
      if (view === this.active) {
        this.sync();
        view.container.classList.remove("editing");
        this.active = null;
        this.controls.strip.hidden = true;
      }
      this.dropView(view);
      this.views.delete(key);
    }
    this.growBands(g);
  }

  /** First page of each section, from the section breaks in the body. */
  private sectionStarts(): number[] {
    const starts = [0];
    if (this.state.sections.length < 2) return starts;
    for (const rule of this.bodyEditor.flow.querySelectorAll<HTMLElement>("hr.section-break")) {
      if (starts.length >= this.state.sections.length) break;
      starts.push(this.paginator.pageAt(this.paginator.topOf(rule)) + 1);
    }
    return starts;
  }

  private createView(
    key: string,
    page: number,
    kind: RegionKind,
    description: RegionDescription,
  ): RegionView {
    const container = document.createElement("section");
    container.className = `page-region ${kind}-region`;
    container.dataset.kind = kind;
    const content = document.createElement("div");
    content.className = "page-region-content";
    content.contentEditable = "true";
    content.spellcheck = true;
    content.dataset.placeholder = LABELS[kind];
    content.setAttribute("role", "textbox");
    content.setAttribute("aria-multiline", "true");
    content.setAttribute("aria-label", `${LABELS[kind]} on page ${page + 1}`);
    content.setAttribute("aria-description", description.hint);
    container.append(content);
    const view: RegionView = {
      key,
      container,
      content,
      page,
      kind,
      section: description.section,
      variant: description.variant,
      storyKey: description.key,
      hint: description.hint,
      editor: null,
      shown: null,
      placed: "",
      number: description.number,
      filled: null,
    };
    container.addEventListener("mousedown", () => {
      if (this.active !== view) this.rememberBodySelection();
    });
    content.addEventListener("focus", () => this.activate(view));
    content.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      this.leave(true);
    });
    this.layer.append(container);
    return view;
  }

  private showStory(view: RegionView): void {
    const html = this.state.stories.get(view.storyKey)?.html ?? "";
    if (view.shown === html) return;
    view.content.innerHTML = html === "" ? EMPTY_VIEW : html;
    view.shown = html;
    view.container.dataset.empty = String(html === "");
  }

  /** Shows the page's numbers in the view's fields, as pieces the caret steps over. */
  private showNumbers(view: RegionView): void {
    const numbers = { page: view.number, pages: this.pageCount() };
    const last = view.filled;
    // The edited copy changes under the caret, so it is always looked at;
    // the others only when their story or numbers changed (an unchanged
    // story is the very string shown, which compares at once).
    if (
      view !== this.active &&
      last?.shown === view.shown &&
      last.page === numbers.page &&
      last.pages === numbers.pages
    ) {
      return;
    }
    view.filled = { shown: view.shown, ...numbers };
    if (fieldsShow(view.content, numbers, true)) return;
    // WebKit loses a caret that stands beside a field that changes, though
    // the caret's node and offset stay: the same ends are selected again.
    const selection = document.getSelection();
    const ends =
      view === this.active && selection?.anchorNode && view.content.contains(selection.anchorNode)
        ? ([
            selection.anchorNode,
            selection.anchorOffset,
            selection.focusNode!,
            selection.focusOffset,
          ] as const)
        : null;
    fillFields(view.content, numbers, true);
    if (ends && ends[0].isConnected && ends[2].isConnected) selection!.setBaseAndExtent(...ends);
  }

  private place(view: RegionView, g: PageGeometry, base: PageGeometry): void {
    const position = this.paginator.pagePosition(view.page);
    const distance = view.kind === "header" ? base.header : base.footer;
    const band = view.kind === "header" ? g.top : g.bottom;
    const maxHeight = Math.max(0, band - distance - BAND_GAP);
    // A footer hangs up from its line: placed by its top and drawn one own
    // height higher, so nothing depends on the stack's height and adding
    // pages moves no view.
    const vertical =
      view.kind === "header"
        ? `top:${position.y + distance}px`
        : `top:${position.y + g.height - distance}px;transform:translateY(-100%)`;
    const placed = `left:${position.x + g.left}px;width:${g.contentWidth}px;${vertical};max-height:${maxHeight}px`;
    if (placed !== view.placed) {
      view.container.style.cssText = placed;
      view.placed = placed;
    }
    if (view.editor) view.editor.zoom = this.bodyEditor.zoom;
  }

  /** Widens the text bands when header or footer text needs room, and narrows them back. */
  private growBands(g: PageGeometry): void {
    const base = this.baseGeometry;
    if (!base) return;
    let top = base.top;
    let bottom = base.bottom;
    const measured = new Set<string>();
    for (const view of this.views.values()) {
      // Every view of a story shows the same text at the same width: one measure each.
      const id = `${view.kind}|${view.storyKey}`;
      if (measured.has(id) && view !== this.active) continue;
      measured.add(id);
      const height = this.contentHeight(view, g);
      if (view.kind === "header") top = Math.max(top, base.header + height + BAND_GAP);
      else bottom = Math.max(bottom, base.footer + height + BAND_GAP);
    }
    top = Math.min(top, Math.max(base.top, base.height / 3));
    bottom = Math.min(bottom, Math.max(base.bottom, base.height / 3));
    if (Math.abs(top - g.top) <= 0.5 && Math.abs(bottom - g.bottom) <= 0.5) return;
    this.bodyEditor.setGeometry({
      ...base,
      top,
      bottom,
      contentHeight: base.height - top - bottom,
    });
  }

  private contentHeight(view: RegionView, g: PageGeometry): number {
    const key = `${g.contentWidth}|${view.content.innerHTML}`;
    const known = this.heights.get(key);
    if (known !== undefined) return known;
    const height = view.content.scrollHeight;
    if (this.heights.size > 256) this.heights.clear();
    this.heights.set(key, height);
    return height;
  }

  private createViewEditor(view: RegionView): Editor {
    const body = this.paginator;
    const paginator: EditorPaginator = {
      get geometry() {
        return body.geometry;
      },
      get stack() {
        return body.stack;
      },
      update: () => {
        this.sync();
        this.render();
        return body.pages;
      },
      flowYAtPoint: () => view.page * body.pitch,
    };
    const scope: SelectionScope = { key: view.storyKey, kind: view.kind, page: view.page };
    const editor = this.makeEditor({
      flow: view.content,
      // Header and footer pictures get no frame: a detached one is never shown.
      overlay: document.createElement("div"),
      paginator,
      history: this.bodyEditor.history,
      auxiliary: true,
      selectionScope: scope,
    });
    editor.on("selection", () => this.callbacks.onSelection());
    editor.on("change", () => {
      this.sync();
      this.render();
      this.callbacks.onChange();
    });
    return editor;
  }

  private dropView(view: RegionView): void {
    view.editor?.dispose();
    view.editor = null;
    view.container.remove();
  }
}
