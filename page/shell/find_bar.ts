// The find and replace bar. It searches with the editor's own text search
// (the body, and as an option every page's header and footer; the text
// area in plain-text mode), marks the matches on the pages in view
// without touching the document (find_marks.ts), counts "n of m" and moves
// among the matches from the caret on. Replacing goes through the command table's
// "replace-text", one history step each; Replace all is one step for the
// body and the headers and footers together.
//
// Typing in the bar searches after a short pause, and so does any change
// of the document while the bar is open; the text each search reads is
// kept until the document changes, so a longer query costs only the
// matching.

import type { CommandTable } from "../editor/commands/command_table";
import { replaceInElement } from "../editor/commands/replace";
import { isEmptyHtml } from "../editor/document/page_regions";
import {
  findMatches,
  pointAtOffset,
  searchText,
  type SearchOptions,
  type SearchText,
} from "../editor/document/text_search";
import type { Paginator } from "../editor/layout/paginator";
import type { Editor } from "../editor/state/editor";
import type { RegionEditor, RegionView } from "../editor/view/region_editor";
import { createMatchMarks, TextMirror, type MatchMarks } from "./find_marks";

/** Quiet time after typing in the bar before it searches, ms. */
export const FIND_DELAY_MS = 120;
/** Quiet time after a change of the document before the search runs again, ms. */
export const REFRESH_DELAY_MS = 250;
/** A selection this short, in one line, fills the field when the bar opens. */
const SEED_LIMIT = 100;
/** The caret is kept this far inside the stage when a match is shown, px. */
const MARGIN = 40;

export const NO_RESULTS = "No results";

export interface FindBarElements {
  bar: HTMLElement;
  field: HTMLInputElement;
  count: HTMLElement;
  replaceRow: HTMLElement;
  replaceField: HTMLInputElement;
  matchCase: HTMLInputElement;
  wholeWords: HTMLInputElement;
  regions: HTMLInputElement;
}

export interface FindBarTargets {
  body: Editor;
  regions: RegionEditor;
  /** The command table of the editing editor (the body, or a header or footer). */
  commands: CommandTable;
  stage: HTMLElement;
  /** The body's pagination: which page a match is on, and which pages are in view. */
  paginator: Paginator;
  showStatus(text: string): void;
}

/** A place to search: the body, a header or footer view, or the plain text. */
interface Root {
  element: HTMLElement;
  view: RegionView | null;
  search: SearchText | null;
}

/** A match: its root's index, its offsets in that root's text and its place among the root's matches. */
interface Match {
  root: number;
  start: number;
  end: number;
  nth: number;
}

/** A place in the searched text: a root and an offset. */
interface Place {
  element: HTMLElement;
  offset: number;
}

/** The text offset of a DOM point in a root's joined text. */
function offsetOfPoint(search: SearchText, node: Node, offset: number): number {
  const { nodes, starts } = search;
  const point = document.createRange();
  point.setStart(node, offset);
  const probe = document.createRange();
  // The first text node that ends at or after the point: the point is in it or before it.
  let low = 0;
  let high = nodes.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    probe.setStart(nodes[middle], nodes[middle].length);
    if (probe.compareBoundaryPoints(Range.START_TO_START, point) < 0) low = middle + 1;
    else high = middle;
  }
  if (low === nodes.length) return search.text.length;
  return nodes[low] === node ? starts[low] + offset : starts[low];
}

/** The range of a match's offsets in a root's text. */
function rangeOfOffsets(search: SearchText, start: number, end: number): Range | null {
  const from = pointAtOffset(search, start, "start");
  const to = pointAtOffset(search, end, "end");
  if (!from || !to) return null;
  const range = document.createRange();
  range.setStart(from.node, from.offset);
  range.setEnd(to.node, to.offset);
  return range;
}

/** The page under a point of the window (clamped to the page stack). */
function pageAtWindowPoint(paginator: Paginator, x: number, y: number): number {
  const stack = paginator.stack.getBoundingClientRect();
  const zoom = paginator.stack.offsetWidth > 0 ? stack.width / paginator.stack.offsetWidth : 1;
  const clamp = (value: number, low: number, high: number): number =>
    Math.max(0, Math.min(Math.max(value, low), high) - low) / zoom;
  return paginator.pageAtPoint(
    clamp(x, stack.left, stack.right),
    clamp(y, stack.top, stack.bottom),
  );
}

/** Page order of header and footer views: each page's header, then its footer. */
function pageOrder(view: RegionView): number {
  return view.page * 2 + (view.kind === "header" ? 0 : 1);
}

export class FindBar {
  private roots: Root[] = [];
  private matches: Match[] = [];
  private current = -1;
  /** Where a new search looks from: the caret when the bar opened, then the chosen match. */
  private origin: Place | null = null;
  private plainOrigin = 0;
  private readonly cache = new Map<HTMLElement, SearchText>();
  private readonly marks: MatchMarks;
  private readonly mirror: TextMirror | null;
  private timer = 0;
  private readonly observer: MutationObserver;
  private query = "";
  /** Ranges of the matches made so far in this search. */
  private ranges = new Map<number, Range>();
  /** How many matches are in the body (they come first). */
  private bodyCount = 0;
  private refreshing = 0;

  constructor(
    private readonly elements: FindBarElements,
    private readonly targets: FindBarTargets,
  ) {
    const { body } = targets;
    this.mirror = body.plainInput ? new TextMirror(body.plainInput) : null;
    this.marks = createMatchMarks((range) =>
      this.mirror && this.mirror.element.contains(range.startContainer)
        ? this.mirror.element
        : targets.stage,
    );
    this.observer = new MutationObserver(() => this.documentChanged());
    const { field, replaceField, matchCase, wholeWords, regions, bar } = elements;
    field.addEventListener("input", () => this.schedule(FIND_DELAY_MS, true));
    for (const box of [matchCase, wholeWords, regions]) {
      box.addEventListener("change", () => this.search(true));
    }
    bar.addEventListener("keydown", (event) => {
      if (event.isComposing || event.defaultPrevented) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        this.close();
      } else if (event.key === "Enter" && event.target === field) {
        event.preventDefault();
        this.next(event.shiftKey ? -1 : 1);
      } else if (event.key === "Enter" && event.target === replaceField) {
        event.preventDefault();
        this.replaceCurrent();
      }
    });
    // Escape in the document (after the bar's own keys) hides the bar and leaves the caret be.
    window.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || event.defaultPrevented || !this.isOpen) return;
      if (document.querySelector("dialog[open]")) return;
      this.close(false);
    });
    body.on("change", () => this.documentChanged());
    body.on("mode", () => {
      if (this.isOpen) this.search(false);
    });
    // The marks follow the pages in view.
    const follow = (): void => this.followView();
    body.on("layout", follow);
    targets.paginator.onBackgroundLayout(follow);
    targets.stage.addEventListener("scroll", follow, { passive: true });
    body.plainInput?.addEventListener("scroll", follow, { passive: true });
    body.plainInput?.addEventListener("input", () => this.documentChanged());
    window.addEventListener("resize", () => {
      this.mirror?.place();
      follow();
    });
  }

  get isOpen(): boolean {
    return !this.elements.bar.hidden;
  }

  /** Whether a search is waiting for the end of a pause in typing or editing. */
  get waiting(): boolean {
    return this.timer !== 0;
  }

  /** The count as shown: "n of m", "No results", or nothing for an empty query. */
  get countText(): string {
    return this.elements.count.textContent ?? "";
  }

  /** Shows the bar (with the replace row for `replace`), focuses the field and searches. */
  open(replace: boolean): void {
    const { bar, field, replaceRow, replaceField } = this.elements;
    const wasOpen = this.isOpen;
    replaceRow.hidden = !replace;
    if (!wasOpen) {
      // Nothing watched the document while the bar was closed.
      this.cache.clear();
      const seed = this.selectedText();
      if (seed) field.value = seed;
      this.takeOrigin();
      bar.hidden = false;
      this.observe();
    }
    const target = replace && wasOpen && document.activeElement === field ? replaceField : field;
    target.focus();
    target.select();
    if (!wasOpen) this.search(true);
  }

  /**
   * Hides the bar and its marks. With `toMatch` the document gets the focus
   * with the current match selected, or with the caret back where it was.
   */
  close(toMatch = true): void {
    if (!this.isOpen) return;
    window.clearTimeout(this.timer);
    this.timer = 0;
    this.observer.disconnect();
    this.marks.clear();
    this.mirror?.hide();
    this.elements.bar.hidden = true;
    if (!toMatch) return;
    const match = this.matches[this.current];
    if (match && this.selectMatch(match)) return;
    this.targets.regions.editingEditor().focus();
  }

  /** Moves to the next (1) or previous (-1) match, with wrap-around; opens the bar if needed. */
  next(step: 1 | -1): void {
    if (!this.isOpen) {
      // Opening chooses the first match from the caret on.
      this.open(false);
      return;
    }
    this.flush();
    const total = this.matches.length;
    if (total === 0) return;
    this.choose((this.current + step + total) % total);
  }

  /** Replaces the current match and moves to the next one. */
  replaceCurrent(): void {
    if (!this.isOpen) return;
    this.flush();
    const match = this.matches[this.current];
    if (!match) return;
    const root = this.roots[match.root];
    const replacement = this.elements.replaceField.value;
    const back = document.activeElement as HTMLElement | null;
    if (root.view) {
      const view = this.targets.regions.edit(root.view.kind, root.view.page);
      if (!view) return;
    } else if (!this.targets.body.plainText) {
      this.targets.regions.leave(false);
      // The transaction starts from the selection it finds remembered: the match.
      this.rememberMatch(match);
    }
    const done = this.targets.commands.run(
      "replace-text",
      this.query,
      replacement,
      this.options(),
      match.nth,
      "Replace",
    );
    back?.focus();
    if (!done) return;
    // The next match starts after the replacement, which may itself match.
    this.origin = { element: root.element, offset: match.start + replacement.length };
    this.plainOrigin = match.start + replacement.length;
    this.invalidate();
    this.search(true);
  }

  /** Replaces every match as one step; the caret and the view stay where they were. */
  replaceAll(): void {
    if (!this.isOpen) return;
    this.flush();
    if (this.matches.length === 0) return;
    const { body, regions, stage, commands } = this.targets;
    const replacement = this.elements.replaceField.value;
    const options = this.options();
    const back = document.activeElement as HTMLElement | null;
    const scroll = { top: stage.scrollTop, left: stage.scrollLeft };
    const plainScroll = body.plainInput?.scrollTop ?? 0;
    let replaced = 0;
    if (body.plainText) {
      replaced = this.matches.length;
      commands.run("replace-text", this.query, replacement, options, "all", "Replace all");
    } else {
      const stories = new Set<string>();
      for (const match of this.matches) {
        const view = this.roots[match.root].view;
        if (view) stories.add(view.storyKey);
        else replaced++;
      }
      // The body's own editor replaces in the body, whatever was being edited.
      regions.leave(false);
      // Stories change as detached copies; the body's step takes them along.
      const inert = document.implementation.createHTMLDocument("");
      for (const key of stories) {
        const story = regions.state.stories.get(key);
        if (!story) continue;
        const holder = inert.createElement("div");
        holder.innerHTML = story.html;
        replaced += replaceInElement(holder, this.query, replacement, options, "all");
        story.html = isEmptyHtml(holder.innerHTML) ? "" : holder.innerHTML;
      }
      const inBody = this.matches.some((match) => this.roots[match.root].view === null);
      const changed =
        inBody &&
        commands.run("replace-text", this.query, replacement, options, "all", "Replace all");
      if (!changed && stories.size > 0) body.commit("Replace all");
    }
    stage.scrollTop = scroll.top;
    stage.scrollLeft = scroll.left;
    if (body.plainInput) body.plainInput.scrollTop = plainScroll;
    back?.focus();
    this.targets.showStatus(replaced === 1 ? "Replaced 1 match" : `Replaced ${replaced} matches`);
    this.invalidate();
    this.search(false);
  }

  // ---- Searching ------------------------------------------------------------

  private options(): SearchOptions {
    return {
      matchCase: this.elements.matchCase.checked,
      wholeWords: this.elements.wholeWords.checked,
    };
  }

  private observe(): void {
    const options = { childList: true, characterData: true, subtree: true };
    this.observer.observe(this.targets.body.flow, options);
    this.observer.observe(this.targets.regions.layer, options);
  }

  private invalidate(): void {
    this.observer.takeRecords();
    this.cache.clear();
  }

  private documentChanged(): void {
    this.cache.clear();
    if (this.isOpen && this.query !== "") this.schedule(REFRESH_DELAY_MS, false);
  }

  private schedule(delay: number, typed: boolean): void {
    window.clearTimeout(this.timer);
    this.timer = window.setTimeout(() => {
      this.timer = 0;
      this.search(typed);
    }, delay);
  }

  /** Runs a search that is due now. */
  private flush(): void {
    if (this.timer === 0) return;
    window.clearTimeout(this.timer);
    this.timer = 0;
    this.search(true);
  }

  /** Where the caret is now: the start of the search. */
  private takeOrigin(): void {
    const { body, regions } = this.targets;
    if (body.plainText && body.plainInput) {
      this.plainOrigin = body.plainInput.selectionStart;
      this.origin = null;
      return;
    }
    const editing = regions.editingEditor();
    const range = editing.rangeInFlow() ?? editing.savedRange;
    if (!range || !editing.flow.contains(range.startContainer)) {
      this.origin = null;
      return;
    }
    const search = this.searchOf(editing.flow);
    this.origin = {
      element: editing.flow,
      offset: offsetOfPoint(search, range.startContainer, range.startOffset),
    };
  }

  private searchOf(element: HTMLElement): SearchText {
    let search = this.cache.get(element);
    if (!search) {
      search = searchText(element);
      this.cache.set(element, search);
    }
    return search;
  }

  private rootsNow(): Root[] {
    const { body, regions } = this.targets;
    if (body.plainText && body.plainInput && this.mirror) {
      return [{ element: body.plainInput, view: null, search: null }];
    }
    const roots: Root[] = [{ element: body.flow, view: null, search: null }];
    if (this.elements.regions.checked) {
      const views = [...regions.views.values()].filter((view) => view.content.isConnected);
      views.sort((a, b) => pageOrder(a) - pageOrder(b));
      for (const view of views) roots.push({ element: view.content, view, search: null });
    }
    return roots;
  }

  /**
   * Searches every root and marks the matches. After typing (`typed`), the
   * current match is the first from the caret on; after a change of the
   * document, the first from the current match on.
   */
  private search(typed: boolean): void {
    if (!this.isOpen) return;
    window.clearTimeout(this.timer);
    this.timer = 0;
    const previous = this.matches[this.current];
    if (!typed && previous) {
      this.origin = { element: this.roots[previous.root].element, offset: previous.start };
      this.plainOrigin = previous.start;
    }
    this.query = this.elements.field.value;
    this.roots = this.rootsNow();
    this.matches = [];
    const options = this.options();
    const plain = this.targets.body.plainInput;
    if (this.query !== "") {
      this.roots.forEach((root, index) => {
        let found;
        if (root.element === plain) {
          found = findMatches(plain.value, [], this.query, options);
        } else {
          root.search = this.searchOf(root.element);
          found = findMatches(root.search.text, root.search.breaks, this.query, options);
        }
        found.forEach((match, nth) => this.matches.push({ root: index, ...match, nth }));
      });
    }
    if (plain && this.roots[0]?.element === plain) this.mirror?.show();
    else this.mirror?.hide();
    this.current = this.matches.length > 0 ? this.firstFromOrigin() : -1;
    this.ranges = new Map();
    this.bodyCount = this.matches.filter((match) => this.roots[match.root].view === null).length;
    this.marks.show(
      { rangeAt: (index) => this.rangeOf(index), visible: () => this.visibleMatches() },
      this.current,
    );
    this.showCount();
    const match = this.matches[this.current];
    if (match && typed) {
      this.reveal(match);
      this.rememberMatch(match);
    }
  }

  /** The first match at or after the origin, or the first of all. */
  private firstFromOrigin(): number {
    const origin = this.origin;
    if (this.roots[0]?.element === this.targets.body.plainInput) {
      const at = this.matches.findIndex((match) => match.start >= this.plainOrigin);
      return Math.max(at, 0);
    }
    const rootIndex = origin ? this.roots.findIndex((root) => root.element === origin.element) : -1;
    if (!origin || rootIndex < 0) return 0;
    const at = this.matches.findIndex(
      (match) =>
        match.root > rootIndex || (match.root === rootIndex && match.start >= origin.offset),
    );
    return Math.max(at, 0);
  }

  private rangeOf(index: number): Range | null {
    const known = this.ranges.get(index);
    if (known) return known;
    const match = this.matches[index];
    if (!match) return null;
    const root = this.roots[match.root];
    const range = root.search
      ? rangeOfOffsets(root.search, match.start, match.end)
      : (this.mirror?.range(match.start, match.end) ?? null);
    if (range) this.ranges.set(index, range);
    return range;
  }

  // ---- The matches in view ------------------------------------------------------

  /** Marks what the view shows now, once a frame. */
  private followView(): void {
    if (!this.isOpen || this.refreshing) return;
    this.refreshing = requestAnimationFrame(() => {
      this.refreshing = 0;
      this.mirror?.place();
      this.marks.refresh();
    });
  }

  /**
   * The matches on the pages in view and one page either side (in the
   * plain-text view, within one view's height of it). Body matches are in
   * document order, so their pages (or lines) only grow: a binary search
   * finds the ends.
   */
  private visibleMatches(): number[] {
    const count = this.bodyCount;
    if (this.matches.length === 0) return [];
    const span = (from: number, to: number): number[] =>
      Array.from({ length: Math.max(0, to - from) }, (_, i) => from + i);
    const first = (below: (index: number) => boolean): number => {
      let low = 0;
      let high = count;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (below(middle)) low = middle + 1;
        else high = middle;
      }
      return low;
    };
    if (this.roots[0]?.element === this.targets.body.plainInput && this.mirror) {
      const view = this.mirror.element.getBoundingClientRect();
      const top = (index: number): number => this.rangeOf(index)?.getBoundingClientRect().top ?? 0;
      return span(
        first((index) => top(index) < view.top - view.height),
        first((index) => top(index) <= view.bottom + view.height),
      );
    }
    const [firstPage, lastPage] = this.pagesInView();
    const page = (index: number): number => this.pageOfRange(this.rangeOf(index));
    const shown = span(
      first((index) => page(index) < firstPage),
      first((index) => page(index) <= lastPage),
    );
    for (let index = count; index < this.matches.length; index++) {
      const view = this.roots[this.matches[index].root].view;
      if (view && view.page >= firstPage && view.page <= lastPage) shown.push(index);
    }
    return shown;
  }

  /** The first and last page in view, widened by one page each side. */
  private pagesInView(): [number, number] {
    const { stage, paginator } = this.targets;
    const view = stage.getBoundingClientRect();
    const a = pageAtWindowPoint(paginator, view.left, view.top);
    const b = pageAtWindowPoint(paginator, view.right, view.bottom);
    return [Math.min(a, b) - 1, Math.max(a, b) + 1];
  }

  private pageOfRange(range: Range | null): number {
    if (!range) return 0;
    const box = range.getClientRects()[0] ?? range.getBoundingClientRect();
    return pageAtWindowPoint(
      this.targets.paginator,
      box.left + box.width / 2,
      box.top + box.height / 2,
    );
  }

  private showCount(): void {
    const { count, field } = this.elements;
    const total = this.matches.length;
    const none = this.query !== "" && total === 0;
    count.textContent =
      this.query === ""
        ? ""
        : none
          ? NO_RESULTS
          : `${(this.current + 1).toLocaleString()} of ${total.toLocaleString()}`;
    field.classList.toggle("no-results", none);
    field.setAttribute("aria-invalid", String(none));
  }

  // ---- The current match --------------------------------------------------------

  private choose(index: number): void {
    this.current = index;
    const match = this.matches[index];
    this.marks.setCurrent(index);
    this.showCount();
    if (!match) return;
    this.origin = { element: this.roots[match.root].element, offset: match.start };
    this.plainOrigin = match.start;
    this.rememberMatch(match);
    this.reveal(match);
  }

  /**
   * Makes a body match the selection the body gets back with its focus,
   * without taking the focus from the bar (selecting in an editable element
   * would give it the focus in some engines). Matches elsewhere are
   * selected when the bar closes.
   */
  private rememberMatch(match: Match): void {
    const root = this.roots[match.root];
    const { body } = this.targets;
    if (root.view || root.element !== body.flow) return;
    const range = this.rangeOf(this.matches.indexOf(match));
    if (!range) return;
    body.savedRange = range;
    body.savedDirection = {
      anchorNode: range.startContainer,
      anchorOffset: range.startOffset,
      focusNode: range.endContainer,
      focusOffset: range.endOffset,
    };
  }

  /** Focuses the match's editor with the match selected; false when it is gone. */
  private selectMatch(match: Match): boolean {
    const root = this.roots[match.root];
    const { body, regions } = this.targets;
    if (root.element === body.plainInput) {
      body.plainInput.focus({ preventScroll: true });
      body.plainInput.setSelectionRange(match.start, match.end);
      return true;
    }
    if (root.view) {
      const view = regions.edit(root.view.kind, root.view.page);
      if (!view?.editor) return false;
      // The view may show its story anew: find the match's place again.
      const search = searchText(view.content);
      return this.selectOffsets(view.editor, search, match);
    }
    regions.leave(false);
    body.focus();
    return this.selectOffsets(body, searchText(body.flow), match);
  }

  private selectOffsets(editor: Editor, search: SearchText, match: Match): boolean {
    const range = rangeOfOffsets(search, match.start, match.end);
    if (!range) return false;
    // The engine selects only what it has laid out.
    this.targets.paginator.revealWaiting();
    editor.select(range);
    return true;
  }

  /** Scrolls the match's page into view, again once layout has reached it. */
  private reveal(match: Match): void {
    const index = this.matches.indexOf(match);
    // A match in a long document just opened may lie where layout has yet to get to.
    const paginator = this.targets.paginator;
    const waited = paginator.deferred;
    paginator.revealWaiting();
    const scroll = (): void => {
      if (this.matches[index] !== match) return;
      const range = this.rangeOf(index);
      if (range) this.scrollTo(range);
    };
    scroll();
    requestAnimationFrame(() => requestAnimationFrame(scroll));
    if (waited) paginator.settled().then(scroll, () => {});
  }

  private scrollTo(range: Range): void {
    const plain = this.targets.body.plainInput;
    const scroller =
      this.mirror && this.mirror.element.contains(range.startContainer) && plain
        ? plain
        : this.targets.stage;
    const box = range.getClientRects()[0] ?? range.getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    const bar = this.elements.bar.getBoundingClientRect();
    // The bar floats over the stage's top: a match under it is not in view.
    const top = view.top + MARGIN + (scroller === this.targets.stage ? bar.height : 0);
    if (box.top < top || box.bottom > view.bottom - MARGIN) {
      scroller.scrollTop += box.top - (view.top + view.bottom) / 2;
    }
    if (box.left < view.left + MARGIN || box.right > view.right - MARGIN) {
      scroller.scrollLeft += box.left - (view.left + view.right) / 2;
    }
  }

  /** A short selection of one line in the editing editor or the text area. */
  private selectedText(): string {
    const { body, regions } = this.targets;
    let text = "";
    if (body.plainText && body.plainInput) {
      const input = body.plainInput;
      text = input.value.slice(input.selectionStart, input.selectionEnd);
    } else {
      text = regions.editingEditor().rangeInFlow()?.toString() ?? "";
    }
    return text.length <= SEED_LIMIT && !/[\r\n]/.test(text) ? text : "";
  }
}
