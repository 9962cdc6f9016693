// Formatting commands in the real page: each row is the document before,
// the command, the document after and the history step it made.
import type { Page } from "@playwright/test";

import type { CommandTable } from "../../page/editor/commands/command_table";
import type { Editor } from "../../page/editor/state/editor";
import {
  callCommand,
  callEditor,
  documentState,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

type EditorWindow = Window & { __penrook: { editor: Editor; commands: CommandTable } };

async function formattingState(page: Page): Promise<Record<string, unknown> | null> {
  return page.evaluate(() => {
    const state = (window as unknown as EditorWindow).__penrook.editor.state();
    return state ? { ...state } : null;
  });
}

// Before → [operation, ...arguments] → after → history.
const COMMANDS: [string, string, [string, ...unknown[]], string, string[]][] = [
  ["bold on", "<p>a[bc]d</p>", ["bold"], "<p>a<b>[bc]</b>d</p>", ["Start", ">Bold"]],
  ["bold off", "<p>a<b>[bc]</b>d</p>", ["bold"], "<p>a[bc]d</p>", ["Start", ">Bold"]],
  [
    "bold off in part of a run",
    "<p><b>a[b]c</b></p>",
    ["bold"],
    "<p><b>a</b>[b]<b>c</b></p>",
    ["Start", ">Bold"],
  ],
  ["italic on", "<p>a[bc]d</p>", ["italic"], "<p>a<i>[bc]</i>d</p>", ["Start", ">Italic"]],
  ["underline on", "<p>a[bc]d</p>", ["underline"], "<p>a<u>[bc]</u>d</p>", ["Start", ">Underline"]],
  [
    "strikethrough on",
    "<p>a[bc]d</p>",
    ["strike"],
    "<p>a<strike>[bc]</strike>d</p>",
    ["Start", ">Strikethrough"],
  ],
  [
    "superscript on",
    "<p>a[2]</p>",
    ["superscript"],
    "<p>a<sup>[2]</sup></p>",
    ["Start", ">Superscript"],
  ],
  ["subscript on", "<p>a[2]</p>", ["subscript"], "<p>a<sub>[2]</sub></p>", ["Start", ">Subscript"]],
  [
    "a backward selection keeps its direction",
    "<p>a]bc[d</p>",
    ["bold"],
    "<p>a<b>]bc[</b>d</p>",
    ["Start", ">Bold"],
  ],
  [
    "a toggle at a collapsed caret changes nothing and adds no step",
    "<p>ab|c</p>",
    ["bold"],
    "<p>ab|c</p>",
    [">Start"],
  ],
  [
    "font size over a run with its own size",
    '<p>a[b<span style="font-size: 20pt;">cd</span>e]f</p>',
    ["inline-style", "font-size", "14pt", "Font size"],
    '<p>a<span style="font-size: 14pt;">[bcde]</span>f</p>',
    ["Start", ">Font size"],
  ],
  [
    // The engine's font command would strip the family as a rival face.
    "font size keeps the run's font family",
    '<p>a[<span style="font-family: Georgia;">bc</span>]d</p>',
    ["inline-style", "font-size", "14pt", "Font size"],
    '<p>a<span style="font-family: Georgia;"><span style="font-size: 14pt;">[bc]</span></span>d</p>',
    ["Start", ">Font size"],
  ],
  [
    "font family keeps other styles inside",
    '<p>[a<span style="color: red; font-family: Arial;">b</span>]</p>',
    ["inline-style", "font-family", '"Courier New"', "Font"],
    '<p><span style="font-family: &quot;Courier New&quot;;">[a<span style="color: red;">b]</span></span></p>',
    ["Start", ">Font"],
  ],
  [
    "font colour",
    "<p>a[bc]d</p>",
    ["font-color", "#ff0000"],
    '<p>a<span style="color: rgb(255, 0, 0);">[bc]</span>d</p>',
    ["Start", ">Font colour"],
  ],
  [
    // Black is the document's own colour, so the engine drops the span.
    "automatic font colour",
    '<p>a<span style="color: rgb(255, 0, 0);">[bc]</span>d</p>',
    ["font-color", null],
    "<p>a[bc]d</p>",
    ["Start", ">Font colour"],
  ],
  [
    "highlight",
    "<p>a[bc]d</p>",
    ["highlight", "#ffff00"],
    '<p>a<span style="background-color: rgb(255, 255, 0);">[bc]</span>d</p>',
    ["Start", ">Highlight"],
  ],
  [
    "clear formatting",
    "<p>a[<b>b</b><u>c]d</u></p>",
    ["clear-format"],
    "<p>a[bc]<u>d</u></p>",
    ["Start", ">Clear formatting"],
  ],
  [
    "clear formatting keeps the alignment",
    '<p style="text-align: center;">[<b>a</b><i>b</i><span style="font-size: 20pt;">c</span>]</p>',
    ["clear-format"],
    '<p style="text-align: center;">[abc]</p>',
    ["Start", ">Clear formatting"],
  ],
  [
    "centre two paragraphs",
    "<p>a[b</p><p>c]d</p><p>e</p>",
    ["align-center"],
    '<p style="text-align: center;">a[b</p><p style="text-align: center;">c]d</p><p>e</p>',
    ["Start", ">Align"],
  ],
  [
    "right",
    "<p>a|b</p>",
    ["align-right"],
    '<p style="text-align: right;">a|b</p>',
    ["Start", ">Align"],
  ],
  [
    "justify",
    "<p>a|b</p>",
    ["align-justify"],
    '<p style="text-align: justify;">a|b</p>',
    ["Start", ">Align"],
  ],
  [
    "left removes the alignment and an emptied style",
    '<p style="text-align: center;">a|b</p>',
    ["align-left"],
    "<p>a|b</p>",
    ["Start", ">Align"],
  ],
  [
    "left keeps the paragraph's other styles",
    '<p style="text-align: right; color: red;">a|b</p>',
    ["align-left"],
    '<p style="color: red;">a|b</p>',
    ["Start", ">Align"],
  ],
  [
    "alignment in a table cell styles the paragraph in it",
    "<table><tbody><tr><td><p>a|</p></td><td>b</td></tr></tbody></table>",
    ["align-center"],
    '<table><tbody><tr><td><p style="text-align: center;">a|</p></td><td>b</td></tr></tbody></table>',
    ["Start", ">Align"],
  ],
];

for (const [name, before, [operation, ...args], after, labels] of COMMANDS) {
  test(`format: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    await callCommand(page, operation, ...args);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(labels);
  });
}

test("format: removing a highlight leaves no transparent backgrounds", async ({
  editorPage: page,
}) => {
  await setDocument(
    page,
    '<p>[a<span style="background-color: rgb(255, 255, 0);">b</span>c</p><p><span style="background-color: rgb(0, 255, 0); color: red;">d</span>]</p>',
  );
  await callCommand(page, "highlight", null);
  const html = await documentState(page);
  expect(html).not.toContain("transparent");
  expect(html).not.toContain("background-color");
  expect(html).toContain('style="color: red;"');
  expect(await page.evaluate(() => (window as unknown as EditorWindow).__penrook.editor.text)).toBe(
    "abc\nd",
  );
  expect(await historyLabels(page)).toEqual(["Start", ">Highlight"]);
});

test("format: a size set at a collapsed caret applies to the text typed next", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>ab|</p>");
  await callCommand(page, "inline-style", "font-size", "20pt", "Font size");
  await page.keyboard.type("xy");
  expect(await documentState(page)).toBe('<p>ab<span style="font-size: 20pt;">xy|</span></p>');
  expect((await formattingState(page))?.fontSize).toBe(20);
});

test("format: a family then a size set at a collapsed caret both apply to the text typed next", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>ab|</p>");
  await callCommand(page, "inline-style", "font-family", "Georgia", "Font");
  await callCommand(page, "inline-style", "font-size", "20pt", "Font size");
  await page.keyboard.type("xy");
  expect(await formattingState(page)).toMatchObject({ fontSize: 20, fontFamily: "Georgia" });
});

// Size at the selection → direction → size afterwards (points).
const FONT_STEPS: [number, 1 | -1, number, string][] = [
  [11, 1, 12, "Grow font"],
  [11, -1, 10.5, "Shrink font"],
  [10.5, 1, 11, "Grow font"],
  [10.5, -1, 10, "Shrink font"],
  [28, 1, 36, "Grow font"],
  [72, 1, 82, "Grow font"],
  [82, 1, 92, "Grow font"],
  [9, -1, 8, "Shrink font"],
  [8, -1, 7, "Shrink font"],
  [1, -1, 1, "Shrink font"],
];

for (const [from, direction, to, label] of FONT_STEPS) {
  test(`stepFontSize: ${from} pt ${direction > 0 ? "grows" : "shrinks"} to ${to} pt`, async ({
    editorPage: page,
  }) => {
    await setDocument(page, `<p>a<span style="font-size: ${from}pt;">[bc]</span>d</p>`);
    await callCommand(page, direction > 0 ? "grow-font" : "shrink-font");
    expect(await documentState(page)).toBe(
      `<p>a<span style="font-size: ${from}pt;"><span style="font-size: ${to}pt;">[bc]</span></span>d</p>`,
    );
    expect((await formattingState(page))?.fontSize).toBe(to);
    expect(await historyLabels(page)).toEqual(["Start", `>${label}`]);
  });
}

// Where focus goes after the selection is made, as the page does it.
const FOCUS_ELSEWHERE: [string, string][] = [
  ["a text input", "input"],
  ["a button", "button"],
];

for (const [name, tag] of FOCUS_ELSEWHERE) {
  test(`stepFontSize steps from the selection's size after focus moved to ${name}`, async ({
    editorPage: page,
  }) => {
    await setDocument(page, '<p>a<span style="font-size: 20pt;">[bc]</span>d</p>');
    await page.evaluate((elementTag) => {
      const control = document.createElement(elementTag);
      control.id = "elsewhere";
      document.getElementById("status-bar")!.append(control);
      control.focus();
      if (control instanceof HTMLInputElement) control.value = "typed";
      else document.getSelection()!.removeAllRanges();
    }, tag);
    await settle(page);
    await callCommand(page, "grow-font");
    await page.evaluate(() => document.getElementById("elsewhere")!.remove());
    expect(await documentState(page)).toBe(
      '<p>a<span style="font-size: 20pt;"><span style="font-size: 22pt;">[bc]</span></span>d</p>',
    );
    expect(await historyLabels(page)).toEqual(["Start", ">Grow font"]);
  });
}

test("stepFontSize grows the default text from 11 pt", async ({ editorPage: page }) => {
  await setDocument(page, "<p>[abc]</p>");
  await callCommand(page, "grow-font");
  expect(await documentState(page)).toBe('<p><span style="font-size: 12pt;">[abc]</span></p>');
});

// Document with a selection → the state record's fields there.
const STATES: [string, string, Record<string, unknown>][] = [
  [
    "default text",
    "<p>a|b</p>",
    {
      bold: false,
      italic: false,
      underline: false,
      strike: false,
      superscript: false,
      subscript: false,
      align: "left",
      fontSize: 11,
      fontFamily: "Aptos",
      table: false,
      image: false,
    },
  ],
  ["bold and italic", "<p><b><i>a|b</i></b></p>", { bold: true, italic: true, underline: false }],
  ["underline and strike", "<p><u><strike>a|b</strike></u></p>", { underline: true, strike: true }],
  ["superscript", "<p>x<sup>2|</sup></p>", { superscript: true, subscript: false }],
  ["centred", '<p style="text-align: center;">a|b</p>', { align: "center" }],
  ["right-aligned", '<p style="text-align: right;">a|b</p>', { align: "right" }],
  ["a heading", "<h1>T|itle</h1>", { fontSize: 20, fontFamily: "Aptos Display" }],
  ["a sized span", '<p><span style="font-size: 10.5pt;">a|b</span></p>', { fontSize: 10.5 }],
  ["a table cell", "<table><tbody><tr><td>a|</td></tr></tbody></table>", { table: true }],
];

for (const [name, notation, expected] of STATES) {
  test(`state: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, notation);
    expect(await formattingState(page)).toMatchObject(expected);
  });
}

test("state: none when the selection is outside the flow", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  await page.evaluate(() => document.getSelection()!.removeAllRanges());
  expect(await formattingState(page)).toBeNull();
});

test("formatting does nothing in plain-text mode", async ({ editorPage: page }) => {
  await setDocument(page, "<p>[ab]</p>");
  const result = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.setPlainText(true);
    editor.history.reset("Plain");
    const commands = (window as unknown as EditorWindow).__penrook.commands;
    const applied = [
      commands.run("bold"),
      commands.run("grow-font"),
      commands.run("align-center"),
      commands.run("highlight", "#ff0"),
    ];
    return { text: editor.plainInput!.value, steps: editor.history.states.length, applied };
  });
  expect(result).toEqual({ text: "ab", steps: 1, applied: [false, false, false, false] });
});
