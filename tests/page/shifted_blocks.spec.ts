// Blocks the paginator draws shifted carry "translate" in their style
// attribute; the document never does: its HTML (saves, history, drafts,
// agents), copies to the clipboard and the print copy leave the shifts out
// and keep the document's own style attributes as they were written, also
// for a paragraph split off a shifted one.
import type { Editor } from "../../page/editor/state/editor";
import { expect, openEditor, test } from "./support/editor_state";

type EditorWindow = Window & {
  __penrook: {
    editor: Editor & { paginator: { translating: boolean; settled(): Promise<number> } };
  };
};

const OWN_STYLE = 'style="color:#c00;margin-left:12px"';

test("shifted blocks leave their shifts out of the document's HTML, history, copies and print copy", async ({
  page,
}) => {
  await openEditor(page);
  const paragraph = (i: number): string =>
    `<p${i % 7 === 3 ? ` ${OWN_STYLE}` : ""}>Line ${i} ${"of words that fill the page ".repeat(8)}</p>`;
  const html = Array.from({ length: 60 }, (_, i) => paragraph(i)).join("");
  const result = await page.evaluate(async (html) => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.load(html, "Open");
    await editor.paginator.settled();
    const shifted = [...editor.flow.children].filter((p) =>
      p.getAttribute("style")?.includes("translate"),
    ).length;
    // Enter in the middle of a shifted paragraph near the end splits it, copy and all.
    const target = editor.flow.children[55]!;
    const text = target.firstChild!;
    editor.flow.focus();
    target.scrollIntoView({ block: "center" });
    getSelection()!.collapse(text, 5);
    document.execCommand("insertParagraph");
    await editor.paginator.settled();
    const saved = editor.html;
    const history = editor.history.states.map((state) => state.html).join("");
    // A copy of the last paragraphs.
    const range = document.createRange();
    range.setStartBefore(editor.flow.children[50]!);
    range.setEndAfter(editor.flow.lastElementChild!);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    const data = new DataTransfer();
    editor.flow.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true }));
    const copied = data.getData("text/html");
    window.dispatchEvent(new Event("beforeprint"));
    const printed = document.getElementById("print-document")!.innerHTML;
    window.dispatchEvent(new Event("afterprint"));
    return { translating: editor.paginator.translating, shifted, saved, history, copied, printed };
  }, html);
  expect(result.translating).toBe(true);
  expect(result.shifted).toBeGreaterThan(20);
  for (const text of [result.saved, result.history, result.copied, result.printed]) {
    expect(text).not.toContain("translate");
    expect(text.length).toBeGreaterThan(1000);
  }
  // The document's own style attributes as written, on each of the paragraphs that had one.
  expect(result.saved.split(OWN_STYLE).length - 1).toBe(9);
  expect(result.copied).toContain(OWN_STYLE);
});
