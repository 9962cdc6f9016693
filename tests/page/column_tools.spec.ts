// The column tools with the real pointer: dragging the border between two
// columns (limits, snapping to another table's border, the alignment guide,
// cancelling with Escape, the history step) and the grips above the table
// at the caret (where they show, moving a column by dragging its grip or
// with Alt+arrow keys). Every gesture is the mouse's or the keyboard's, as
// the user makes it.
import type { Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
import { documentState, expect, historyLabels, setDocument, test } from "./support/editor_state";

type EditorWindow = Window & { __penrook: { editor: Editor; runAction(name: string): boolean } };

const ROW = (...cells: string[]) => `<tr>${cells.map((cell) => `<td>${cell}</td>`).join("")}</tr>`;
/** A fixed-layout table with the given column widths in percent and rows. */
const FIXED = (widths: number[], rows: string) =>
  `<table style="table-layout: fixed;"><colgroup>${widths
    .map((width) => `<col style="width: ${width}%;">`)
    .join("")}</colgroup><tbody>${rows}</tbody></table>`;
/** A row of `count` cells named by `name` and their index. */
const NAMED = (name: string, count: number) =>
  ROW(...Array.from({ length: count }, (_, i) => `${name}${i}`));

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
  width: number;
}

/** The screen rectangle of first-row cell `column` of table `table` (0-based). */
async function cellBox(page: Page, table: number, column: number, row = 0): Promise<Box> {
  return page.evaluate(
    ([t, c, r]) => {
      const flow = (window as unknown as EditorWindow).__penrook.editor.flow;
      const box = flow.querySelectorAll("table")[t]!.rows[r]!.cells[c]!.getBoundingClientRect();
      return {
        left: box.left,
        right: box.right,
        top: box.top,
        bottom: box.bottom,
        width: box.width,
      };
    },
    [table, column, row] as const,
  );
}

/** The widths held by table `table`'s column group, in percent. */
async function groupWidths(page: Page, table = 0): Promise<number[]> {
  return page.evaluate((t) => {
    const flow = (window as unknown as EditorWindow).__penrook.editor.flow;
    return [...flow.querySelectorAll("table")[t]!.querySelectorAll(":scope > colgroup > col")].map(
      (col) => parseFloat((col as HTMLElement).style.width),
    );
  }, table);
}

/** The zoom and the first table's layout width (unzoomed px). */
async function tableMetrics(page: Page): Promise<{ zoom: number; width: number }> {
  return page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const box = editor.flow.querySelector("table")!.getBoundingClientRect();
    return { zoom: editor.zoom, width: box.width / editor.zoom };
  });
}

/** Presses at (`x`, `y`), moves to `toX` in steps and lets go (or leaves the button down). */
async function drag(page: Page, x: number, y: number, toX: number, release = true): Promise<void> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move((x + toX) / 2, y, { steps: 3 });
  await page.mouse.move(toX, y, { steps: 3 });
  if (release) await page.mouse.up();
}

/** Drags the border right of first-row cell `column` of table `table` to `toX`. */
async function dragBorder(
  page: Page,
  column: number,
  toX: number,
  { table = 0, release = true } = {},
): Promise<void> {
  const box = await cellBox(page, table, column);
  await drag(page, box.right - 1, (box.top + box.bottom) / 2, toX, release);
}

function expectWidths(actual: number[], expected: number[], digits = 1): void {
  expect(actual).toHaveLength(expected.length);
  actual.forEach((width, i) => expect(width).toBeCloseTo(expected[i]!, digits));
}

test.describe("dragging a column border", () => {
  test("moves the border with the pointer, changing both columns only", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FIXED([25, 25, 50], NAMED("a", 3) + NAMED("b", 3)) + "<p>|x</p>");
    const { width, zoom } = await tableMetrics(page);
    const border = await cellBox(page, 0, 0);
    // 60 unzoomed pixels to the right.
    await dragBorder(page, 0, border.right - 1 + 60 * zoom);
    expectWidths(await groupWidths(page), [25 + (60 / width) * 100, 25 - (60 / width) * 100, 50]);
    expect(await historyLabels(page)).toEqual(["Start", ">Resize column"]);
    // The caret went into the pressed cell.
    expect(await documentState(page)).toContain("<td>|a0</td>");
  });

  test("stops at 24 unzoomed pixels, or at half the pair when that is narrower", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FIXED([40, 40, 20], NAMED("a", 3)) + "<p>|x</p>");
    const { width, zoom } = await tableMetrics(page);
    const far = await cellBox(page, 0, 2);
    await dragBorder(page, 0, far.right + 200);
    const min = (24 / width) * 100;
    expectWidths(await groupWidths(page), [80 - min, min, 20]);
    const cell = await cellBox(page, 0, 1);
    expect(Math.abs(cell.width - 24 * zoom)).toBeLessThan(1.5);

    // A pair of 7 % on a table about 600 px wide is narrower than 48 px: each
    // column may shrink to half of it, no further.
    await setDocument(page, FIXED([4, 3, 93], NAMED("a", 3)) + "<p>|x</p>");
    await dragBorder(page, 0, (await cellBox(page, 0, 2)).right);
    expectWidths(await groupWidths(page), [3.5, 3.5, 93]);
    const left = await cellBox(page, 0, 0);
    await dragBorder(page, 0, left.left - 100);
    expectWidths(await groupWidths(page), [3.5, 3.5, 93]);
  });

  test("takes only the borders between two columns, the last such border included", async ({
    editorPage: page,
  }) => {
    const start = FIXED([30, 30, 40], NAMED("a", 3) + NAMED("b", 3)) + "<p>|x</p>";
    await setDocument(page, start);
    // The outer left and right edges: the press is an ordinary one. (A press
    // puts the caret in the table, which may scroll it: measure each time.)
    const first = await cellBox(page, 0, 0);
    await drag(page, first.left + 1, (first.top + first.bottom) / 2, first.left + 80);
    const last = await cellBox(page, 0, 2);
    await drag(page, last.right - 1, (last.top + last.bottom) / 2, last.right - 80);
    expectWidths(await groupWidths(page), [30, 30, 40]);
    expect((await historyLabels(page)).filter((label) => label.includes("Resize column"))).toEqual(
      [],
    );

    // Hovering over the border between the last two shows the column pointer.
    const now = await cellBox(page, 0, 2);
    const row = (now.top + now.bottom) / 2;
    await page.mouse.move(now.left + 2, row);
    await expect(page.locator("#flow")).toHaveClass(/\bcolumn-resize\b/);
    await page.mouse.move((now.left + now.right) / 2, row);
    await expect(page.locator("#flow")).not.toHaveClass(/\bcolumn-resize\b/);

    await setDocument(page, start);
    const { width } = await tableMetrics(page);
    // Pressed from the right-hand cell's side of the border, in the second row.
    const lower = await cellBox(page, 0, 2, 1);
    await drag(page, lower.left + 2, (lower.top + lower.bottom) / 2, lower.left + 2 + 30);
    const moved = await groupWidths(page);
    expect(moved[0]).toBeCloseTo(30, 1);
    expect(moved[1]! - 30).toBeGreaterThan((25 / width) * 100);
    expect(moved[1]! + moved[2]!).toBeCloseTo(70, 1);
  });

  test("snaps to another visible table's border and says when they are aligned", async ({
    editorPage: page,
  }) => {
    await setDocument(
      page,
      FIXED([50, 50], NAMED("a", 2)) +
        "<p>between</p>" +
        FIXED([30, 70], NAMED("b", 2)) +
        "<p>|x</p>",
    );
    const target = (await cellBox(page, 1, 0)).right;
    const guide = page.locator("#column-alignment-guide");
    await expect(guide).toBeHidden();

    // 4 px short of the other border: the border jumps onto it.
    await dragBorder(page, 0, target + 4 - 1, { release: false });
    expect(Math.abs((await cellBox(page, 0, 0)).right - target)).toBeLessThanOrEqual(1);
    await expect(guide).toBeVisible();
    await expect(guide.locator(".column-alignment-label")).toHaveText("Columns aligned");
    await expect(guide).toHaveAttribute("aria-hidden", "true");
    const line = await guide.locator(".column-alignment-line").boundingBox();
    expect(Math.abs(line!.x - target)).toBeLessThanOrEqual(1.5);

    // 9 px away: no snap, no guide.
    await page.mouse.move(target + 9 - 1, (await cellBox(page, 0, 0)).top + 5, { steps: 2 });
    expect(Math.abs((await cellBox(page, 0, 0)).right - target)).toBeGreaterThan(5);
    await expect(guide).toBeHidden();

    await page.mouse.move(target + 2, (await cellBox(page, 0, 0)).top + 5, { steps: 2 });
    await page.mouse.up();
    await expect(guide).toBeHidden();
    expectWidths(await groupWidths(page), [30, 70], 0);
    await expect(page.locator("body")).not.toHaveClass(/resizing-column/);
  });

  // The table's markup as it was, then after Escape, for each kind of style attribute.
  const CANCELLED: [string, string][] = [
    ["without a style attribute", `<table><tbody>${NAMED("a", 2)}${NAMED("b", 2)}</tbody></table>`],
    [
      "with a style attribute of its own",
      `<table style="border: 2px solid red;"><tbody>${NAMED("a", 2)}</tbody></table>`,
    ],
    ["with column widths", FIXED([20, 80], NAMED("a", 2))],
  ];
  for (const [name, table] of CANCELLED) {
    test(`Escape during a drag puts a table ${name} back exactly, with no step`, async ({
      editorPage: page,
    }) => {
      await setDocument(page, `${table}<p>|x</p>`);
      const before = await page.evaluate(
        () =>
          (window as unknown as EditorWindow).__penrook.editor.flow.querySelector("table")!
            .outerHTML,
      );
      const border = await cellBox(page, 0, 0);
      await dragBorder(page, 0, border.right + 70, { release: false });
      expect(await groupWidths(page)).toHaveLength(2);
      // A key typed during the drag reaches nothing.
      await page.keyboard.press("z");
      await page.keyboard.press("Escape");
      await page.mouse.up();
      const after = await page.evaluate(
        () =>
          (window as unknown as EditorWindow).__penrook.editor.flow.querySelector("table")!
            .outerHTML,
      );
      expect(after).toBe(before);
      expect(await historyLabels(page)).toEqual([">Start"]);
      // The caret is where the press put it, in the pressed cell.
      expect(await documentState(page)).toContain("<td>|a0</td>");
      await expect(page.locator("body")).not.toHaveClass(/resizing-column/);
    });
  }

  test("the window losing focus during a drag cancels it", async ({ editorPage: page }) => {
    const start = FIXED([50, 50], NAMED("a", 2));
    await setDocument(page, `${start}<p>|x</p>`);
    const border = await cellBox(page, 0, 0);
    await dragBorder(page, 0, border.right + 70, { release: false });
    expect((await groupWidths(page))[0]).toBeGreaterThan(55);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await page.mouse.move(border.right + 120, border.top + 5);
    await page.mouse.up();
    expectWidths(await groupWidths(page), [50, 50]);
    expect(await historyLabels(page)).toEqual([">Start"]);
  });

  test("a finished drag is one step that undo takes back", async ({ editorPage: page }) => {
    const start = FIXED([50, 50], NAMED("a", 2)) + "<p>|x</p>";
    await setDocument(page, start);
    const border = await cellBox(page, 0, 0);
    await dragBorder(page, 0, border.right - 50);
    expect(await historyLabels(page)).toEqual(["Start", ">Resize column"]);
    expect((await groupWidths(page))[0]).toBeLessThan(45);
    await page.keyboard.press("Control+z");
    expect(await historyLabels(page)).toEqual([">Start", "Resize column"]);
    expectWidths(await groupWidths(page), [50, 50]);
  });
});

test.describe("column grips", () => {
  const grips = (page: Page) => page.locator("#table-column-controls .column-grip");
  const layer = (page: Page) => page.locator("#table-column-controls");

  /** The cells' texts, row by row. */
  async function cellTexts(page: Page): Promise<string[][]> {
    return page.evaluate(() =>
      [
        ...(window as unknown as EditorWindow).__penrook.editor.flow.querySelector("table")!.rows,
      ].map((row) => [...row.cells].map((cell) => cell.textContent ?? "")),
    );
  }

  // A table (its first cell holding "a"), and how many grips show with the caret in it.
  const SHOWN: [string, string, number][] = [
    ["two columns", FIXED([50, 50], ROW("a", "b")), 2],
    [
      "four columns without widths set",
      `<table><tbody>${ROW("a", "b", "c", "d")}</tbody></table>`,
      4,
    ],
    ["one column", `<table><tbody>${ROW("a")}${ROW("b")}</tbody></table>`, 0],
    [
      "a merged cell",
      `<table><tbody><tr><td colspan="2">a</td></tr>${ROW("b", "c")}</tbody></table>`,
      0,
    ],
    ["uneven rows", `<table><tbody>${ROW("a", "b")}${ROW("c")}</tbody></table>`, 0],
  ];
  for (const [name, table, count] of SHOWN) {
    test(`a table with ${name} has ${count} grips`, async ({ editorPage: page }) => {
      // From a table that has grips, the caret goes into the case's table.
      await setDocument(page, `${FIXED([50, 50], ROW("|x", "y"))}<p>x</p>${table}<p>x</p>`);
      await expect(grips(page)).toHaveCount(2);
      await expect(layer(page)).toBeVisible();
      await page.click("#flow table:nth-of-type(2) td");
      if (count === 0) {
        await expect(layer(page)).toBeHidden();
        return;
      }
      await expect(layer(page)).toBeVisible();
      await expect(grips(page)).toHaveCount(count);
      const grip = grips(page).nth(1);
      await expect(grip).toHaveAttribute("title", "Column 2: click to select, drag to move");
      await expect(grip).toHaveAttribute("aria-label", "Select and move column 2");
      await expect(grip).toHaveAttribute("type", "button");
      // Centred over its first-row cell, 15 px above the first row.
      const box = (await grip.boundingBox())!;
      const cell = await cellBox(page, 1, 1);
      expect(Math.abs(box.x + box.width / 2 - (cell.left + cell.right) / 2)).toBeLessThan(1);
      expect(Math.abs(box.y - (cell.top - 15))).toBeLessThan(1);
      expect(box.width).toBeLessThanOrEqual(32);
    });
  }

  test("hide while a dialog is open and with the caret outside a table", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FIXED([50, 50], ROW("|a", "b")) + "<p>x</p>");
    await expect(layer(page)).toBeVisible();
    await page.evaluate(() =>
      (window as unknown as EditorWindow).__penrook.runAction("insert-table"),
    );
    await expect(page.locator("#insert-table-dialog")).toBeVisible();
    await expect(layer(page)).toBeHidden();
    await page.keyboard.press("Escape");
    await expect(page.locator("#insert-table-dialog")).toBeHidden();
    await page.click("#flow td");
    await expect(layer(page)).toBeVisible();
    await page.click("#flow > p");
    await expect(layer(page)).toBeHidden();
  });

  test("follow the table when the zoom changes", async ({ editorPage: page }) => {
    await setDocument(page, FIXED([30, 70], ROW("|a", "b")) + "<p>x</p>");
    for (const zoom of [0.5, 2, 1]) {
      await page.evaluate(
        (z) =>
          (window as unknown as { __penrook: { setZoom(z: number): void } }).__penrook.setZoom(z),
        zoom,
      );
      await page.evaluate(() => document.getElementById("stage")!.scrollTo(0, 0));
      await expect
        .poll(async () => {
          const box = (await grips(page).nth(1).boundingBox())!;
          const cell = await cellBox(page, 0, 1);
          return Math.round(Math.abs(box.x + box.width / 2 - (cell.left + cell.right) / 2));
        })
        .toBe(0);
    }
  });

  /** Drags grip `from` to the point (`x`, `y`) and lets go. */
  async function dragGrip(page: Page, from: number, x: number, y: number): Promise<void> {
    const box = (await grips(page).nth(from).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(x, y, { steps: 6 });
    await page.mouse.up();
  }

  const FOUR = FIXED([10, 20, 30, 40], NAMED("a", 4) + NAMED("b", 4)) + "<p>x</p>";

  test("dragging column 1's grip to slot 3 moves it to index 2, as one step", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FOUR.replace("<td>a0", "<td>|a0"));
    const third = await cellBox(page, 0, 2);
    const fourth = await cellBox(page, 0, 3);
    // Right of the third cell's middle, left of the fourth's: slot 3.
    const x = (third.right + (fourth.left + fourth.right) / 2) / 2;
    const box = (await grips(page).nth(1).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await expect(grips(page).nth(1)).toHaveAttribute("aria-pressed", "true");
    await page.mouse.move(x, third.top + 5, { steps: 6 });
    await expect(page.locator("body")).toHaveClass(/\bmoving-column\b/);
    const marker = (await page.locator(".column-drop-marker").boundingBox())!;
    expect(Math.abs(marker.x + marker.width / 2 - fourth.left)).toBeLessThan(2);
    await page.mouse.up();
    await expect(page.locator("body")).not.toHaveClass(/moving-column/);
    expect(await cellTexts(page)).toEqual([
      ["a0", "a2", "a1", "a3"],
      ["b0", "b2", "b1", "b3"],
    ]);
    expectWidths(await groupWidths(page), [10, 30, 20, 40]);
    expect(await historyLabels(page)).toEqual(["Start", ">Move column"]);
    // The moved column stays selected at its new place.
    await expect(grips(page).nth(2)).toHaveAttribute("aria-pressed", "true");
    await expect(page.locator(".column-selection")).toBeVisible();
    await page.keyboard.press("Control+z");
    expect(await cellTexts(page)).toEqual([
      ["a0", "a1", "a2", "a3"],
      ["b0", "b1", "b2", "b3"],
    ]);
  });

  test("dropping in its own slot or the next, or outside the table, changes nothing", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FOUR.replace("<td>a0", "<td>|a0"));
    const second = await cellBox(page, 0, 1);
    const third = await cellBox(page, 0, 2);
    const table = await page.locator("#flow table").boundingBox();
    const drops: [string, number, number][] = [
      ["own slot", second.left + 3, second.top + 5],
      ["next slot", (second.right + third.left) / 2 + 3, second.top + 5],
      ["below the widened area", (third.left + third.right) / 2, table!.y + table!.height + 30],
      ["left of the widened area", table!.x - 30, second.top + 5],
    ];
    for (const [, x, y] of drops) {
      await dragGrip(page, 1, x, y);
      expect(await cellTexts(page)).toEqual([
        ["a0", "a1", "a2", "a3"],
        ["b0", "b1", "b2", "b3"],
      ]);
    }
    expect(await historyLabels(page)).toEqual([">Start"]);
  });

  test("Escape during a grip drag cancels the move; keys during it reach nothing", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FOUR.replace("<td>a0", "<td>|a0"));
    const fourth = await cellBox(page, 0, 3);
    const box = (await grips(page).nth(0).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(fourth.right - 2, fourth.top + 5, { steps: 6 });
    await expect(page.locator(".column-drop-marker")).toBeVisible();
    await page.keyboard.press("z");
    await page.keyboard.press("Escape");
    await expect(page.locator("body")).not.toHaveClass(/moving-column/);
    await page.mouse.up();
    expect(await cellTexts(page)).toEqual([
      ["a0", "a1", "a2", "a3"],
      ["b0", "b1", "b2", "b3"],
    ]);
    expect(await historyLabels(page)).toEqual([">Start"]);
    await expect(page.locator(".column-drop-marker")).toBeHidden();
  });

  test("Alt+ArrowRight and Alt+ArrowLeft on a grip move its column one place", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FOUR.replace("<td>a0", "<td>|a0"));
    await grips(page).nth(0).focus();
    await page.keyboard.press("Alt+ArrowRight");
    expect((await cellTexts(page))[0]).toEqual(["a1", "a0", "a2", "a3"]);
    await expect(grips(page).nth(1)).toBeFocused();
    await expect(grips(page).nth(1)).toHaveAttribute("aria-pressed", "true");
    await page.keyboard.press("Alt+ArrowRight");
    await page.keyboard.press("Alt+ArrowLeft");
    expect((await cellTexts(page))[0]).toEqual(["a1", "a0", "a2", "a3"]);
    await expect(grips(page).nth(1)).toBeFocused();
    expect(await historyLabels(page)).toEqual([
      "Start",
      "Move column",
      "Move column",
      ">Move column",
    ]);
    await page.keyboard.press("Control+z");
    expect((await cellTexts(page))[0]).toEqual(["a1", "a2", "a0", "a3"]);

    // The last column goes no further right.
    await setDocument(page, FOUR.replace("<td>a0", "<td>|a0"));
    await grips(page).nth(3).focus();
    await page.keyboard.press("Alt+ArrowRight");
    expect((await cellTexts(page))[0]).toEqual(["a0", "a1", "a2", "a3"]);
    expect(await historyLabels(page)).toEqual([">Start"]);
  });

  test("Enter on a grip selects its column; a key in the text clears it", async ({
    editorPage: page,
  }) => {
    await setDocument(page, FOUR.replace("<td>b3", "<td>|b3"));
    await grips(page).nth(2).focus();
    await page.keyboard.press("Enter");
    await expect(grips(page).nth(2)).toHaveAttribute("aria-pressed", "true");
    expect(await documentState(page)).toContain("<td>|a2</td>");
    const column = await cellBox(page, 0, 2);
    const box = (await page.locator(".column-selection").boundingBox())!;
    expect(Math.abs(box.x - column.left)).toBeLessThan(1);
    expect(Math.abs(box.width - column.width)).toBeLessThan(1);
    await page.keyboard.press("ArrowRight");
    await expect(page.locator(".column-selection")).toBeHidden();
    await expect(grips(page).nth(2)).toHaveAttribute("aria-pressed", "false");
  });
});
