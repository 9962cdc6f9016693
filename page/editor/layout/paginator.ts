// Paginator and page views: the flow is one continuous column of blocks;
// pagination pushes the blocks that would cross the bottom of a page's text
// area (or follow a page break) to the next page with generated margin
// rules, draws one sheet per page behind the flow, and arranges the pages
// vertically, in a row or in a grid. Side by side, the column stays one
// column for editing and each block is drawn on its page by a translation
// rule. All arithmetic is the native core's (page/core).
//
// Data:
//  - `layout` (records.ts, planned by plan.ts and placed by place.ts) holds
//    one record per layout unit as last placed; `update` re-places only from
//    the first changed unit (mutation records, changes.ts) until the layout
//    after it is proven unchanged.
//  - Pushes are applied to the units by push_styles.ts, which also keeps the
//    page rules in `sheet`: once layout has settled, exactly those of a full
//    pass.
//  - Where they end every unit where margin pushes would (pages one above
//    the other, no floats, see translated.ts), pushes are drawn as
//    translations instead, and the page rules stay empty. `topOf` answers
//    the same either way.
//  - There, a long document just loaded (`deferLayout`) keeps the blocks
//    after its first pages out of the engine's layout until pagination
//    reaches them (later_blocks.ts): its first pages show at once.
//
// Nothing blocks input. `update` (after every change) places the units of
// the pages in view at once; what lies beyond, or what an earlier pass left,
// is placed in slices of a few milliseconds between events, each slice
// leaving a consistent state. `settled()` resolves once nothing is left;
// `finish()` places everything at once for callers that cannot wait.
//  - `placedSheets[i]` is where sheet i was last put; the view rules in
//    `viewSheet` mirror `viewTexts` one rule per unit, in unit order, and a
//    record's cached view values are valid while its `viewStamp` equals
//    `viewStamp` (same pages, columns and geometry, same top).
//  - Core answers are remembered by their exact arguments (core_memo.ts):
//    the operations are pure, so a repeated question is not asked again.
// Once settled, every result (rules, page count, sheets, view rules, stack
// size) is the one that deleting all rules and paginating from scratch
// would give.

import { ChangeTracker, isEmptyChange, type ChangeSet } from "./changes";
import { CoreMemo } from "./core_memo";
import type { ReferenceSheet } from "./exact_layout";
import { placeUnits, refreshExactTops, type LeaveFor } from "./place";
import { planPass } from "./plan";
import {
  CHANGED_PLACE,
  UnitRecords,
  type PassContext,
  type PassPlan,
  type UnitSplice,
} from "./records";
import { PushStyles } from "./push_styles";
import { FLOAT_CANDIDATES } from "./exact_layout";
import { LaterBlocks } from "./later_blocks";
import { TranslatedUnits, hasFloats, hasOwnTranslate } from "./translated";
import { flowSelector, listUnits, topOf, unitElementOf, type LayoutUnit } from "./units";
import type { PageGeometry } from "../document/page_setup";

export type { LayoutUnit } from "./units";

/** Space between pages, horizontally and vertically, in every arrangement. */
export const PAGE_GAP = 24;

/** "vertical", "horizontal" or "grid"; any other text arranges vertically. */
export type PageArrangement = "vertical" | "horizontal" | "grid";

const ARRANGEMENTS: Record<string, number> = { vertical: 0, horizontal: 1, grid: 2 };

export interface PagePosition {
  x: number;
  y: number;
}

/** Work done by a paginator since it was made, for benchmarks and tests. */
export interface PaginatorStats {
  /** Synchronous calls that reached the native core. */
  coreCalls: number;
  /** Core questions answered from memory. */
  memoHits: number;
  /** Calls of `update`. */
  passes: number;
  /** Passes that measured every unit. */
  fullPasses: number;
  /** Units measured and placed. */
  unitsPlaced: number;
  /** Pushes whose check after the first correction was guessed, and the guesses that were wrong. */
  checksGuessed: number;
  guessesMissed: number;
  /** Page rules inserted, deleted or rewritten. */
  ruleWrites: number;
  /** View rules inserted or deleted. */
  viewRuleWrites: number;
  /** Slices of background layout run. */
  slices: number;
  /** The longest slice of the last stretch of background work, in milliseconds (the paginator's own timer). */
  longestSliceMs: number;
  /** Shifts written on units drawn with translations (see translated.ts). */
  translationWrites: number;
}

/** How far a pass goes: the pages in view, one background slice, or everything. */
type PassReach = "view" | "slice" | "all";

/** How a paginator may apply pushes. */
export interface PaginatorOptions {
  /**
   * Draw pushes as translations where that ends every unit where margin
   * pushes would (a document without floats, pages one above the other);
   * margins otherwise. Off: margins always, as the literal algorithm.
   */
  translations?: boolean;
}

interface PlacedSheet {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Reach, in unzoomed pixels around the visible part of the flow, of exact-top measuring after a pass. */
const REFRESH_MARGIN = 2000;
const REFRESH_LIMIT = 400;

/** Holds a unit's place in the view rules while its translation is not known; matches nothing. */
const INERT_VIEW_RULE = "#penrook-no-unit {}";

/**
 * Side by side, view rules name blocks by their position among the flow's
 * children. The desktop engine remembers a child's position only once a
 * positional selector has been matched against it while styling; before
 * that, each view rule that arrives makes it count every block's siblings
 * anew (22 s for 400 rules over 500 pages instead of 0.3 s). This rule keeps
 * the positions remembered; its property is never used. It applies only
 * while pages stand side by side: once matched, it makes the engine restyle
 * every later block when one is inserted, which a single column of pages,
 * with no rule naming positions, does not need.
 */
const POSITION_RULE = "#flow > :nth-child(odd), #flow > :nth-child(even) { --flow-child: 1; }";

/** Time a slice of background layout may take before it yields, in milliseconds. */
const SLICE_MS = 12;

/**
 * Units whose shifts one slice writes at most: the engine restyles each
 * written unit at the next layout (about 20 µs a unit in the desktop
 * engine), which falls after the slice, in the frame or the next slice.
 */
const WRITES_PER_SLICE = 512;

/**
 * While background layout adds or removes pages, sheets and views of the
 * layout follow at most this often, in milliseconds: each showing costs a
 * layout of the whole flow (the stack changes size) and the listeners' work,
 * more than a slice itself when it happened at every page.
 */
const SHOW_EVERY_MS = 250;

/** The page rule list: a style sheet of a document of its own, applied to nothing. */
function detachedSheet(): HTMLStyleElement {
  const document = window.document.implementation.createHTMLDocument("");
  const style = document.createElement("style");
  document.head.append(style);
  return style;
}

export class Paginator {
  readonly flow: HTMLElement;
  readonly sheets: HTMLElement;
  readonly stack: HTMLElement;
  geometry: PageGeometry | null = null;
  pages = 1;
  view: string = "vertical";
  availableWidth = 0;
  columns = 1;

  private readonly pageStyle: HTMLStyleElement;
  private readonly viewStyle: HTMLStyleElement;
  private readonly ownStyles: HTMLStyleElement[] = [];
  private readonly memo = new CoreMemo();
  private readonly layout = new UnitRecords();
  private readonly rules: PushStyles;
  private readonly changes: ChangeTracker;
  private readonly listening = new AbortController();
  private sheetList: HTMLElement[];
  private placedSheets: (PlacedSheet | null)[] = [];
  private viewTexts: string[] = [];
  private viewStamp = 0;
  private viewKey = "";
  /** Columns and page size when the sheets were last placed. */
  private sheetsKey = "";
  private stackWidth = Number.NaN;
  private stackHeight = Number.NaN;
  private viewRuleWrites = 0;
  private sliceTimer: ReturnType<typeof setTimeout> | null = null;
  private positionStyle: HTMLStyleElement | null = null;
  private slices = 0;
  private longestSliceMs = 0;
  /** The page count the sheets were last rendered for, and when (performance.now()). */
  private shownPages = 1;
  private shownAt = Number.NEGATIVE_INFINITY;
  private waiting: { resolve: (pages: number) => void; reject: (error: unknown) => void }[] = [];
  private readonly layoutListeners: (() => void)[] = [];
  private translationsAllowed: boolean;
  /** Set when a unit's push could not be told to the sub-pixel: margins until the next full pass. */
  private translationsRefused = false;
  private refusedNow = false;
  /** Why pushes last fell back to margins, for tests. */
  refusal = "";
  /** The units drawn with translations, while pushes are translations. */
  private translated: TranslatedUnits | null = null;
  /** Blocks of a document just loaded that the engine has yet to lay out (translations only). */
  private readonly later: LaterBlocks;

  /**
   * `pageStyle` and `viewStyle` are the style elements whose rule lists hold
   * the page rules and the view rules. Without them the paginator makes its
   * own: the view rules in the flow's document, the page rules in a
   * document of their own (pushes are applied otherwise, see
   * push_styles.ts; a page style in the flow's document costs a restyle of
   * the document whenever pushes change).
   */
  constructor(
    flow: HTMLElement,
    sheets: HTMLElement,
    stack: HTMLElement,
    pageStyle?: HTMLStyleElement,
    viewStyle?: HTMLStyleElement,
    options: PaginatorOptions = {},
  ) {
    this.translationsAllowed = options.translations ?? false;
    this.flow = flow;
    this.sheets = sheets;
    this.stack = stack;
    this.pageStyle = pageStyle ?? detachedSheet();
    this.viewStyle = viewStyle ?? this.addStyle("view");
    this.rules = new PushStyles(this.pageStyle.sheet!);
    this.sheetList = Array.from(sheets.children).filter(
      (child): child is HTMLElement =>
        child instanceof HTMLElement && child.classList.contains("sheet"),
    );
    this.changes = new ChangeTracker(flow);
    this.later = new LaterBlocks(flow);
    const signal = this.listening.signal;
    // A picture that finishes loading (capture: load does not bubble) moves the blocks after it.
    const resized = (event: Event): void => {
      if (event.target instanceof Node) this.changes.invalidate(event.target);
    };
    flow.addEventListener("load", resized, { capture: true, signal });
    flow.addEventListener("error", resized, { capture: true, signal });
    // New fonts change every line.
    flow.ownerDocument.fonts?.addEventListener("loadingdone", () => this.changes.requestFull(), {
      signal,
    });
  }

  /** The distance between the tops of two consecutive pages in the flow. */
  get pitch(): number {
    return (this.geometry?.height ?? 0) + PAGE_GAP;
  }

  /** The page rules (pushes). */
  get sheet(): CSSStyleSheet {
    return this.pageStyle.sheet!;
  }

  /** The view rules (translations onto side-by-side pages). */
  get viewSheet(): CSSStyleSheet {
    return this.viewStyle.sheet!;
  }

  get stats(): PaginatorStats {
    const counts = this.layout.counts;
    return {
      coreCalls: this.memo.counts.calls,
      memoHits: this.memo.counts.hits,
      passes: counts.passes,
      fullPasses: counts.fullPasses,
      unitsPlaced: counts.unitsPlaced + (this.translated?.unitsPlaced ?? 0),
      checksGuessed: counts.checksGuessed,
      guessesMissed: counts.guessesMissed,
      ruleWrites: this.rules.ruleWrites,
      viewRuleWrites: this.viewRuleWrites,
      slices: this.slices,
      longestSliceMs: this.longestSliceMs,
      translationWrites: this.translated?.writes ?? 0,
    };
  }

  /** Stores the geometry, places the flow and sizes the stack; the next `update` lays out. */
  setGeometry(geometry: PageGeometry): void {
    this.geometry = { ...geometry };
    const flowStyle = this.flow.style;
    flowStyle.left = `${geometry.left}px`;
    flowStyle.top = `${geometry.top}px`;
    flowStyle.width = `${geometry.contentWidth}px`;
    this.stack.style.width = `${geometry.width}px`;
    this.stackWidth = geometry.width;
    this.changes.requestFull();
  }

  /**
   * Paginates the pages in view, rebuilds the sheets and the view, and
   * answers the page count; the rest is laid out in the background (see
   * `settled`). Without a geometry nothing is laid out.
   *
   * Contract with the editor: every change of the flow's DOM is seen through
   * a mutation observer, and pictures finishing loading through their load
   * events, so `update()` needs no arguments. A layout change that is no DOM
   * mutation of the flow (a style sheet rule changed elsewhere, a block
   * whose size changed by other means) must be reported with `invalidate`.
   */
  update(): number {
    if (!this.pending) this.longestSliceMs = 0;
    return this.pass((plan) => this.visibleOnly(plan.changed), "view");
  }

  /** Lays out everything now, background work included; answers the page count. */
  finish(): number {
    return this.pass(() => () => false, "all");
  }

  /**
   * The flow's content was just replaced: where pushes will be
   * translations, the engine lays out the blocks after the first pages only
   * as pagination reaches them (see later_blocks.ts), so the first pages
   * show without waiting for the whole document's layout. Call it before
   * anything reads the new content's layout.
   */
  deferLayout(): void {
    if (!this.geometry || !this.translationsAllowed || (ARRANGEMENTS[this.view] ?? 0) !== 0) return;
    this.changes.ownWrites(() => this.later.mark());
  }

  /** Whether blocks of the flow still wait for the engine's layout (see `deferLayout`). */
  get deferred(): boolean {
    return this.later.waiting;
  }

  /**
   * Lets the engine lay out every block still waiting (at its next read of
   * layout), for callers about to act anywhere in the document or to read
   * all of its rendered text; placing them stays background work.
   */
  revealWaiting(): void {
    if (this.later.waiting) this.changes.ownWrites(() => this.later.revealAll());
  }

  /** Whether background layout is still to be done. */
  get pending(): boolean {
    if (this.geometry === null) return false;
    return this.translated ? this.translated.pending : this.layout.pending;
  }

  /** Whether pushes may be drawn as translations (see `PaginatorOptions`); the next `update` lays out again. */
  get translations(): boolean {
    return this.translationsAllowed;
  }

  set translations(on: boolean) {
    if (on === this.translationsAllowed) return;
    this.translationsAllowed = on;
    this.changes.requestFull();
  }

  /** Whether the last pass drew pushes as translations. */
  get translating(): boolean {
    return this.translated !== null;
  }

  /**
   * Resolves with the page count once layout has settled: nothing is left
   * to place, and the rules, sheets and view are those of a full pass.
   * Rejects when background layout fails (the next `update` starts over).
   */
  settled(): Promise<number> {
    if (!this.pending) return Promise.resolve(this.pages);
    return new Promise((resolve, reject) => this.waiting.push({ resolve, reject }));
  }

  /**
   * Lays out the pages in view first when background layout has not
   * reached them yet (after a scroll): a run from the first unit in view,
   * as good as the layout above it, which the background run redoes where
   * needed when it gets there. That unit may start above the view, and may
   * be the first one the background has yet to place.
   */
  reveal(): void {
    if (!this.pending) return;
    if (this.translated) {
      this.pass(() => () => false, "view");
      return;
    }
    const records = this.layout.records;
    const from = this.visibleFlowTop();
    // Document order is top to bottom: the first unit whose bottom is in view.
    let low = this.layout.firstPending();
    let high = records.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      const element = records[middle]!.element;
      if (topOf(this.flow, element) + element.offsetHeight <= from) low = middle + 1;
      else high = middle;
    }
    if (low >= records.length) return;
    records[low]!.pending |= CHANGED_PLACE;
    this.pass((plan) => this.visibleOnly(plan.changed, low), "view");
  }

  /** Calls `listener` after a slice of background layout that showed pages coming or going, and when layout settles. */
  onBackgroundLayout(listener: () => void): void {
    this.layoutListeners.push(listener);
  }

  /** `reach`: the pages in view ("view"), a background slice, or everything ("all"). */
  private pass(policy: (plan: PassPlan) => LeaveFor, reach: PassReach): number {
    const background = reach === "slice";
    const geometry = this.geometry;
    if (!geometry) return this.pages;
    this.cancelSlice();
    const translated = this.translated;
    const changes = this.changes.take((element) =>
      translated ? translated.indexOf(element) !== undefined : this.layout.isUnit(element),
    );
    if (this.choosesTranslations(changes)) {
      this.translatedPass(changes, reach);
      return this.pages;
    }
    // Margin pushes need the whole layout.
    this.revealWaiting();
    try {
      if (changes.full) this.clearViewRules();
      if (!isEmptyChange(changes) || this.layout.pending) {
        const context = this.passContext();
        const plan = planPass(this.layout, context, changes);
        if (plan) {
          if (plan.splice) this.reaimViewRules(plan.splice);
          context.translated = this.viewTexts.length > 0;
          try {
            placeUnits(this.layout, context, plan.flags, policy(plan));
          } finally {
            this.rules.writeRules(this.layout.records);
          }
          // While units wait to be placed the count is provisional: it only
          // grows, so that pages do not come and go as the layout settles,
          // and background slices count only when they may show pages.
          const provisional = this.layout.pending;
          const bottom =
            !provisional || !background || this.showDue() ? this.layout.maxBottom() : 0;
          if (!provisional || bottom > this.pages * this.pitch)
            this.pages = this.memo.pageCount(bottom, this.pitch, this.layout.lastForced());
        }
      }
      // Background slices leave the sheets to the end, unless pages came or
      // went and were not shown for a while, and exact tops to the end.
      const settled = !this.layout.pending;
      if (!background || settled || (this.pages !== this.shownPages && this.showDue()))
        this.renderSheets();
      if (!background || settled) this.refreshExactTops();
    } catch (error) {
      // A pass cut short (a failed core call) leaves records that no longer
      // describe the layout: start again from scratch next time.
      this.changes.requestFull();
      this.failWaiting(error);
      throw error;
    }
    if (this.layout.pending) this.scheduleSlice();
    else this.resolveWaiting();
    return this.pages;
  }

  /**
   * Whether this pass draws pushes as translations: allowed, pages one above
   * the other, and no float in the flow. Switching either way starts from
   * scratch.
   */
  private choosesTranslations(changes: ChangeSet): boolean {
    // A full pass of its own asking (new geometry, fonts, a new document's first pass) tries again.
    if (changes.full && !this.refusedNow) this.translationsRefused = false;
    this.refusedNow = false;
    const wanted =
      this.translationsAllowed &&
      !this.translationsRefused &&
      (ARRANGEMENTS[this.view] ?? 0) === 0 &&
      !this.floatsIn(changes);
    if (wanted === (this.translated !== null)) return wanted;
    if (wanted && hasOwnTranslate(listUnits(this.flow).map((unit) => unit.element))) {
      // A block's own translate would give way to the shift drawn on it.
      this.refusal = "a block has a translate of its own";
      return false;
    }
    changes.full = true;
    if (wanted) {
      this.layout.reset(this.rules);
      this.layout.records = [];
      this.translated = new TranslatedUnits(this.flow, this.later, this.stack);
    } else {
      const translated = this.translated!;
      this.changes.ownWrites(() => translated.clear());
      this.translated = null;
    }
    return wanted;
  }

  /** Whether the flow has floats: looked for everywhere after a change of units, else in the changed units. */
  private floatsIn(changes: ChangeSet): boolean {
    if (changes.full || changes.structural || this.translated === null) return hasFloats(this.flow);
    const view = this.flow.ownerDocument.defaultView!;
    for (const unit of [...changes.dirtyUnits, ...changes.dirtyLists]) {
      for (const element of [unit, ...unit.querySelectorAll(FLOAT_CANDIDATES)]) {
        if (!element.matches(FLOAT_CANDIDATES)) continue;
        if (view.getComputedStyle(element).getPropertyValue("float") !== "none") return true;
      }
    }
    return false;
  }

  /**
   * A pass with pushes drawn as translations (see translated.ts).
   */
  private translatedPass(changes: ChangeSet, reach: PassReach): void {
    const background = reach === "slice";
    const everything = reach === "all";
    const translated = this.translated!;
    const geometry = this.geometry!;
    try {
      // Everything now: one layout of all the blocks still waiting, not one per batch.
      if (everything) this.revealWaiting();
      if (!isEmptyChange(changes)) {
        let keep = translated.elements.length;
        if (changes.full || changes.structural) {
          const elements = listUnits(this.flow).map((unit) => unit.element);
          const old = translated.elements;
          keep = changes.full ? 0 : Math.min(old.length, elements.length);
          for (let i = 0; i < keep; i++) {
            if (elements[i] !== old[i]) {
              keep = i;
              break;
            }
          }
          this.changes.ownWrites(() => translated.setUnits(elements, keep));
        }
        const first = (element: Element): void => {
          const at = translated.indexOf(element);
          if (at !== undefined) keep = Math.min(keep, at);
        };
        for (const element of changes.dirtyUnits) first(element);
        for (const element of changes.shiftedUnits) first(element);
        for (const list of changes.dirtyLists) for (const item of list.children) first(item);
        translated.keepDecided(keep);
      }
      const start = performance.now();
      // A slice that shows pages coming does only that, and only such a
      // slice shows them: the sheets, the views that follow them and the
      // layout of the grown stack are a slice's work on their own.
      const showing =
        background &&
        translated.pending &&
        this.showDue() &&
        (this.pages !== this.shownPages || translated.maxBottom() > this.pages * this.pitch);
      const deadline = start + SLICE_MS;
      // An update draws every unit down to the view's bottom, as margin
      // pushes would have moved them; slices go on from the view outwards.
      const from = background ? this.visibleFlowTop() : Number.NEGATIVE_INFINITY;
      const to = this.visibleFlowBottom();
      const context = {
        memo: this.memo,
        pitch: this.pitch,
        contentHeight: geometry.contentHeight,
      };
      let bottom = 0;
      // Measuring may move the flow in its layout and back (see translated.ts).
      this.changes.ownWrites(() => {
        if (!showing)
          translated.decide(context, (_, top) =>
            everything ? false : background ? performance.now() > deadline : top > to,
          );
        if (!translated.exact) return;
        translated.write(from, to, (written) =>
          everything ? true : background ? written < WRITES_PER_SLICE : false,
        );
        if (!translated.pending || !background || showing) bottom = translated.maxBottom();
      });
      if (!translated.exact) {
        // Margins take over, from scratch.
        this.translationsRefused = true;
        this.refusal = translated.inexact;
        this.changes.ownWrites(() => translated.clear());
        this.translated = null;
        this.changes.requestFull();
        this.refusedNow = true;
        if (reach === "all") this.finish();
        else this.update();
        return;
      }
      const provisional = translated.pending;
      if (!provisional || bottom > this.pages * this.pitch)
        this.pages = this.memo.pageCount(bottom, this.pitch, translated.lastForced());
      const settled = !translated.pending;
      if (!background || settled || (showing && this.pages !== this.shownPages))
        this.renderSheets();
    } catch (error) {
      this.changes.requestFull();
      this.failWaiting(error);
      throw error;
    }
    if (translated.pending) this.scheduleSlice();
    else this.resolveWaiting();
  }

  /**
   * Leaves for later what lies below the pages in view, and runs that start
   * where an earlier pass stopped rather than at a change (above the view,
   * they would hold up the pages in view).
   */
  private visibleOnly(changed: Uint8Array, start = -1): LeaveFor {
    const horizon = this.visibleFlowBottom();
    const records = this.layout.records;
    // Past the first unit found below the view, every later one is too.
    let below = Number.POSITIVE_INFINITY;
    return (index, runStart) => {
      if (index >= below) return true;
      if (changed[runStart] === 0 && runStart !== start) return true;
      const previous = records[index - 1];
      const top = previous ? previous.top + previous.viewHeight : 0;
      if (top > horizon) below = index;
      return top > horizon;
    };
  }

  /** Flow y of the bottom of the last page in view (or of the view, in one column). */
  private visibleFlowBottom(): number {
    const geometry = this.geometry!;
    const view = this.flow.ownerDocument.defaultView;
    const box = this.stack.getBoundingClientRect();
    const zoom = box.width > 0 && this.stackWidth > 0 ? box.width / this.stackWidth : 1;
    const bottom = ((view?.innerHeight ?? 0) - box.top) / zoom;
    if (this.columns <= 1) return bottom - geometry.top;
    const right = ((view?.innerWidth ?? 0) - box.left) / zoom;
    return (this.pageAtPoint(Math.max(0, right), Math.max(0, bottom)) + 1) * this.pitch;
  }

  /** Flow y of the top of the first page in view (or of the view, in one column). */
  private visibleFlowTop(): number {
    const geometry = this.geometry!;
    const box = this.stack.getBoundingClientRect();
    const zoom = box.width > 0 && this.stackWidth > 0 ? box.width / this.stackWidth : 1;
    const top = -box.top / zoom;
    if (this.columns <= 1) return top - geometry.top;
    return this.pageAtPoint(Math.max(0, -box.left / zoom), Math.max(0, top)) * this.pitch;
  }

  private scheduleSlice(): void {
    if (this.sliceTimer !== null) return;
    this.sliceTimer = setTimeout(() => this.runSlice(), 0);
  }

  private cancelSlice(): void {
    if (this.sliceTimer === null) return;
    clearTimeout(this.sliceTimer);
    this.sliceTimer = null;
  }

  private runSlice(): void {
    this.sliceTimer = null;
    const start = performance.now();
    const deadline = start + SLICE_MS;
    try {
      const shownAt = this.shownAt;
      this.pass(() => () => performance.now() > deadline, "slice");
      // Views of the layout follow the sheets, and the end.
      if (this.shownAt !== shownAt || !this.pending) {
        for (const listener of [...this.layoutListeners]) listener();
      }
    } catch (error) {
      // Whoever waits for the layout is told; the next update starts over.
      console.error("penrook: background layout failed:", error);
    } finally {
      this.slices++;
      this.longestSliceMs = Math.max(this.longestSliceMs, performance.now() - start);
    }
  }

  private resolveWaiting(): void {
    const waiting = this.waiting;
    this.waiting = [];
    for (const waiter of waiting) waiter.resolve(this.pages);
  }

  private failWaiting(error: unknown): void {
    const waiting = this.waiting;
    this.waiting = [];
    for (const waiter of waiting) waiter.reject(error);
  }

  /**
   * Reports a layout change that no DOM mutation shows: the unit holding
   * `node` is measured again at the next `update`; without a node, every
   * unit is.
   */
  invalidate(node?: Node | null): void {
    if (node) this.changes.invalidate(node);
    else this.changes.requestFull();
  }

  /** The layout units in document order. */
  units(): LayoutUnit[] {
    return listUnits(this.flow);
  }

  /** Flow y of the element's top. */
  topOf(element: HTMLElement): number {
    const top = topOf(this.flow, element);
    const translated = this.translated;
    if (!translated) return top;
    // Offsets leave translations out; the unit's shift is where it shows.
    const unit = unitElementOf(this.flow, element);
    if (!unit) return top;
    // A unit's own top as margin pushes leave it (whole pixels); what lies inside it follows.
    const decided = translated.decidedTop(unit);
    if (decided === undefined) return top + translated.shiftOf(unit);
    return unit === element ? decided : top - topOf(this.flow, unit) + decided;
  }

  /** Chooses the arrangement and the width available for pages (unzoomed). */
  setView(view: string, availableWidth: number): void {
    if (view === this.view && availableWidth === this.availableWidth) return;
    const vertical = (ARRANGEMENTS[view] ?? 0) === 0;
    this.view = view;
    this.availableWidth = availableWidth;
    if (this.geometry && this.translationsAllowed && vertical !== (this.translated !== null)) {
      // Pushes change kind: everything is laid out again (renders the view).
      this.changes.requestFull();
      this.update();
      return;
    }
    this.renderView();
  }

  /** Top-left corner of page `index` in the page stack. */
  pagePosition(index: number): PagePosition {
    const geometry = this.geometry;
    if (!geometry) return { x: 0, y: 0 };
    return {
      x: this.memo.viewX(index, this.columns, geometry.width),
      y: this.memo.viewY(index, this.columns, geometry.height),
    };
  }

  /** The page under a point of the page stack. */
  pageAtPoint(x: number, y: number): number {
    const geometry = this.geometry;
    if (!geometry) return 0;
    return this.memo.viewPageAt(x, y, this.columns, geometry.width, geometry.height, this.pages);
  }

  /** The flow y shown at a point of the page stack (the top of the text area above it). */
  flowYAtPoint(x: number, y: number): number {
    const geometry = this.geometry;
    if (!geometry) return 0;
    const page = this.pageAtPoint(x, y);
    return page * this.pitch + Math.max(0, y - this.pagePosition(page).y - geometry.top);
  }

  /** The page that holds flow y. */
  pageAt(y: number): number {
    if (!this.geometry) return 0;
    return this.memo.pageAt(y, this.pitch, this.pages);
  }

  /** Stops observing the flow and removes the style elements and pushes this paginator added. */
  dispose(): void {
    this.cancelSlice();
    // Nothing more will be laid out: whoever waits is answered now.
    this.resolveWaiting();
    const translated = this.translated;
    if (translated) this.changes.ownWrites(() => translated.clear());
    this.translated = null;
    this.changes.ownWrites(() => this.later.dispose());
    this.rules.dispose();
    this.rememberPositions(false);
    this.changes.dispose();
    this.listening.abort();
    for (const style of this.ownStyles) style.remove();
  }

  // ---- Internals --------------------------------------------------------

  private addStyle(kind: string): HTMLStyleElement {
    const document = this.flow.ownerDocument;
    const style = document.createElement("style");
    style.dataset.penrookRules = kind;
    (document.head ?? document.documentElement).append(style);
    this.ownStyles.push(style);
    return style;
  }

  private passContext(): PassContext {
    const geometry = this.geometry!;
    return {
      flow: this.flow,
      rules: this.rules,
      memo: this.memo,
      pitch: this.pitch,
      contentHeight: geometry.contentHeight,
      referenceSheet: (index) => this.referenceSheet(index),
      translated: this.viewTexts.length > 0,
    };
  }

  private referenceSheet(index: number): ReferenceSheet | null {
    const count = Math.min(this.sheetList.length, this.placedSheets.length);
    if (count === 0) return null;
    const at = Math.max(0, Math.min(count - 1, index));
    const placed = this.placedSheets[at];
    const element = this.sheetList[at];
    if (!placed || !element || !(placed.height > 0)) return null;
    return { element, top: placed.top, height: placed.height };
  }

  /** Whether a background slice may show pages again. */
  private showDue(): boolean {
    return performance.now() - this.shownAt >= SHOW_EVERY_MS;
  }

  /** Exactly `pages` sheets, reused; then the view. */
  private renderSheets(): void {
    this.shownPages = this.pages;
    this.shownAt = performance.now();
    const list = this.sheetList;
    while (list.length > this.pages) {
      list.pop()!.remove();
      this.placedSheets.length = Math.min(this.placedSheets.length, list.length);
    }
    const document = this.flow.ownerDocument;
    while (list.length < this.pages) {
      const sheet = document.createElement("div");
      sheet.className = "sheet";
      this.sheets.append(sheet);
      list.push(sheet);
    }
    this.renderView();
  }

  /** Adds or removes the style element of `POSITION_RULE` (appending one is cheap). */
  private rememberPositions(on: boolean): void {
    if (on === (this.positionStyle !== null)) return;
    if (!on) {
      this.positionStyle!.remove();
      this.positionStyle = null;
      return;
    }
    const document = this.flow.ownerDocument;
    const style = document.createElement("style");
    style.dataset.penrookRules = "positions";
    style.textContent = POSITION_RULE.replaceAll("#flow", flowSelector(this.flow));
    (document.head ?? document.documentElement).append(style);
    this.positionStyle = style;
  }

  private clearViewRules(): void {
    const rules = this.viewSheet;
    while (rules.cssRules.length > 0) {
      rules.deleteRule(rules.cssRules.length - 1);
      this.viewRuleWrites++;
    }
    this.viewTexts = [];
  }

  private renderView(): void {
    const geometry = this.geometry;
    if (!geometry) return;
    const memo = this.memo;
    const arrangement = ARRANGEMENTS[this.view] ?? 0;
    this.columns = memo.viewColumns(this.pages, arrangement, this.availableWidth, geometry.width);

    // Sheets placed for the same columns and size keep their places: only
    // new ones are placed (pages come one by one while a long document opens).
    const sheetsKey = `${this.columns}|${geometry.width}|${geometry.height}`;
    const firstNew = sheetsKey === this.sheetsKey ? this.placedSheets.length : 0;
    for (let i = firstNew; i < this.sheetList.length; i++) {
      const position = this.pagePosition(i);
      const placed = this.placedSheets[i];
      if (
        placed &&
        placed.left === position.x &&
        placed.top === position.y &&
        placed.width === geometry.width &&
        placed.height === geometry.height
      ) {
        continue;
      }
      const style = this.sheetList[i]!.style;
      style.left = `${position.x}px`;
      style.top = `${position.y}px`;
      style.width = `${geometry.width}px`;
      style.height = `${geometry.height}px`;
      this.placedSheets[i] = {
        left: position.x,
        top: position.y,
        width: geometry.width,
        height: geometry.height,
      };
    }
    this.sheetsKey = sheetsKey;

    const width = this.columns * (geometry.width + PAGE_GAP) - PAGE_GAP;
    if (width !== this.stackWidth) {
      this.stack.style.width = `${width}px`;
      this.stackWidth = width;
    }
    let height = this.pagePosition(this.pages - 1).y + geometry.height;

    if (this.columns > 1) {
      this.rememberPositions(true);
      height = Math.max(height, this.renderTranslations(geometry));
      this.stack.setAttribute("data-columns", String(this.columns));
    } else {
      if (this.viewTexts.length > 0) this.clearViewRules();
      this.stack.removeAttribute("data-columns");
      this.rememberPositions(false);
    }
    if (height !== this.stackHeight) {
      this.stack.style.height = `${height}px`;
      this.stackHeight = height;
    }
  }

  /**
   * Units were added or removed: keeps every view rule on its own unit
   * before anything is measured. A rule names a unit by position, so after
   * a change it could translate another element, even a list, and a
   * transformed list would become its items' offset parent and change how
   * their offsets round. Rules of removed units go, new units and units
   * whose selector changed get an inert rule until the view is drawn.
   */
  private reaimViewRules(splice: UnitSplice): void {
    if (this.viewTexts.length === 0) return;
    const rules = this.viewSheet;
    const records = this.layout.records;
    const removed = Math.min(splice.removed, this.viewTexts.length - splice.at);
    if (removed < 0 || this.viewTexts.length - removed + splice.added !== records.length) {
      this.clearViewRules();
      return;
    }
    for (let i = 0; i < removed; i++) {
      rules.deleteRule(splice.at);
      this.viewRuleWrites++;
    }
    this.viewTexts.splice(
      splice.at,
      removed,
      ...new Array<string>(splice.added).fill(INERT_VIEW_RULE),
    );
    for (let i = 0; i < splice.added; i++) {
      rules.insertRule(INERT_VIEW_RULE, splice.at + i);
      this.viewRuleWrites++;
    }
    for (let i = 0; i < records.length; i++) {
      if (records[i]!.viewStamp !== -1 || this.viewTexts[i] === INERT_VIEW_RULE) continue;
      rules.deleteRule(i);
      rules.insertRule(INERT_VIEW_RULE, i);
      this.viewRuleWrites += 2;
      this.viewTexts[i] = INERT_VIEW_RULE;
    }
  }

  /**
   * One translation rule per unit, onto the page that holds its top.
   * Answers the lowest unit bottom in the stack.
   */
  private renderTranslations(geometry: PageGeometry): number {
    const rules = this.viewSheet;
    const records = this.layout.records;
    const key = `${this.columns}|${this.pages}|${this.pitch}|${geometry.width}|${geometry.height}|${geometry.top}|${geometry.bottom}`;
    if (key !== this.viewKey) {
      this.viewKey = key;
      this.viewStamp++;
    }
    if (this.viewTexts.length !== records.length) {
      this.clearViewRules();
      for (let i = 0; i < records.length; i++) rules.insertRule(INERT_VIEW_RULE, i);
      this.viewRuleWrites += records.length;
      this.viewTexts = new Array<string>(records.length).fill(INERT_VIEW_RULE);
    }

    const pitch = this.pitch;
    let bottom = 0;
    for (let i = 0; i < records.length; i++) {
      const record = records[i]!;
      if (record.viewStamp !== this.viewStamp) {
        const page = this.memo.pageAt(record.top, pitch, this.pages);
        const position = this.pagePosition(page);
        const dy = position.y - page * pitch;
        record.viewPage = page;
        record.viewRule = `${record.selector} { translate: ${position.x}px ${dy}px; }`;
        record.viewBottom = geometry.top + record.top + dy + record.viewHeight + geometry.bottom;
        record.viewStamp = this.viewStamp;
      }
      if (this.viewTexts[i] !== record.viewRule) {
        rules.deleteRule(i);
        rules.insertRule(record.viewRule, i);
        this.viewRuleWrites += 2;
        this.viewTexts[i] = record.viewRule;
      }
      bottom = Math.max(bottom, record.viewBottom);
    }
    return bottom;
  }

  /** Measures the exact tops of units near the visible part of the flow, for later passes. */
  private refreshExactTops(): void {
    const geometry = this.geometry;
    if (!geometry || this.columns > 1 || this.layout.records.length === 0) return;
    const box = this.flow.getBoundingClientRect();
    const zoom = box.width / geometry.contentWidth;
    if (!(zoom > 0)) return;
    const view = this.flow.ownerDocument.defaultView;
    const visible = (view?.innerHeight ?? 0) / zoom;
    const from = -box.top / zoom - REFRESH_MARGIN;
    refreshExactTops(
      this.layout,
      this.passContext(),
      from,
      from + visible + 2 * REFRESH_MARGIN,
      REFRESH_LIMIT,
    );
  }
}
