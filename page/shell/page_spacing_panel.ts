// The page spacing panel: six millimetre fields in the side panel's Page box
// and four guides on every page (left and right margin, header and footer
// space) that are dragged or moved with the arrow keys. Every change goes
// through the page setup's apply operation, so it applies to the whole
// document. A drag lays the pages out live without marking the document
// unsaved; only its end does, and Escape puts the setup and the unsaved
// mark back as they were.
//
// Data:
//  - `guides` maps "{page}:{edge}" to its guide; guides are reused between
//    renders and those of pages that went away are removed (not the one
//    being dragged, whose pointer capture would be lost with it).
//  - `drag` is the drag in progress: the setup and unsaved mark from before
//    it, and the value the guide started from.
//  - `placedKey` is what the guides were last placed for; a render that
//    changes none of it leaves all of them alone (a 500-page document has
//    2,000 guides, and layout events come often).

import type { Editor } from "../editor/state/editor";
import type { Paginator } from "../editor/layout/paginator";
import {
  headerFooterDistances,
  MIN_TEXT_MM,
  orientedPaper,
  resolveMargins,
  type Margins,
  type PageGeometry,
  type PageSetup,
} from "../editor/document/page_setup";

export type SpacingEdge = "l" | "r" | "t" | "b";
/** A field's `data-spacing` key: a margin edge or a distance. */
export type SpacingKey = SpacingEdge | "header" | "footer";

export const EDGES: readonly SpacingEdge[] = ["l", "r", "t", "b"];
export const GUIDE_LABELS: Readonly<Record<SpacingEdge, string>> = {
  l: "Left margin",
  r: "Right margin",
  t: "Header space",
  b: "Footer space",
};
/** The width of a guide across its line, px (unzoomed). */
export const GUIDE_SIZE = 12;
/** Arrow keys move a guide by this much, mm; with Shift by `BIG_STEP_MM`. */
export const STEP_MM = 0.5;
export const BIG_STEP_MM = 5;

const OPPOSITE: Readonly<Record<SpacingEdge, SpacingEdge>> = { l: "r", r: "l", t: "b", b: "t" };
const MM_PER_PX = 25.4 / 96;

/** "Enter a value from 0 to {max} mm." */
export function rangeMessage(max: number): string {
  return `Enter a value from 0 to ${roundTenth(max)} mm.`;
}

/**
 * `x` to the nearest tenth, halves up. The product is read at 12
 * significant digits first, so that 0.15 (0.1499… in binary) gives 0.2.
 */
export function roundTenth(x: number): number {
  return Math.round(Number((x * 10).toPrecision(12))) / 10;
}

function isMarginEdge(key: SpacingKey): key is SpacingEdge {
  return key === "l" || key === "r" || key === "t" || key === "b";
}

/**
 * The largest value of `key` the setup allows: for a margin, what leaves
 * 20 mm of text beside the opposite margin; for a distance, its margin.
 * In binary the subtraction can land a hair off the page setup's own test
 * (l + r ≤ W − 20 sums the other way), so the limit is moved to the largest
 * value that test accepts: every value up to it is accepted, none above.
 */
export function spacingLimit(setup: PageSetup, key: SpacingKey): number {
  const margins = resolveMargins(setup);
  if (key === "header") return margins.t;
  if (key === "footer") return margins.b;
  const paper = orientedPaper(setup);
  const room = (key === "l" || key === "r" ? paper.width : paper.height) - MIN_TEXT_MM;
  const opposite = margins[OPPOSITE[key]];
  const fits = (value: number): boolean => value + opposite <= room;
  let limit = Math.max(0, room - opposite);
  for (let i = 0; i < 8 && limit > 0 && !fits(limit); i++) limit = adjacent(limit, -1);
  for (let i = 0; i < 8 && fits(adjacent(limit, 1)); i++) limit = adjacent(limit, 1);
  return limit;
}

/** The largest value a guide is moved to: the limit, in tenths when that is still within it. */
function reachable(limit: number): number {
  const tenth = roundTenth(limit);
  return tenth <= limit ? tenth : limit;
}

// The neighbouring double of a positive `x` upwards (+1) or downwards (−1).
const bits = new BigInt64Array(1);
const doubles = new Float64Array(bits.buffer);
function adjacent(x: number, direction: 1 | -1): number {
  if (x <= 0) return direction > 0 ? Number.MIN_VALUE : 0;
  doubles[0] = x;
  bits[0] += BigInt(direction);
  return doubles[0];
}

/** The value a field or guide of `key` shows: the resolved margin or the effective distance. */
export function spacingValue(setup: PageSetup, key: SpacingKey): number {
  if (isMarginEdge(key)) return resolveMargins(setup)[key];
  return headerFooterDistances(setup)[key];
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** The resolved margins of `setup` with `edge` set to `value`, as custom margins. */
function marginsWith(setup: PageSetup, edge: SpacingEdge, value: number): Partial<PageSetup> {
  const { t, b, l, r } = resolveMargins(setup);
  const customMargins: Margins = { t, b, l, r };
  customMargins[edge] = value;
  return { margins: "custom", customMargins };
}

/** Whether two setups are the same field by field. */
export function sameSetup(a: PageSetup, b: PageSetup): boolean {
  const ma = a.customMargins;
  const mb = b.customMargins;
  const sameMargins =
    ma === mb ||
    (ma !== undefined &&
      mb !== undefined &&
      ma.t === mb.t &&
      ma.b === mb.b &&
      ma.l === mb.l &&
      ma.r === mb.r);
  return (
    a.size === b.size &&
    a.orientation === b.orientation &&
    a.margins === b.margins &&
    sameMargins &&
    a.headerDistance === b.headerDistance &&
    a.footerDistance === b.footerDistance
  );
}

function copySetup(setup: PageSetup): PageSetup {
  const copy: PageSetup = { ...setup };
  if (setup.customMargins) copy.customMargins = { ...setup.customMargins };
  return copy;
}

export interface ApplyOptions {
  /** Mark the document unsaved (default true). */
  dirty?: boolean;
  /** The changes are the whole setup (default false). */
  replace?: boolean;
}

export interface SpacingElements {
  /** The side panel's Page box (expanded on `show`). */
  pageBox: HTMLElement;
  /** The group of hints, the six fields (`data-spacing`), message and button, shown while open. */
  fields: HTMLElement;
  done: HTMLButtonElement;
  message: HTMLElement;
  /** The guide layer in the page stack (`page-spacing-guides`). */
  layer: HTMLElement;
}

export interface SpacingTargets {
  /** The setup in force. */
  setup(): PageSetup;
  /** The page setup apply operation; answers whether it applied. */
  apply(changes: Partial<PageSetup>, options?: ApplyOptions): boolean;
  /** Called when the panel closes (gives the focus back to the document). */
  closed(): void;
}

interface Guide {
  element: HTMLButtonElement;
  label: HTMLElement;
  /** The inline style last written, and the label text. */
  placed: string;
  text: string;
}

interface Drag {
  edge: SpacingEdge;
  page: number;
  guide: HTMLButtonElement;
  pointer: number;
  x: number;
  y: number;
  setup: PageSetup;
  dirty: boolean;
  start: number;
  /** The value last applied, and the one the pointer asks for (NaN before the first move). */
  applied: number;
  wanted: number;
  /** The animation frame that applies `wanted`, when one is requested. */
  frame: number | null;
}

export class PageSpacingPanel {
  private isOpen = false;
  private readonly guides = new Map<string, Guide>();
  private readonly inputs: HTMLInputElement[];
  private drag: Drag | null = null;
  private placedKey = "";
  private zoom = "";

  constructor(
    private readonly editor: Editor,
    private readonly elements: SpacingElements,
    private readonly targets: SpacingTargets,
  ) {
    this.inputs = [...elements.fields.querySelectorAll<HTMLInputElement>("input[data-spacing]")];
    for (const input of this.inputs) {
      input.addEventListener("change", () => this.commitField(input));
      input.addEventListener("keydown", (event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        this.commitField(input);
      });
    }
    elements.done.addEventListener("click", () => this.close());
    const layer = elements.layer;
    layer.addEventListener("pointerdown", (event) => this.pointerDown(event));
    layer.addEventListener("pointermove", (event) => this.pointerMove(event));
    layer.addEventListener("pointerup", (event) => {
      if (this.drag?.pointer === event.pointerId) this.finishDrag();
    });
    layer.addEventListener("pointercancel", (event) => {
      if (this.drag?.pointer === event.pointerId) this.cancelDrag();
    });
    layer.addEventListener("lostpointercapture", (event) => {
      if (this.drag && event.target === this.drag.guide) this.cancelDrag();
    });
    layer.addEventListener("keydown", (event) => this.guideKey(event));
    window.addEventListener("blur", () => this.cancelDrag());
    // Before every other handler: Escape belongs to the panel while it is open.
    window.addEventListener(
      "keydown",
      (event) => {
        if (event.key !== "Escape" || !this.isOpen) return;
        if (document.querySelector("dialog[open]")) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (this.drag) this.cancelDrag();
        else this.close();
      },
      { capture: true },
    );
    editor.on("layout", () => this.render());
    layer.hidden = true;
    elements.fields.hidden = true;
  }

  get open(): boolean {
    return this.isOpen;
  }

  /** Whether a guide is being dragged. */
  get dragging(): boolean {
    return this.drag !== null;
  }

  show(): void {
    const { pageBox, fields, layer, message } = this.elements;
    this.isOpen = true;
    pageBox.classList.remove("collapsed");
    pageBox.querySelector(".panel-toggle")?.setAttribute("aria-expanded", "true");
    fields.hidden = false;
    layer.hidden = false;
    message.textContent = "";
    for (const input of this.inputs) input.removeAttribute("aria-invalid");
    this.placedKey = "";
    this.render();
  }

  close(): void {
    this.cancelDrag();
    if (!this.isOpen) return;
    this.isOpen = false;
    this.elements.fields.hidden = true;
    this.elements.layer.hidden = true;
    this.targets.closed();
  }

  /** Shows the setup in the fields and places the guides on every page. */
  render(): void {
    const geometry = this.paginator.geometry;
    if (!this.isOpen || !geometry) return;
    const setup = this.targets.setup();
    let invalid = false;
    for (const input of this.inputs) {
      const key = input.dataset.spacing as SpacingKey;
      input.max = String(Number(spacingLimit(setup, key).toPrecision(12)));
      if (input === document.activeElement) {
        invalid ||= input.getAttribute("aria-invalid") === "true";
        continue;
      }
      input.value = String(roundTenth(spacingValue(setup, key)));
      input.removeAttribute("aria-invalid");
    }
    if (!invalid) this.elements.message.textContent = "";
    this.renderGuides(setup, geometry);
  }

  private get paginator(): Paginator {
    return this.editor.paginator as Paginator;
  }

  private renderGuides(setup: PageSetup, geometry: PageGeometry): void {
    // Labels keep their size on the screen at every zoom (the style sheet divides by it).
    const zoom = String(this.editor.zoom || 1);
    if (zoom !== this.zoom) {
      this.elements.layer.style.setProperty("--spacing-zoom", zoom);
      this.zoom = zoom;
    }
    const paginator = this.paginator;
    const pages = paginator.pages;
    const key = JSON.stringify([setup, geometry, pages, paginator.columns]);
    if (key === this.placedKey) return;
    this.placedKey = key;
    const labels = EDGES.map((edge) => {
      const value = roundTenth(spacingValue(setup, edge));
      return {
        text: `${GUIDE_LABELS[edge]} ${value} mm`,
        max: String(roundTenth(spacingLimit(setup, edge))),
        now: String(value),
        words: `${value} millimetres`,
      };
    });
    const layer = this.elements.layer;
    const fresh: HTMLElement[] = [];
    for (let page = 0; page < pages; page++) {
      const corner = paginator.pagePosition(page);
      EDGES.forEach((edge, i) => {
        let guide = this.guides.get(`${page}:${edge}`);
        if (!guide) {
          guide = this.createGuide(page, edge);
          this.guides.set(`${page}:${edge}`, guide);
          fresh.push(guide.element);
        }
        const placed = guideStyle(edge, corner.x, corner.y, geometry);
        if (placed !== guide.placed) {
          guide.element.style.cssText = placed;
          guide.placed = placed;
        }
        const label = labels[i]!;
        if (label.text !== guide.text) {
          guide.text = label.text;
          guide.label.textContent = label.text;
          const element = guide.element;
          element.setAttribute("aria-valuemax", label.max);
          element.setAttribute("aria-valuenow", label.now);
          element.setAttribute("aria-valuetext", label.words);
        }
      });
    }
    if (fresh.length > 0) layer.append(...fresh);
    for (const [name, guide] of this.guides) {
      if (Number(name.slice(0, name.indexOf(":"))) < pages) continue;
      if (guide.element === this.drag?.guide) continue;
      guide.element.remove();
      this.guides.delete(name);
    }
  }

  private createGuide(page: number, edge: SpacingEdge): Guide {
    const element = document.createElement("button");
    element.type = "button";
    element.className = `spacing-handle spacing-${edge}`;
    element.dataset.edge = edge;
    element.dataset.page = String(page);
    element.setAttribute("role", "slider");
    element.setAttribute("aria-label", `${GUIDE_LABELS[edge]}, page ${page + 1}`);
    element.setAttribute(
      "aria-orientation",
      edge === "l" || edge === "r" ? "horizontal" : "vertical",
    );
    element.setAttribute("aria-valuemin", "0");
    const label = document.createElement("span");
    label.className = "spacing-label";
    element.append(label);
    return { element, label, placed: "", text: "" };
  }

  // ---- Fields -----------------------------------------------------------------

  private commitField(input: HTMLInputElement): void {
    const key = input.dataset.spacing as SpacingKey;
    const setup = this.targets.setup();
    const value = input.valueAsNumber;
    const max = spacingLimit(setup, key);
    if (!Number.isFinite(value) || value < 0 || value > max) {
      this.elements.message.textContent = rangeMessage(max);
      input.setAttribute("aria-invalid", "true");
      return;
    }
    input.removeAttribute("aria-invalid");
    this.elements.message.textContent = "";
    if (key === "header") this.targets.apply({ headerDistance: value });
    else if (key === "footer") this.targets.apply({ footerDistance: value });
    else this.targets.apply(marginsWith(setup, key, value));
  }

  // ---- Guides -------------------------------------------------------------------

  private guideAt(event: Event): HTMLButtonElement | null {
    const target = event.target instanceof Element ? event.target : null;
    return target?.closest<HTMLButtonElement>(".spacing-handle") ?? null;
  }

  private pointerDown(event: PointerEvent): void {
    const guide = this.guideAt(event);
    if (!guide || event.button !== 0 || this.drag) return;
    event.preventDefault();
    this.editor.rememberSelection();
    const edge = guide.dataset.edge as SpacingEdge;
    const setup = this.targets.setup();
    this.drag = {
      edge,
      page: Number(guide.dataset.page),
      guide,
      pointer: event.pointerId,
      x: event.clientX,
      y: event.clientY,
      setup: copySetup(setup),
      dirty: this.editor.history.dirty,
      start: this.startValue(setup, edge),
      applied: Number.NaN,
      wanted: Number.NaN,
      frame: null,
    };
    guide.focus({ preventScroll: true });
    guide.setPointerCapture(event.pointerId);
    guide.classList.add("dragging");
  }

  /**
   * The margin the guide stands for, except that header or footer text may
   * have pushed the text area's edge (where the guide is drawn) further in:
   * a drag then starts from that edge.
   */
  private startValue(setup: PageSetup, edge: SpacingEdge): number {
    const margin = resolveMargins(setup)[edge];
    const geometry = this.paginator.geometry;
    if (!geometry || (edge !== "t" && edge !== "b")) return margin;
    const shown = edge === "t" ? geometry.top : geometry.bottom;
    return shown - margin / MM_PER_PX > 1 ? shown * MM_PER_PX : margin;
  }

  /**
   * A move asks for a value; the next animation frame lays the pages out
   * for the last one asked. A re-layout costs about a frame's worth on a
   * long document, so pointer moves that come faster than frames are not
   * laid out one after another before the screen can show any of them.
   */
  private pointerMove(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointer) return;
    // A press that has not moved is no drag yet.
    if (event.clientX === drag.x && event.clientY === drag.y && Number.isNaN(drag.wanted)) return;
    const horizontal = drag.edge === "l" || drag.edge === "r";
    const delta = horizontal ? event.clientX - drag.x : event.clientY - drag.y;
    const sign = drag.edge === "l" || drag.edge === "t" ? 1 : -1;
    const zoom = this.editor.zoom || 1;
    drag.wanted = clamp(
      roundTenth(drag.start + (delta / zoom) * MM_PER_PX * sign),
      0,
      reachable(spacingLimit(drag.setup, drag.edge)),
    );
    drag.frame ??= requestAnimationFrame(() => {
      drag.frame = null;
      if (this.drag === drag) this.applyWanted(drag);
    });
  }

  /** Lays the pages out for the value the pointer asked for, unless it is the one shown. */
  private applyWanted(drag: Drag): void {
    if (drag.frame !== null) cancelAnimationFrame(drag.frame);
    drag.frame = null;
    const value = drag.wanted;
    if (Number.isNaN(value) || value === drag.applied) return;
    drag.applied = value;
    this.targets.apply(marginsWith(drag.setup, drag.edge, value), { dirty: false });
  }

  /** Ends the drag: the class and the capture go first, then the drag is forgotten. */
  private release(): Drag | null {
    const drag = this.drag;
    if (!drag) return null;
    this.drag = null;
    if (drag.frame !== null) cancelAnimationFrame(drag.frame);
    drag.guide.classList.remove("dragging");
    if (drag.guide.hasPointerCapture(drag.pointer)) drag.guide.releasePointerCapture(drag.pointer);
    // A guide kept only for the drag goes now.
    this.placedKey = "";
    this.render();
    return drag;
  }

  private finishDrag(): void {
    // The last move counts even when its frame has not come yet.
    if (this.drag) this.applyWanted(this.drag);
    const drag = this.release();
    if (!drag) return;
    if (!sameSetup(this.targets.setup(), drag.setup)) this.targets.apply({}, { dirty: true });
  }

  private cancelDrag(): void {
    const drag = this.release();
    if (!drag) return;
    this.targets.apply(drag.setup, { replace: true, dirty: drag.dirty });
  }

  private guideKey(event: KeyboardEvent): void {
    const guide = this.guideAt(event);
    if (!guide) return;
    let step: number;
    if (event.key === "ArrowRight" || event.key === "ArrowUp") step = 1;
    else if (event.key === "ArrowLeft" || event.key === "ArrowDown") step = -1;
    else return;
    event.preventDefault();
    const edge = guide.dataset.edge as SpacingEdge;
    const setup = this.targets.setup();
    const size = event.shiftKey ? BIG_STEP_MM : STEP_MM;
    const value = clamp(
      roundTenth(resolveMargins(setup)[edge] + step * size),
      0,
      reachable(spacingLimit(setup, edge)),
    );
    this.targets.apply(marginsWith(setup, edge, value), { dirty: true });
  }
}

/** Where a guide of `edge` goes on the page whose corner is (x, y): on its line, across the text area. */
function guideStyle(edge: SpacingEdge, x: number, y: number, g: PageGeometry): string {
  if (edge === "l" || edge === "r") {
    const left = edge === "l" ? x + g.left : x + g.width - g.right;
    return `left:${left}px;top:${y + g.top}px;width:${GUIDE_SIZE}px;height:${g.contentHeight}px`;
  }
  const top = edge === "t" ? y + g.top : y + g.height - g.bottom;
  return `left:${x + g.left}px;top:${top}px;width:${g.contentWidth}px;height:${GUIDE_SIZE}px`;
}
