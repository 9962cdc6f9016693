// The editor core in the real page: start-up, normal form, selection
// snapshots, plain text and word counts, focus and the selection's direction.
import {
  callCommand,
  callEditor,
  documentState,
  expect,
  historyLabels,
  openEditor,
  setDocument,
  setRawFlow,
  settle,
  test,
} from "./support/editor_state";
import { watchPageFaults } from "./support/fixtures";
import { FONT_FACE_RULES } from "./support/font_twins.mjs";
import { BLOCK_SELECTOR } from "../../page/editor/document/blocks";
import type { createEditor } from "../../page/editor/body_editor";
import type { Editor } from "../../page/editor/state/editor";

type EditorWindow = Window & { __penrook: { editor: Editor; createEditor: typeof createEditor } };

test("the page starts with an empty document, its caret and one history step", async ({ page }) => {
  const faults = watchPageFaults(page);
  await openEditor(page);
  expect(await documentState(page)).toBe("<p>|<br></p>");
  expect(await historyLabels(page)).toEqual([">New document"]);
  expect(await page.evaluate(() => document.activeElement?.id)).toBe("flow");
  const dirty = await page.evaluate(
    () => (window as unknown as EditorWindow).__penrook.editor.history.dirty,
  );
  expect(dirty).toBe(false);
  expect(faults).toEqual([]);
});

test("loading an empty string gives one empty paragraph with the caret and the given label", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>old|</p>");
  await callEditor(page, "load", "", "Open");
  expect(await documentState(page)).toBe("<p>|<br></p>");
  expect(await historyLabels(page)).toEqual([">Open"]);
});

// Raw flow content (markers give the selection) → content after `normalize`.
const NORMAL_FORM: [string, string, string][] = [
  ["bare text becomes a paragraph", "ab|c", "<p>ab|c</p>"],
  [
    "adjacent inline nodes share one paragraph",
    "<p>a</p>x<b>y</b>z|<p>b</p>",
    "<p>a</p><p>x<b>y</b>z|</p><p>b</p>",
  ],
  ["two separate runs give two paragraphs", "a<h1>T</h1>b|", "<p>a</p><h1>T</h1><p>b|</p>"],
  ["a comment is removed", "<p>a</p><!--note--><p>b|</p>", "<p>a</p><p>b|</p>"],
  ["white space between blocks is removed", "<p>a|</p>\n  <p>b</p>", "<p>a|</p><p>b</p>"],
  // The caret keeps its place at the flow's start (loading puts it into the paragraph).
  ["an empty flow becomes the empty document", "|", "|<p><br></p>"],
  ["a white-space-only flow becomes the empty document", " | \n ", "<p><br></p>|"],
  ["a comment-only flow becomes the empty document", "<!--x-->|", "|<p><br></p>"],
  ["a no-break space is content", "\u00a0|", "<p>&nbsp;|</p>"],
  [
    "blocks stay as they are",
    '<h2>a</h2><ul><li>b|</li></ul><hr class="page-break">',
    '<h2>a</h2><ul><li>b|</li></ul><hr class="page-break">',
  ],
  [
    "a wrapper without a pending style gives its children",
    '<p>a<font face="penrookmark999">bc</font>d|</p>',
    "<p>abcd|</p>",
  ],
  ["a loose span joins its paragraph", "<span>x|</span>", "<p><span>x|</span></p>"],
  ["a selection over loose text survives", "a[b<p>c</p>d]e", "<p>a[b</p><p>c</p><p>d]e</p>"],
];

for (const [name, input, output] of NORMAL_FORM) {
  test(`normal form: ${name}`, async ({ editorPage: page }) => {
    await setRawFlow(page, input);
    await callEditor(page, "normalize");
    expect(await documentState(page)).toBe(output);
  });
}

test("normal form: wrappers of pending styles become styled spans", async ({
  editorPage: page,
}) => {
  const index = await page.evaluate(
    () =>
      (window as unknown as EditorWindow).__penrook.editor.marks.push([["font-size", "14pt"]]) - 1,
  );
  await setRawFlow(
    page,
    `<p>a<font face="penrookmark${index}">b<span style="font-size: 20pt; color: red;">c</span><span style="font-size: 9pt">d</span></font>e|</p>`,
  );
  await callEditor(page, "normalize");
  expect(await documentState(page)).toBe(
    '<p>a<span style="font-size: 14pt;">b<span style="color: red;">c</span>d</span>e|</p>',
  );
});

// Document with a selection → the snapshot taken of it.
const SNAPSHOTS: [string, string, unknown][] = [
  [
    "a caret in text",
    "<p>ab|c</p>",
    { anchor: { path: [0], chars: 2 }, focus: { path: [0], chars: 2 } },
  ],
  [
    "a caret inside nested inline elements",
    "<p>x</p><p>a<b>b<i>c|d</i></b></p>",
    { anchor: { path: [1, 0, 0], chars: 1 }, focus: { path: [1, 0, 0], chars: 1 } },
  ],
  [
    "a backward selection over two paragraphs",
    "<p>a]b</p><p>cd[e</p>",
    { anchor: { path: [1], chars: 2 }, focus: { path: [0], chars: 1 } },
  ],
  [
    "a caret between elements counts the text before it",
    "<p>ab<br>|cd</p>",
    { anchor: { path: [0], chars: 2 }, focus: { path: [0], chars: 2 } },
  ],
];

for (const [name, notation, snapshot] of SNAPSHOTS) {
  test(`selection snapshot: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, notation);
    expect(await callEditor(page, "selectionPath")).toEqual(snapshot);
  });
}

// Document and selection → new HTML put in its place → the selection restored from the snapshot.
const ROUND_TRIPS: [string, string, string, string][] = [
  ["same HTML, caret", "<p>ab|c</p>", "<p>abc</p>", "<p>ab|c</p>"],
  [
    "same HTML, forward selection",
    "<p>a[b</p><p>c]d</p>",
    "<p>ab</p><p>cd</p>",
    "<p>a[b</p><p>c]d</p>",
  ],
  [
    "same HTML, backward selection",
    "<p>a]b</p><p>c[d</p>",
    "<p>ab</p><p>cd</p>",
    "<p>a]b</p><p>c[d</p>",
  ],
  ["markup rebuilt inside the block", "<p>ab|cd</p>", "<p>a<b>bc</b>d</p>", "<p>a<b>b|c</b>d</p>"],
  [
    "caret at the end of a text run stays in it",
    "<p>ab|<b>cd</b></p>",
    "<p>ab<b>cd</b></p>",
    "<p>ab|<b>cd</b></p>",
  ],
  [
    "caret in an empty paragraph",
    "<p>a</p><p>|<br></p>",
    "<p>a</p><p><br></p>",
    "<p>a</p><p>|<br></p>",
  ],
  [
    "a path past the last block takes the last one",
    "<p>a</p><p>b</p><p>c|</p>",
    "<p>a</p><p>xyz</p>",
    "<p>a</p><p>x|yz</p>",
  ],
  [
    "text shorter than the count puts the point after the element's children",
    "<p>abc|</p>",
    "<p>a<br></p>",
    "<p>a<br>|</p>",
  ],
  [
    "inside a table cell",
    "<table><tbody><tr><td>a</td><td>b|c</td></tr></tbody></table>",
    "<table><tbody><tr><td>a</td><td>bc</td></tr></tbody></table>",
    "<table><tbody><tr><td>a</td><td>b|c</td></tr></tbody></table>",
  ],
];

for (const [name, before, replacement, after] of ROUND_TRIPS) {
  test(`selection round trip: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    await page.evaluate((html) => {
      const editor = (window as unknown as EditorWindow).__penrook.editor;
      editor.keepSelection(() => {
        editor.flow.innerHTML = html;
      });
    }, replacement);
    expect(await documentState(page)).toBe(after);
  });
}

test("no snapshot when the selection leaves the flow", async ({ editorPage: page }) => {
  await setDocument(page, "<p>ab|c</p>");
  const snapshot = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const outside = document.getElementById("status-text")!;
    outside.textContent = "status";
    document
      .getSelection()!
      .setBaseAndExtent(editor.flow.firstChild!.firstChild!, 1, outside.firstChild!, 2);
    return editor.selectionPath();
  });
  expect(snapshot).toBeNull();
});

const PLAIN_TEXT: [string, string, string][] = [
  ["paragraphs and an empty one", "<p>a</p><p><br></p><p>b</p>", "a\n\nb"],
  [
    "a two-by-two table",
    "<table><tbody><tr><td>1</td><td>2</td></tr><tr><td>3</td><td>4</td></tr></tbody></table>",
    "1\t2\n3\t4",
  ],
  ["a line break inside a paragraph", "<p>a<br>b</p>", "a\nb"],
  ["list items and headings", "<h1>T</h1><ul><li>x</li><li>y</li></ul>", "T\nx\ny"],
  ["scripts and styles are dropped", "<p>a<script>bad()</script><style>p{}</style></p>", "a"],
  ["inline runs stay on one line", "<p>a<b>b</b><i>c</i></p>", "abc"],
];

for (const [name, html, text] of PLAIN_TEXT) {
  test(`plain text: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, html);
    expect(
      await page.evaluate(() => (window as unknown as EditorWindow).__penrook.editor.text),
    ).toBe(text);
  });
}

const WORD_COUNTS: [string, string, number][] = [
  ["words separated by two spaces and a tab", "<p>one  two\tthree</p>", 3],
  ["an empty document", "<p><br></p>", 0],
  ["words in several blocks", "<h1>Title</h1><p>a b</p><ul><li>c</li></ul>", 4],
];

for (const [name, html, count] of WORD_COUNTS) {
  test(`word count: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, html);
    expect(await callEditor(page, "wordCount")).toBe(count);
  });
}

test("the plain-text view converts both ways and counts its own words", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a &amp; b</p><p><br></p><p>&lt;c&gt;</p>");
  const result = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const modes: boolean[] = [];
    editor.on("mode", () => modes.push(editor.plainText));
    editor.setPlainText(true);
    const value = editor.plainInput!.value;
    const html = editor.html;
    const words = editor.wordCount();
    const shown = [editor.plainInput!.hidden, document.getElementById("page-stack")!.hidden];
    editor.setPlainText(true);
    editor.setPlainText(false, "<p>back</p>");
    return { value, html, words, shown, modes, flow: editor.flow.innerHTML };
  });
  expect(result).toEqual({
    value: "a & b\n\n<c>",
    html: "<p>a &amp; b</p><p><br></p><p>&lt;c&gt;</p>",
    words: 4,
    shown: [false, true],
    modes: [true, false],
    flow: "<p>back</p>",
  });
});

test("edit does nothing in plain-text mode", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a[b]c</p>");
  const result = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.setPlainText(true);
    let ran = false;
    const answer = editor.edit("Bold", () => {
      ran = true;
      return 1;
    });
    return { answer: answer ?? null, ran, steps: editor.history.states.length };
  });
  expect(result).toEqual({ answer: null, ran: false, steps: 1 });
});

test("a failing command commits nothing and leaves suppress at zero", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|</p>");
  const result = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    let message = "";
    try {
      editor.edit("Broken", () => {
        editor.exec("insertText", "x");
        throw new Error("boom");
      });
    } catch (error) {
      message = (error as Error).message;
    }
    return { message, suppress: editor.suppress, steps: editor.history.states.map((s) => s.label) };
  });
  expect(result).toEqual({ message: "boom", suppress: 0, steps: ["Start"] });
});

test("a command acts on the selection made before focus moved away, in its direction", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a]bc[d</p>");
  await page.evaluate(() => {
    const status = document.getElementById("status-text")!;
    status.tabIndex = 0;
    status.focus();
    document.getSelection()!.removeAllRanges();
  });
  await callCommand(page, "bold");
  expect(await documentState(page)).toBe("<p>a<b>]bc[</b>d</p>");
});

test("focus without a remembered selection puts the caret at the end of the last block", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a</p><p>bc</p>");
  await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.savedRange = null;
    editor.savedDirection = null;
    document.getSelection()!.removeAllRanges();
    editor.focus();
  });
  expect(await documentState(page)).toBe("<p>a</p><p>bc|</p>");
});

// Document with caret → the element at the caret, the top block and the cell, as tag names.
const CARET_QUERIES: [string, string, [string | null, string | null, string | null]][] = [
  ["text in a paragraph", "<p>a</p><p>b|c</p>", ["P", "P", null]],
  ["text in bold", "<p>a<b>b|c</b></p>", ["B", "P", null]],
  ["an empty paragraph", "<p>|<br></p>", ["P", "P", null]],
  ["a list item", "<ul><li>x|</li></ul>", ["LI", "UL", null]],
  ["a table cell", "<table><tbody><tr><td>a|</td></tr></tbody></table>", ["TD", "TABLE", "TD"]],
];

for (const [name, notation, expected] of CARET_QUERIES) {
  test(`caret queries: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, notation);
    const found = await page.evaluate(() => {
      const editor = (window as unknown as EditorWindow).__penrook.editor;
      return [
        editor.elementAtCaret()?.tagName ?? null,
        editor.topBlock()?.nodeName ?? null,
        editor.cell()?.tagName ?? null,
      ];
    });
    expect(found).toEqual(expected);
  });
}

// Raw flow with a selection → the selected blocks' HTML.
const SELECTED_BLOCKS: [string, string, string[]][] = [
  [
    "a selection over paragraphs and a table",
    "<p>a[a</p><table><tbody><tr><td><p>b</p></td><td>c</td></tr></tbody></table><p>d]d</p><p>e</p>",
    ["<p>aa</p>", "<p>b</p>", "<td>c</td>", "<p>dd</p>"],
  ],
  ["a caret in a paragraph", "<p>a</p><p>b|</p>", ["<p>b</p>"]],
  ["a backward selection", "<p>a]b</p><p>c[d</p><p>e</p>", ["<p>ab</p>", "<p>cd</p>"]],
  [
    "a caret in a paragraph in a table cell in a list item",
    "<ul><li><table><tbody><tr><td><p>x|y</p></td></tr></tbody></table></li></ul>",
    ["<p>xy</p>"],
  ],
  [
    "a selection from a list item's text into a paragraph in its table",
    "<ul><li>a[b<table><tbody><tr><td><p>c]d</p></td></tr></tbody></table></li><li>e</li></ul>",
    ["<p>cd</p>"],
  ],
  [
    "a selection over a list item and the cells of the next one",
    "<ul><li>[a</li><li><table><tbody><tr><td><p>b</p></td><td>c]</td></tr></tbody></table></li></ul>",
    ["<li>a</li>", "<p>b</p>", "<td>c</td>"],
  ],
  ["a selection of one whole block between blocks", "<p>a</p>[<p>b</p>]<p>c</p>", ["<p>b</p>"]],
  ["a caret between blocks touches none", "<p>a</p>|<p>b</p>", []],
  ["a selection ending at a paragraph's start", "<p>a[b</p><p>]c</p>", ["<p>ab</p>", "<p>c</p>"]],
  [
    "a selection starting after a paragraph's last child",
    "<p><b>a</b>[</p><p>b]</p>",
    ["<p><b>a</b></p>", "<p>b</p>"],
  ],
  [
    "a selection over table rows",
    "<table><tbody><tr><td>[a</td><td>b</td></tr><tr><td>c]</td><td>d</td></tr></tbody></table>",
    ["<td>a</td>", "<td>b</td>", "<td>c</td>"],
  ],
  [
    "a selection in nested divisions",
    "<div><div><p>[a</p></div><p>b]</p></div><p>c</p>",
    ["<p>a</p>", "<p>b</p>"],
  ],
];

for (const [name, notation, expected] of SELECTED_BLOCKS) {
  test(`selected blocks: ${name}`, async ({ editorPage: page }) => {
    await setRawFlow(page, notation);
    const found = await page.evaluate((blockSelector) => {
      const editor = (window as unknown as EditorWindow).__penrook.editor;
      const range = editor.rangeInFlow()!;
      // The definition: every block the range intersects that holds none of the others.
      const touched = [...editor.flow.querySelectorAll<HTMLElement>(blockSelector)].filter(
        (block) => range.intersectsNode(block),
      );
      const innermost = touched.filter(
        (block) => !touched.some((other) => other !== block && block.contains(other)),
      );
      const blocks = editor.selectedBlocks();
      return {
        html: blocks.map((block) => block.outerHTML),
        asDefined: blocks.length === innermost.length && blocks.every((b, i) => b === innermost[i]),
      };
    }, BLOCK_SELECTOR);
    expect(found).toEqual({ html: expected, asDefined: true });
  });
}

test("selected blocks: every range over a nested document gives the blocks as defined", async ({
  editorPage: page,
}) => {
  await setRawFlow(
    page,
    "<p>a<b>b</b></p><ul><li>c<table><tbody><tr><td><p>d</p><p>e</p></td><td>f</td></tr></tbody></table></li>" +
      "<li><ol><li>g</li></ol></li></ul><div><div><p>h</p></div>i</div><hr><p>j|</p>",
  );
  const found = await page.evaluate((blockSelector) => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const flow = editor.flow;
    const points: [Node, number][] = [];
    const walker = document.createTreeWalker(flow, NodeFilter.SHOW_ALL);
    for (let node: Node | null = flow; node; node = walker.nextNode()) {
      const length = node instanceof CharacterData ? node.length : node.childNodes.length;
      for (let offset = 0; offset <= length; offset++) points.push([node, offset]);
    }
    const blocks = [...flow.querySelectorAll<HTMLElement>(blockSelector)];
    const wrong: string[] = [];
    let ranges = 0;
    for (const [startNode, startOffset] of points) {
      for (const [endNode, endOffset] of points) {
        const range = document.createRange();
        range.setStart(startNode, startOffset);
        range.setEnd(endNode, endOffset);
        if (range.startContainer !== startNode || range.startOffset !== startOffset) continue;
        ranges++;
        editor.select(range);
        const selected = editor.selectedBlocks();
        const inFlow = editor.rangeInFlow()!;
        const touched = blocks.filter((block) => inFlow.intersectsNode(block));
        const innermost = touched.filter(
          (block) => !touched.some((other) => other !== block && block.contains(other)),
        );
        if (selected.length !== innermost.length || selected.some((b, i) => b !== innermost[i])) {
          wrong.push(`"${inFlow.toString()}": ${selected.length} != ${innermost.length}`);
        }
      }
    }
    return { ranges, wrong: wrong.slice(0, 5) };
  }, BLOCK_SELECTOR);
  expect(found.wrong).toEqual([]);
  expect(found.ranges).toBeGreaterThan(1000);
});

test("selected blocks: select-all over thousands of paragraphs answers every one", async ({
  editorPage: page,
}) => {
  const found = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.flow.innerHTML = Array.from({ length: 5000 }, (_, i) => `<p>${i}</p>`).join("");
    const range = document.createRange();
    range.selectNodeContents(editor.flow);
    editor.select(range);
    const blocks = editor.selectedBlocks();
    return {
      count: blocks.length,
      inOrder: blocks.every((block, i) => block === editor.flow.children[i]),
    };
  });
  expect(found).toEqual({ count: 5000, inOrder: true });
});

test("the caret's height is measured in flow coordinates", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a</p><p>b</p><p>c|</p>");
  const result = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const third = editor.flow.children[2] as HTMLElement;
    return { caret: editor.caretY(), top: third.offsetTop };
  });
  expect(Math.abs(result.caret - result.top)).toBeLessThan(2);
  await page.evaluate(() => document.getSelection()!.removeAllRanges());
  expect(await callEditor(page, "caretY")).toBe(0);
});

// The document stylesheet for the flow, rule by rule: any change to the
// document's look shows here.
const FLOW_STYLESHEET = `
#flow {
  font-family: Aptos, Calibri, "Segoe UI", Arial, sans-serif;
  font-size: 11pt;
  line-height: 1.15;
  color: #000;
  white-space: pre-wrap;
  tab-size: 0.5in;
  overflow-wrap: break-word;
}
#flow p { margin: 0 0 8pt; }
#flow h1, #flow h2, #flow h3, #flow h4 { font-family: "Aptos Display", Aptos, Calibri, "Segoe UI", Arial, sans-serif; font-weight: normal; color: #0f4761; line-height: 1.15; }
#flow h1 { font-size: 20pt; margin: 18pt 0 4pt; }
#flow h2 { font-size: 16pt; margin: 8pt 0 4pt; }
#flow h3 { font-size: 14pt; margin: 8pt 0 4pt; }
#flow h4 { font-size: 11pt; font-style: italic; margin: 4pt 0 2pt; }
#flow p.title { font-family: "Aptos Display", Aptos, Calibri, "Segoe UI", Arial, sans-serif; font-size: 28pt; line-height: 1; letter-spacing: -0.5pt; margin: 0 0 4pt; }
#flow p.subtitle { font-size: 14pt; color: #595959; letter-spacing: 0.75pt; margin: 0 0 8pt; }
#flow blockquote { font-style: italic; color: #404040; text-align: center; margin: 10pt 0.6in 8pt; }
#flow ul, #flow ol { margin: 0 0 8pt; padding-left: 0.5in; }
#flow li { margin: 0; }
#flow li > ul, #flow li > ol { margin: 0; }
#flow table { border-collapse: collapse; width: 100%; margin: 0 0 8pt; }
#flow td, #flow th { border: 1px solid #000; padding: 0 0.075in; vertical-align: top; }
#flow table[style*="table-layout: fixed"] td, #flow table[style*="table-layout: fixed"] th { overflow-wrap: anywhere; }
#flow th { font-weight: bold; text-align: left; }
#flow td > p, #flow th > p { margin: 0; }
#flow img { max-width: 100%; height: auto; vertical-align: bottom; }
#flow a { color: #467886; text-decoration: underline; }
#flow hr { border: 0; border-top: 1px solid #a6a6a6; margin: 8pt 0; }
#flow hr.page-break { border: 0; height: 0; margin: 0; break-after: page; }
${FONT_FACE_RULES}`;

test("the document stylesheet is installed for the flow and the header and footer content", async ({
  editorPage: page,
}) => {
  const result = await page.evaluate(() => {
    const text = document.getElementById("doc-style")!.textContent ?? "";
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.flow.innerHTML = "<p>x</p><table><tbody><tr><td>c</td></tr></tbody></table>";
    const paragraph = getComputedStyle(editor.flow.firstElementChild!);
    const cell = getComputedStyle(editor.flow.querySelector("td")!);
    return {
      text,
      fontSize: paragraph.fontSize,
      family: paragraph.fontFamily.split(",")[0],
      marginBottom: paragraph.marginBottom,
      whiteSpace: paragraph.whiteSpace,
      cellBorder: cell.borderTopWidth + " " + cell.borderTopStyle,
    };
  });
  expect(result.text).toBe(
    FLOW_STYLESHEET + FLOW_STYLESHEET.replaceAll("#flow", ".page-region-content"),
  );
  expect(result).toMatchObject({
    family: "Aptos",
    whiteSpace: "pre-wrap",
    cellBorder: "1px solid",
  });
  expect(Number.parseFloat(result.fontSize)).toBeCloseTo((11 * 4) / 3, 2);
  expect(Number.parseFloat(result.marginBottom)).toBeCloseTo((8 * 4) / 3, 2);
});

test("an auxiliary editor shares the history, reports its scope and stops listening when disposed", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>body|</p>");
  await page.evaluate(() => {
    const handle = (window as unknown as EditorWindow).__penrook;
    const body = handle.editor;
    const flow = document.createElement("div");
    flow.id = "aux-flow";
    flow.innerHTML = "<p>header</p>";
    document.body.append(flow);
    const aux = handle.createEditor({
      flow,
      overlay: document.createElement("div"),
      paginator: {
        geometry: null,
        stack: flow,
        update: () => 1,
        flowYAtPoint: (_x: number, y: number) => y,
      },
      history: body.history,
      auxiliary: true,
      selectionScope: { key: "h1", kind: "header", page: 2 },
    });
    (window as unknown as { __aux: Editor }).__aux = aux;
    document
      .getSelection()!
      .setBaseAndExtent(flow.firstChild!.firstChild!, 1, flow.firstChild!.firstChild!, 3);
  });
  await settle(page);
  const scoped = await page.evaluate(
    () => (window as unknown as EditorWindow).__penrook.editor.history.current!.regionSelection,
  );
  expect(scoped).toEqual({
    key: "h1",
    page: 2,
    kind: "header",
    sel: { anchor: { path: [0], chars: 1 }, focus: { path: [0], chars: 3 } },
  });
  await page.evaluate(() => {
    const aux = (window as unknown as { __aux: Editor }).__aux;
    aux.dispose();
    const text = aux.flow.firstChild!.firstChild!;
    document.getSelection()!.setBaseAndExtent(text, 0, text, 0);
  });
  await settle(page);
  const after = await page.evaluate(() => {
    const body = (window as unknown as EditorWindow).__penrook.editor;
    const state = body.history.current!;
    document.getElementById("aux-flow")!.remove();
    return { sel: state.regionSelection?.sel, steps: body.history.states.length };
  });
  expect(after).toEqual({
    sel: { anchor: { path: [0], chars: 1 }, focus: { path: [0], chars: 3 } },
    steps: 1,
  });
});

test("a pointer text selection is reported once, when the button is released", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>hello world, this is a line of text|</p>");
  await page.evaluate(() => {
    const w = window as unknown as EditorWindow & { __selections: number };
    w.__selections = 0;
    w.__penrook.editor.on("selection", () => w.__selections++);
  });
  const box = (await page.locator("#flow p").boundingBox())!;
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let x = 20; x <= 120; x += 20) {
    await page.mouse.move(box.x + x, box.y + box.height / 2);
    await settle(page);
  }
  const during = await page.evaluate(() => ({
    reported: (window as unknown as { __selections: number }).__selections,
    selecting: (window as unknown as EditorWindow).__penrook.editor.selectingText,
    remembered:
      (window as unknown as EditorWindow).__penrook.editor.savedRange?.toString().length ?? 0,
  }));
  await page.mouse.up();
  await settle(page);
  const after = await page.evaluate(() => ({
    reported: (window as unknown as { __selections: number }).__selections,
    selecting: (window as unknown as EditorWindow).__penrook.editor.selectingText,
    chars:
      (window as unknown as EditorWindow).__penrook.editor.history.current!.sel?.focus.chars ?? -1,
  }));
  expect(during.reported).toBe(0);
  expect(during.selecting).toBe(true);
  expect(during.remembered).toBeGreaterThan(5);
  expect(after.reported).toBe(1);
  expect(after.selecting).toBe(false);
  expect(after.chars).toBeGreaterThan(5);
});

test("the remembered flow HTML is the flow's innerHTML after every kind of change", async ({
  harness,
}) => {
  const mismatches = await harness.evaluate(() => {
    const flow = document.createElement("div");
    document.body.append(flow);
    flow.innerHTML = "<p>one &amp; two</p><ul><li>item</li></ul><p>three</p>";
    const html = new window.__penrookTest.flowHtml.FlowHtml(flow);
    const wrong: string[] = [];
    const check = (step: string): void => {
      const read = html.read();
      if (read !== flow.innerHTML) wrong.push(`${step}: ${read} != ${flow.innerHTML}`);
    };
    const steps: [string, () => void][] = [
      ["first read", () => {}],
      ["text typed", () => (flow.firstChild!.firstChild as Text).appendData(" <x> \u00a0")],
      [
        "attribute",
        () => (flow.lastElementChild as HTMLElement).setAttribute("style", "color: red"),
      ],
      ["nested item", () => flow.querySelector("li")!.append(document.createElement("b"))],
      ["block added", () => flow.insertBefore(document.createElement("hr"), flow.children[1]!)],
      ["loose text", () => flow.append("tail & <more>")],
      ["comment", () => flow.prepend(document.createComment(" note "))],
      ["loose text edited", () => (flow.lastChild as Text).appendData("!")],
      [
        "block taken out, changed and put back",
        () => {
          const last = flow.lastElementChild!;
          last.remove();
          html.read();
          last.textContent = "changed while out";
          flow.append(last);
        },
      ],
      ["block removed", () => flow.firstElementChild!.remove()],
      ["everything replaced", () => (flow.innerHTML = "<p>new</p><p>doc</p>")],
      ["emptied", () => (flow.innerHTML = "")],
    ];
    for (const [name, change] of steps) {
      change();
      check(name);
      check(`${name}, read again`);
    }
    html.dispose();
    flow.remove();
    return wrong;
  });
  expect(mismatches).toEqual([]);
});

test("the remembered flow HTML never answers stale HTML once disposed", async ({ harness }) => {
  const reads = await harness.evaluate(() => {
    const flow = document.createElement("div");
    document.body.append(flow);
    flow.innerHTML = "<p>one</p><p>two</p><p>three</p>";
    const html = new window.__penrookTest.flowHtml.FlowHtml(flow);
    const found: [string, string, string][] = [];
    const check = (step: string): void => {
      found.push([step, html.read(), flow.innerHTML]);
    };
    check("before dispose");
    // A change not yet reported to the observer when it is disconnected.
    (flow.firstChild!.firstChild as Text).appendData(" changed");
    html.dispose();
    check("changed before dispose");
    flow.children[1]!.setAttribute("class", "x");
    check("attribute after dispose");
    flow.lastElementChild!.remove();
    check("block removed after dispose");
    flow.remove();
    return found;
  });
  expect(reads.map(([step]) => step)).toEqual([
    "before dispose",
    "changed before dispose",
    "attribute after dispose",
    "block removed after dispose",
  ]);
  for (const [step, read, inner] of reads) expect(read, step).toBe(inner);
});
