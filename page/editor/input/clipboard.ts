// The flow's clipboard and drop events. The engine's own paste and drop of
// outside content are never used: everything goes through the sanitizer and
// `insertContent` as one history step. What the editor copies starts with
// the own-fragment marker, so pasting it back keeps its white space.

import { FRAGMENT_MARKER } from "../../formats/document_html";
import { dropShifts } from "../document/flow_shifts";
import type { CommandTable } from "../commands/command_table";
import type { Editor } from "../state/editor";

function pictureFiles(files: FileList | null | undefined): File[] {
  return [...(files ?? [])].filter((file) => file.type.startsWith("image/"));
}

/** Pasted HTML, text or pictures as one "Paste" step; Ctrl+Shift+V pastes the text only. */
export function handlePaste(editor: Editor, commands: CommandTable, event: ClipboardEvent): void {
  event.preventDefault();
  const plain = editor.plainPaste;
  editor.plainPaste = false;
  const data = event.clipboardData;
  if (!data) return;
  const html = plain ? "" : data.getData("text/html");
  const pictures = pictureFiles(data.files);
  if (pictures.length > 0 && html === "") {
    void commands.run("insert-pictures", pictures, "Paste");
    return;
  }
  commands.run("insert-content", { html, text: data.getData("text/plain") }, "Paste");
}

/** Copy and cut of a selection in the flow; a cut is one "Cut" step. */
export function handleCopy(editor: Editor, event: ClipboardEvent, cut: boolean): void {
  const range = editor.rangeInFlow();
  const data = event.clipboardData;
  if (!range || range.collapsed || !data) return;
  event.preventDefault();
  const holder = document.createElement("div");
  holder.append(range.cloneContents());
  // Blocks the paginator draws shifted carry the shift in their style: not the document's.
  dropShifts(holder);
  data.setData("text/html", FRAGMENT_MARKER + holder.innerHTML);
  data.setData("text/plain", document.getSelection()?.toString() ?? range.toString());
  if (cut) editor.edit("Cut", () => editor.exec("delete"));
}

/** The caret position under a point, when the engine can tell. */
function caretRangeAt(x: number, y: number): Range | null {
  const doc = document as Document & {
    caretRangeFromPoint?: (x: number, y: number) => Range | null;
  };
  if (typeof doc.caretPositionFromPoint === "function") {
    const position = doc.caretPositionFromPoint(x, y);
    if (!position) return null;
    const range = document.createRange();
    range.setStart(position.offsetNode, position.offset);
    return range;
  }
  return doc.caretRangeFromPoint?.(x, y) ?? null;
}

/** Content dropped from outside the flow goes in where it was dropped, as one step. */
export function handleDrop(editor: Editor, commands: CommandTable, event: DragEvent): void {
  // A drag from the flow itself is the engine's move, merged into one "Move" step.
  if (editor.dragging) return;
  event.preventDefault();
  const caret = caretRangeAt(event.clientX, event.clientY);
  if (caret && editor.flow.contains(caret.startContainer)) {
    editor.flow.focus({ preventScroll: true });
    caret.collapse(true);
    editor.select(caret);
  }
  const data = event.dataTransfer;
  if (!data) return;
  const pictures = pictureFiles(data.files);
  if (pictures.length > 0) {
    void commands.run("insert-pictures", pictures, "Insert picture");
    return;
  }
  commands.run(
    "insert-content",
    { html: data.getData("text/html"), text: data.getData("text/plain") },
    "Drop",
  );
}

/** Installs the flow's clipboard and drop listeners. */
export function bindClipboard(editor: Editor, commands: CommandTable, flow: HTMLElement): void {
  flow.addEventListener("paste", (event) => handlePaste(editor, commands, event));
  flow.addEventListener("copy", (event) => handleCopy(editor, event, false));
  flow.addEventListener("cut", (event) => handleCopy(editor, event, true));
  flow.addEventListener("drop", (event) => handleDrop(editor, commands, event));
}
