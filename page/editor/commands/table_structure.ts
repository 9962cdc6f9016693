// Adding and removing rows and columns of a table on its grid, so tables
// with merged cells keep their shape:
// - a new row or column that falls inside a merged cell widens that cell
//   instead of cutting it, so the merge still covers the same content and
//   now the new line too; everywhere else the new line gets empty copies of
//   the cells beside it, one slot each;
// - a deleted row takes its one-row cells with it, shortens the merges that
//   cross it, and hands a merge that starts in it to the next row, content
//   and all; a deleted column narrows the merges that cross it;
// - a row left with no cells of its own goes, and the merges over it shrink.
// With the caret in a merged cell, a new row or column goes beside the whole
// cell (above its first row, below its last, and likewise for columns),
// while a deletion takes the cell's first row or column: the row its markup
// belongs to, as the caret's row is the row of its cell.

import { cellAt, cellAtOrLast, cellsInRow, tableGrid } from "../document/table_grid";
import type { GridCell, TableGrid } from "../document/table_grid";

/** Which side of the caret's row or column a new one goes. */
export type Side = "before" | "after";

/** A cell's shallow copy without `rowspan`, holding an empty line. */
function emptyCellCopy(cell: HTMLTableCellElement): HTMLTableCellElement {
  const copy = cell.cloneNode(false) as HTMLTableCellElement;
  copy.removeAttribute("rowspan");
  copy.innerHTML = "<br>";
  return copy;
}

/** Sets a span, leaving the attribute off when it is 1 and a span of 0 ("to the end") alone. */
function setSpan(cell: HTMLTableCellElement, name: "rowspan" | "colspan", span: number): void {
  if (cell.getAttribute(name) === "0") return;
  if (span === 1) cell.removeAttribute(name);
  else cell.setAttribute(name, String(span));
}

/**
 * Puts `cell` into grid row `row` so that it stands at grid column `column`:
 * before the first cell of that row's own that starts there or right of it.
 */
function placeInRow(
  grid: TableGrid,
  row: number,
  cell: HTMLTableCellElement,
  column: number,
): void {
  const after = grid.cells.find((place) => place.row === row && place.column >= column);
  if (after) after.cell.before(cell);
  else grid.rows[row]!.append(cell);
}

/**
 * Inserts an empty row before or after grid row `row` and answers it. A
 * merge that goes on across the new row's place grows by a row; each other
 * cell of the row gets an empty copy of itself in the new row.
 */
export function insertRow(grid: TableGrid, row: number, side: Side): HTMLTableRowElement {
  const at = side === "before" ? row : row + 1;
  const source = grid.rows[row]!;
  const copy = source.cloneNode(false) as HTMLTableRowElement;
  for (const place of cellsInRow(grid, row)) {
    if (place.row < at && at < place.row + place.rows)
      setSpan(place.cell, "rowspan", place.rows + 1);
    else copy.append(emptyCellCopy(place.cell));
  }
  if (side === "before") source.before(copy);
  else source.after(copy);
  return copy;
}

/**
 * Removes grid row `row`. Merges from rows above that reach it lose a row;
 * a merge that starts in it moves, with its content, to the next row at the
 * same grid column, one row shorter.
 */
export function deleteRow(grid: TableGrid, row: number): void {
  for (const place of cellsInRow(grid, row)) {
    if (place.rows === 1) continue;
    setSpan(place.cell, "rowspan", place.rows - 1);
    if (place.row === row) placeInRow(grid, row + 1, place.cell, place.column);
  }
  grid.rows[row]!.remove();
}

/**
 * Inserts an empty column beside the caret's cell `caret`: before its first
 * column or after its last. In each row the cell at the column beside the
 * new one's place (a shorter row's last cell) gets an empty one-slot copy
 * next to it; a merge that goes on across the place grows by a column.
 */
export function insertColumn(grid: TableGrid, caret: GridCell, side: Side): void {
  const at = side === "before" ? caret.column : caret.column + caret.columns;
  const beside = side === "before" ? at : at - 1;
  const widened = new Set<GridCell>();
  grid.rows.forEach((_, row) => {
    const place = cellAtOrLast(grid, row, beside);
    if (!place || widened.has(place)) return;
    if (place.column < at && at < place.column + place.columns) {
      setSpan(place.cell, "colspan", place.columns + 1);
      widened.add(place);
      return;
    }
    const copy = emptyCellCopy(place.cell);
    copy.removeAttribute("colspan");
    placeInRow(grid, row, copy, side === "before" ? place.column : place.column + place.columns);
  });
}

/**
 * Removes grid column `column`: from every row the cell covering it (a
 * shorter row's last cell of its own), narrowing a merge instead. Rows left
 * with no cells of their own go.
 */
export function deleteColumn(grid: TableGrid, column: number): void {
  const handled = new Set<GridCell>();
  grid.rows.forEach((_, row) => {
    let place = cellAt(grid, row, column);
    if (!place) {
      // A shorter row gives up its last cell, but not one that reaches
      // other rows, where it stands in columns of its own.
      const last = cellAtOrLast(grid, row, column);
      if (last && last.row === row && last.rows === 1) place = last;
    }
    if (!place || handled.has(place)) return;
    handled.add(place);
    if (place.columns > 1) setSpan(place.cell, "colspan", place.columns - 1);
    else place.cell.remove();
  });
  dropRowsWithoutCells(grid.table);
}

/**
 * Removes the rows that hold no cell of their own (cells spanning down from
 * above may cover them), shortening those spans: such a row has no line of
 * its own to type in and would only stand in the way of the row actions.
 */
function dropRowsWithoutCells(table: HTMLTableElement): void {
  const grid = tableGrid(table);
  const empty = grid.rows.map((row) => row.cells.length === 0);
  if (!empty.includes(true)) return;
  for (const place of grid.cells) {
    let lost = 0;
    for (let row = place.row; row < place.row + place.rows; row++) if (empty[row]) lost++;
    if (lost > 0) setSpan(place.cell, "rowspan", place.rows - lost);
  }
  grid.rows.forEach((row, index) => {
    if (empty[index]) row.remove();
  });
}
