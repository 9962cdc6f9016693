// A row of grips above the table at the caret, one per column: a press
// selects the column, a drag moves it to the slot it is dropped in, and
// Alt+ArrowLeft or Alt+ArrowRight on a focused grip moves it one place.
// The layer lies over the stage in screen pixels and follows the table on
// every selection, layout, change, scroll and resize.

import { columnWidths } from "../document/column_widths";
import type { Editor } from "../state/editor";
import { placeBox, visibleArea, type Area } from "./alignment_guide";

/** Moves column `from` of `table` to index `to` as one history step; false when nothing moved. */
export type MoveColumn = (table: HTMLTableElement, from: number, to: number) => boolean;

/** The grips' room: at most this wide, and this far above the first row, screen px. */
const GRIP_WIDTH = 32;
const GRIP_RISE = 15;
/** How far a press travels before it moves the column, px. */
const MOVE_THRESHOLD = 4;
/** How far around the table a grip may be dropped, px. */
const DROP_MARGIN = 24;

const ARROW =
  '<svg viewBox="0 0 16 8" aria-hidden="true"><path d="M1 4h14M4 1 1 4l3 3M12 1l3 3-3 3"/></svg>';

interface Press {
  table: HTMLTableElement;
  from: number;
  x: number;
  y: number;
  pointer: number;
  grip: HTMLButtonElement;
  slot: number | null;
  moving: boolean;
}

interface SelectedColumn {
  table: HTMLTableElement;
  index: number;
}

function inside(area: Area, x: number, y: number): boolean {
  return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
}

function grown(box: DOMRect, margin: number): Area {
  return {
    left: box.left - margin,
    top: box.top - margin,
    right: box.right + margin,
    bottom: box.bottom + margin,
  };
}

function dialogOpen(): boolean {
  return document.querySelector("dialog[open]") !== null;
}

export class ColumnGrips {
  readonly layer: HTMLDivElement;
  private readonly selection: HTMLDivElement;
  private readonly marker: HTMLDivElement;
  private readonly row: HTMLDivElement;
  private grips: HTMLButtonElement[] = [];
  private table: HTMLTableElement | null = null;
  private selected: SelectedColumn | null = null;
  private press: Press | null = null;

  constructor(
    private readonly editor: Editor,
    private readonly stage: HTMLElement,
    private readonly moveColumn: MoveColumn,
  ) {
    this.layer = document.createElement("div");
    this.layer.id = "table-column-controls";
    this.layer.className = "table-column-controls";
    this.layer.hidden = true;
    this.selection = document.createElement("div");
    this.selection.className = "column-selection";
    this.selection.hidden = true;
    this.marker = document.createElement("div");
    this.marker.className = "column-drop-marker";
    this.marker.hidden = true;
    this.row = document.createElement("div");
    this.row.className = "column-grips";
    this.layer.append(this.selection, this.marker, this.row);
    document.body.append(this.layer);
    this.bind();
  }

  private bind(): void {
    const { editor, layer } = this;
    const signal = editor.bindings.signal;
    const refresh = (): void => this.refresh();
    editor.on("selection", refresh);
    editor.on("layout", refresh);
    editor.on("change", () => {
      this.selected = null;
      this.refresh();
    });
    this.stage.addEventListener("scroll", refresh, { signal });
    window.addEventListener("resize", refresh, { signal });
    // The stage's size, and the zoomed pages' box (zooming fires no layout event).
    const resized = new ResizeObserver(refresh);
    resized.observe(this.stage);
    const zoomed = editor.paginator.stack.parentElement;
    if (zoomed) resized.observe(zoomed);
    signal.addEventListener("abort", () => resized.disconnect());
    // A dialog opening or closing fires no editor event.
    const dialogs = new MutationObserver(refresh);
    dialogs.observe(document.body, { attributes: true, attributeFilter: ["open"], subtree: true });
    signal.addEventListener("abort", () => dialogs.disconnect());

    // The grips never take the focus from the text by a press.
    layer.addEventListener("mousedown", (event) => event.preventDefault(), { signal });
    layer.addEventListener("pointerdown", (event) => this.startPress(event), { signal });
    layer.addEventListener("pointermove", (event) => this.movePress(event), { signal });
    layer.addEventListener("pointerup", (event) => this.endPress(event.pointerId, true), {
      signal,
    });
    for (const type of ["pointercancel", "lostpointercapture"] as const) {
      layer.addEventListener(type, (event) => this.endPress(event.pointerId, false), { signal });
    }
    layer.addEventListener("keydown", (event) => this.gripKey(event), { signal });
    window.addEventListener(
      "keydown",
      (event) => {
        const press = this.press;
        if (!press) return;
        if (event.key === "Escape") this.endPress(press.pointer, false);
        if (press.moving) {
          event.preventDefault();
          event.stopImmediatePropagation();
        }
      },
      { capture: true, signal },
    );
    window.addEventListener("blur", () => this.press && this.endPress(this.press.pointer, false), {
      signal,
    });
    document.addEventListener(
      "pointerdown",
      (event) => {
        if (!(event.target instanceof Node && layer.contains(event.target))) this.clear();
      },
      { capture: true, signal },
    );
    editor.flow.addEventListener("keydown", () => this.clear(), { signal });
  }

  private clear(): void {
    if (!this.selected) return;
    this.selected = null;
    this.refresh();
  }

  private hide(): void {
    this.layer.hidden = true;
    this.selected = null;
  }

  /** Puts the grips over the table being moved or the one at the caret. */
  refresh(): void {
    const editor = this.editor;
    const table = this.press?.table ?? editor.cell()?.closest("table") ?? null;
    const widths = table && editor.flow.contains(table) ? columnWidths(table) : null;
    if (!table || !widths || widths.length < 2 || dialogOpen()) {
      this.hide();
      return;
    }
    const area = visibleArea(this.stage);
    placeBox(this.layer, area, { left: 0, top: 0, right: 0, bottom: 0 });
    this.layer.hidden = false;
    if (table !== this.table || widths.length !== this.grips.length)
      this.build(table, widths.length);
    const cells = [...table.rows[0]!.cells];
    const boxes = cells.map((cell) => cell.getBoundingClientRect());
    const tableBox = table.getBoundingClientRect();
    const rowTop = boxes[0]!.top;
    const selected = this.selected?.table === table ? this.selected.index : null;
    this.grips.forEach((grip, index) => {
      const box = boxes[index]!;
      const width = Math.min(Math.max(box.width - 4, 1), GRIP_WIDTH);
      const middle = (box.left + box.right) / 2;
      grip.style.left = `${middle - width / 2 - area.left}px`;
      grip.style.top = `${rowTop - GRIP_RISE - area.top}px`;
      grip.style.width = `${width}px`;
      grip.setAttribute("aria-pressed", String(index === selected));
    });
    const column = selected === null ? undefined : boxes[selected];
    this.selection.hidden = !column;
    if (column) {
      const { left, right } = column;
      placeBox(this.selection, { left, right, top: rowTop, bottom: tableBox.bottom }, area);
    }
    const slot = this.press?.moving ? this.press.slot : null;
    this.marker.hidden = slot === null;
    if (slot !== null) {
      const x = slot < boxes.length ? boxes[slot]!.left : boxes[boxes.length - 1]!.right;
      placeBox(
        this.marker,
        { left: x, right: x, top: rowTop - GRIP_RISE, bottom: tableBox.bottom },
        area,
      );
    }
  }

  private build(table: HTMLTableElement, count: number): void {
    this.table = table;
    this.selected = null;
    this.grips = Array.from({ length: count }, (_, index) => {
      const grip = document.createElement("button");
      grip.type = "button";
      grip.className = "column-grip";
      grip.dataset.column = String(index);
      grip.title = `Column ${index + 1}: click to select, drag to move`;
      grip.setAttribute("aria-label", `Select and move column ${index + 1}`);
      grip.innerHTML = ARROW;
      return grip;
    });
    this.row.replaceChildren(...this.grips);
  }

  private gripOf(target: EventTarget | null): HTMLButtonElement | null {
    const grip = target instanceof Element ? target.closest(".column-grip") : null;
    return grip instanceof HTMLButtonElement && this.grips.includes(grip) ? grip : null;
  }

  /** Selects column `index` of `table`: the caret goes to its first cell. */
  private select(table: HTMLTableElement, index: number): void {
    const editor = this.editor;
    editor.finishTextSelection();
    editor.hideImage();
    editor.focus();
    editor.caretTo(table.rows[0]?.cells[index]);
    this.selected = { table, index };
    editor.updateSelection();
    this.refresh();
  }

  private startPress(event: PointerEvent): void {
    const grip = this.gripOf(event.target);
    const table = this.table;
    if (event.button !== 0 || !grip || !table || this.press) return;
    event.preventDefault();
    const from = Number(grip.dataset.column);
    this.select(table, from);
    this.editor.history.seal();
    this.press = {
      table,
      from,
      x: event.clientX,
      y: event.clientY,
      pointer: event.pointerId,
      grip,
      slot: null,
      moving: false,
    };
    grip.setPointerCapture(event.pointerId);
  }

  private movePress(event: PointerEvent): void {
    const press = this.press;
    if (!press || event.pointerId !== press.pointer) return;
    const { clientX: x, clientY: y } = event;
    if (!press.moving && Math.hypot(x - press.x, y - press.y) < MOVE_THRESHOLD) return;
    if (!press.moving) {
      press.moving = true;
      document.body.classList.add("moving-column");
    }
    press.slot = this.slotAt(press.table, x, y);
    this.refresh();
  }

  /** The slot a column dropped at (`x`, `y`) goes to, or null outside the table's area. */
  private slotAt(table: HTMLTableElement, x: number, y: number): number | null {
    const around = grown(table.getBoundingClientRect(), DROP_MARGIN);
    if (!inside(around, x, y) || !inside(visibleArea(this.stage), x, y)) return null;
    const cells = [...table.rows[0]!.cells];
    const slot = cells.findIndex((cell) => {
      const box = cell.getBoundingClientRect();
      return (box.left + box.right) / 2 > x;
    });
    return slot === -1 ? cells.length : slot;
  }

  private endPress(pointer: number, finished: boolean): void {
    const press = this.press;
    if (!press || pointer !== press.pointer) return;
    this.press = null;
    if (press.grip.hasPointerCapture(pointer)) press.grip.releasePointerCapture(pointer);
    document.body.classList.remove("moving-column");
    if (finished && press.moving && press.slot !== null) {
      const to = press.slot > press.from ? press.slot - 1 : press.slot;
      if (to !== press.from && this.moveColumn(press.table, press.from, to)) {
        this.selected = { table: press.table, index: to };
      }
    }
    this.refresh();
  }

  private gripKey(event: KeyboardEvent): void {
    const grip = this.gripOf(event.target);
    const table = this.table;
    if (!grip || !table || this.press) return;
    const index = Number(grip.dataset.column);
    if ((event.key === "Enter" || event.key === " ") && !event.altKey) {
      event.preventDefault();
      this.select(table, index);
      return;
    }
    const step = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
    if (!event.altKey || step === 0) return;
    event.preventDefault();
    event.stopPropagation();
    const to = index + step;
    if (to < 0 || to >= this.grips.length || !this.moveColumn(table, index, to)) return;
    this.selected = { table, index: to };
    this.refresh();
    this.grips[to]?.focus({ preventScroll: true });
  }
}
