// Resizing table columns by dragging the border between two of them. The
// drag changes the two columns' widths live, without a history step, and
// only the finished gesture commits one; a cancelled drag puts the table
// back exactly as it was, so the history never learns of it.

import { applyColumnWidths, columnWidths } from "../document/column_widths";
import { restoreSelectionPath } from "../document/selection";
import type { SelectionPath } from "../document/selection_path";
import type { Editor } from "../state/editor";
import type { AlignmentGuide } from "./alignment_guide";

/** How near a cell's edge the pointer must be to take its border, screen px. */
const BORDER_ZONE = 5;
/** No column is dragged narrower than this, unzoomed px (nor below half the pair). */
const MIN_COLUMN_PIXELS = 24;

/** The border between columns `index` and `index` + 1 of `table`. */
export interface ColumnBorder {
  table: HTMLTableElement;
  /** The cell the pointer is over. */
  cell: HTMLTableCellElement;
  index: number;
}

/** The column border under the pointer at `x` over `target`, or null. */
export function borderAt(
  flow: HTMLElement,
  target: EventTarget | null,
  x: number,
): ColumnBorder | null {
  const cell = target instanceof Element ? target.closest<HTMLTableCellElement>("td, th") : null;
  const table = cell?.closest("table");
  if (!cell || !table || !flow.contains(cell)) return null;
  const box = cell.getBoundingClientRect();
  let index: number;
  if (Math.abs(x - box.left) <= BORDER_ZONE) index = cell.cellIndex - 1;
  else if (Math.abs(x - box.right) <= BORDER_ZONE) index = cell.cellIndex;
  else return null;
  // Only borders between two columns: a table's outer edges stay put.
  const count = table.rows[0]?.cells.length ?? 0;
  return index >= 0 && index <= count - 2 ? { table, cell, index } : null;
}

interface Drag {
  table: HTMLTableElement;
  index: number;
  widths: number[];
  pointer: number;
  startX: number;
  /** The border's screen x when the drag began. */
  borderX: number;
  /** The table's rendered width, screen px. */
  tableWidth: number;
  html: string;
  style: string | null;
  selection: SelectionPath | null;
  moved: boolean;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

export class ColumnResize {
  private drag: Drag | null = null;

  constructor(
    private readonly editor: Editor,
    private readonly guide: AlignmentGuide,
  ) {
    const flow = editor.flow;
    const signal = editor.bindings.signal;
    // Before the editor's own press handling, which would start a text selection.
    flow.addEventListener("pointerdown", (event) => this.press(event), { capture: true, signal });
    flow.addEventListener("pointermove", (event) => this.move(event), { signal });
    flow.addEventListener("pointerleave", () => this.hover(false), { signal });
    flow.addEventListener("pointerup", (event) => this.end(event.pointerId, true), { signal });
    for (const type of ["pointercancel", "lostpointercapture"] as const) {
      flow.addEventListener(type, (event) => this.end(event.pointerId, false), { signal });
    }
    window.addEventListener("mousedown", (event) => this.swallow(event), { capture: true, signal });
    window.addEventListener(
      "keydown",
      (event) => {
        if (!this.swallow(event)) return;
        if (event.key === "Escape") this.end(this.drag!.pointer, false);
      },
      { capture: true, signal },
    );
    window.addEventListener("blur", () => this.drag && this.end(this.drag.pointer, false), {
      signal,
    });
  }

  /** While dragging, other presses and keys reach nothing else. */
  private swallow(event: Event): boolean {
    if (!this.drag) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    return true;
  }

  private hover(over: boolean): void {
    this.editor.flow.classList.toggle("column-resize", over);
  }

  private press(event: PointerEvent): void {
    if (event.button !== 0 || this.drag) return;
    const editor = this.editor;
    const border = borderAt(editor.flow, event.target, event.clientX);
    const widths = border && columnWidths(border.table);
    if (!border || !widths) return;
    event.preventDefault();
    editor.finishTextSelection();
    editor.hideImage();
    editor.focus();
    editor.caretTo(border.cell);
    editor.updateSelection();
    editor.history.seal();
    const { table, index } = border;
    this.drag = {
      table,
      index,
      widths,
      pointer: event.pointerId,
      startX: event.clientX,
      borderX: table.rows[0]!.cells[index]!.getBoundingClientRect().right,
      tableWidth: table.getBoundingClientRect().width,
      html: table.innerHTML,
      style: table.getAttribute("style"),
      selection: editor.selectionPath(),
      moved: false,
    };
    editor.flow.setPointerCapture(event.pointerId);
    document.body.classList.add("resizing-column");
    this.guide.start(table, index);
  }

  private move(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag) {
      const border = borderAt(this.editor.flow, event.target, event.clientX);
      this.hover(border !== null && columnWidths(border.table) !== null);
      return;
    }
    if (event.pointerId !== drag.pointer) return;
    const dx = event.clientX - drag.startX;
    if (!drag.moved && Math.abs(dx) < 1) return;
    const { index, widths, tableWidth, borderX } = drag;
    const left = widths[index]!;
    const pair = left + widths[index + 1]!;
    const toPercent = 100 / tableWidth;
    const min = Math.min(pair / 2, MIN_COLUMN_PIXELS * this.editor.zoom * toPercent);
    let width = clamp(left + dx * toPercent, min, pair - min);
    const x = borderX + (width - left) / toPercent;
    const snapped = this.guide.snap(
      drag.table,
      x,
      borderX + (min - left) / toPercent,
      borderX + (pair - min - left) / toPercent,
    );
    width += (snapped - x) * toPercent;
    const next = [...widths];
    next[index] = width;
    next[index + 1] = pair - width;
    applyColumnWidths(drag.table, next);
    drag.moved = true;
    this.editor.relayout();
  }

  /** Ends the drag of `pointer`: a finished one commits, a cancelled one puts the table back. */
  private end(pointer: number, finished: boolean): void {
    const drag = this.drag;
    if (!drag || pointer !== drag.pointer) return;
    this.drag = null;
    const editor = this.editor;
    this.guide.hide();
    if (editor.flow.hasPointerCapture(pointer)) editor.flow.releasePointerCapture(pointer);
    document.body.classList.remove("resizing-column");
    this.hover(false);
    if (drag.moved && finished) {
      editor.commit("Resize column");
    } else if (drag.moved) {
      drag.table.innerHTML = drag.html;
      if (drag.style === null) drag.table.removeAttribute("style");
      else drag.table.setAttribute("style", drag.style);
      restoreSelectionPath(editor.flow, drag.selection);
      editor.relayout();
    }
    editor.updateSelection();
  }
}
