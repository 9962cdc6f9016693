// Table commands: inserting a table, adding and deleting rows and columns,
// the column widths (see document/column_widths) and moving between cells
// with Tab.

import { applyColumnWidths, columnWidths, ownCells } from "../document/column_widths";
import { cellAtOrLast, tableGrid } from "../document/table_grid";
import type { TableGrid } from "../document/table_grid";
import type { EditorContext } from "../state/context";
import { deleteColumn, deleteRow, insertColumn, insertRow } from "./table_structure";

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
    editor.caretTo(ownCells(table)[0]);
  });
  return true;
}

// ---- Rows and columns --------------------------------------------------------

/** Replaces `table` by an empty paragraph holding the caret. */
function deleteTable(editor: EditorContext, table: HTMLTableElement): void {
  const paragraph = emptyParagraph();
  table.replaceWith(paragraph);
  editor.caretTo(paragraph);
}

/**
 * Puts the caret in the cell of `table` at grid column `column` of `row`
 * (a shorter row's last cell), or in the table's first cell when the row is
 * gone or covers no slot.
 */
function caretToColumn(
  editor: EditorContext,
  table: HTMLTableElement,
  row: HTMLTableRowElement | undefined,
  column: number,
): void {
  const grid = tableGrid(table);
  const index = row ? grid.rows.indexOf(row) : -1;
  editor.caretTo(cellAtOrLast(grid, index, column)?.cell ?? ownCells(table)[0]);
}

/**
 * The column widths a row or column action keeps: those of a simple grid,
 * else those of a column group that has one width in percent per grid
 * column (as an imported table with merged cells has); null without either.
 */
function keptWidths(table: HTMLTableElement, grid: TableGrid): number[] | null {
  const simple = columnWidths(table);
  if (simple) return simple;
  const widths: number[] = [];
  for (const col of table.querySelectorAll<HTMLTableColElement>(":scope > colgroup > col")) {
    const width = col.style.width;
    const percent = parseFloat(width);
    if (!width.endsWith("%") || !(percent > 0)) return null;
    for (let i = 0; i < col.span; i++) widths.push(percent);
  }
  return widths.length === grid.columns ? widths : null;
}

/** The column widths after `action`, which inserted or deleted the column at `column`. */
function widthsAfter(action: TableAction, widths: number[], column: number): number[] {
  const changed = [...widths];
  const width = changed[column];
  if (width === undefined) return changed;
  if (action === "col-left" || action === "col-right")
    changed.splice(column, 1, width / 2, width / 2);
  else if (action === "col-delete") changed.splice(column, 1);
  return changed;
}

/**
 * Runs a row or column action on the table around the caret's cell; false
 * when the caret is not in a table. Rows and columns are grid rows and
 * columns, so merged cells keep their shape (see table_structure). A
 * fixed-layout table keeps its column widths: an inserted column takes half
 * of the width of the column beside it.
 */
export function tableAction(editor: EditorContext, action: TableAction): boolean {
  if (!TABLE_ACTIONS.includes(action)) return false;
  const cell = caretCell(editor);
  const row = cell?.parentElement;
  const table = cell?.closest("table");
  if (!cell || !(row instanceof HTMLTableRowElement) || !table) return false;
  const grid = tableGrid(table);
  const caret = grid.placed.get(cell);
  if (!caret) return false;
  const widths = table.style.tableLayout === "fixed" ? keptWidths(table, grid) : null;
  // The grid column whose width an inserted column splits or a deleted one takes.
  let changedColumn = caret.column;
  editor.edit(ACTION_LABELS[action], () => {
    switch (action) {
      case "row-above":
      case "row-below":
        if (action === "row-above") insertRow(grid, caret.row, "before");
        else insertRow(grid, caret.row + caret.rows - 1, "after");
        break;
      case "col-left":
        insertColumn(grid, caret, "before");
        break;
      case "col-right":
        insertColumn(grid, caret, "after");
        changedColumn = caret.column + caret.columns - 1;
        break;
      case "row-delete": {
        if (grid.rows.length === 1) {
          deleteTable(editor, table);
          break;
        }
        const next = grid.rows[caret.row + 1] ?? grid.rows[caret.row - 1];
        deleteRow(grid, caret.row);
        caretToColumn(editor, table, next, caret.column);
        break;
      }
      case "col-delete":
        deleteColumn(grid, caret.column);
        if (ownCells(table).length === 0) deleteTable(editor, table);
        else caretToColumn(editor, table, row.isConnected ? row : undefined, caret.column);
        break;
      case "table-delete":
        deleteTable(editor, table);
        break;
    }
    if (!widths || !table.isConnected) return;
    const changed = widthsAfter(action, widths, changedColumn);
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
  const cells = ownCells(table);
  const target = cells.indexOf(cell) + direction;
  if (target < 0) return true;
  const next = cells[target];
  if (next) {
    const range = document.createRange();
    range.selectNodeContents(next);
    editor.select(range);
    return true;
  }
  const grid = tableGrid(table);
  const caret = grid.placed.get(cell);
  if (!caret) return false;
  editor.edit("Insert row", () => {
    const copy = insertRow(grid, caret.row + caret.rows - 1, "after");
    editor.caretTo(copy.cells[0] ?? cell);
  });
  return true;
}
