// Typing through the browser's own keyboard events: the history labels and
// merging that a user meets, sealing keys, Tab, Ctrl+Shift+V, the plain-text
// input, and undo and redo walking the labelled steps.
import type { Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
import {
  callCommand,
  callEditor,
  documentState,
  expect,
  historyLabels,
  setDocument,
  setRawFlow,
  settle,
  test,
} from "./support/editor_state";

type EditorWindow = Window & { __penrook: { editor: Editor }; __clock?: number };

/** Gives the history a clock the test moves, so merge windows are exact. */
async function useTestClock(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as EditorWindow;
    w.__clock = 1_000_000;
    w.__penrook.editor.history.now = () => w.__clock!;
  });
}

async function advanceClock(page: Page, ms: number): Promise<void> {
  await page.evaluate((step) => {
    (window as unknown as EditorWindow).__clock! += step;
  }, ms);
}

test("typed text in a paragraph is one Typing step", async ({ editorPage: page }) => {
  await setDocument(page, "<p>ab|</p>");
  await page.keyboard.type("cde");
  expect(await documentState(page)).toBe("<p>abcde|</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Typing"]);
});

// Keys pressed after "<p>abc|</p>" → document and history.
const KEY_STEPS: [string, string[], string, string[]][] = [
  ["Backspace deletes", ["Backspace", "Backspace"], "<p>a|</p>", ["Start", ">Delete"]],
  ["Delete forward is a Delete step", ["Home", "Delete"], "<p>|bc</p>", ["Start", ">Delete"]],
  ["Enter is typing", ["Enter", "x"], "<p>abc</p><p>x|</p>", ["Start", ">Typing"]],
  // The flow preserves white space, so the engine breaks the line with a line feed.
  ["Shift+Enter is typing", ["Shift+Enter", "x"], "<p>abc\nx|</p>", ["Start", ">Typing"]],
  [
    "typing then deleting gives two steps",
    ["x", "Backspace", "Backspace"],
    "<p>ab|</p>",
    ["Start", "Typing", ">Delete"],
  ],
  [
    "deleting then typing gives two steps",
    ["Backspace", "x"],
    "<p>abx|</p>",
    ["Start", "Delete", ">Typing"],
  ],
];

for (const [name, keys, after, labels] of KEY_STEPS) {
  test(`keys: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>abc|</p>");
    for (const key of keys) await page.keyboard.press(key);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(labels);
  });
}

for (const key of ["ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown", "ArrowUp"]) {
  test(`sealing: ${key} between typed letters starts a new step`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>|<br></p>");
    await page.keyboard.type("ab");
    await page.keyboard.press(key);
    await page.keyboard.type("c");
    expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);
  });
}

test("sealing: a click between typed letters starts a new step", async ({ editorPage: page }) => {
  await setDocument(page, "<p>hello world|</p>");
  await page.keyboard.type("ab");
  await page.locator("#flow p").click({ position: { x: 5, y: 5 } });
  await page.keyboard.type("c");
  expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);
});

test("merging: typing within the window extends the step, a pause starts another", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>|<br></p>");
  await useTestClock(page);
  for (const letter of "abcde") {
    await page.keyboard.type(letter);
    await advanceClock(page, 1000);
  }
  expect(await historyLabels(page)).toEqual(["Start", ">Typing"]);
  await advanceClock(page, 500);
  await page.keyboard.type("f");
  expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);
  expect(await documentState(page)).toBe("<p>abcdef|</p>");
});

test("text typed into loose inline nodes puts them all in one paragraph", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a</p>");
  await setRawFlow(page, "<p>a</p>x<b>y</b>z|");
  await page.keyboard.type("w");
  expect(await documentState(page)).toBe("<p>a</p><p>x<b>y</b>zw|</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Typing"]);
});

test("typing into an emptied flow makes a paragraph", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a</p>");
  await setRawFlow(page, "|");
  await page.keyboard.type("xy");
  expect(await documentState(page)).toBe("<p>xy|</p>");
});

// Ctrl+Z reaches the editor as the engine's "historyUndo" input, which it
// takes over; redo is called directly (its keys belong to the shortcut table).
test("undo and redo walk the labelled steps", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|<br></p>", "New document");
  await page.keyboard.type("ab");
  await page.keyboard.press("Shift+ArrowLeft");
  await settle(page);
  await callCommand(page, "bold");
  await page.keyboard.press("End");
  await settle(page);
  await page.keyboard.type("c");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  const walk: [string, string, string[]][] = [];
  const record = async (action: string) =>
    walk.push([action, await documentState(page), await historyLabels(page)]);
  await record("start");
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Control+z");
    await record("undo");
  }
  await page.keyboard.press("Control+z");
  await record("undo at the first step");
  for (let i = 0; i < 2; i++) {
    await callEditor(page, "redo");
    await record("redo");
  }
  const labels = ["New document", "Typing", "Bold", "Typing", "Delete"];
  const at = (index: number) => labels.map((label, i) => (i === index ? ">" : "") + label);
  // Each state comes back with the selection it had when it was left.
  expect(walk).toEqual([
    ["start", "<p>a|</p>", at(4)],
    ["undo", "<p>a<b>bc|</b></p>", at(3)],
    ["undo", "<p>a<b>b|</b></p>", at(2)],
    ["undo", "<p>a]b[</p>", at(1)],
    ["undo", "<p>|<br></p>", at(0)],
    ["undo at the first step", "<p>|<br></p>", at(0)],
    ["redo", "<p>a]b[</p>", at(1)],
    ["redo", "<p>a<b>b|</b></p>", at(2)],
  ]);
});

test("typing after undo discards the redo steps", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|<br></p>");
  await page.keyboard.type("ab");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Control+z");
  await page.keyboard.type("c");
  expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);
  expect(await documentState(page)).toBe("<p>abc|</p>");
});

test("Tab in a paragraph inserts a tab character as typing", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.type("x");
  await page.keyboard.press("Tab");
  // The engine keeps a tab in a span of its own.
  expect(await documentState(page)).toBe('<p>ax<span style="white-space:pre">\t|</span>b</p>');
  expect(await historyLabels(page)).toEqual(["Start", ">Typing"]);
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("flow");
});

test("Shift+Tab in a paragraph does nothing", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.press("Shift+Tab");
  expect(await documentState(page)).toBe("<p>a|b</p>");
  expect(await historyLabels(page)).toEqual([">Start"]);
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("flow");
});

const TABLE = (cells: string[]) =>
  `<table><tbody><tr><td>${cells[0]}</td><td>${cells[1]}</td></tr><tr><td>${cells[2]}</td><td>${cells[3]}</td></tr></tbody></table>`;

// Caret cell → key → the document and history after it.
const TABLE_TABS: [string, string, string, string, string[]][] = [
  [
    "Tab selects the next cell",
    TABLE(["a|", "bc", "d", "e"]),
    "Tab",
    TABLE(["a", "[bc]", "d", "e"]),
    [">Start"],
  ],
  [
    "Tab wraps to the next row",
    TABLE(["a", "b|", "cd", "e"]),
    "Tab",
    TABLE(["a", "b", "[cd]", "e"]),
    [">Start"],
  ],
  [
    "Shift+Tab selects the previous cell",
    TABLE(["ab", "c|", "d", "e"]),
    "Shift+Tab",
    TABLE(["[ab]", "c", "d", "e"]),
    [">Start"],
  ],
  [
    "Shift+Tab in the first cell does nothing",
    TABLE(["a|", "b", "c", "d"]),
    "Shift+Tab",
    TABLE(["a|", "b", "c", "d"]),
    [">Start"],
  ],
  [
    "Tab in the last cell adds a row",
    TABLE(["a", "b", "c", "d|"]),
    "Tab",
    "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr><tr><td>|<br></td><td><br></td></tr></tbody></table>",
    ["Start", ">Insert row"],
  ],
];

for (const [name, before, key, after, labels] of TABLE_TABS) {
  test(`tables: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    await page.keyboard.press(key);
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(labels);
  });
}

async function putOnClipboard(page: Page, html: string, text: string): Promise<void> {
  await page.evaluate(
    async ([richText, plain]) => {
      await navigator.clipboard.write([
        new ClipboardItem({
          "text/html": new Blob([richText], { type: "text/html" }),
          "text/plain": new Blob([plain], { type: "text/plain" }),
        }),
      ]);
    },
    [html, text] as const,
  );
}

test("Ctrl+Shift+V pastes only the text when the clipboard also holds HTML", async ({
  editorPage: page,
}) => {
  await putOnClipboard(page, "<b>bold</b>", "plain");
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.press("Control+Shift+V");
  expect(await documentState(page)).toBe("<p>aplain|b</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Paste"]);
  expect(
    await page.evaluate(() => (window as unknown as EditorWindow).__penrook.editor.plainPaste),
  ).toBe(false);
});

test("Ctrl+Shift+V with lines of text pastes paragraphs", async ({ editorPage: page }) => {
  await putOnClipboard(page, "<p>x</p><p>y</p>", "x\ny");
  await setDocument(page, "<p>12|34</p>");
  await page.keyboard.press("Control+Shift+V");
  expect(await documentState(page)).toBe("<p>12x</p><p>y|34</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Paste"]);
});

test("Ctrl+V keeps the clipboard's formatting where Ctrl+Shift+V does not", async ({
  editorPage: page,
}) => {
  await putOnClipboard(page, "<b>bold</b>", "plain");
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.press("Control+V");
  expect(await documentState(page)).toBe("<p>a<b>bold</b>|b</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Paste"]);
});

async function usePlainText(page: Page, text: string): Promise<void> {
  await setDocument(page, "<p>|<br></p>");
  await page.evaluate((value) => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.setPlainText(true, "");
    editor.plainInput!.value = value;
    editor.history.reset("Start");
    editor.focus();
    editor.plainInput!.setSelectionRange(value.length, value.length);
  }, text);
}

async function plainState(page: Page): Promise<[string, number, number]> {
  return page.evaluate(() => {
    const input = (window as unknown as EditorWindow).__penrook.editor.plainInput!;
    return [input.value, input.selectionStart, input.selectionEnd];
  });
}

test("plain text: typing, Tab and Enter in the input are labelled steps", async ({
  editorPage: page,
}) => {
  await usePlainText(page, "ab");
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("plain-input");
  await page.keyboard.type("c");
  await page.keyboard.press("Tab");
  await page.keyboard.type("d");
  await page.keyboard.press("Enter");
  await page.keyboard.type("<e>");
  await page.keyboard.press("Backspace");
  expect(await plainState(page)).toEqual(["abc\td\n<e", 8, 8]);
  expect(await historyLabels(page)).toEqual(["Start", "Typing", "Tab", "Typing", ">Delete"]);
  const html = await page.evaluate(() => (window as unknown as EditorWindow).__penrook.editor.html);
  expect(html).toBe("<p>abc\td</p><p>&lt;e</p>");
});

test("plain text: undo and redo restore the text and its selection", async ({
  editorPage: page,
}) => {
  await usePlainText(page, "ab");
  await page.keyboard.type("cd");
  await page.keyboard.press("ArrowLeft");
  await settle(page);
  await page.keyboard.press("Tab");
  expect(await plainState(page)).toEqual(["abc\td", 4, 4]);
  await page.keyboard.press("Control+z");
  expect(await plainState(page)).toEqual(["abcd", 3, 3]);
  await page.keyboard.press("Control+z");
  expect(await plainState(page)).toEqual(["ab", 2, 2]);
  await callEditor(page, "redo");
  expect(await plainState(page)).toEqual(["abcd", 3, 3]);
  expect(await historyLabels(page)).toEqual(["Start", ">Typing", "Tab"]);
});

test("plain text: arrow keys and clicks seal the typing step", async ({ editorPage: page }) => {
  await usePlainText(page, "hello");
  await page.keyboard.type("a");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("b");
  await page.locator("#plain-input").click();
  await page.keyboard.type("c");
  expect(await historyLabels(page)).toEqual(["Start", "Typing", "Typing", ">Typing"]);
});

test("selection changes emit selection events and update the current step", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>abc|</p>");
  await page.evaluate(() => {
    const w = window as unknown as EditorWindow & { __selections: number };
    w.__selections = 0;
    w.__penrook.editor.on("selection", () => w.__selections++);
  });
  // The engine folds selection changes that come quickly into one event.
  await page.keyboard.press("ArrowLeft");
  await settle(page);
  await page.keyboard.press("Shift+ArrowLeft");
  await settle(page);
  expect(
    await page.evaluate(() => (window as unknown as { __selections: number }).__selections),
  ).toBe(2);
  const sel = await page.evaluate(
    () => (window as unknown as EditorWindow).__penrook.editor.history.current!.sel,
  );
  expect(sel).toEqual({ anchor: { path: [0], chars: 2 }, focus: { path: [0], chars: 1 } });
});

// The engine's input type → history label, and whether a second such input
// right after the first merges into the same step.
const INPUT_TYPES: [string, string, boolean][] = [
  ["insertText", "Typing", true],
  ["insertReplacementText", "Typing", true],
  ["insertCompositionText", "Typing", true],
  ["insertParagraph", "Typing", true],
  ["insertLineBreak", "Typing", true],
  ["deleteByCut", "Cut", false],
  ["deleteByDrag", "Move", true],
  ["insertFromDrop", "Move", true],
  ["deleteContentBackward", "Delete", true],
  ["deleteWordForward", "Delete", true],
  ["insertFromPaste", "Paste", false],
  ["formatBold", "Format", false],
  ["insertOrderedList", "Edit", false],
  ["", "Edit", false],
];

for (const [inputType, label, merges] of INPUT_TYPES) {
  test(`input type "${inputType}" commits "${label}"`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>ab|</p>");
    await page.evaluate((type) => {
      const flow = (window as unknown as EditorWindow).__penrook.editor.flow;
      for (const letter of "xy") {
        flow.firstElementChild!.append(letter);
        flow.dispatchEvent(new InputEvent("input", { inputType: type, bubbles: true }));
      }
    }, inputType);
    expect(await historyLabels(page)).toEqual(
      merges ? ["Start", `>${label}`] : ["Start", label, `>${label}`],
    );
  });
}

test("a drag-move inside the document is one Move step", async ({ editorPage: page }) => {
  await setDocument(page, "<p>one two|</p>");
  await page.evaluate(() => {
    const flow = (window as unknown as EditorWindow).__penrook.editor.flow;
    const text = flow.firstElementChild!.firstChild as Text;
    text.deleteData(3, 4);
    flow.dispatchEvent(new InputEvent("input", { inputType: "deleteByDrag", bubbles: true }));
    text.insertData(0, " two");
    flow.dispatchEvent(new InputEvent("input", { inputType: "insertFromDrop", bubbles: true }));
  });
  expect(await historyLabels(page)).toEqual(["Start", ">Move"]);
  await callEditor(page, "undo");
  expect(await documentState(page)).toBe("<p>one two|</p>");
});

test("Ctrl+X cuts as one Cut step", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a[bc]d</p>");
  await page.keyboard.press("Control+X");
  expect(await documentState(page)).toBe("<p>a|d</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Cut"]);
});

test("input events fired during an editor command are not steps of their own", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a[bc]d</p>");
  const result = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    let inputs = 0;
    editor.flow.addEventListener("input", () => inputs++, { once: false });
    editor.edit("Two commands", () => {
      editor.exec("bold");
      editor.exec("italic");
    });
    return { inputs, labels: editor.history.states.map((state) => state.label) };
  });
  expect(result).toEqual({ inputs: 2, labels: ["Start", "Two commands"] });
  expect(await documentState(page)).toBe("<p>a<b><i>[bc]</i></b>d</p>");
});

// A 2 × 2 red picture.
const PICTURE =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4nGP4z8DwHwyBNAMDAHjFB/nNYKeEAAAAAElFTkSuQmCC";

test("pressing on a picture selects it with its frame; pressing text hides the frame", async ({
  editorPage: page,
}) => {
  await setDocument(
    page,
    `<p>text|</p><p>a<img src="${PICTURE}" width="60" height="40" alt="">b</p>`,
  );
  await page.locator("#flow img").click();
  const selected = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const frame = document.getElementById("image-frame")!;
    const image = editor.flow.querySelector("img")!.getBoundingClientRect();
    const box = frame.getBoundingClientRect();
    return {
      image: editor.image?.tagName ?? null,
      hidden: frame.hidden,
      sameBox: [
        box.left - image.left,
        box.top - image.top,
        box.width - image.width,
        box.height - image.height,
      ],
      state: editor.state()?.image,
    };
  });
  expect(selected).toEqual({ image: "IMG", hidden: false, sameBox: [0, 0, 0, 0], state: true });
  expect(await documentState(page)).toBe(
    `<p>text</p><p>a[<img src="${PICTURE}" width="60" height="40" alt="">]b</p>`,
  );
  await page.locator("#flow p").first().click();
  expect(
    await page.evaluate(() => [
      (window as unknown as EditorWindow).__penrook.editor.image,
      document.getElementById("image-frame")!.hidden,
    ]),
  ).toEqual([null, true]);
});
