// Content from outside in the real page: inserting HTML inline or as blocks
// with its caret rules, and the paste, copy, cut and drop events, each one
// history step with every piece of HTML through the sanitizer.
import type { Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
import {
  callCommand,
  documentState,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

type EditorWindow = Window & { __penrook: { editor: Editor } };

/** Dispatches a paste event carrying `data` (type → text) on the flow, as the engine would. */
async function paste(page: Page, data: Record<string, string>): Promise<void> {
  await page.evaluate((entries) => {
    const transfer = new DataTransfer();
    for (const [type, value] of Object.entries(entries)) transfer.setData(type, value);
    const flow = (window as unknown as EditorWindow).__penrook.editor.flow;
    flow.dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }),
    );
  }, data);
  await settle(page);
}

/** What a row pastes: an HTML string, or lines of plain text. */
type Pasted = string | { text: string };

/**
 * The flow's HTML serialised and parsed again is the same: no markup that
 * the parser would rebuild differently (a block inside a paragraph) is left.
 */
async function flowRoundTrips(page: Page): Promise<{ html: string; reparsed: string }> {
  return page.evaluate(() => {
    const html = (window as unknown as EditorWindow).__penrook.editor.flow.innerHTML;
    const again = document.createElement("div");
    again.innerHTML = html;
    return { html, reparsed: again.innerHTML };
  });
}

const PASTES: [name: string, before: string, pasted: Pasted, after: string][] = [
  [
    "an inline fragment goes into the word, caret after it",
    "<p>wo|rd</p>",
    "<b>X</b>y",
    "<p>wo<b>X</b>y|rd</p>",
  ],
  ["one paragraph splits the block", "<p>12|34</p>", "<p>abc</p>", "<p>12abc</p><p>|34</p>"],
  [
    "two paragraphs merge into both halves",
    "<p>12|34</p>",
    "<p>x</p><p>y</p>",
    "<p>12x</p><p>y|34</p>",
  ],
  [
    "three paragraphs keep the middle one whole",
    "<p>12|34</p>",
    "<p>x</p><p>y</p><p>z</p>",
    "<p>12x</p><p>y</p><p>z|34</p>",
  ],
  [
    "a paragraph into an empty paragraph leaves an empty one with the caret",
    "<p>|<br></p>",
    "<p>x</p>",
    "<p>x</p><p>|<br></p>",
  ],
  [
    "a table into an empty paragraph is followed by an empty one with the caret",
    "<p>|<br></p>",
    "<table><tbody><tr><td>c</td></tr></tbody></table>",
    "<table><tbody><tr><td>c</td></tr></tbody></table><p>|<br></p>",
  ],
  [
    "a heading between inline runs of a fragment",
    "<p>ab|cd</p>",
    "one<h2>two</h2>three",
    "<p>abone</p><h2>two</h2><p>three|cd</p>",
  ],
  [
    "blocks into a list item stay inside the item",
    "<ul><li>ab|cd</li></ul>",
    "<p>x</p><p>y</p>",
    "<ul><li><p>abx</p><p>y|cd</p></li></ul>",
  ],
  [
    "script, handlers and another program's markup never arrive",
    "<p>a|b</p>",
    '<p class="MsoNormal" style="mso-line-height:1" onclick="alert(1)">x<span style="mso-fareast-font-family:X;color:red">y</span><o:p>z</o:p><script>window.__ran=1</script></p>',
    '<p>ax<span style="color:red">y</span>z</p><p>|b</p>',
  ],
  // Only the run of inline content around the caret becomes a paragraph;
  // a sub-list or nested table beside it stays where it is.
  [
    "lines into a list item with a sub-list",
    "<ul><li>ab|cd<ul><li>sub</li></ul></li></ul>",
    { text: "x\ny" },
    "<ul><li><p>abx</p><p>y|cd</p><ul><li>sub</li></ul></li></ul>",
  ],
  [
    "lines at the start of a list item with a sub-list",
    "<ul><li>|ab<ul><li>sub</li></ul></li></ul>",
    { text: "x\ny" },
    "<ul><li><p>x</p><p>y|ab</p><ul><li>sub</li></ul></li></ul>",
  ],
  [
    "lines at the end of a list item with a sub-list",
    "<ul><li>ab|<ul><li>sub</li></ul></li></ul>",
    { text: "x\ny" },
    "<ul><li><p>abx</p><p>y|</p><ul><li>sub</li></ul></li></ul>",
  ],
  [
    "lines into an item's bold run before its sub-list",
    "<ul><li>a<b>b|c</b><ul><li>sub</li></ul>tail</li></ul>",
    { text: "x\ny" },
    "<ul><li><p>a<b>b</b>x</p><p>y|<b>c</b></p><ul><li>sub</li></ul>tail</li></ul>",
  ],
  [
    "lines into a nested list item",
    "<ul><li>a<ul><li>s|t</li></ul></li></ul>",
    { text: "x\ny" },
    "<ul><li>a<ul><li><p>sx</p><p>y|t</p></li></ul></li></ul>",
  ],
  [
    "lines into a nested list item with a sub-list of its own",
    "<ol><li>a<ol><li>s|t<ul><li>d</li></ul></li><li>e</li></ol></li></ol>",
    { text: "x\ny\nz" },
    "<ol><li>a<ol><li><p>sx</p><p>y</p><p>z|t</p><ul><li>d</li></ul></li><li>e</li></ol></li></ol>",
  ],
  [
    "blocks beside a table nested in a cell",
    "<table><tbody><tr><td>ab|cd<table><tbody><tr><td>n</td></tr></tbody></table>e</td></tr></tbody></table><p><br></p>",
    "<p>x</p><p>y</p>",
    "<table><tbody><tr><td><p>abx</p><p>y|cd</p><table><tbody><tr><td>n</td></tr></tbody></table>e</td></tr></tbody></table><p><br></p>",
  ],
];

for (const [name, before, pasted, after] of PASTES) {
  test(`paste: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    await paste(
      page,
      typeof pasted === "string"
        ? { "text/html": pasted, "text/plain": "ignored" }
        : { "text/plain": pasted.text },
    );
    expect(await documentState(page)).toBe(after);
    expect(await historyLabels(page)).toEqual(["Start", ">Paste"]);
    expect(await page.evaluate(() => "__ran" in window)).toBe(false);
    const { html, reparsed } = await flowRoundTrips(page);
    expect(reparsed).toBe(html);
    // Undo and redo rebuild the flow from its stored HTML and selection.
    await callCommand(page, "undo");
    expect(await documentState(page)).toBe(before);
    await callCommand(page, "redo");
    expect(await documentState(page)).toBe(after);
  });
}

test("paste: lines of text into an empty table cell become paragraphs in the cell", async ({
  editorPage: page,
}) => {
  await setDocument(
    page,
    "<table><tbody><tr><td>|<br></td><td>b</td></tr></tbody></table><p><br></p>",
  );
  await paste(page, { "text/plain": "one\r\ntwo" });
  expect(await documentState(page)).toBe(
    "<table><tbody><tr><td><p>one</p><p>two|</p></td><td>b</td></tr></tbody></table><p><br></p>",
  );
  expect(await historyLabels(page)).toEqual(["Start", ">Paste"]);
});

test("paste: blank HTML and no text changes nothing and commits nothing", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>");
  await paste(page, { "text/html": "<script>x()</script><!-- c -->", "text/plain": "" });
  expect(await documentState(page)).toBe("<p>a|b</p>");
  expect(await historyLabels(page)).toEqual([">Start"]);
});

test("copy and paste inside the editor keeps runs of spaces; cut is one step that undo restores", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>[a   b]</p><p>c</p>");
  await page.keyboard.press("Control+c");
  const clipboard = await page.evaluate(async () => {
    const [item] = await navigator.clipboard.read();
    return {
      html: await (await item!.getType("text/html")).text(),
      text: await (await item!.getType("text/plain")).text(),
    };
  });
  // Reading the system clipboard back serialises the marker's empty attribute.
  expect(clipboard.html).toMatch(/<span data-penrook-fragment(="")?><\/span>a {3}b/);
  expect(clipboard.text).toBe("a   b");
  await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.caretTo(editor.flow.lastElementChild, true);
  });
  await page.keyboard.press("Control+v");
  await settle(page);
  expect(await documentState(page)).toBe("<p>a   b</p><p>ca   b|</p>");

  // The same text from elsewhere (no marker) has its spaces collapsed.
  await setDocument(page, "<p>|<br></p>");
  await paste(page, { "text/html": "a   b" });
  expect(await documentState(page)).toBe("<p>a b|</p>");

  await setDocument(page, "<p>one [two] three</p>");
  await page.keyboard.press("Control+x");
  await settle(page);
  expect(await documentState(page)).toBe("<p>one | three</p>");
  expect(await historyLabels(page)).toEqual(["Start", ">Cut"]);
  await callCommand(page, "undo");
  expect((await documentState(page)).replace(/[[\]|]/g, "")).toBe("<p>one two three</p>");
});

test("copy with a collapsed selection leaves the clipboard to the engine", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>");
  const prevented = await page.evaluate(() => {
    const event = new ClipboardEvent("copy", {
      clipboardData: new DataTransfer(),
      bubbles: true,
      cancelable: true,
    });
    (window as unknown as EditorWindow).__penrook.editor.flow.dispatchEvent(event);
    return event.defaultPrevented;
  });
  expect(prevented).toBe(false);
});

test("drop: outside HTML goes in at the drop point as one Drop step", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>|first</p><p>second</p>");
  await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const target = editor.flow.lastElementChild!.firstChild as Text;
    // The point between "sec" and "ond".
    const range = document.createRange();
    range.setStart(target, 3);
    range.setEnd(target, 4);
    const box = range.getBoundingClientRect();
    const transfer = new DataTransfer();
    transfer.setData("text/html", "<i>X</i><img src=x onerror='window.__ran=1'>");
    transfer.setData("text/plain", "X");
    editor.flow.dispatchEvent(
      new DragEvent("drop", {
        dataTransfer: transfer,
        clientX: box.left + 1,
        clientY: box.top + box.height / 2,
        bubbles: true,
        cancelable: true,
      }),
    );
  });
  await settle(page);
  expect(await documentState(page)).toBe('<p>first</p><p>sec<i>X</i><img src="x">|ond</p>');
  expect(await historyLabels(page)).toEqual(["Start", ">Drop"]);
  expect(await page.evaluate(() => "__ran" in window)).toBe(false);
});

test("in the plain-text view inserted HTML arrives as its text", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|<br></p>");
  await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.setPlainText(true, "");
    editor.history.reset("Start");
  });
  await callCommand(
    page,
    "insert-content",
    { html: "<p>a</p><p>b<script>1</script></p>" },
    "Agent insert",
  );
  const text = await page.evaluate(() => (window as unknown as EditorWindow).__penrook.editor.text);
  expect(text).toBe("a\nb");
  expect(await historyLabels(page)).toEqual(["Start", ">Agent insert"]);
});

/** Dispatches a paste or drop on the flow carrying one 30 × 20 PNG file and, optionally, text. */
async function transferPicture(page: Page, kind: "paste" | "drop", text: string): Promise<void> {
  await page.evaluate(
    async ([eventKind, plain]) => {
      const canvas = document.createElement("canvas");
      canvas.width = 30;
      canvas.height = 20;
      const blob = await new Promise<Blob>((resolve) =>
        canvas.toBlob((made) => resolve(made!), "image/png"),
      );
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], "dot.png", { type: "image/png" }));
      if (plain) transfer.setData("text/plain", plain);
      const flow = (window as unknown as EditorWindow).__penrook.editor.flow;
      const init = { bubbles: true, cancelable: true };
      flow.dispatchEvent(
        eventKind === "paste"
          ? new ClipboardEvent("paste", { ...init, clipboardData: transfer })
          : new DragEvent("drop", { ...init, dataTransfer: transfer }),
      );
    },
    [kind, text] as const,
  );
  // Picture files are read before their one step is committed.
  await expect.poll(() => historyLabels(page)).not.toEqual([">Start"]);
}

test("pasted and dropped picture files arrive as pictures at the caret", async ({
  editorPage: page,
}) => {
  for (const [kind, label] of [
    ["paste", "Paste"],
    ["drop", "Insert picture"],
  ] as const) {
    await setDocument(page, "<p>a|b</p>");
    await transferPicture(page, kind, "");
    const state = await documentState(page);
    expect(state, kind).toMatch(
      /^<p>a<img src="data:image\/png;base64,[^"]+" width="30" alt="">\|b<\/p>$/,
    );
    expect(await historyLabels(page)).toEqual(["Start", `>${label}`]);
  }
});

test("paste: lines at a point between an item's paragraph and its sub-list", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<ul><li><p>a</p>|<ul><li>sub</li></ul></li></ul>");
  await paste(page, { "text/plain": "x\ny" });
  expect(await documentState(page)).toBe(
    "<ul><li><p>a</p><p>x</p><p>y|</p><ul><li>sub</li></ul></li></ul>",
  );
  const { html, reparsed } = await flowRoundTrips(page);
  expect(reparsed).toBe(html);
});
