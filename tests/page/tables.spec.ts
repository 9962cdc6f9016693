// Table commands in the real page: inserting tables, the row and column
// actions, column widths, moving columns and Tab between cells. Each row of
// a case table is the document before, the command, the document after and
// the history it leaves.
import type { Page } from "@playwright/test";

import type { CommandTable } from "../../page/editor/commands/command_table";
import type { Editor } from "../../page/editor/state/editor";
import {
  callCommand,
  documentState,
  expect,
  historyLabels,
  setDocument,
  test,
} from "./support/editor_state";

type EditorWindow = Window & { __penrook: { editor: Editor; commands: CommandTable } };

const EMPTY_ROW = (cells: number) => `<tr>${"<td><br></td>".repeat(cells)}</tr>`;
const TABLE = (rows: string) => `<table><tbody>${rows}</tbody></table>`;
const ROW = (...cells: string[]) => `<tr>${cells.map((cell) => `<td>${cell}</td>`).join("")}</tr>`;
/** A merged cell spanning `rows` rows and `columns` columns (spans of 1 leave their attribute off). */
const MERGED = (text: string, rows: number, columns = 1) =>
  `<td${rows > 1 ? ` rowspan="${rows}"` : ""}${columns > 1 ? ` colspan="${columns}"` : ""}>${text}</td>`;
/** A row of cells given as markup, for rows that hold merged cells. */
const TR = (...cells: string[]) => `<tr>${cells.join("")}</tr>`;

/** A fixed-layout table with the given column widths in percent and rows. */
const FIXED = (widths: number[], rows: string, style = "") =>
  `<table style="${style}table-layout: fixed;"><colgroup>${widths
    .map((width) => `<col style="width: ${width}%;">`)
    .join("")}</colgroup><tbody>${rows}</tbody></table>`;

/** The widths the first table's column group holds, in percent. */
async function groupWidths(page: Page): Promise<number[]> {
  return page.evaluate(() => {
    const table = (window as unknown as EditorWindow).__penrook.editor.flow.querySelector("table")!;
    return [...table.querySelectorAll(":scope > colgroup > col")].map((col) =>
      parseFloat((col as HTMLElement).style.width),
    );
  });
}

function expectWidths(actual: number[], expected: number[]): void {
  expect(actual).toHaveLength(expected.length);
  actual.forEach((width, i) => expect(width).toBeCloseTo(expected[i]!, 1));
}

// ---- Inserting a table ---------------------------------------------------------

// Before → rows × columns → after.
const INSERTS: [string, string, [number, number], string][] = [
  [
    "a 3 × 2 table replaces an empty paragraph and gets an empty paragraph after it",
    "<p>|<br></p>",
    [3, 2],
    TABLE(`<tr><td>|<br></td><td><br></td></tr>${EMPTY_ROW(2).repeat(2)}`) + "<p><br></p>",
  ],
  [
    "a table goes after a paragraph with text",
    "<p>ab|</p>",
    [1, 2],
    "<p>ab</p>" + TABLE("<tr><td>|<br></td><td><br></td></tr>") + "<p><br></p>",
  ],
  [
    "a table goes after the caret's block whatever the caret's place in it",
    "<p>a|b</p><p>c</p>",
    [1, 1],
    "<p>ab</p>" + TABLE("<tr><td>|<br></td></tr>") + "<p>c</p>",
  ],
  [
    "a blank paragraph between others is replaced without adding one",
    "<p>a</p><p>|<br></p><p>b</p>",
    [1, 1],
    "<p>a</p>" + TABLE("<tr><td>|<br></td></tr>") + "<p>b</p>",
  ],
  [
    "a paragraph holding only a picture is kept",
    '<p>|<img alt=""></p>',
    [1, 1],
    '<p><img alt=""></p>' + TABLE("<tr><td>|<br></td></tr>") + "<p><br></p>",
  ],
  [
    "with the caret in a table, the new table goes after it",
    TABLE(ROW("a|")) + "<p>b</p>",
    [1, 1],
    TABLE(ROW("a")) + TABLE("<tr><td>|<br></td></tr>") + "<p>b</p>",
  ],
];

for (const [name, before, [rows, columns], after] of INSERTS) {
  test(`insert table: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    expect(await callCommand(page, "insert-table", rows, columns)).toBe(true);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(["Start", ">Insert table"]);
  });
}

test("insert table: undo takes the table and its paragraph away in one step", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>ab|</p>");
  await callCommand(page, "insert-table", 2, 2);
  await callCommand(page, "undo");
  expect(await documentState(page)).toBe("<p>ab|</p>");
});

for (const [rows, columns] of [
  [0, 2],
  [2, 0],
  [1.5, 2],
]) {
  test(`insert table: ${rows} × ${columns} is refused`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>a|</p>");
    expect(await callCommand(page, "insert-table", rows, columns)).toBe(false);
    expect(await documentState(page)).toBe("<p>a|</p>");
    expect(await historyLabels(page)).toEqual([">Start"]);
  });
}

// ---- The grid --------------------------------------------------------------------

// Table markup → its grid, row by row ("/" between rows, "." for a hole) →
// the cells covering grid column 1 → those covering grid row 1.
const GRIDS: [string, string, string, string, string][] = [
  ["a plain table", TABLE(ROW("a", "b") + ROW("c", "d")), "a b/c d", "b d", "c d"],
  [
    "a merge two rows tall and two columns wide",
    TABLE(TR(MERGED("A", 2, 2), "<td>b</td>") + ROW("c") + ROW("d", "e", "f")),
    "A A b/A A c/d e f",
    "A e",
    "A c",
  ],
  ["a shorter row ends in a hole", TABLE(ROW("a", "b", "c") + ROW("d")), "a b c/d . .", "b", "d"],
  [
    "a row span of 0 reaches the end of its row group",
    TABLE(TR(MERGED("A", 1), '<td rowspan="0">B</td>') + ROW("c") + ROW("d")),
    "A B/c B/d B",
    "B",
    "c B",
  ],
  [
    "a row span stops at the end of its row group",
    '<table><thead><tr><td rowspan="3">H</td><td>x</td></tr></thead><tbody>' +
      ROW("y", "z") +
      "</tbody></table>",
    "H x/y z",
    "x z",
    "y z",
  ],
  [
    "cells of a nested table are not the outer table's",
    TABLE(ROW("a", TABLE(ROW("n", "m"))) + ROW("c", "d")),
    "a <table>/c d",
    "<table> d",
    "c d",
  ],
];

for (const [name, markup, slots, column, row] of GRIDS) {
  test(`grid: ${name}`, async ({ harness }) => {
    const found = await harness.evaluate((html) => {
      const { tableGrid, cellsInColumn, cellsInRow } = window.__penrookTest.tableGrid;
      const holder = document.createElement("div");
      holder.innerHTML = html;
      document.body.append(holder);
      const grid = tableGrid(holder.querySelector("table")!);
      const name = (place: { cell: HTMLTableCellElement } | undefined) =>
        !place ? "." : place.cell.querySelector("table") ? "<table>" : place.cell.textContent;
      const lines = grid.slots.map((line) =>
        Array.from({ length: grid.columns }, (_, c) => name(line[c])).join(" "),
      );
      // The engine's layout referees the grid: a cell's top and bottom are
      // those of its first and last rows, and cells starting (or ending) at
      // one grid column share a left (or right) edge.
      const misplaced: string[] = [];
      const edges = new Map<string, number>();
      const near = (a: number, b: number) => Math.abs(a - b) < 0.5;
      for (const place of grid.cells) {
        const box = place.cell.getBoundingClientRect();
        const top = grid.rows[place.row]!.getBoundingClientRect().top;
        const bottom = grid.rows[place.row + place.rows - 1]!.getBoundingClientRect().bottom;
        if (!near(box.top, top) || !near(box.bottom, bottom)) misplaced.push(`${name(place)} rows`);
        for (const [key, x] of [
          [`left ${place.column}`, box.left],
          [`right ${place.column + place.columns}`, box.right],
        ] as const) {
          const seen = edges.get(key) ?? x;
          if (!near(seen, x)) misplaced.push(`${name(place)} ${key}`);
          edges.set(key, seen);
        }
      }
      holder.remove();
      return {
        slots: lines.join("/"),
        column: cellsInColumn(grid, 1).map(name).join(" "),
        row: cellsInRow(grid, 1).map(name).join(" "),
        misplaced,
      };
    }, markup);
    expect(found).toEqual({ slots, column, row, misplaced: [] });
  });
}

// ---- Row and column actions ----------------------------------------------------

// Before → action → after → label.
const ACTIONS: [string, string, string, string, string][] = [
  [
    "row-above inserts an empty copy of the caret's row before it",
    TABLE(ROW("a", "b|") + ROW("c", "d")),
    "row-above",
    TABLE(EMPTY_ROW(2) + ROW("a", "b|") + ROW("c", "d")),
    "Insert row",
  ],
  [
    "row-below inserts it after the row",
    TABLE(ROW("a", "b|") + ROW("c", "d")),
    "row-below",
    TABLE(ROW("a", "b|") + EMPTY_ROW(2) + ROW("c", "d")),
    "Insert row",
  ],
  [
    "an empty copy keeps a cell's attributes but not its row span",
    TABLE('<tr class="r"><td style="color: red;" rowspan="2">a|</td><td>b</td></tr>' + ROW("c")),
    "row-above",
    TABLE(
      '<tr class="r"><td style="color: red;"><br></td><td><br></td></tr>' +
        '<tr class="r"><td style="color: red;" rowspan="2">a|</td><td>b</td></tr>' +
        ROW("c"),
    ),
    "Insert row",
  ],
  [
    "col-left inserts an empty cell before the caret's column in every row",
    TABLE(ROW("a", "b|") + ROW("c", "d")),
    "col-left",
    TABLE(ROW("a", "<br>", "b|") + ROW("c", "<br>", "d")),
    "Insert column",
  ],
  [
    "col-right copies a shorter row's last cell",
    TABLE(ROW("a", "b|") + ROW("c")),
    "col-right",
    TABLE(ROW("a", "b|", "<br>") + ROW("c", "<br>")),
    "Insert column",
  ],
  [
    "row-delete puts the caret in the same column of the next row",
    TABLE(ROW("a", "b|") + ROW("c", "d") + ROW("e", "f")),
    "row-delete",
    TABLE(ROW("c", "|d") + ROW("e", "f")),
    "Delete row",
  ],
  [
    "row-delete of the last row puts the caret in the row before",
    TABLE(ROW("a", "b") + ROW("c|", "d")),
    "row-delete",
    TABLE(ROW("|a", "b")),
    "Delete row",
  ],
  [
    "row-delete into a shorter row puts the caret in its last cell",
    TABLE(ROW("a", "b", "c|") + ROW("d", "e")),
    "row-delete",
    TABLE(ROW("d", "|e")),
    "Delete row",
  ],
  [
    "deleting the only row deletes the table and leaves an empty paragraph with the caret",
    "<p>x</p>" + TABLE(ROW("a|", "b")) + "<p>y</p>",
    "row-delete",
    "<p>x</p><p>|<br></p><p>y</p>",
    "Delete row",
  ],
  [
    "col-delete removes the column and keeps the caret in the same column",
    TABLE(ROW("a|", "b", "c") + ROW("d", "e", "f")),
    "col-delete",
    TABLE(ROW("|b", "c") + ROW("e", "f")),
    "Delete column",
  ],
  [
    "col-delete of the last column puts the caret in the new last cell",
    TABLE(ROW("a", "b|") + ROW("c", "d")),
    "col-delete",
    TABLE(ROW("|a") + ROW("c")),
    "Delete column",
  ],
  [
    "col-delete removes a shorter row's last cell",
    TABLE(ROW("a", "b", "c|") + ROW("d", "e")),
    "col-delete",
    TABLE(ROW("a", "|b") + ROW("d")),
    "Delete column",
  ],
  [
    "col-delete of the only column deletes the table",
    TABLE(ROW("a|") + ROW("b")),
    "col-delete",
    "<p>|<br></p>",
    "Delete column",
  ],
  [
    "table-delete replaces the table by an empty paragraph",
    "<p>x</p>" + TABLE(ROW("a", "b|")),
    "table-delete",
    "<p>x</p><p>|<br></p>",
    "Delete table",
  ],
  [
    "an action in a nested table changes that table only",
    TABLE(ROW(TABLE(ROW("a|")), "b")),
    "col-right",
    TABLE(ROW(TABLE(ROW("a|", "<br>")), "b")),
    "Insert column",
  ],
  [
    "table-delete in a nested table leaves the paragraph in the outer cell",
    TABLE(ROW(TABLE(ROW("a|")), "b")),
    "table-delete",
    TABLE(ROW("<p>|<br></p>", "b")),
    "Delete table",
  ],
];

// Tables with merged cells: rows and columns are those of the table's grid.
// A: two rows tall, beside b and c; d and e below.
const TALL = (a = "A", b = "b", c = "c", e = "e") =>
  TABLE(TR(MERGED(a, 2), `<td>${b}</td>`) + ROW(c) + ROW("d", e));
// A: two columns wide over c and d; b beside it over e.
const WIDE_CELL = (a = "A", b = "b", c = "c", d = "d") =>
  TABLE(TR(MERGED(a, 1, 2), `<td>${b}</td>`) + ROW(c, d, "e"));
// A: two rows tall and two columns wide, beside b and c; d, e and f below.
const BLOCK = (a = "A", b = "b", c = "c", e = "e") =>
  TABLE(TR(MERGED(a, 2, 2), `<td>${b}</td>`) + ROW(c) + ROW("d", e, "f"));

// Before → action → after → label.
const MERGED_ACTIONS: [string, string, string, string, string][] = [
  [
    "a row inserted inside a vertical merge makes the merge taller",
    TALL("A", "b|"),
    "row-below",
    TABLE(TR(MERGED("A", 3), "<td>b|</td>") + EMPTY_ROW(1) + ROW("c") + ROW("d", "e")),
    "Insert row",
  ],
  [
    "a row inserted below a merged cell holding the caret goes below the whole cell",
    TALL("A|"),
    "row-below",
    TABLE(TR(MERGED("A|", 2), "<td>b</td>") + ROW("c") + EMPTY_ROW(2) + ROW("d", "e")),
    "Insert row",
  ],
  [
    "a row inserted above a merge's last row makes the merge taller",
    TALL("A", "b", "c|"),
    "row-above",
    TABLE(TR(MERGED("A", 3), "<td>b</td>") + EMPTY_ROW(1) + ROW("c|") + ROW("d", "e")),
    "Insert row",
  ],
  [
    "a row inserted below a merge's last row gets a cell under the merge",
    TALL("A", "b", "c|"),
    "row-below",
    TABLE(TR(MERGED("A", 2), "<td>b</td>") + ROW("c|") + EMPTY_ROW(2) + ROW("d", "e")),
    "Insert row",
  ],
  [
    "a row inserted inside a merge both tall and wide makes it taller",
    BLOCK("A", "b", "c|"),
    "row-above",
    TABLE(TR(MERGED("A", 3, 2), "<td>b</td>") + EMPTY_ROW(1) + ROW("c|") + ROW("d", "e", "f")),
    "Insert row",
  ],
  [
    "deleting the row a merge starts in hands the merge to the next row",
    TALL("A", "b|"),
    "row-delete",
    TABLE(ROW("A", "|c") + ROW("d", "e")),
    "Delete row",
  ],
  [
    "deleting the row a merge starts in from the merge keeps the caret in it",
    TALL("A|"),
    "row-delete",
    TABLE(ROW("|A", "c") + ROW("d", "e")),
    "Delete row",
  ],
  [
    "deleting a merge's last row makes it shorter",
    TALL("A", "b", "c|"),
    "row-delete",
    TABLE(ROW("A", "b") + ROW("d", "|e")),
    "Delete row",
  ],
  [
    "deleting the row a tall and wide merge starts in moves it down, still wide",
    BLOCK("A|"),
    "row-delete",
    TABLE(TR(MERGED("|A", 1, 2), "<td>c</td>") + ROW("d", "e", "f")),
    "Delete row",
  ],
  [
    "a column inserted left of a cell beside a merge lines up in every row",
    TALL("A", "b", "c|"),
    "col-left",
    TABLE(
      TR(MERGED("A", 2), "<td><br></td>", "<td>b</td>") + ROW("<br>", "c|") + ROW("d", "<br>", "e"),
    ),
    "Insert column",
  ],
  [
    "a column inserted right of a merge goes beside it in every row it covers",
    TALL("A|"),
    "col-right",
    TABLE(
      TR(MERGED("A|", 2), "<td><br></td>", "<td>b</td>") + ROW("<br>", "c") + ROW("d", "<br>", "e"),
    ),
    "Insert column",
  ],
  [
    "a column inserted inside a horizontal merge makes the merge wider",
    WIDE_CELL("A", "b", "c|"),
    "col-right",
    TABLE(TR(MERGED("A", 1, 3), "<td>b</td>") + ROW("c|", "<br>", "d", "e")),
    "Insert column",
  ],
  [
    "a column inserted left of a wide cell is one column wide",
    WIDE_CELL("A|"),
    "col-left",
    TABLE(TR("<td><br></td>", MERGED("A|", 1, 2), "<td>b</td>") + ROW("<br>", "c", "d", "e")),
    "Insert column",
  ],
  [
    "a column inserted right of a wide and tall merge lines up in every row",
    BLOCK("A", "b|"),
    "col-right",
    TABLE(
      TR(MERGED("A", 2, 2), "<td>b|</td>", "<td><br></td>") +
        ROW("c", "<br>") +
        ROW("d", "e", "f", "<br>"),
    ),
    "Insert column",
  ],
  [
    "deleting a column through a horizontal merge makes the merge narrower",
    WIDE_CELL("A", "b", "c", "d|"),
    "col-delete",
    TABLE(ROW("A", "b") + ROW("c", "|e")),
    "Delete column",
  ],
  [
    "deleting the column right of a horizontal merge finds it by grid position",
    WIDE_CELL("A", "b|"),
    "col-delete",
    TABLE(TR(MERGED("|A", 1, 2)) + ROW("c", "d")),
    "Delete column",
  ],
  [
    "deleting the column beside a vertical merge drops the row left without cells",
    TALL("A", "b", "c|"),
    "col-delete",
    TABLE(ROW("|A") + ROW("d")),
    "Delete column",
  ],
  [
    "deleting a column through a tall and wide merge keeps it tall",
    BLOCK("A", "b", "c", "e|"),
    "col-delete",
    TABLE(TR(MERGED("A", 2), "<td>b</td>") + ROW("c") + ROW("d", "|f")),
    "Delete column",
  ],
];

for (const [name, before, action, after, label] of [...ACTIONS, ...MERGED_ACTIONS]) {
  test(`table action: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    expect(await callCommand(page, action)).toBe(true);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(["Start", `>${label}`]);
    await callCommand(page, "undo");
    expect(await documentState(page)).toBe(before);
  });
}

const ACTION_NAMES = [
  "row-above",
  "row-below",
  "col-left",
  "col-right",
  "row-delete",
  "col-delete",
  "table-delete",
];

test("table actions with the caret outside a table return false and change nothing", async ({
  editorPage: page,
}) => {
  const before = "<p>a|b</p>" + TABLE(ROW("c", "d"));
  await setDocument(page, before);
  for (const action of ACTION_NAMES) {
    expect(await callCommand(page, action), action).toBe(false);
  }
  expect(await documentState(page)).toBe(before);
  expect(await historyLabels(page)).toEqual([">Start"]);
});

test("table actions run on the last caret after focus moved to a button", async ({
  editorPage: page,
}) => {
  await setDocument(page, TABLE(ROW("a|", "b")));
  await page.evaluate(() => {
    const button = document.createElement("button");
    button.id = "elsewhere";
    document.getElementById("status-bar")!.append(button);
    button.focus();
  });
  expect(await callCommand(page, "row-below")).toBe(true);
  await page.evaluate(() => document.getElementById("elsewhere")!.remove());
  expect(await documentState(page)).toBe(TABLE(ROW("a|", "b") + EMPTY_ROW(2)));
});

// Fixed widths before → caret column → action → widths after.
const WIDTH_WRITE_BACK: [string, number[], number, string, number[]][] = [
  ["col-right splits the caret column's width", [50, 50], 0, "col-right", [25, 25, 50]],
  ["col-left splits it too", [20, 80], 1, "col-left", [20, 40, 40]],
  ["col-delete drops the column's width", [25, 25, 50], 1, "col-delete", [100 / 3, 200 / 3]],
  ["row-below keeps the widths", [30, 70], 0, "row-below", [30, 70]],
  ["row-delete keeps the widths", [30, 70], 1, "row-delete", [30, 70]],
];

for (const [name, widths, column, action, after] of WIDTH_WRITE_BACK) {
  test(`fixed widths: ${name}`, async ({ editorPage: page }) => {
    const cells = (text: string) => widths.map((_, i) => (i === column ? `${text}|` : text));
    await setDocument(page, FIXED(widths, ROW(...cells("a")) + ROW(...cells("b"))));
    expect(await callCommand(page, action)).toBe(true);
    expectWidths(await groupWidths(page), after);
    expect(await historyLabels(page)).toHaveLength(2);
  });
}

test("a table without fixed layout gets no column group from an action", async ({
  editorPage: page,
}) => {
  await setDocument(page, TABLE(ROW("a|", "b")));
  await callCommand(page, "col-right");
  expect(await documentState(page)).toBe(TABLE(ROW("a|", "<br>", "b")));
});

test("fixed widths of a table with merged cells follow its column group", async ({
  editorPage: page,
}) => {
  const before = FIXED([20, 30, 50], TR(MERGED("a", 1, 2), "<td>b</td>") + ROW("c", "d|", "e"));
  await setDocument(page, before);
  expect(await callCommand(page, "col-right")).toBe(true);
  expectWidths(await groupWidths(page), [20, 15, 15, 50]);
  await setDocument(page, before);
  expect(await callCommand(page, "col-delete")).toBe(true);
  expectWidths(await groupWidths(page), [(20 / 70) * 100, (50 / 70) * 100]);
});

// ---- Column widths --------------------------------------------------------------

const THIRDS = [100 / 3, 100 / 3, 100 / 3];
const WIDE = "width: 600px; ";

// Widths before (600 px table, so the minimum is 4 %) → caret column → percent → widths after.
const SET_WIDTHS: [string, number[], number, number, number[]][] = [
  ["80 % of three equal columns leaves 10 and 10", THIRDS, 0, 80, [80, 10, 10]],
  ["99 % stops where the others are at their minimum", THIRDS, 1, 99, [4, 92, 4]],
  ["1 % stops at the minimum", THIRDS, 2, 1, [48, 48, 4]],
  [
    "the others keep their proportions above the minimum",
    [20, 30, 50],
    0,
    40,
    [40, 4 + (52 * 26) / 72, 4 + (52 * 46) / 72],
  ],
  ["others at their minimum share the rest equally", [92, 4, 4], 0, 50, [50, 25, 25]],
];

for (const [name, widths, column, percent, after] of SET_WIDTHS) {
  test(`column width: ${name}`, async ({ editorPage: page }) => {
    const cells = widths.map((_, i) => (i === column ? "x|" : "x"));
    await setDocument(page, FIXED(widths, ROW(...cells) + ROW(...widths.map(() => "y")), WIDE));
    expect(await callCommand(page, "column-width", percent)).toBe(true);
    expectWidths(await groupWidths(page), after);
    expect(await historyLabels(page)).toEqual(["Start", ">Column width"]);
  });
}

test("column width: a table without widths set gets them from its rendered columns", async ({
  editorPage: page,
}) => {
  await setDocument(page, `<table style="width: 600px;"><tbody>${ROW("a|", "b")}</tbody></table>`);
  expect(await callCommand(page, "column-width", 30)).toBe(true);
  expectWidths(await groupWidths(page), [30, 70]);
  expect(
    await page.evaluate(
      () =>
        (window as unknown as EditorWindow).__penrook.editor.flow.querySelector("table")!.style
          .tableLayout,
    ),
  ).toBe("fixed");
});

test("applying widths leaves the column group alone holding them", async ({ editorPage: page }) => {
  await setDocument(
    page,
    "<table><caption>T</caption><col><colgroup><col></colgroup><tbody>" +
      '<tr><td width="100" style="width: 50px; color: red;">a|</td><td style="width: 10px;">b</td></tr>' +
      "</tbody></table>",
  );
  expect(await callCommand(page, "columns-equal")).toBe(true);
  expect(await documentState(page)).toBe(
    '<table style="table-layout: fixed;"><caption>T</caption><colgroup><col style="width: 50%;"><col style="width: 50%;"></colgroup><tbody>' +
      '<tr><td style="color: red;">a|</td><td>b</td></tr></tbody></table>',
  );
  expect(await historyLabels(page)).toEqual(["Start", ">Equal column widths"]);
});

test("equal widths: three columns of 20, 30 and 50 become thirds", async ({ editorPage: page }) => {
  await setDocument(page, FIXED([20, 30, 50], ROW("a", "b|", "c")));
  expect(await callCommand(page, "columns-equal")).toBe(true);
  expectWidths(await groupWidths(page), THIRDS);
});

// Document → command with arguments: each is refused and changes nothing.
const REFUSED_WIDTHS: [string, string, [string, ...unknown[]]][] = [
  ["the caret outside a table", "<p>a|</p>" + TABLE(ROW("b", "c")), ["column-width", 50]],
  ["a single column", TABLE(ROW("a|") + ROW("b")), ["column-width", 50]],
  ["a width that is not a number", TABLE(ROW("a|", "b")), ["column-width", Number.NaN]],
  ["an infinite width", TABLE(ROW("a|", "b")), ["column-width", Number.POSITIVE_INFINITY]],
  ["merged cells", TABLE('<tr><td colspan="2">a|</td></tr>' + ROW("b", "c")), ["column-width", 50]],
  ["uneven rows", TABLE(ROW("a|", "b") + ROW("c")), ["column-width", 50]],
  ["a row span", TABLE('<tr><td rowspan="2">a|</td><td>b</td></tr>' + ROW("c")), ["columns-equal"]],
  ["equal widths outside a table", "<p>a|</p>", ["columns-equal"]],
  ["equal widths with uneven rows", TABLE(ROW("a|", "b") + ROW("c")), ["columns-equal"]],
];

for (const [name, before, [command, ...args]] of REFUSED_WIDTHS) {
  test(`width refused: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    expect(await callCommand(page, command, ...args)).toBe(false);
    expect(await documentState(page)).toBe(before);
    expect(await historyLabels(page)).toEqual([">Start"]);
  });
}

// ---- Moving a column -----------------------------------------------------------

/** Runs "move-column" on the flow's first table (or a detached copy of it). */
async function moveColumn(page: Page, from: number, to: number, detached = false) {
  return page.evaluate(
    ([start, end, copy]) => {
      const { editor, commands } = (window as unknown as EditorWindow).__penrook;
      let table = editor.flow.querySelector("table")!;
      if (copy) table = table.cloneNode(true) as HTMLTableElement;
      return commands.run("move-column", table, start, end);
    },
    [from, to, detached] as const,
  );
}

test("moving column 0 to 2 moves its cells in every row and its width", async ({
  editorPage: page,
}) => {
  await setDocument(page, FIXED([20, 30, 50], ROW("a", "b|", "c") + ROW("d", "e", "f")));
  expect(await moveColumn(page, 0, 2)).toBe(true);
  const state = await documentState(page);
  expect(state).toContain("<tbody>" + ROW("b", "c", "|a") + ROW("e", "f", "d") + "</tbody>");
  expectWidths(await groupWidths(page), [30, 50, 20]);
  expect(await historyLabels(page)).toEqual(["Start", ">Move column"]);
});

test("moving column 2 to 0 in a table without widths set gives it fixed widths", async ({
  editorPage: page,
}) => {
  await setDocument(page, TABLE(ROW("a|", "b", "c") + ROW("d", "e", "f")));
  expect(await moveColumn(page, 2, 0)).toBe(true);
  const state = await documentState(page);
  expect(state).toContain("<tbody>" + ROW("|c", "a", "b") + ROW("f", "d", "e") + "</tbody>");
  expect(state).toContain('style="table-layout: fixed;"');
  expect(await groupWidths(page)).toHaveLength(3);
});

// From → to (→ detached copy): refused.
const REFUSED_MOVES: [string, number, number, boolean][] = [
  ["to the same place", 1, 1, false],
  ["from outside the columns", 3, 0, false],
  ["to outside the columns", 0, -1, false],
  ["by a fraction", 0.5, 2, false],
  ["in a table that is not in the flow", 0, 2, true],
];

for (const [name, from, to, detached] of REFUSED_MOVES) {
  test(`move column refused: ${name}`, async ({ editorPage: page }) => {
    const before = TABLE(ROW("a|", "b", "c"));
    await setDocument(page, before);
    expect(await moveColumn(page, from, to, detached)).toBe(false);
    expect(await documentState(page)).toBe(before);
    expect(await historyLabels(page)).toEqual([">Start"]);
  });
}

test("move column refused in a table with merged cells", async ({ editorPage: page }) => {
  const before = TABLE('<tr><td colspan="2">a|</td></tr>' + ROW("b", "c"));
  await setDocument(page, before);
  expect(await moveColumn(page, 0, 1)).toBe(false);
  expect(await documentState(page)).toBe(before);
});

// ---- Tab between cells -----------------------------------------------------------

// Before → key → after → history.
const TABS: [string, string, string, string, string[]][] = [
  [
    "Tab in the last cell adds a row with the caret in its first cell",
    TABLE(ROW("a", "b") + '<tr><td class="c">c</td><td>d|</td></tr>'),
    "Tab",
    TABLE(
      ROW("a", "b") +
        '<tr><td class="c">c</td><td>d</td></tr><tr><td class="c">|<br></td><td><br></td></tr>',
    ),
    ["Start", ">Insert row"],
  ],
  [
    "Tab in the last cell beside a merge from above adds a full row",
    TABLE(TR("<td>a</td>", MERGED("b", 2)) + ROW("c|")),
    "Tab",
    TABLE(TR("<td>a</td>", MERGED("b", 2)) + ROW("c") + ROW("|<br>", "<br>")),
    ["Start", ">Insert row"],
  ],
  [
    "Shift+Tab in the first cell does nothing",
    TABLE(ROW("a|", "b")),
    "Shift+Tab",
    TABLE(ROW("a|", "b")),
    [">Start"],
  ],
  [
    "Tab skips the cells of a nested table",
    TABLE(ROW("a|", TABLE(ROW("n"))) + ROW("c", "d")),
    "Tab",
    TABLE(ROW("a", `[${TABLE(ROW("n"))}]`) + ROW("c", "d")),
    [">Start"],
  ],
];

for (const [name, before, key, after, labels] of TABS) {
  test(`tab: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    await page.keyboard.press(key);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(labels);
  });
}

// ---- Plain text ----------------------------------------------------------------------

test("every table command does nothing in plain-text mode", async ({ editorPage: page }) => {
  await setDocument(page, FIXED([50, 50], ROW("a|", "b")));
  const result = await page.evaluate((actions) => {
    const { editor, commands } = (window as unknown as EditorWindow).__penrook;
    const table = editor.flow.querySelector("table")!;
    editor.setPlainText(true);
    editor.history.reset("Plain");
    const text = editor.plainInput!.value;
    const run = commands.run.bind(commands) as (name: string, ...args: unknown[]) => boolean;
    const applied = [
      run("insert-table", 2, 2),
      ...actions.map((action) => run(action)),
      run("column-width", 30),
      run("columns-equal"),
      run("move-column", table, 0, 1),
    ];
    return {
      unchanged: editor.plainInput!.value === text && text.includes("a"),
      steps: editor.history.states.length,
      applied,
    };
  }, ACTION_NAMES);
  expect(result.applied.every((applied) => applied === false)).toBe(true);
  expect(result.applied).toHaveLength(ACTION_NAMES.length + 4);
  expect(result.steps).toBe(1);
  expect(result.unchanged).toBe(true);
});
