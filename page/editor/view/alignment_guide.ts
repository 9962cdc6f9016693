// The guide that shows when a column border being dragged lines up with a
// column border of another table on screen, and the snapping that makes it
// line up. Only tables the user can see take part: a border far off screen
// is no reference to line up with.

import type { Editor } from "../state/editor";

/** How near a border must come to another table's border to snap to it, screen px. */
const SNAP_DISTANCE = 5;
/** How near the borders must be for the guide to call them aligned, screen px. */
const ALIGNED_DISTANCE = 1;
/** The label's place beside the line and its room, screen px. */
const LABEL_GAP = 7;
const LABEL_ROOM = 108;
const LABEL_RISE = 23;

/** A screen rectangle. */
export interface Area {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The stage's rectangle without its scroll bars, clipped to the window. */
export function visibleArea(stage: HTMLElement): Area {
  const box = stage.getBoundingClientRect();
  const left = box.left + stage.clientLeft;
  const top = box.top + stage.clientTop;
  return {
    left: Math.max(0, left),
    top: Math.max(0, top),
    right: Math.min(window.innerWidth, left + stage.clientWidth),
    bottom: Math.min(window.innerHeight, top + stage.clientHeight),
  };
}

function intersects(box: DOMRect, area: Area): boolean {
  return (
    box.width > 0 &&
    box.height > 0 &&
    box.left < area.right &&
    box.right > area.left &&
    box.top < area.bottom &&
    box.bottom > area.top
  );
}

/** Places `element` at `area` given relative to `origin` (both screen rectangles). */
export function placeBox(element: HTMLElement, area: Area, origin: Area): void {
  const style = element.style;
  style.left = `${area.left - origin.left}px`;
  style.top = `${area.top - origin.top}px`;
  style.width = `${Math.max(0, area.right - area.left)}px`;
  style.height = `${Math.max(0, area.bottom - area.top)}px`;
}

interface Match {
  x: number;
  box: DOMRect;
}

export class AlignmentGuide {
  readonly layer: HTMLDivElement;
  private readonly line: HTMLDivElement;
  private readonly label: HTMLDivElement;
  private started: { table: HTMLTableElement; index: number } | null = null;

  private readonly flow: HTMLElement;

  constructor(
    editor: Editor,
    private readonly stage: HTMLElement,
  ) {
    this.flow = editor.flow;
    this.layer = document.createElement("div");
    this.layer.id = "column-alignment-guide";
    this.layer.className = "column-alignment-guide";
    this.layer.hidden = true;
    this.layer.setAttribute("aria-hidden", "true");
    this.line = document.createElement("div");
    this.line.className = "column-alignment-line";
    this.label = document.createElement("div");
    this.label.className = "column-alignment-label";
    this.label.textContent = "Columns aligned";
    this.layer.append(this.line, this.label);
    document.body.append(this.layer);
    const show = (): void => {
      if (this.started) this.show();
    };
    editor.on("layout", show);
    const signal = editor.bindings.signal;
    stage.addEventListener("scroll", show, { signal });
    window.addEventListener("resize", show, { signal });
  }

  /** Follows the border right of column `index` of `table` until `hide`. */
  start(table: HTMLTableElement, index: number): void {
    this.started = { table, index };
    this.show();
  }

  hide(): void {
    this.started = null;
    this.layer.hidden = true;
  }

  /**
   * The x to put a border of `table` at that is near `x`: another table's
   * column border within the snap distance when it lies from `lowest` to
   * `highest`, else `x` itself.
   */
  snap(table: HTMLTableElement, x: number, lowest: number, highest: number): number {
    const match = this.match(table, x, SNAP_DISTANCE);
    return match && match.x >= lowest && match.x <= highest ? match.x : x;
  }

  /** Shows the guide when the followed border lines up with another table's. */
  show(): void {
    this.layer.hidden = true;
    const started = this.started;
    if (!started || !this.flow.contains(started.table)) return;
    const cell = started.table.rows[0]?.cells[started.index];
    if (!cell) return;
    const x = cell.getBoundingClientRect().right;
    const match = this.match(started.table, x, ALIGNED_DISTANCE);
    if (!match) return;
    const area = visibleArea(this.stage);
    const own = started.table.getBoundingClientRect();
    const top = Math.max(area.top, Math.min(own.top, match.box.top));
    const bottom = Math.min(area.bottom, Math.max(own.bottom, match.box.bottom));
    placeBox(this.layer, area, { left: 0, top: 0, right: 0, bottom: 0 });
    const line = this.line.style;
    line.left = `${match.x - area.left}px`;
    line.top = `${top - area.top}px`;
    line.height = `${Math.max(0, bottom - top)}px`;
    const width = area.right - area.left;
    const labelLeft = Math.min(Math.max(match.x - area.left + LABEL_GAP, 4), width - LABEL_ROOM);
    this.label.style.left = `${labelLeft}px`;
    this.label.style.top = `${Math.max(2, top - area.top - LABEL_RISE)}px`;
    this.layer.hidden = false;
  }

  /** The column border of another visible table nearest to `x` within `tolerance`. */
  private match(table: HTMLTableElement, x: number, tolerance: number): Match | null {
    const area = visibleArea(this.stage);
    if (!intersects(table.getBoundingClientRect(), area)) return null;
    let best: Match | null = null;
    let distance = Infinity;
    for (const other of this.flow.querySelectorAll("table")) {
      if (other === table || other.contains(table) || table.contains(other)) continue;
      const box = other.getBoundingClientRect();
      if (!intersects(box, area)) continue;
      const cells = [...(other.rows[0]?.cells ?? [])];
      for (const cell of cells.slice(0, -1)) {
        const edge = cell.getBoundingClientRect().right;
        const off = Math.abs(edge - x);
        if (edge < area.left || edge > area.right || off > tolerance || off >= distance) continue;
        best = { x: edge, box };
        distance = off;
      }
    }
    return best;
  }
}
