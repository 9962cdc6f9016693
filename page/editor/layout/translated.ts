// Pushes as translations. Where no float reaches from one unit into the
// next, a margin push moves the pushed unit and everything after it down by
// one distance and changes nothing else, so the units can stay in their
// natural layout (no pushes applied) and be drawn shifted by the sum of the
// pushes up to them, with a `translate` in their style attribute (written
// and kept out of the document by ../document/flow_shifts.ts). The layout
// never changes, so a pass reads it once however many units move.
//
// The distances are those the margin pushes give, to the sub-pixel: the
// natural layout is read exactly (box tops against the flow's, multiples of
// 1/64 px, while rectangles still hold them exactly; the flow is moved up
// in its layout for units further down, and back), every unit's offset top
// and height are those the pushed layout rounds to, and each push replays
// the margin writes and corrections on the unit's top margin: its top edge
// lies at P + max(b, margin), P the bottom of the unit before it and b the
// margins above that combine with its own, both read off the layout. What
// cannot be replayed for certain (a margin of uncertain length, padding or
// a border between the unit and the one before, an engine rounding offsets
// otherwise, pages scaled by more than the stack's zoom, which is taken off
// while measuring) ends the attempt: the document takes margin pushes
// instead. So do documents with floats (see `hasFloats`): pushing a float's
// paragraph to the next page re-wraps the text beside it.
//
// Writing a unit's shift restyles that unit (the engine's cost of a pass),
// so an update writes the units down to the bottom of the view, and slices
// the rest, nearest first; until then a unit out of view shows its old shift.

import { drawShift, hasTranslate } from "../document/flow_shifts";
import { FLOAT_CANDIDATES, marginKeepsLayout } from "./exact_layout";
import type { CoreMemo } from "./core_memo";
import type { LaterBlocks } from "./later_blocks";
import { FIRST_STRETCH, LONGEST_STRETCH } from "./records";
import { isPageBreak, topOf } from "./units";

/** The shift drawn on `element` as its style attribute holds it (0 for none). */
function drawnShift(element: Element): number {
  const match = /translate: 0px (-?\d+(?:\.\d+)?)px/.exec(element.getAttribute("style") ?? "");
  return match ? Number(match[1]) : 0;
}

/** Whether a unit has a translate of its own in its style (the view cannot draw it shifted then). */
export function hasOwnTranslate(elements: readonly HTMLElement[]): boolean {
  return elements.some(hasTranslate);
}

/** Whether some element of the flow floats (then pushes are margins, see above). */
export function hasFloats(flow: HTMLElement): boolean {
  const view = flow.ownerDocument.defaultView;
  if (!view) return false;
  for (const element of flow.querySelectorAll<HTMLElement>(FLOAT_CANDIDATES)) {
    if (view.getComputedStyle(element).getPropertyValue("float") !== "none") return true;
  }
  return false;
}

/** What working out the pushes needs of the paginator. */
export interface TranslationContext {
  memo: CoreMemo;
  pitch: number;
  contentHeight: number;
}

/** The CSS value of a shift of `shift` px down, or "" for none. */
export function translationValue(shift: number): string {
  return shift === 0 ? "" : `0px ${shift}px`;
}

/** Layout steps per pixel: positions are multiples of 1/64 px. */
const LAYOUT_STEPS = 64;

/**
 * Rectangles are single-precision: a position of a multiple of 1/64 px is
 * held exactly while it stays below this many pixels from the viewport.
 */
const PRECISE = 2 ** 17;

/** Units measured ahead of the one asked for, once laid out. */
const MEASURE_BATCH = 256;

/**
 * Units revealed and measured at once while blocks wait for layout: the
 * engine lays them out in about 10 ms (about 0.1 ms a unit in the desktop
 * engine), within a slice.
 */
const REVEAL_BATCH = 96;

/** Units measured at most after each move of the flow (about 100 pages, within reach). */
const FAR_BATCH = 1500;

/** An exact position rounded as offsets round it (halves up). */
function roundLayout(value: number): number {
  return Math.floor(value + 0.5);
}

export class TranslatedUnits {
  /**
   * `later`: blocks not laid out yet, revealed as measuring reaches them;
   * `zoomed`: the element whose transform zooms the pages, if any.
   */
  constructor(
    private readonly flow: HTMLElement,
    private readonly later: LaterBlocks | null = null,
    private readonly zoomed: HTMLElement | null = null,
  ) {}

  /** The units in document order, and their index. */
  elements: HTMLElement[] = [];
  private index = new Map<Element, number>();
  /**
   * Top and height of each unit in the natural layout, exact (multiples of
   * the layout step), valid below `read`.
   */
  private natural: number[] = [];
  private exactHeights: number[] = [];
  /** Offset heights as the literal layout gives them when each unit was decided. */
  private heights: number[] = [];
  /** False once a measurement could not be trusted: the document must take margin pushes. */
  exact = true;
  /** Why measuring stopped being exact, for tests. */
  inexact = "";
  /**
   * How the engine rounds an offset height, as far as the units measured
   * tell: from the size alone, or as the distance between the rounded top
   * and bottom (then it depends on where the unit lies).
   */
  private heightsBySize = true;
  private heightsByEdges = true;
  /** Per decided unit: the shift drawn on it (its pushes and those before), its top, the break page it leaves. */
  private shifts: number[] = [];
  private tops: number[] = [];
  private forcedAfter: number[] = [];
  /** Units [0, decided) are decided for the current flow; [0, read) measured. */
  decided = 0;
  private read = 0;
  /** The shift written on each element (absent: none). */
  private readonly written = new Map<HTMLElement, number>();
  /** Counters for tests and benchmarks. */
  unitsPlaced = 0;
  writes = 0;

  /**
   * Takes the flow's units; the first `keep` of them are the same elements
   * as before, with a layout that did not change, and keep their decisions.
   * Units that are no longer units lose the shifts written on them.
   */
  setUnits(elements: HTMLElement[], keep: number): void {
    const present = new Set<Element>(elements);
    for (const [element] of this.written) {
      if (present.has(element)) continue;
      if (element.isConnected) drawShift(element, "");
      this.written.delete(element);
    }
    // A block split off a shifted one (Enter) comes with a copy of its shift.
    for (const element of elements) {
      if (this.written.has(element)) continue;
      const shift = drawnShift(element);
      if (shift !== 0) this.written.set(element, shift);
    }
    this.elements = elements;
    this.index.clear();
    elements.forEach((element, i) => this.index.set(element, i));
    const n = elements.length;
    this.keepDecided(Math.min(keep, n));
    for (const list of [
      this.natural,
      this.exactHeights,
      this.heights,
      this.shifts,
      this.tops,
      this.forcedAfter,
    ])
      list.length = Math.min(list.length, n);
  }

  /** Keeps the decisions and measurements of the first `keep` units only. */
  keepDecided(keep: number): void {
    this.decided = Math.min(this.decided, keep);
    this.read = Math.min(this.read, keep);
  }

  indexOf(element: Element): number | undefined {
    return this.index.get(element);
  }

  /** Forgets every decision (the natural layout changed throughout). */
  invalidate(): void {
    this.decided = 0;
    this.read = 0;
  }

  get pending(): boolean {
    return this.decided < this.elements.length || this.unwritten() >= 0;
  }

  /** The shift written on `element` (0 for none). */
  shiftOf(element: HTMLElement): number {
    return this.written.get(element) ?? 0;
  }

  /** Top of unit `i` as the units now show it: decided, or natural with its old shift. */
  shownTop(i: number): number {
    return this.measure(i) + this.shiftOf(this.elements[i]!);
  }

  /** Decided top of the unit `element` (its offset top under margin pushes), or undefined. */
  decidedTop(element: Element): number | undefined {
    const i = this.index.get(element);
    return i !== undefined && i < this.decided ? this.tops[i] : undefined;
  }

  /**
   * The largest bottom of a decided unit: while units wait, the page count
   * covers what is decided and grows as the rest is (a long document's
   * sheets then come in slices, not all in the first pass).
   */
  maxBottom(): number {
    let bottom = 0;
    for (let i = 0; i < this.decided; i++)
      bottom = Math.max(bottom, this.tops[i]! + this.heights[i]!);
    return bottom;
  }

  lastForced(): number {
    const n = this.elements.length;
    return n > 0 && this.decided === n ? this.forcedAfter[n - 1]! : -1;
  }

  /** Exact natural top of unit `i`, measuring up to it (NaN once measuring failed). */
  private measure(i: number): number {
    if (this.read <= i) {
      // Measured ahead in batches; fewer while blocks wait, each revealed batch costing a layout of it.
      const batch = this.later?.waiting ? REVEAL_BATCH : MEASURE_BATCH;
      this.measureExact(Math.min(this.elements.length, Math.max(i + 1, this.read + batch)));
    }
    return this.exact ? this.natural[i]! : Number.NaN;
  }

  /**
   * Measures units [read, end) to the sub-pixel: box tops against the
   * flow's, read while both lie close enough to the viewport for a
   * rectangle (single precision) to hold them exactly; the flow is moved
   * up in its layout for the units beyond, and back. Each is checked
   * against its offsets, which round the same positions.
   */
  private measureExact(end: number): void {
    // Rectangles show the pages' zoom, a scale on the stack that no layout
    // depends on: they are read at scale 1 (the same layer, so no new
    // layout), and the zoom is put back before anything paints.
    const zoom = this.zoomed?.style;
    const scale = zoom?.transform ?? "";
    if (zoom && scale !== "") zoom.transform = "scale(1)";
    try {
      this.measureUnzoomed(end);
    } finally {
      if (zoom && scale !== "") zoom.transform = scale;
    }
  }

  private measureUnzoomed(end: number): void {
    const flow = this.flow;
    // The engine lays out the blocks revealed here at the first read below.
    if (this.later?.waiting && end > this.read) this.later.revealThrough(this.elements[end - 1]!);
    const style = flow.style;
    const placed = style.top;
    const flowBox = flow.getBoundingClientRect();
    if (flowBox.width !== flow.offsetWidth) {
      this.inexact = "the pages are scaled";
      this.exact = false;
      return;
    }
    // Where the flow's top shows, exactly: moved by whole pixels to the viewport's top.
    let moved = 0;
    let flowTop = flowBox.top;
    const base = Number.parseFloat(placed) || 0;
    const moveBy = (by: number): void => {
      moved = by;
      style.top = `${base - by}px`;
    };
    try {
      if (Math.abs(flowTop) >= PRECISE / 2) {
        moveBy(Math.round(flowTop) + moved);
        flowTop = flow.getBoundingClientRect().top;
      }
      const flowShown = flowTop + moved;
      let limit = end;
      for (let i = this.read; i < limit; i++) {
        const element = this.elements[i]!;
        const offset = topOf(flow, element);
        const offsetHeight = element.offsetHeight;
        let box = element.getBoundingClientRect();
        if (Math.abs(box.top) >= PRECISE || Math.abs(box.bottom) >= PRECISE) {
          // Past what was asked for, the next call moves the flow again.
          if (i >= end) break;
          // Bring this unit to the viewport's top (the flow's own top moves
          // out of reach), and measure on while the units stay in reach:
          // each move costs a layout.
          moveBy(offset + Math.round(flowShown));
          box = element.getBoundingClientRect();
          // Blocks still waiting for layout are not measured before they are revealed.
          if (!this.later?.waiting)
            limit = Math.min(this.elements.length, Math.max(limit, i + FAR_BATCH));
        }
        // The box shows the shift written on the unit: the layout is without it.
        const top = box.top - (flowShown - moved) - this.shiftOf(element);
        const height = box.height;
        if (roundLayout(height) !== offsetHeight) this.heightsBySize = false;
        if (roundLayout(top + height) - roundLayout(top) !== offsetHeight)
          this.heightsByEdges = false;
        if (
          Math.abs(box.top) >= PRECISE ||
          roundLayout(top) !== offset ||
          (!this.heightsBySize && !this.heightsByEdges)
        ) {
          this.inexact = `unit ${i} measures ${top}, ${height} against offsets ${offset}, ${offsetHeight}`;
          this.exact = false;
          return;
        }
        this.natural[i] = top;
        this.exactHeights[i] = height;
        this.read = i + 1;
      }
    } finally {
      if (moved !== 0) style.top = placed;
    }
  }

  /**
   * Decides units from `decided` on, exactly as the margin pushes would
   * place them, until `stop(index, top)` says so (asked before each unit
   * with its top as it now shows, and as decided so far). Stops with
   * `exact` false when a unit's push cannot be told to the sub-pixel.
   */
  decide(context: TranslationContext, stop: (index: number, top: number) => boolean): void {
    const { memo, pitch, contentHeight } = context;
    const n = this.elements.length;
    let i = this.decided;
    let shift = i > 0 ? this.shifts[i - 1]! : 0;
    let forced = i > 0 ? this.forcedAfter[i - 1]! : -1;
    let stillUntil = i;
    let stretch = FIRST_STRETCH;
    let lastPush = i;
    for (; i < n; i++) {
      const natural = this.measure(i);
      if (!this.exact) return;
      const element = this.elements[i]!;
      if (stop(i, Math.min(natural + shift, natural + this.shiftOf(element)))) break;
      // As the margin pushes before it left the unit: its offset top and height.
      const exactTop = natural + shift;
      let top = roundLayout(exactTop);
      const height = this.offsetHeightAt(exactTop, this.exactHeights[i]!);
      if (Number.isNaN(height)) {
        this.inexact = `the offset height of unit ${i} is not known`;
        this.exact = false;
        return;
      }
      if (i >= stillUntil && !memo.knowsTarget(top, height, pitch, contentHeight, forced)) {
        // One question for a stretch: which of these units is the first to move.
        const end = Math.min(n, i + stretch);
        this.measure(end - 1);
        if (!this.exact) return;
        const scan = new Float64Array(3 * (end - i));
        for (let u = i; u < end; u++) {
          const at = this.natural[u]! + shift;
          scan[3 * (u - i)] = roundLayout(at);
          scan[3 * (u - i) + 1] = this.offsetHeightAt(at, this.exactHeights[u]!);
          scan[3 * (u - i) + 2] = isPageBreak(this.elements[u]!) ? 1 : 0;
        }
        stillUntil = i + memo.pageScan(pitch, contentHeight, forced, scan);
        stretch = Math.min(LONGEST_STRETCH, stretch * 2);
      }
      const target = memo.moveTarget(top, height, pitch, contentHeight, forced);
      // An important top margin of the unit's own outranks a push: it stays.
      if (target >= 0 && element.style.getPropertyPriority("margin-top") !== "important") {
        const pushed = this.pushedTop(i, exactTop, target);
        if (pushed === null) {
          this.inexact = `the push of unit ${i} (${element.tagName.toLowerCase()}) cannot be replayed`;
          this.exact = false;
          return;
        }
        shift = pushed - natural;
        top = roundLayout(pushed);
        stretch = Math.max(FIRST_STRETCH, Math.min(LONGEST_STRETCH, 2 * (i - lastPush)));
        lastPush = i;
        stillUntil = i + 1;
      }
      this.shifts[i] = shift;
      this.tops[i] = top;
      this.heights[i] = height;
      forced = isPageBreak(element) ? Math.floor(top / pitch) : -1;
      this.forcedAfter[i] = forced;
      this.unitsPlaced++;
    }
    this.decided = i;
  }

  /** The offset height of a unit of exact height `height` at exact top `top`, NaN when the engine's rounding is not known. */
  private offsetHeightAt(top: number, height: number): number {
    const bySize = roundLayout(height);
    const byEdges = roundLayout(top + height) - roundLayout(top);
    if (this.heightsBySize && (!this.heightsByEdges || bySize === byEdges)) return bySize;
    return this.heightsByEdges && !this.heightsBySize ? byEdges : Number.NaN;
  }

  /**
   * Where a margin push leaves unit `i` (exact), found the way the margin
   * pushes find it: its own top margin m written, then up to three
   * corrections by (target - offset top). The unit's top border edge lies
   * at P + max(b, margin), P being the bottom of the unit before it and b
   * the margins above that combine with its own; both
   * follow from the layout, so the corrections are replayed exactly. Null
   * when that is not certain (another box between, negative or uncertain
   * margins).
   */
  private pushedTop(i: number, exactTop: number, target: number): number | null {
    const element = this.elements[i]!;
    const view = element.ownerDocument.defaultView!;
    const m = Number.parseFloat(view.getComputedStyle(element).marginTop);
    // A margin of whole layout steps is written as it is; another must lay out as its own does.
    const whole = Number.isInteger(m * LAYOUT_STEPS);
    if (!(m >= 0) || !(whole || marginKeepsLayout(m)) || !this.plainEdges(i)) return null;
    // Margins combine through a unit without height (where they do not, the replay below fails).
    const j = i - 1;
    const above = j >= 0 ? this.natural[j]! + this.shifts[j]! + this.exactHeights[j]! : 0;
    const combined = exactTop - above;
    // The margin as laid out: its own when it is the larger, else a whole number of steps.
    let own: number;
    if (whole) own = m;
    else if (Math.abs(combined - m) < 1 / LAYOUT_STEPS) own = combined;
    else return null;
    const larger = own < combined ? combined : Number.NEGATIVE_INFINITY;
    let margin = own;
    let at = above + Math.max(larger, margin);
    if (at !== exactTop) return null;
    for (let attempt = 0; attempt < 3; attempt++) {
      const now = roundLayout(at);
      if (Math.abs(now - target) <= 0.5) break;
      margin += target - now;
      at = above + Math.max(larger, margin);
    }
    return at;
  }

  /**
   * Whether nothing but margins lies between unit `i` and the unit before
   * it: a first list item whose list has no top padding or border, a unit
   * after a last list item whose list has none at the bottom.
   */
  private plainEdges(i: number): boolean {
    const element = this.elements[i]!;
    const view = element.ownerDocument.defaultView!;
    const plain = (box: Element, edge: "top" | "bottom"): boolean => {
      const style = view.getComputedStyle(box);
      return (
        Number.parseFloat(style.getPropertyValue(`padding-${edge}`)) === 0 &&
        Number.parseFloat(style.getPropertyValue(`border-${edge}-width`)) === 0
      );
    };
    const list = element.parentElement;
    if (list && list !== this.flow && !element.previousElementSibling && !plain(list, "top"))
      return false;
    const before = this.elements[i - 1];
    const beforeList = before?.parentElement;
    if (
      before &&
      beforeList &&
      beforeList !== this.flow &&
      !before.nextElementSibling &&
      !plain(beforeList, "bottom")
    )
      return false;
    return true;
  }

  /** Index of the first decided unit whose written shift is not its decided one, or -1. */
  private unwritten(): number {
    for (let i = 0; i < this.decided; i++) {
      if (this.shiftOf(this.elements[i]!) !== this.shifts[i]) return i;
    }
    return -1;
  }

  /**
   * Writes the decided shifts of units whose top (as shown or as decided)
   * lies within `from`..`to`, then of the others, nearest first, while
   * `more(written)` allows (asked with the number of shifts written so far).
   */
  write(from: number, to: number, more: (written: number) => boolean): void {
    const decided = this.decided;
    let count = 0;
    const write = (i: number): void => {
      const element = this.elements[i]!;
      const shift = this.shifts[i]!;
      if (this.shiftOf(element) === shift) return;
      count++;
      drawShift(element, translationValue(shift));
      if (shift === 0) this.written.delete(element);
      else this.written.set(element, shift);
      this.writes++;
    };
    // The first unit whose top may be in view, by the decided tops (in order).
    let low = 0;
    let high = decided;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.tops[middle]! + this.heights[middle]! < from) low = middle + 1;
      else high = middle;
    }
    let below = low;
    for (; below < decided; below++) {
      if (this.tops[below]! > to && this.shownTop(below) > to) break;
      write(below);
    }
    let above = low - 1;
    while (above >= 0 || below < decided) {
      if (!more(count)) return;
      for (let k = 0; k < 64 && below < decided; k++) write(below++);
      for (let k = 0; k < 64 && above >= 0; k++) write(above--);
    }
  }

  /** Takes every written shift off (margin pushes take over, or the paginator goes). */
  clear(): void {
    for (const element of this.written.keys()) drawShift(element, "");
    for (const element of this.elements) if (drawnShift(element) !== 0) drawShift(element, "");
    this.written.clear();
    this.elements = [];
    this.index.clear();
    this.invalidate();
  }
}
