// Undo and redo show a history state by replacing only the run of top-level
// blocks whose HTML differs from the state's: the blocks around it stay the
// same nodes (a long document keeps their layout), and the document reads as
// the state, exactly as if its whole HTML had been set.
import type { Editor } from "../../page/editor/state/editor";
import { expect, test } from "./support/editor_state";

interface RestoreWindow {
  __penrook: { editor: Editor };
}

const TABLE = "<table><tbody><tr><td>one</td><td>two</td></tr></tbody></table>";

// Before and after one edit that sets the whole document.
const CASES: [string, string, string][] = [
  ["a block changed in the middle", "<p>x</p><p>y</p><p>z</p>", "<p>x</p><p>Y</p><p>z</p>"],
  ["a block removed between two alike", "<p>a</p><p>a</p><p>a</p>", "<p>a</p><p>a</p>"],
  ["blocks added after their copies", "<p>x</p>", "<p>x</p><p>x</p><p>x</p>"],
  ["a table removed at the end", `<p>a</p>${TABLE}`, "<p>a</p>"],
  [
    "a list split into a list and a paragraph",
    "<ul><li>1</li><li>2</li></ul>",
    "<ul><li>1</li></ul><p>2</p>",
  ],
  ["everything different", "<h1>Title</h1><p>text</p>", "<p><b>other</b></p>"],
  [
    "an attribute changed on a block",
    '<p>a</p><p style="color: red">b</p><p>c</p>',
    "<p>a</p><p>b</p><p>c</p>",
  ],
];

for (const [name, before, after] of CASES) {
  test(`undo and redo show each state exactly: ${name}`, async ({ editorPage }) => {
    const result = await editorPage.evaluate(
      ([before, after]) => {
        const { editor } = (window as unknown as RestoreWindow).__penrook;
        editor.load(before, "Open");
        const opened = editor.html;
        editor.edit("Change", () => {
          editor.flow.innerHTML = after;
        });
        const changed = editor.html;
        const reads: string[] = [];
        // What setting the whole HTML would give, as the flow reads it.
        const parsed = (html: string): string => {
          const div = document.createElement("div");
          div.innerHTML = html;
          return div.innerHTML;
        };
        const matches: boolean[] = [];
        for (const step of ["undo", "redo", "undo", "redo"] as const) {
          editor[step]();
          reads.push(editor.html);
          matches.push(editor.flow.innerHTML === parsed(editor.html));
        }
        return { opened, changed, reads, matches };
      },
      [before, after] as const,
    );
    const { opened, changed } = result;
    expect(result.reads).toEqual([opened, changed, opened, changed]);
    expect(result.matches).toEqual([true, true, true, true]);
  });
}

test("undoing an edit of one block of a long document keeps every other block the node it was", async ({
  editorPage,
}) => {
  const result = await editorPage.evaluate(async () => {
    const { editor } = (window as unknown as RestoreWindow).__penrook;
    const html = Array.from({ length: 600 }, (_, i) => `<p>Paragraph ${i}</p>`).join("");
    editor.load(html, "Open");
    await editor.paginator.settled?.();
    const before = [...editor.flow.children];
    editor.edit("Change", () => {
      editor.flow.children[300]!.textContent = "Changed";
    });
    editor.undo();
    const after = [...editor.flow.children];
    return {
      html: editor.html === html,
      kept: after.filter((block, i) => block === before[i]).length,
      count: after.length,
      text: after[300]!.textContent,
    };
  });
  expect(result).toEqual({ html: true, kept: 599, count: 600, text: "Paragraph 300" });
});
