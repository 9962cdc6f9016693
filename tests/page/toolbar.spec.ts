// The formatting toolbar in the real page: state reflection, the lists,
// the colour popover and pens, the table and picture strips and the Insert
// table dialog.
import type { Page } from "@playwright/test";

import {
  callCommand,
  documentState,
  expect,
  historyLabels,
  setDocument,
  test,
} from "./support/editor_state";

interface ShellWindow {
  __penrook: {
    runAction(name: string): boolean;
    editor: {
      flow: HTMLElement;
      setPlainText(on: boolean, html?: string): void;
    };
  };
}

test.beforeEach(async ({ editorPage }) => {
  await editorPage.evaluate(() => {
    for (const dialog of document.querySelectorAll("dialog")) dialog.close();
    document.body.click();
  });
});

interface Shown {
  active: string[];
  font: string;
  size: string;
  tempOption: string | null;
}

async function shown(page: Page): Promise<Shown> {
  return page.evaluate(() => {
    const font = document.querySelector<HTMLSelectElement>("#font-family")!;
    const active = [...document.querySelectorAll<HTMLElement>("#toolstrip .active")].map(
      (button) => button.dataset.state ?? `align-${button.dataset.align}`,
    );
    return {
      active,
      font: font.value,
      size: document.querySelector<HTMLSelectElement>("#font-size")!.value,
      tempOption: font.querySelector("option.temp:first-child")?.textContent ?? null,
    };
  });
}

const REFLECTION: [string, string, Shown][] = [
  [
    "plain text",
    "<p>a|b</p>",
    { active: ["align-left"], font: "Aptos", size: "11", tempOption: null },
  ],
  [
    "bold",
    "<p><b>a|b</b></p>",
    { active: ["bold", "align-left"], font: "Aptos", size: "11", tempOption: null },
  ],
  [
    "italic and underlined",
    "<p><i><u>a|b</u></i></p>",
    { active: ["italic", "underline", "align-left"], font: "Aptos", size: "11", tempOption: null },
  ],
  [
    "centred",
    '<p style="text-align: center">a|b</p>',
    { active: ["align-center"], font: "Aptos", size: "11", tempOption: null },
  ],
  [
    "justified",
    '<p style="text-align: justify">a|b</p>',
    { active: ["align-justify"], font: "Aptos", size: "11", tempOption: null },
  ],
  [
    "14 pt Georgia",
    '<p><span style="font-family: Georgia; font-size: 14pt">a|b</span></p>',
    { active: ["align-left"], font: "Georgia", size: "14", tempOption: null },
  ],
  [
    "a font not in the list",
    '<p><span style="font-family: Papyrus">a|b</span></p>',
    { active: ["align-left"], font: "Papyrus", size: "11", tempOption: "Papyrus" },
  ],
  [
    "a size not in the list",
    '<p><span style="font-size: 13pt">a|b</span></p>',
    { active: ["align-left"], font: "Aptos", size: "13", tempOption: null },
  ],
];

for (const [name, notation, expected] of REFLECTION) {
  test(`the toolbar shows the selection's state: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, notation);
    await expect.poll(() => shown(page)).toEqual(expected);
  });
}

test("the temporary option goes at the next refresh", async ({ editorPage: page }) => {
  await setDocument(page, '<p><span style="font-family: Papyrus">a|b</span></p><p>c</p>');
  await expect(page.locator("#font-family option.temp")).toHaveCount(1);
  await page.keyboard.press("ArrowDown");
  await expect(page.locator("#font-family option.temp")).toHaveCount(0);
  await expect(page.locator("#font-family")).toHaveValue("Aptos");
});

test("the font and size lists set the selection's font as one step each", async ({
  editorPage: page,
}) => {
  await expect(page.locator("#font-family option")).toHaveText([
    "Aptos",
    "Calibri",
    "Cambria",
    "Arial",
    "Georgia",
    "Garamond",
    "Times New Roman",
    "Segoe UI",
    "Verdana",
    "Tahoma",
    "Trebuchet MS",
    "Courier New",
    "Consolas",
  ]);
  await expect(page.locator("#font-size option")).toHaveText([
    "8",
    "9",
    "10",
    "10.5",
    "11",
    "12",
    "14",
    "16",
    "18",
    "20",
    "22",
    "24",
    "26",
    "28",
    "36",
    "48",
    "72",
  ]);
  await setDocument(page, "<p>[ab]</p>");
  await page.selectOption("#font-family", "Georgia");
  expect(await documentState(page)).toBe('<p><span style="font-family: Georgia;">[ab]</span></p>');
  expect(await historyLabels(page)).toEqual(["Start", ">Font"]);
  await expect(page.locator("#flow")).toBeFocused();
  await setDocument(page, "<p>[ab]</p>");
  await page.selectOption("#font-size", "14");
  expect(await documentState(page)).toBe('<p><span style="font-size: 14pt;">[ab]</span></p>');
  expect(await historyLabels(page)).toEqual(["Start", ">Font size"]);
  await expect(page.locator("#font-size")).toHaveValue("14");
});

test("toolbar buttons run their actions and keep the focus in the document", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>[ab]</p>");
  await page.click('#toolstrip [data-action="bold"]');
  await page.click('#toolstrip [data-action="align-center"]');
  await expect(page.locator("#flow")).toBeFocused();
  expect(await documentState(page)).toBe('<p style="text-align: center;"><b>[ab]</b></p>');
  await expect(page.locator('#toolstrip [data-action="bold"]')).toHaveClass(/active/);
  await expect(page.locator('#toolstrip [data-align="center"]')).toHaveClass(/active/);
});

test("the colour popover: palette, pen and placement", async ({ editorPage: page }) => {
  await setDocument(page, "<p>[ab]</p>");
  await page.click("#font-color-menu");
  const popover = page.locator("#color-popover");
  await expect(popover).toBeVisible();
  await expect(popover.locator(".swatch-wide")).toHaveText("Automatic");
  await expect(popover.locator(".swatch")).toHaveCount(24);
  await expect(popover.locator(".swatch").first()).toHaveAttribute("title", "#000000");
  await expect(popover.locator(".swatch").last()).toHaveAttribute("title", "#a02b93");
  await expect(popover.locator(".custom-color")).toHaveText("Custom colour");
  await expect(popover.locator('input[type="color"]')).toHaveValue("#c00000");
  const [split, box] = await Promise.all([
    page.locator("#font-color").locator("xpath=..").boundingBox(),
    popover.boundingBox(),
  ]);
  expect(box!.x).toBeCloseTo(split!.x, 0);
  expect(box!.y).toBeCloseTo(split!.y + split!.height + 4, 0);
  // The same arrow again closes it.
  await page.click("#font-color-menu");
  await expect(popover).toBeHidden();

  await page.click("#font-color-menu");
  await popover.locator('.swatch[title="#0070c0"]').click();
  await expect(popover).toBeHidden();
  expect(await documentState(page)).toBe(
    '<p><span style="color: rgb(0, 112, 192);">[ab]</span></p>',
  );
  await expect(page.locator("#font-color-bar")).toHaveCSS("background-color", "rgb(0, 112, 192)");
  // The main button applies the pen.
  await setDocument(page, "<p>[cd]</p>");
  await page.click("#font-color");
  expect(await documentState(page)).toBe(
    '<p><span style="color: rgb(0, 112, 192);">[cd]</span></p>',
  );
});

test("the highlight popover: No colour removes it and keeps the pen", async ({
  editorPage: page,
}) => {
  await setDocument(page, '<p><span style="background-color: rgb(0, 255, 0);">[ab]</span></p>');
  await page.click("#highlight-menu");
  const popover = page.locator("#color-popover");
  await expect(popover.locator(".swatch-wide")).toHaveText("No colour");
  await expect(popover.locator(".swatch")).toHaveCount(15);
  await expect(popover.locator('input[type="color"]')).toHaveCount(0);
  await popover.locator(".swatch-wide").click();
  expect(await documentState(page)).toBe("<p>[ab]</p>");
  await expect(page.locator("#highlight-bar")).toHaveCSS("background-color", "rgb(255, 255, 0)");
  expect(await historyLabels(page)).toEqual(["Start", ">Highlight"]);
  // A click elsewhere closes the popover.
  await page.click("#highlight-menu");
  await page.click("#status-bar");
  await expect(popover).toBeHidden();
});

test("the table strip shows with the caret in a table and sizes the column", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>");
  await expect(page.locator("#table-strip")).toBeHidden();
  await callCommand(page, "insert-table", 2, 4);
  await expect(page.locator("#table-strip")).toBeVisible();
  const field = page.locator("#column-width");
  await expect(field).toBeEnabled();
  await expect(field).toHaveValue("25");
  await expect(field).toHaveAttribute(
    "title",
    "Width of the current column as a percentage of the table",
  );
  const bounds = await field.evaluate((input: HTMLInputElement) => [
    Number(input.min),
    Number(input.max),
  ]);
  expect(bounds[0]).toBeGreaterThan(0);
  expect(bounds[1]).toBeCloseTo(Math.floor((100 - bounds[0] * 3) * 10) / 10, 5);
  await field.fill("40");
  await field.press("Enter");
  await expect(page.locator("#flow")).toBeFocused();
  await expect(field).toHaveValue("40");
  expect((await historyLabels(page)).length).toBe(3);
  await page.click('#table-strip [data-action="columns-equal"]');
  await expect(field).toHaveValue("25");
  await page.click('#table-strip [data-action="row-below"]');
  expect(await page.locator("#flow tr").count()).toBe(3);
  await page.keyboard.press("Control+End");
  await expect(page.locator("#table-strip")).toBeHidden();
});

test("merged cells disable the column field with their tip", async ({ editorPage: page }) => {
  await setDocument(
    page,
    '<table><tbody><tr><td colspan="2">a|</td></tr><tr><td>b</td><td>c</td></tr></tbody></table><p>x</p>',
  );
  const field = page.locator("#column-width");
  await expect(page.locator("#table-strip")).toBeVisible();
  await expect(field).toBeDisabled();
  await expect(field).toHaveValue("");
  await expect(field).toHaveAttribute(
    "title",
    "Column sizing is available in tables without merged cells",
  );
  await page.evaluate(() =>
    (window as unknown as ShellWindow).__penrook.runAction("columns-equal"),
  );
  await expect(page.locator("#status-text")).toHaveText(
    "Column sizing is available in tables without merged cells",
  );
});

test("the picture strip shows for a selected picture and sets its wrap", async ({
  editorPage: page,
}) => {
  const picture =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  await setDocument(page, `<p>a|<img src="${picture}" width="40">b</p>`);
  await expect(page.locator("#picture-strip")).toBeHidden();
  await page.evaluate(() => {
    const image = document.querySelector<HTMLImageElement>("#flow img")!;
    (
      window as unknown as { __penrook: { commands: { run(n: string, i: unknown): boolean } } }
    ).__penrook.commands.run("select-picture", image);
  });
  await expect(page.locator("#picture-strip")).toBeVisible();
  await expect(page.locator('#picture-strip [data-wrap="inline"]')).toHaveClass(/active/);
  await page.click('#picture-strip [data-wrap="right"]');
  await expect(page.locator("#flow img")).toHaveCSS("float", "right");
  await expect(page.locator('#picture-strip [data-wrap="right"]')).toHaveClass(/active/);
  await expect(page.locator('#picture-strip [data-wrap="inline"]')).not.toHaveClass(/active/);
});

const TABLE_DIALOG: [string, string, string, number, number][] = [
  ["defaults", "3", "3", 3, 3],
  ["smallest", "1", "1", 1, 1],
  ["under the range", "0", "-4", 1, 1],
  ["over the range", "25", "250", 20, 200],
  ["empty fields", "", "", 3, 3],
  ["fractions", "4.7", "2.2", 4, 2],
];

for (const [name, columns, rows, expectedColumns, expectedRows] of TABLE_DIALOG) {
  test(`the Insert table dialog: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>|</p>");
    await page.click('#toolstrip [data-action="insert-table"]');
    const dialog = page.locator("#insert-table-dialog");
    await expect(dialog).toBeVisible();
    await expect(page.locator("#table-columns")).toBeFocused();
    await page.locator("#table-columns").fill(columns);
    await page.locator("#table-rows").fill(rows);
    await page.locator("#table-rows").press("Enter");
    await expect(dialog).toBeHidden();
    const size = await page.evaluate(() => {
      const table = document.querySelector("#flow table")!;
      return [table.querySelectorAll("tr").length, table.querySelector("tr")!.cells.length];
    });
    expect(size).toEqual([expectedRows, expectedColumns]);
    await expect(page.locator("#flow")).toBeFocused();
  });
}

const DIALOG_CLOSINGS: [string, (page: Page) => Promise<void>][] = [
  ["Escape", (page) => page.keyboard.press("Escape")],
  ["Cancel", (page) => page.click("#insert-table-dialog [data-close]")],
];

for (const [name, close] of DIALOG_CLOSINGS) {
  test(`closing the Insert table dialog by ${name} puts the caret back where it was`, async ({
    editorPage: page,
  }) => {
    await setDocument(page, "<p>one</p><p>tw|o</p><p>three</p>");
    await page.click('#toolstrip [data-action="insert-table"]');
    await expect(page.locator("#table-columns")).toBeFocused();
    await close(page);
    await expect(page.locator("#insert-table-dialog")).toBeHidden();
    await expect(page.locator("#flow")).toBeFocused();
    expect(await documentState(page)).toBe("<p>one</p><p>tw|o</p><p>three</p>");
    await page.keyboard.type("X");
    expect(await documentState(page)).toBe("<p>one</p><p>twX|o</p><p>three</p>");
  });
}

test("in plain text the toolbar is hidden and its actions do nothing", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>ab</p>");
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.editor.setPlainText(true));
  await expect(page.locator("#toolstrip")).toBeHidden();
  await expect(page.locator("#doc-type")).toHaveValue("text");
  const ran = await page.evaluate(() =>
    ["underline", "align-center", "grow-font", "table-delete", "edit-header"].map((name) =>
      (window as unknown as ShellWindow).__penrook.runAction(name),
    ),
  );
  expect(ran).toEqual([false, false, false, false, false]);
  expect(await historyLabels(page)).toEqual([">Start"]);
  await page.evaluate(() =>
    (window as unknown as ShellWindow).__penrook.editor.setPlainText(false, "<p>x</p>"),
  );
  await expect(page.locator("#toolstrip")).toBeVisible();
  await expect(page.locator("#doc-type")).toHaveValue("document");
});

test("at 1400 × 900 and 800 × 600 the toolbar keeps to one row and the side panel to its width", async ({
  editorPage,
}) => {
  await setDocument(editorPage, "<p>Plain|</p>");
  const before = editorPage.viewportSize();
  try {
    for (const [width, height] of [
      [1400, 900],
      [800, 600],
    ]) {
      await editorPage.setViewportSize({ width, height });
      const layout = await editorPage.evaluate(() => {
        const groups = [...document.querySelectorAll<HTMLElement>(".toolstrip > .tool-group")];
        const tops = groups
          .filter((group) => group.offsetParent !== null)
          .map((group) => Math.round(group.getBoundingClientRect().top));
        const panel = document.querySelector<HTMLElement>(".side-panel")!;
        return { rows: new Set(tops).size, overflow: panel.scrollWidth - panel.clientWidth };
      });
      expect(layout, `${width} × ${height}`).toEqual({ rows: 1, overflow: 0 });
    }
  } finally {
    if (before) await editorPage.setViewportSize(before);
  }
});

test("at 800 × 600 the status bar shows a whole sentence beside the position and word count", async ({
  editorPage,
}) => {
  await setDocument(editorPage, "<p>Plain|</p>");
  const before = editorPage.viewportSize();
  try {
    await editorPage.setViewportSize({ width: 800, height: 600 });
    const cut = await editorPage.evaluate(() => {
      const parts: [string, string][] = [
        ["status-position", "Page 12 of 400"],
        ["status-words", "123,456 words"],
        ["status-text", "Recovered unsaved work from last time"],
      ];
      for (const [id, text] of parts) document.getElementById(id)!.textContent = text;
      return parts
        .map(([id]) => document.getElementById(id)!)
        .filter((element) => element.scrollWidth > element.clientWidth)
        .map((element) => `${element.id} ${element.scrollWidth}/${element.clientWidth}`);
    });
    expect(cut).toEqual([]);
  } finally {
    if (before) await editorPage.setViewportSize(before);
  }
});
