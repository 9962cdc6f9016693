// The grid of a table as the HTML table model lays it out. Each cell covers
// a rectangle of slots: its colSpan columns from the first slot its row
// leaves free (cells spanning down from rows above take slots first), and
// its rowSpan rows from its own row down, cut at the end of its row group
// (a rowSpan of 0 reaches that end). Slots no cell covers are holes: a row
// shorter than the others ends early.
//
// Everything that works on rows and columns (the row and column actions,
// the column tools) finds cells here by grid position, because a cell's
// index in its row is its column only in a table without merged cells.

/** A cell and the rectangle of grid slots it covers. */
export interface GridCell {
  cell: HTMLTableCellElement;
  /** The index in the table's rows of the row the cell belongs to: its top. */
  row: number;
  /** Its leftmost grid column. */
  column: number;
  /** How many rows it covers, cut at the end of its row group. */
  rows: number;
  /** How many columns it covers. */
  columns: number;
}

/** The grid of one table, computed once for a reading or an action. */
export interface TableGrid {
  table: HTMLTableElement;
  /** The table's rows in the table model's order (its `rows`). */
  rows: HTMLTableRowElement[];
  /** The cell covering each slot, by row then column; undefined for a hole. */
  slots: (GridCell | undefined)[][];
  /** Every cell of the table (not of nested tables), row by row in row order. */
  cells: GridCell[];
  /** The widest row's number of slots. */
  columns: number;
  /** Each cell's placement. */
  placed: ReadonlyMap<HTMLTableCellElement, GridCell>;
}

/** The index just past the last row of the row group that holds row `index`. */
function groupEnd(rows: readonly HTMLTableRowElement[], index: number): number {
  let end = index + 1;
  while (end < rows.length && rows[end]!.parentNode === rows[index]!.parentNode) end++;
  return end;
}

/** Lays out the cells of `table` on its grid. */
export function tableGrid(table: HTMLTableElement): TableGrid {
  const rows = [...table.rows];
  const slots: (GridCell | undefined)[][] = rows.map(() => []);
  const cells: GridCell[] = [];
  const placed = new Map<HTMLTableCellElement, GridCell>();
  rows.forEach((row, r) => {
    const end = groupEnd(rows, r);
    let column = 0;
    for (const cell of row.cells) {
      while (slots[r]![column]) column++;
      const down = cell.rowSpan === 0 ? end - r : Math.min(Math.max(1, cell.rowSpan), end - r);
      const place: GridCell = {
        cell,
        row: r,
        column,
        rows: down,
        columns: Math.max(1, cell.colSpan),
      };
      for (let dr = 0; dr < place.rows; dr++) {
        const line = slots[r + dr]!;
        // Overlapping cells are an error in the markup; the first keeps the slot.
        for (let dc = 0; dc < place.columns; dc++) line[column + dc] ??= place;
      }
      cells.push(place);
      placed.set(cell, place);
      column += place.columns;
    }
  });
  const columns = slots.reduce((most, line) => Math.max(most, line.length), 0);
  return { table, rows, slots, cells, columns, placed };
}

/** The cell covering slot (`row`, `column`), if one does. */
export function cellAt(grid: TableGrid, row: number, column: number): GridCell | undefined {
  return grid.slots[row]?.[column];
}

/** The number of slots of `row` up to and including its last covered one. */
function rowLength(grid: TableGrid, row: number): number {
  return grid.slots[row]?.length ?? 0;
}

/**
 * The cell of grid row `row` at `column`, or, when the row ends before that
 * column, the cell at its last slot: the cell a row or column action takes
 * for that column in a shorter row.
 */
export function cellAtOrLast(grid: TableGrid, row: number, column: number): GridCell | undefined {
  const length = rowLength(grid, row);
  if (length === 0) return undefined;
  return cellAt(grid, row, Math.min(column, length - 1));
}

/** The distinct cells that cover grid column `column`, top to bottom. */
export function cellsInColumn(grid: TableGrid, column: number): GridCell[] {
  const found = new Set<GridCell>();
  for (const line of grid.slots) {
    const place = line[column];
    if (place) found.add(place);
  }
  return [...found];
}

/** The distinct cells that cover grid row `row`, left to right. */
export function cellsInRow(grid: TableGrid, row: number): GridCell[] {
  return [...new Set(grid.slots[row] ?? [])].filter((place) => place !== undefined);
}
