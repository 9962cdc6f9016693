// The column-width model of tables: widths in percent of the table's width,
// held by a column group on a fixed-layout table. They are read from the
// rendered first row, so a table that never had widths set still has them;
// only simple grids (even rows, no spanning cells) have widths at all, since
// otherwise a first-row cell is not a column.

/** Cells of `table` itself in document order, skipping those of nested tables. */
export function ownCells(table: HTMLTableElement): HTMLTableCellElement[] {
  return [...table.querySelectorAll<HTMLTableCellElement>("td, th")].filter(
    (cell) => cell.closest("table") === table,
  );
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
  for (const cell of ownCells(table)) {
    cell.removeAttribute("width");
    removeStyleProperty(cell, "width");
  }
}
