// Table commands: inserting a table, adding and deleting rows and columns,
// the column widths and moving between cells with Tab.
//
// Column widths are percentages of the table's width, held by a column group
// on a fixed-layout table. They are read from the rendered first row, so a
// table that never had widths set still has them; only simple grids (even
// rows, no spanning cells) have widths at all, since otherwise a first-row
// cell is not a column.

import type { EditorContext } from "../state/context";

/** The names of the row and column actions (the menus' and the table strip's). */
export const TABLE_ACTIONS = [
  "row-above",
  "row-below",
  "col-left",
  "col-right",
  "row-delete",
  "col-delete",
  "table-delete",
] as const;

export type TableAction = (typeof TABLE_ACTIONS)[number];

const ACTION_LABELS: Readonly<Record<TableAction, string>> = {
  "row-above": "Insert row",
  "row-below": "Insert row",
  "col-left": "Insert column",
  "col-right": "Insert column",
  "row-delete": "Delete row",
  "col-delete": "Delete column",
  "table-delete": "Delete table",
};

/** No column is made narrower than this many unzoomed pixels. */
const MIN_COLUMN_PIXELS = 24;

// HTML's white space: a no-break space is content.
const BLANK_TEXT = /^[ \t\n\f\r]*$/;

/** The markup of a new table of empty cells. */
export function tableHtml(rows: number, columns: number): string {
  const row = `<tr>${"<td><br></td>".repeat(columns)}</tr>`;
  return `<table><tbody>${row.repeat(rows)}</tbody></table>`;
}

/** Cells of `table` itself in document order, skipping those of nested tables. */
function cellsOf(table: HTMLTableElement): HTMLTableCellElement[] {
  return [...table.querySelectorAll<HTMLTableCellElement>("td, th")].filter(
    (cell) => cell.closest("table") === table,
  );
}

/** The cell at `index` of `row`, or its last cell when the row is shorter. */
function cellAtOrLast(row: HTMLTableRowElement, index: number): HTMLTableCellElement | null {
  return row.cells[index] ?? row.cells[row.cells.length - 1] ?? null;
}

function spans(cell: HTMLTableCellElement): boolean {
  return cell.rowSpan !== 1 || cell.colSpan !== 1;
}

/** Whether every row has as many cells as the first (at least one) and no cell spans. */
export function isSimpleGrid(table: HTMLTableElement): boolean {
  const rows = [...table.rows];
  const count = rows[0]?.cells.length ?? 0;
  if (count === 0) return false;
  return rows.every((row) => row.cells.length === count && ![...row.cells].some(spans));
}

/** The columns' widths in percent, from the rendered first row; null without a simple grid. */
export function columnWidths(table: HTMLTableElement): number[] | null {
  if (!isSimpleGrid(table)) return null;
  const widths = [...table.rows[0]!.cells].map((cell) => cell.getBoundingClientRect().width);
  const sum = widths.reduce((total, width) => total + width, 0);
  if (!(sum > 0)) return null;
  return widths.map((width) => (width / sum) * 100);
}

function removeStyleProperty(element: HTMLElement, property: string): void {
  element.style.removeProperty(property);
  if ((element.getAttribute("style") ?? "").trim() === "") element.removeAttribute("style");
}

/**
 * Gives `table` the column widths `widths` (normalised to 100 %) as a
 * column group and fixed layout, and takes every other width off its cells,
 * so the group alone holds them.
 */
export function applyColumnWidths(table: HTMLTableElement, widths: readonly number[]): void {
  const sum = widths.reduce((total, width) => total + width, 0);
  const group = document.createElement("colgroup");
  for (const width of widths) {
    const col = document.createElement("col");
    col.style.width = `${(width / sum) * 100}%`;
    group.append(col);
  }
  for (const child of [...table.children]) {
    if (child.localName === "colgroup" || child.localName === "col") child.remove();
  }
  const caption = table.caption;
  if (caption && caption.parentElement === table) caption.after(group);
  else table.prepend(group);
  table.style.tableLayout = "fixed";
  for (const cell of cellsOf(table)) {
    cell.removeAttribute("width");
    removeStyleProperty(cell, "width");
  }
}

/** The columns around the caret's cell. */
export interface ColumnGeometry {
  table: HTMLTableElement;
  widths: number[];
  /** The caret cell's position in its row. */
  index: number;
  /** The narrowest a column may be, in percent. */
  min: number;
  /** The table's layout width in unzoomed pixels. */
  layoutWidth: number;
}

/** The column geometry of the caret's cell, or null when its table has no column widths. */
export function columnGeometry(editor: EditorContext): ColumnGeometry | null {
  const cell = editor.cell();
  const table = cell?.closest("table");
  if (!cell || !table) return null;
  const widths = columnWidths(table);
  if (!widths) return null;
  const layoutWidth = table.getBoundingClientRect().width / editor.zoom;
  // An equal share is always allowed, however narrow the table.
  const min = Math.min(100 / widths.length, (MIN_COLUMN_PIXELS / layoutWidth) * 100);
  return { table, widths, index: cell.cellIndex, min, layoutWidth };
}

/** The caret's table cell after putting the focus back in the editor, or null. */
function caretCell(editor: EditorContext): HTMLTableCellElement | null {
  if (editor.plainText) return null;
  editor.focus();
  return editor.cell();
}

// ---- Inserting a table -------------------------------------------------------

function isBlankParagraph(node: Node | null): node is HTMLParagraphElement {
  return (
    node instanceof HTMLParagraphElement &&
    BLANK_TEXT.test(node.textContent ?? "") &&
    !node.querySelector("img")
  );
}

function emptyParagraph(): HTMLParagraphElement {
  const paragraph = document.createElement("p");
  paragraph.append(document.createElement("br"));
  return paragraph;
}

/**
 * Inserts a table of `rows` × `columns` empty cells: in place of a blank
 * paragraph at the caret, else after the caret's top block, with the caret in
 * its first cell. A table never ends the flow, so there is always a line to
 * type after it.
 */
export function insertTable(editor: EditorContext, rows: number, columns: number): boolean {
  if (editor.plainText) return false;
  if (!Number.isInteger(rows) || !Number.isInteger(columns) || rows < 1 || columns < 1)
    return false;
  editor.edit("Insert table", () => {
    const template = document.createElement("template");
    template.innerHTML = tableHtml(rows, columns);
    const table = template.content.firstElementChild as HTMLTableElement;
    const top = editor.topBlock();
    if (isBlankParagraph(top)) top.replaceWith(table);
    else if (top && top.parentNode === editor.flow) (top as ChildNode).after(table);
    else editor.flow.append(table);
    if (!table.nextElementSibling) table.after(emptyParagraph());
    editor.caretTo(cellsOf(table)[0]);
  });
  return true;
}

// ---- Rows and columns --------------------------------------------------------

/** A cell's shallow copy without `rowspan`, holding an empty line. */
function emptyCellCopy(cell: HTMLTableCellElement): HTMLTableCellElement {
  const copy = cell.cloneNode(false) as HTMLTableCellElement;
  copy.removeAttribute("rowspan");
  copy.innerHTML = "<br>";
  return copy;
}

function emptyRowCopy(row: HTMLTableRowElement): HTMLTableRowElement {
  const copy = row.cloneNode(false) as HTMLTableRowElement;
  copy.append(...[...row.cells].map(emptyCellCopy));
  return copy;
}

/** Replaces `table` by an empty paragraph holding the caret. */
function deleteTable(editor: EditorContext, table: HTMLTableElement): void {
  const paragraph = emptyParagraph();
  table.replaceWith(paragraph);
  editor.caretTo(paragraph);
}

/** Puts the caret in the cell at `index` of `row` (or its last cell); false when the row has none. */
function caretToColumn(editor: EditorContext, row: HTMLTableRowElement, index: number): boolean {
  const cell = cellAtOrLast(row, index);
  if (cell) editor.caretTo(cell);
  return cell !== null;
}

function insertRow(row: HTMLTableRowElement, after: boolean): void {
  const copy = emptyRowCopy(row);
  if (after) row.after(copy);
  else row.before(copy);
}

function insertColumn(table: HTMLTableElement, index: number, after: boolean): void {
  for (const row of table.rows) {
    const cell = cellAtOrLast(row, index);
    if (!cell) continue;
    const copy = emptyCellCopy(cell);
    if (after) cell.after(copy);
    else cell.before(copy);
  }
}

function deleteRow(
  editor: EditorContext,
  table: HTMLTableElement,
  row: HTMLTableRowElement,
  index: number,
): void {
  const rows = [...table.rows];
  const position = rows.indexOf(row);
  const next = rows[position + 1] ?? rows[position - 1];
  if (!next) {
    deleteTable(editor, table);
    return;
  }
  row.remove();
  if (!caretToColumn(editor, next, index)) editor.caretTo(cellsOf(table)[0]);
}

function deleteColumn(
  editor: EditorContext,
  table: HTMLTableElement,
  row: HTMLTableRowElement,
  index: number,
): void {
  for (const each of [...table.rows]) {
    cellAtOrLast(each, index)?.remove();
    // A row without cells takes no space and no caret; it would only be in
    // the way of the row actions.
    if (each.cells.length === 0) each.remove();
  }
  const first = cellsOf(table)[0];
  if (!first) {
    deleteTable(editor, table);
    return;
  }
  if (!row.isConnected || !caretToColumn(editor, row, index)) editor.caretTo(first);
}

/** The column widths after `action` on the column at `index`. */
function widthsAfter(action: TableAction, widths: number[], index: number): number[] {
  const changed = [...widths];
  const width = changed[index];
  if (width === undefined) return changed;
  if (action === "col-left" || action === "col-right")
    changed.splice(index, 1, width / 2, width / 2);
  else if (action === "col-delete") changed.splice(index, 1);
  return changed;
}

/**
 * Runs a row or column action on the table around the caret's cell; false
 * when the caret is not in a table. A fixed-layout table keeps its column
 * widths: an inserted column takes half of the caret column's width.
 */
export function tableAction(editor: EditorContext, action: TableAction): boolean {
  if (!TABLE_ACTIONS.includes(action)) return false;
  const cell = caretCell(editor);
  const row = cell?.parentElement;
  const table = cell?.closest("table");
  if (!cell || !(row instanceof HTMLTableRowElement) || !table) return false;
  const index = cell.cellIndex;
  const widths = table.style.tableLayout === "fixed" ? columnWidths(table) : null;
  editor.edit(ACTION_LABELS[action], () => {
    switch (action) {
      case "row-above":
      case "row-below":
        insertRow(row, action === "row-below");
        break;
      case "col-left":
      case "col-right":
        insertColumn(table, index, action === "col-right");
        break;
      case "row-delete":
        deleteRow(editor, table, row, index);
        break;
      case "col-delete":
        deleteColumn(editor, table, row, index);
        break;
      case "table-delete":
        deleteTable(editor, table);
        break;
    }
    if (!widths || !table.isConnected) return;
    const changed = widthsAfter(action, widths, index);
    if (changed.length > 0) applyColumnWidths(table, changed);
  });
  return true;
}

// ---- Column widths -------------------------------------------------------------

/**
 * Sets the caret column's width to `percent` of the table. The other columns
 * keep their proportions above the minimum, so the total stays 100 %.
 */
export function setColumnWidth(editor: EditorContext, percent: number): boolean {
  if (editor.plainText) return false;
  editor.focus();
  const geometry = columnGeometry(editor);
  if (!geometry || !Number.isFinite(percent)) return false;
  const { table, widths, index, min, layoutWidth } = geometry;
  const count = widths.length;
  if (count < 2) return false;
  const width = Math.min(Math.max(percent, min), 100 - min * (count - 1));
  // Widths are read from the rendered cells, which are off by fractions of a
  // pixel: a column within half a pixel of the minimum is at the minimum, or
  // such noise would hand one of several minimal columns all the space.
  const noise = (0.5 / layoutWidth) * 100;
  const spare = widths.map((w, k) => (k === index || w - min < noise ? 0 : w - min));
  const spareSum = spare.reduce((total, s) => total + s, 0);
  const shared = 100 - width - min * (count - 1);
  const next = widths.map((_, k) => {
    if (k === index) return width;
    return min + (spareSum > 0 ? shared * (spare[k]! / spareSum) : shared / (count - 1));
  });
  editor.edit("Column width", () => applyColumnWidths(table, next));
  return true;
}

/** Gives every column of the caret's table the same width; false without column widths. */
export function equalColumnWidths(editor: EditorContext): boolean {
  if (editor.plainText) return false;
  editor.focus();
  const geometry = columnGeometry(editor);
  if (!geometry) return false;
  const { table, widths } = geometry;
  editor.edit("Equal column widths", () =>
    applyColumnWidths(
      table,
      widths.map(() => 1),
    ),
  );
  return true;
}

function moveItem<T>(items: T[], from: number, to: number): T[] {
  const moved = [...items];
  const [item] = moved.splice(from, 1);
  moved.splice(to, 0, item!);
  return moved;
}

/** Moves column `from` of `table` to index `to`, with its width, and puts the caret at its top. */
export function moveTableColumn(
  editor: EditorContext,
  table: HTMLTableElement,
  from: number,
  to: number,
): boolean {
  if (editor.plainText || !editor.flow.contains(table)) return false;
  if (!Number.isInteger(from) || !Number.isInteger(to) || from === to) return false;
  const widths = columnWidths(table);
  if (!widths) return false;
  const count = widths.length;
  if (from < 0 || to < 0 || from >= count || to >= count) return false;
  editor.edit("Move column", () => {
    for (const row of table.rows) row.append(...moveItem([...row.cells], from, to));
    applyColumnWidths(table, moveItem(widths, from, to));
    editor.caretTo(table.rows[0]?.cells[to]);
  });
  return true;
}

// ---- Tab between cells -----------------------------------------------------------

/** Selects the next (+1) or previous (−1) cell's content; past the last cell adds a row. */
export function moveCell(editor: EditorContext, direction: 1 | -1): boolean {
  const cell = editor.cell();
  const table = cell?.closest("table");
  if (!cell || !table) return false;
  const cells = cellsOf(table);
  const target = cells.indexOf(cell) + direction;
  if (target < 0) return true;
  const next = cells[target];
  if (next) {
    const range = document.createRange();
    range.selectNodeContents(next);
    editor.select(range);
    return true;
  }
  editor.edit("Insert row", () => {
    const row = cell.parentElement;
    if (!row) return;
    const copy = row.cloneNode(false) as HTMLElement;
    for (const original of row.children) {
      const empty = original.cloneNode(false) as HTMLElement;
      empty.innerHTML = "<br>";
      copy.append(empty);
    }
    row.after(copy);
    editor.caretTo(copy.firstElementChild);
  });
  return true;
}
