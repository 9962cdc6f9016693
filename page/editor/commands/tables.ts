// Moving between table cells with Tab. Tab past the last cell adds a row, so
// a table grows by typing into it.

import type { EditorContext } from "../state/context";

/** Cells of `table` itself in document order, skipping those of nested tables. */
function cellsOf(table: HTMLTableElement): HTMLTableCellElement[] {
  return [...table.querySelectorAll<HTMLTableCellElement>("td, th")].filter(
    (cell) => cell.closest("table") === table,
  );
}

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
