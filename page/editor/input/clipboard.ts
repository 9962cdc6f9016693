// Clipboard events of the flow.

import { insertContent } from "../commands/insertion";
import type { CommandTable } from "../commands/command_table";
import type { Editor } from "../state/editor";

/**
 * The flow's paste event. Text pastes (and every paste after Ctrl+Shift+V)
 * go through `insertContent` as one "Paste" step. Pastes that bring HTML or
 * pictures are still the engine's own until the HTML sanitizer is in place;
 * their input event commits them as "Paste".
 */
export function handlePaste(editor: Editor, event: ClipboardEvent): void {
  const plain = editor.plainPaste;
  editor.plainPaste = false;
  const data = event.clipboardData;
  if (!data) return;
  const html = plain ? "" : data.getData("text/html");
  const pictures = [...data.files].some((file) => file.type.startsWith("image/"));
  if (html.trim() !== "" || (pictures && !plain)) return;
  event.preventDefault();
  insertContent(editor, { text: data.getData("text/plain") }, "Paste");
}

/** Installs the flow's clipboard and drop listeners. */
export function bindClipboard(editor: Editor, _commands: CommandTable, flow: HTMLElement): void {
  flow.addEventListener("paste", (event) => handlePaste(editor, event));
}
