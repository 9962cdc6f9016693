// Menus, their keyboard handling and mnemonics, the shortcut table, dialog
// mnemonics, menu paste and the static dialogs, in the real page.
import type { Page } from "@playwright/test";

import { placeRecentPanel } from "../../page/shell/menus";
import { shortcutAction, type ShortcutKey } from "../../page/shell/shortcuts";
import {
  documentState,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

interface ShellWindow {
  __penrook: {
    runAction(name: string): boolean;
    editor: { setPlainText(on: boolean, html?: string): void; plainText: boolean };
  };
}

/** Closes dialogs and menus left by a previous test. */
async function resetShell(page: Page): Promise<void> {
  await page.evaluate(() => {
    for (const dialog of document.querySelectorAll("dialog")) dialog.close();
    document.body.click();
  });
}

test.beforeEach(async ({ editorPage }) => {
  await resetShell(editorPage);
});

/** Label and action of each item, in order, per menu (separators and headings left out). */
const MENUS: [string, string, [string, string][]][] = [
  [
    "File",
    "f",
    [
      ["New", "new"],
      ["Open…", "open"],
      ["Recent", ""],
      ["Save", "save"],
      ["Save as…", "save-as"],
      ["Print / Save as PDF…", "print"],
      ["Export as PDF…", "export-pdf"],
      ["Exit", "exit"],
    ],
  ],
  [
    "Edit",
    "e",
    [
      ["Undo", "undo"],
      ["Redo", "redo"],
      ["Cut", "cut"],
      ["Copy", "copy"],
      ["Paste", "paste"],
      ["Paste as plain text", "paste-plain"],
      ["Select all", "select-all"],
      ["Find…", "find"],
      ["Replace…", "replace"],
    ],
  ],
  [
    "Insert",
    "i",
    [
      ["Picture…", "insert-picture"],
      ["Table…", "insert-table"],
      ["Header", "edit-header"],
      ["Footer", "edit-footer"],
      ["Page Number", "insert-page-number"],
      ["Page Count", "insert-page-count"],
    ],
  ],
  [
    "Format",
    "o",
    [
      ["Bold", "bold"],
      ["Italic", "italic"],
      ["Underline", "underline"],
      ["Strikethrough", "strike"],
      ["Superscript", "superscript"],
      ["Subscript", "subscript"],
      ["Grow font", "grow-font"],
      ["Shrink font", "shrink-font"],
      ["Clear formatting", "clear-format"],
      ["Align left", "align-left"],
      ["Centre", "align-center"],
      ["Align right", "align-right"],
      ["Justify", "align-justify"],
    ],
  ],
  [
    "Table",
    "t",
    [
      ["Insert table…", "insert-table"],
      ["Insert row above", "row-above"],
      ["Insert row below", "row-below"],
      ["Insert column left", "col-left"],
      ["Insert column right", "col-right"],
      ["Equal column widths", "columns-equal"],
      ["Delete row", "row-delete"],
      ["Delete column", "col-delete"],
      ["Delete table", "table-delete"],
    ],
  ],
  [
    "Layout",
    "l",
    [
      ["A4  (210 × 297 mm)", ""],
      ["Letter  (215.9 × 279.4 mm)", ""],
      ["Legal  (215.9 × 355.6 mm)", ""],
      ["A5  (148 × 210 mm)", ""],
      ["Portrait", ""],
      ["Landscape", ""],
      ["Normal", ""],
      ["Narrow", ""],
      ["Moderate", ""],
      ["Wide", ""],
      ["Adjust page spacing…", "page-spacing"],
    ],
  ],
  [
    "View",
    "v",
    [
      ["Vertical", ""],
      ["Horizontal", ""],
      ["Grid", ""],
      ["Zoom in", "zoom-in"],
      ["Zoom out", "zoom-out"],
      ["100%", "zoom-100"],
      ["Page width", "zoom-width"],
      ["One page", "zoom-page"],
      ["Normal", ""],
      ["Large", ""],
      ["Extra large", ""],
    ],
  ],
  [
    "Help",
    "h",
    [
      ["Connect an AI agent…", "ai-help"],
      ["Check for Updates…", "check-updates"],
      ["Tip Corvane a coffee", "tip-corvane"],
      ["Revision History…", "revision-history"],
      ["About Penrook…", "about"],
    ],
  ],
];

test("the menus, in order, with their mnemonics and items", async ({ editorPage: page }) => {
  const menus = await page.evaluate(() =>
    [...document.querySelectorAll("#menubar .menu")].map((menu) => {
      const button = menu.querySelector<HTMLElement>(".menu-button")!;
      const items = [
        ...menu.querySelectorAll<HTMLElement>(
          ".menu-list > .menu-item, .menu-list > * > .menu-item",
        ),
      ]
        .filter((item) => !item.closest(".recent-panel"))
        .map((item) => [
          item.querySelector(".menu-label")!.textContent!.trim(),
          item.dataset.action ?? "",
        ]);
      return [
        button.textContent!.trim(),
        button.dataset.mnemonic,
        items,
        button.getAttribute("aria-keyshortcuts"),
        button.getAttribute("aria-haspopup"),
      ];
    }),
  );
  expect(menus).toEqual(
    MENUS.map(([name, letter, items]) => [
      name,
      letter,
      items,
      `Alt+${letter.toUpperCase()}`,
      "menu",
    ]),
  );
  // Shown shortcuts of the items that have one.
  const shown = await page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll<HTMLElement>(".menu-item[data-action]")]
        .filter((item) => item.querySelector("kbd"))
        .map((item) => [item.dataset.action!, item.querySelector("kbd")!.textContent]),
    ),
  );
  expect(shown).toEqual({
    open: "Ctrl+O",
    save: "Ctrl+S",
    "save-as": "Ctrl+Shift+S",
    print: "Ctrl+P",
    undo: "Ctrl+Z",
    redo: "Ctrl+Y",
    cut: "Ctrl+X",
    copy: "Ctrl+C",
    paste: "Ctrl+V",
    "paste-plain": "Ctrl+Shift+V",
    "select-all": "Ctrl+A",
    find: "Ctrl+F",
    replace: "Ctrl+H",
    bold: "Ctrl+B",
    italic: "Ctrl+I",
    underline: "Ctrl+U",
    superscript: "Ctrl+Shift+=",
    subscript: "Ctrl+=",
    "grow-font": "Ctrl+]",
    "shrink-font": "Ctrl+[",
    "clear-format": "Ctrl+Space",
    "align-left": "Ctrl+L",
    "align-center": "Ctrl+E",
    "align-right": "Ctrl+R",
    "align-justify": "Ctrl+J",
    "zoom-in": "Ctrl+wheel",
  });
  await expect(page.locator('.menu-item[data-action="ai-help"]')).toHaveAttribute(
    "data-mnemonic",
    "i",
  );
  await expect(page.locator(".bar-icons [data-action=undo]")).toHaveAttribute(
    "data-tip",
    "Undo (Ctrl+Z)",
  );
  await expect(page.locator(".bar-icons [data-action=redo]")).toHaveAttribute(
    "data-tip",
    "Redo (Ctrl+Y)",
  );
  await expect(page.locator("#version-badge")).toHaveText("v1.1.8 (19)");
});

test("in a browser, Exit and its separator stay hidden and disabled", async ({
  editorPage: page,
}) => {
  await expect(page.locator("#exit-item")).toBeHidden();
  await expect(page.locator("#exit-item")).toBeDisabled();
  await expect(page.locator("#exit-separator")).toBeHidden();
});

/** The open menu's name and the focused element's text after pressing `keys`. */
async function afterKeys(page: Page, keys: string[]): Promise<[string | null, string]> {
  for (const key of keys) await page.keyboard.press(key);
  return page.evaluate(() => {
    const open = document.querySelector(".menu.open .menu-button");
    const active = document.activeElement as HTMLElement;
    const label = active.querySelector(".menu-label") ?? active;
    const text = active.id === "flow" ? "(document)" : (label.textContent ?? "").trim();
    return [open ? open.textContent!.trim() : null, text];
  });
}

const KEYBOARD: [string, string[], string | null, string][] = [
  ["Alt+O opens Format at Bold", ["Alt+o"], "Format", "Bold"],
  ["a letter that is no mnemonic does nothing", ["Alt+o", "b"], "Format", "Bold"],
  ["ArrowDown moves to the next item", ["Alt+f", "ArrowDown"], "File", "Open…"],
  ["ArrowUp from the first wraps to the last", ["Alt+f", "ArrowUp"], "File", "Export as PDF…"],
  ["End and Home", ["Alt+v", "End"], "View", "Extra large"],
  ["Home after End", ["Alt+v", "End", "Home"], "View", "Vertical"],
  ["ArrowRight opens the next menu", ["Alt+e", "ArrowRight"], "Insert", "Picture…"],
  ["ArrowLeft wraps to the last menu", ["Alt+f", "ArrowLeft"], "Help", "Connect an AI agent…"],
  ["ArrowRight wraps to the first menu", ["Alt+h", "ArrowRight"], "File", "New"],
  ["Escape closes and focuses the menu button", ["Alt+h", "Escape"], null, "Help"],
  ["Tab closes and returns to the document", ["Alt+e", "Tab"], null, "(document)"],
  ["an item mnemonic focuses and clicks it", ["Alt+v", "w"], null, "(document)"],
  ["disabled table items are skipped", ["Alt+t", "ArrowDown"], "Table", "Insert table…"],
];

for (const [name, keys, open, focused] of KEYBOARD) {
  test(`menu keyboard: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>a|b</p>");
    expect(await afterKeys(page, keys)).toEqual([open, focused]);
  });
}

test("pointing at another menu while one is open switches to it", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  await page.click("#menubar .menu-button >> text=Edit");
  await page.hover("#menubar .menu-button >> text=View");
  await expect(page.locator(".menu.open .menu-button")).toHaveText("View");
  await page.click("#menubar .menu-button >> text=View");
  await expect(page.locator(".menu.open")).toHaveCount(0);
});

test("table items are enabled only with the caret in a table", async ({ editorPage: page }) => {
  const disabled = (): Promise<boolean[]> =>
    page.evaluate(() =>
      [
        "row-above",
        "row-below",
        "col-left",
        "col-right",
        "row-delete",
        "col-delete",
        "table-delete",
        "columns-equal",
      ].map(
        (name) =>
          document.querySelector<HTMLButtonElement>(`.menu-list [data-action="${name}"]`)!.disabled,
      ),
    );
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.press("Alt+t");
  expect(await disabled()).toEqual(Array(8).fill(true));
  await page.keyboard.press("Escape");
  await setDocument(page, "<table><tbody><tr><td>a|</td><td>b</td></tr></tbody></table><p>x</p>");
  await page.keyboard.press("Alt+t");
  expect(await disabled()).toEqual(Array(8).fill(false));
});

test("a table action outside a table says where to put the caret", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("row-below"));
  await expect(page.locator("#status-text")).toHaveText("Put the caret in a table first");
});

test("the Recent submenu opens from its trigger and shows an empty list", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.press("Alt+f");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  // Keyboard focus on the trigger opens the panel.
  await expect(page.locator("#recent-trigger")).toBeFocused();
  await expect(page.locator("#recent-trigger")).toHaveAttribute("aria-expanded", "true");
  await expect(page.locator("#recent-list")).toHaveText("No recent documents");
  await page.keyboard.press("ArrowLeft");
  await expect(page.locator("#recent-panel")).toBeHidden();
  await expect(page.locator("#recent-trigger")).toHaveAttribute("aria-expanded", "false");
  await page.hover("#recent-trigger");
  await expect(page.locator("#recent-panel")).toBeVisible();
  const [panel, trigger] = await Promise.all([
    page.locator("#recent-panel").boundingBox(),
    page.locator("#recent-trigger").boundingBox(),
  ]);
  expect(panel!.x).toBeCloseTo(trigger!.x + trigger!.width - 1, 0);
});

// Trigger rectangles against a 1400 × 900 window.
const PLACEMENT: [string, [number, number, number, number], number, boolean, number][] = [
  // name, trigger left/top/right/bottom, panel height, opens left, top
  ["room on the right", [20, 100, 260, 128], 200, false, 96],
  ["near the right edge", [1100, 100, 1340, 128], 200, true, 96],
  ["near the top", [20, 10, 260, 38], 200, false, 12],
  ["near the bottom", [20, 800, 260, 828], 300, false, 588],
];

for (const [name, [left, top, right, bottom], height, openLeft, expectedTop] of PLACEMENT) {
  test(`Recent panel placement: ${name}`, () => {
    const trigger = { left, top, right, bottom, width: right - left, height: bottom - top };
    const placed = placeRecentPanel(
      trigger as DOMRect,
      { width: 600, height },
      { width: 1400, height: 900 },
    );
    expect(placed.openLeft).toBe(openLeft);
    expect(placed.top).toBe(expectedTop);
    expect(placed.maxHeight).toBe(876);
    const space = openLeft ? left - 12 : 1400 - right - 12;
    expect(placed.minWidth).toBe(Math.min(560, space));
    expect(placed.maxWidth).toBe(Math.min(720, space));
    expect(placed.left).toBe(openLeft ? left - 600 + 1 : right - 1);
  });
}

// ---- Shortcuts ---------------------------------------------------------------------

function key(key: string, code: string, modifiers: Partial<ShortcutKey> = {}): ShortcutKey {
  return { key, code, ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, ...modifiers };
}

const SHORTCUTS: [string, ShortcutKey, string | null][] = [
  ["Ctrl+S", key("s", "KeyS"), "save"],
  ["Ctrl+Shift+S", key("S", "KeyS", { shiftKey: true }), "save-as"],
  ["Ctrl+O", key("o", "KeyO"), "open"],
  ["Ctrl+P", key("p", "KeyP"), "print"],
  ["Ctrl+Z", key("z", "KeyZ"), "undo"],
  ["Ctrl+Y", key("y", "KeyY"), "redo"],
  ["Ctrl+Shift+Z", key("Z", "KeyZ", { shiftKey: true }), "redo"],
  ["Ctrl+B", key("b", "KeyB"), "bold"],
  ["Cmd+B", key("b", "KeyB", { ctrlKey: false, metaKey: true }), "bold"],
  ["Ctrl+I", key("i", "KeyI"), "italic"],
  ["Ctrl+U", key("u", "KeyU"), "underline"],
  ["Ctrl+]", key("]", "BracketRight"), "grow-font"],
  ["Ctrl+[", key("[", "BracketLeft"), "shrink-font"],
  ["Ctrl+Space", key(" ", "Space"), "clear-format"],
  ["Ctrl+L", key("l", "KeyL"), "align-left"],
  ["Ctrl+E", key("e", "KeyE"), "align-center"],
  ["Ctrl+R", key("r", "KeyR"), "align-right"],
  ["Ctrl+J", key("j", "KeyJ"), "align-justify"],
  ["Ctrl+F", key("f", "KeyF"), "find"],
  ["Ctrl+H", key("h", "KeyH"), "replace"],
  ["F3", key("F3", "F3", { ctrlKey: false }), "find-next"],
  ["Shift+F3", key("F3", "F3", { ctrlKey: false, shiftKey: true }), "find-previous"],
  ["Ctrl+F3", key("F3", "F3"), null],
  ["Ctrl+=", key("=", "Equal"), "subscript"],
  ["Ctrl+Shift+= (US)", key("+", "Equal", { shiftKey: true }), "superscript"],
  ["Ctrl+Equal where it makes 0", key("0", "Equal"), "subscript"],
  ["Ctrl+Shift+B", key("B", "KeyB", { shiftKey: true }), null],
  ["Ctrl+Alt+B", key("b", "KeyB", { altKey: true }), null],
  ["B alone", key("b", "KeyB", { ctrlKey: false }), null],
  ["Ctrl+B while composing", key("b", "KeyB", { isComposing: true }), null],
  ["Ctrl+C is the engine's", key("c", "KeyC"), null],
  ["Ctrl+N is the browser's", key("n", "KeyN"), null],
];

for (const [name, event, action] of SHORTCUTS) {
  test(`shortcut table: ${name}`, () => {
    expect(shortcutAction(event)).toBe(action);
  });
}

test("the desktop application takes Ctrl+N for New, and keeps every other key", () => {
  expect(shortcutAction(key("n", "KeyN"), true)).toBe("new");
  expect(shortcutAction(key("N", "KeyN", { shiftKey: true }), true)).toBeNull();
  for (const [, event, action] of SHORTCUTS.filter(([name]) => !name.startsWith("Ctrl+N"))) {
    expect(shortcutAction(event, true)).toBe(action);
  }
});

// Keys pressed in the document and what they did to it.
const PRESSED: [string, string, string, string][] = [
  ["Control+b", "<p>[ab]</p>", "<p><b>[ab]</b></p>", "Bold"],
  ["Control+i", "<p>[ab]</p>", "<p><i>[ab]</i></p>", "Italic"],
  ["Control+u", "<p>[ab]</p>", "<p><u>[ab]</u></p>", "Underline"],
  ["Control+Equal", "<p>[ab]</p>", "<p><sub>[ab]</sub></p>", "Subscript"],
  ["Control+Shift+Equal", "<p>[ab]</p>", "<p><sup>[ab]</sup></p>", "Superscript"],
  ["Control+e", "<p>a|b</p>", '<p style="text-align: center;">a|b</p>', "Align"],
  ["Control+r", "<p>a|b</p>", '<p style="text-align: right;">a|b</p>', "Align"],
  ["Control+j", "<p>a|b</p>", '<p style="text-align: justify;">a|b</p>', "Align"],
  ["Control+]", "<p>[ab]</p>", '<p><span style="font-size: 12pt;">[ab]</span></p>', "Grow font"],
  [
    "Control+[",
    "<p>[ab]</p>",
    '<p><span style="font-size: 10.5pt;">[ab]</span></p>',
    "Shrink font",
  ],
];

for (const [keys, before, after, label] of PRESSED) {
  test(`shortcut in the document: ${keys}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    await page.keyboard.press(keys);
    await settle(page);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(["Start", `>${label}`]);
  });
}

test("undo and redo: Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z", async ({ editorPage: page }) => {
  await setDocument(page, "<p>[ab]</p>");
  await page.keyboard.press("Control+b");
  await page.keyboard.press("Control+z");
  expect(await historyLabels(page)).toEqual([">Start", "Bold"]);
  await page.keyboard.press("Control+y");
  expect(await historyLabels(page)).toEqual(["Start", ">Bold"]);
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+Shift+Z");
  expect(await historyLabels(page)).toEqual(["Start", ">Bold"]);
});

test("Ctrl+Shift+B does nothing; formatting shortcuts outside the document do nothing", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>[ab]</p>");
  await page.keyboard.press("Control+Shift+B");
  expect(await historyLabels(page)).toEqual([">Start"]);
  await page.focus("#font-size");
  await page.keyboard.press("Control+b");
  expect(await historyLabels(page)).toEqual([">Start"]);
  // Undo runs wherever the focus is.
  await page.focus("#flow");
  await page.keyboard.press("Control+i");
  await page.focus("#font-size");
  await page.keyboard.press("Control+z");
  expect(await historyLabels(page)).toEqual([">Start", "Italic"]);
});

test("in plain text, rich-only actions and menus are gone", async ({ editorPage: page }) => {
  await setDocument(page, "<p>ab</p>");
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.editor.setPlainText(true));
  await expect(page.locator("body")).toHaveClass(/text-mode/);
  const shown = await page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("#menubar .menu")].map(
      (menu) =>
        menu.querySelector(".menu-button")!.textContent!.trim() +
        ":" +
        (menu.getClientRects().length > 0),
    ),
  );
  expect(shown).toEqual([
    "File:true",
    "Edit:true",
    "Insert:false",
    "Format:false",
    "Table:false",
    "Layout:false",
    "View:true",
    "Help:true",
  ]);
  await page.focus("#plain-input");
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Control+b");
  const ran = await page.evaluate(() => [
    (window as unknown as ShellWindow).__penrook.runAction("bold"),
    (window as unknown as ShellWindow).__penrook.runAction("insert-table"),
    (window as unknown as ShellWindow).__penrook.runAction("zoom-in"),
  ]);
  expect(ran).toEqual([false, false, true]);
  expect(await historyLabels(page)).toEqual([">Start"]);
  await expect(page.locator("#insert-table-dialog")).toBeHidden();
  // Alt+O finds no visible Format menu.
  await page.keyboard.press("Alt+o");
  await expect(page.locator(".menu.open")).toHaveCount(0);
  // The View menu keeps only the pointer sizes.
  await page.keyboard.press("Alt+v");
  await expect(page.locator(".menu.open .menu-item:visible .menu-label")).toHaveText([
    "Normal",
    "Large",
    "Extra large",
  ]);
  await page.keyboard.press("Escape");
  await page.evaluate(() =>
    (window as unknown as ShellWindow).__penrook.editor.setPlainText(false, "<p>x</p>"),
  );
});

// ---- Dialogs ------------------------------------------------------------------------

test("dialog mnemonics act on the dialog, never on the menus or shortcuts", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>[ab]</p>");
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("insert-table"));
  const dialog = page.locator("#insert-table-dialog");
  await expect(dialog).toBeVisible();
  await expect(page.locator("#table-columns")).toBeFocused();
  await expect(page.locator("#table-rows")).toHaveAttribute("aria-keyshortcuts", "Alt+R");
  await expect(dialog.locator(".dialog-caption u.mnemonic")).toHaveText(["C", "R"]);
  await expect(dialog.locator("#insert-table-ok u.mnemonic")).toHaveText("I");
  await page.keyboard.press("Alt+r");
  await expect(page.locator("#table-rows")).toBeFocused();
  // Its text is selected: typing replaces it.
  await page.keyboard.type("7");
  await expect(page.locator("#table-rows")).toHaveValue("7");
  await page.keyboard.press("Alt+f");
  await expect(page.locator(".menu.open")).toHaveCount(0);
  await page.keyboard.press("Control+b");
  expect(await historyLabels(page)).toEqual([">Start"]);
  await page.keyboard.press("Alt+c");
  await expect(page.locator("#table-columns")).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();
});

test("About and Revision History show the build line and close", async ({ editorPage: page }) => {
  for (const [action, id] of [
    ["about", "#about-dialog"],
    ["revision-history", "#revision-history-dialog"],
  ] as const) {
    await page.evaluate(
      (name) => (window as unknown as ShellWindow).__penrook.runAction(name),
      action,
    );
    const dialog = page.locator(id);
    await expect(dialog).toBeVisible();
    await expect(dialog.locator("[data-build-info]")).toHaveText(
      /^Version 1\.1\.8 \(19\)\. Built .+/,
    );
    await dialog.locator("[data-close]").click();
    await expect(dialog).toBeHidden();
  }
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("about"));
  await expect(page.locator("#about-title")).toHaveText("Penrook");
  await expect(page.locator("#about-notice")).toContainText("software notice");
  await page.keyboard.press("Escape");
});

test("menu paste reads the clipboard: HTML, or text only for plain paste", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>");
  await page.evaluate(() =>
    navigator.clipboard.write([
      new ClipboardItem({
        "text/html": new Blob(["<b>X</b>"], { type: "text/html" }),
        "text/plain": new Blob(["X"], { type: "text/plain" }),
      }),
    ]),
  );
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("paste"));
  await expect.poll(() => historyLabels(page)).toEqual(["Start", ">Paste"]);
  expect(await documentState(page)).toBe("<p>a<b>X</b>|b</p>");
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("paste-plain"));
  await expect.poll(() => historyLabels(page)).toEqual(["Start", "Paste", ">Paste"]);
  expect(await documentState(page)).toBe("<p>a<b>XX|</b>b</p>");
});
