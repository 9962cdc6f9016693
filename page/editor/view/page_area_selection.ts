// Presses in the page area: the margins, the gaps between pages and, side by
// side, every part of a page that no block covers. Left to the engine, such a
// press would take the focus away from the document; here it keeps the focus
// and the caret, and a drag from it selects text as a drag in the text does,
// scrolling the stage when the pointer nears or leaves its edge.
//
// Blocks may be moved onto their pages by margins or by translations, so
// every position is read from rendered rectangles and the engine's own hit
// testing, never from layout offsets.

import type { PageGeometry } from "../document/page_setup";
import { unitElementOf, type LayoutUnit } from "../layout/units";
import type { Editor } from "../state/editor";

/** What page-area selecting needs of the paginator (the body's `Paginator` has it all). */
export interface PageArea {
  /** The container of the page sheets, which takes the presses beside the blocks. */
  readonly sheets: HTMLElement;
  /** The page stack holding sheets and flow. */
  readonly stack: HTMLElement;
  readonly geometry: PageGeometry | null;
  units(): LayoutUnit[];
}

/** A position in the document: a node and an offset in it. */
export interface Point {
  node: Node;
  offset: number;
}

/** A press becomes a selection drag once the pointer has moved this far, px. */
const DRAG_DISTANCE = 4;
/** The band along the stage's edges in which a drag scrolls, px. */
const SCROLL_EDGE = 24;
/** The most a drag scrolls in one frame, px. */
const SCROLL_CAP = 24;

/**
 * The auto-scroll step of one axis for pointer coordinate `p` and the
 * stage's extent `lo`…`hi`: negative towards `lo`, a third of the depth into
 * (or beyond) the edge band, at most `SCROLL_CAP` pixels a frame.
 */
export function autoScrollStep(p: number, lo: number, hi: number): number {
  if (p < lo + SCROLL_EDGE) return Math.max(-SCROLL_CAP, (p - lo - SCROLL_EDGE) / 3);
  if (p > hi - SCROLL_EDGE) return Math.min(SCROLL_CAP, (p - hi + SCROLL_EDGE) / 3);
  return 0;
}

type CaretDocument = Document & {
  caretRangeFromPoint?(x: number, y: number): Range | null;
};

/** The engine's caret position under a viewport point, in whichever form it offers. */
function caretAt(x: number, y: number): Point | null {
  if (typeof document.caretPositionFromPoint === "function") {
    const position = document.caretPositionFromPoint(x, y);
    return position ? { node: position.offsetNode, offset: position.offset } : null;
  }
  const range = (document as CaretDocument).caretRangeFromPoint?.(x, y) ?? null;
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

function contains(box: DOMRect, x: number, y: number): boolean {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

function textNodes(element: Element): Text[] {
  const texts: Text[] = [];
  const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);
  return texts;
}

/** Offset 0 of the element's first text node, or the element's own start. */
export function startOf(element: Element): Point {
  const first = textNodes(element)[0];
  return first ? { node: first, offset: 0 } : { node: element, offset: 0 };
}

/** The end of the element's last text node, or after its last child. */
export function endOf(element: Element): Point {
  const last = textNodes(element).at(-1);
  return last
    ? { node: last, offset: last.length }
    : { node: element, offset: element.childNodes.length };
}

/** The unit whose rendered rectangle is nearest the point; page breaks never count. */
function nearestUnit(units: LayoutUnit[], x: number, y: number): [HTMLElement, DOMRect] | null {
  let best: [HTMLElement, DOMRect] | null = null;
  let bestDistance = Infinity;
  for (const { element } of units) {
    if (element.tagName === "HR") continue;
    const box = element.getBoundingClientRect();
    const dx = Math.max(box.left - x, 0, x - box.right);
    const dy = Math.max(box.top - y, 0, y - box.bottom);
    const distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      best = [element, box];
      bestDistance = distance;
    }
  }
  return best;
}

/**
 * The document position for viewport point (`x`, `y`). The engine's caret
 * position counts when it is text in the flow under the pointer itself: over
 * a margin or a gap the engine may answer a line the pointer is not beside,
 * so there the nearest block decides.
 */
export function pointAt(flow: HTMLElement, units: LayoutUnit[], x: number, y: number): Point {
  const caret = caretAt(x, y);
  if (caret && caret.node.nodeType === Node.TEXT_NODE && flow.contains(caret.node)) {
    const unit = unitElementOf(flow, caret.node);
    if (unit && contains(unit.getBoundingClientRect(), x, y)) return caret;
  }
  const nearest = nearestUnit(units, x, y);
  if (!nearest) return endOf(flow);
  const [unit, box] = nearest;
  if (y < box.top) return startOf(unit);
  if (y >= box.bottom) return endOf(unit);
  const inside = caretAt(
    clamp(x, box.left + 0.5, box.right - 0.5),
    clamp(y, box.top + 0.5, box.bottom - 0.5),
  );
  if (inside && flow.contains(inside.node)) return inside;
  return x > box.right ? endOf(unit) : startOf(unit);
}

/** Whether a viewport point lies in the text area of one of the pages. */
function inTextArea(area: PageArea, x: number, y: number): boolean {
  const geometry = area.geometry;
  if (!geometry) return true;
  for (const sheet of area.sheets.children) {
    const box = sheet.getBoundingClientRect();
    const scale = box.height / geometry.height;
    const text = new DOMRect(
      box.left + geometry.left * scale,
      box.top + geometry.top * scale,
      geometry.contentWidth * scale,
      geometry.contentHeight * scale,
    );
    if (contains(text, x, y)) return true;
  }
  return false;
}

/**
 * One press of the primary button in the page area, from the press to the
 * release: the anchor, the pointer, whether the selection drag has started
 * and the pending frame of the auto-scroll.
 */
class PagePress {
  private readonly anchor: Point;
  private readonly pressX: number;
  private readonly pressY: number;
  private x: number;
  private y: number;
  private dragging = false;
  private frame = 0;
  private readonly watching = new AbortController();
  private readonly stage: HTMLElement | null;
  private readonly shift: boolean;

  constructor(
    private readonly editor: Editor,
    private readonly area: PageArea,
    event: MouseEvent,
  ) {
    this.pressX = this.x = event.clientX;
    this.pressY = this.y = event.clientY;
    this.shift = event.shiftKey;
    this.stage = area.stack.parentElement?.closest<HTMLElement>("#stage") ?? null;
    const selection = document.getSelection();
    this.anchor =
      event.shiftKey && editor.rangeInFlow() && selection?.anchorNode
        ? { node: selection.anchorNode, offset: selection.anchorOffset }
        : pointAt(editor.flow, area.units(), this.x, this.y);
    // The focus brings back the selection the user made, so a click leaves the caret.
    editor.history.seal();
    editor.hideImage();
    editor.focus();
  }

  /** Follows the pointer until the button is released or the window loses focus. */
  watch(): void {
    const options = { signal: this.watching.signal };
    document.addEventListener("mousemove", (move) => this.move(move), options);
    document.addEventListener(
      "mouseup",
      (up) => {
        if (up.button === 0) this.end();
      },
      options,
    );
    window.addEventListener("blur", () => this.end(), options);
    // Shift+click extends the selection at once.
    if (this.shift) this.startDrag();
  }

  private move(event: MouseEvent): void {
    if ((event.buttons & 1) === 0) {
      this.end();
      return;
    }
    this.x = event.clientX;
    this.y = event.clientY;
    const distance = Math.hypot(this.x - this.pressX, this.y - this.pressY);
    if (!this.dragging && distance >= DRAG_DISTANCE) this.startDrag();
    else if (this.dragging) this.select();
  }

  private startDrag(): void {
    this.dragging = true;
    this.editor.selectingText = true;
    this.select();
    this.frame = requestAnimationFrame(() => this.scroll());
  }

  /** Selects from the anchor to the pointer, held inside the stage. */
  private select(): void {
    let { x, y } = this;
    if (this.stage) {
      const box = this.stage.getBoundingClientRect();
      x = clamp(x, box.left + 1, box.right - 1);
      y = clamp(y, box.top + 1, box.bottom - 1);
    }
    const focus = pointAt(this.editor.flow, this.area.units(), x, y);
    document
      .getSelection()
      ?.setBaseAndExtent(this.anchor.node, this.anchor.offset, focus.node, focus.offset);
    this.editor.rememberSelection();
  }

  private scroll(): void {
    this.frame = requestAnimationFrame(() => this.scroll());
    const stage = this.stage;
    if (!stage) return;
    const box = stage.getBoundingClientRect();
    const left = autoScrollStep(this.x, box.left, box.right);
    const top = autoScrollStep(this.y, box.top, box.bottom);
    if (left === 0 && top === 0) return;
    const [wasLeft, wasTop] = [stage.scrollLeft, stage.scrollTop];
    stage.scrollBy({ left, top, behavior: "instant" });
    if (stage.scrollLeft !== wasLeft || stage.scrollTop !== wasTop) this.select();
  }

  private end(): void {
    cancelAnimationFrame(this.frame);
    this.watching.abort();
    if (this.dragging) this.editor.finishTextSelection();
  }
}

/**
 * Makes the page area select text for `editor` (the body's): presses on the
 * sheets, and presses on the flow's own box in a page's margins or the gap
 * between pages, where the flow reaches across them between its blocks.
 */
export function selectInPageArea(editor: Editor, area: PageArea): void {
  area.stack.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0 || editor.plainText || !(event.target instanceof Node)) return;
      const onSheets = area.sheets.contains(event.target);
      const onFlowMargin =
        event.target === editor.flow && !inTextArea(area, event.clientX, event.clientY);
      if (!onSheets && !onFlowMargin) return;
      // The engine would move the caret or take the focus.
      event.preventDefault();
      // Nor does the flow start a text selection of its own.
      if (onFlowMargin) event.stopPropagation();
      new PagePress(editor, area, event).watch();
    },
    { capture: true, signal: editor.bindings.signal },
  );
}
