// A word replaced whole — a spelling suggestion chosen from the context
// menu — is an edit of its own, so that one Undo brings the word back.
// Engines announce it by a beforeinput: "insertReplacementText", or (in
// WebKitGTK) "insertText" carrying its text in a data transfer instead of
// `data`, which typed text always has. Without this the replacement would
// merge with the typing just before or after it.

import type { Editor } from "../state/editor";

/** Whether a beforeinput announces a replacement rather than typing. */
export function isReplacement(event: InputEvent): boolean {
  if (event.inputType === "insertReplacementText") return true;
  return event.inputType === "insertText" && event.data === null && event.dataTransfer !== null;
}

/**
 * Seals the history before an announced replacement and after its input
 * has been committed. Installed after the listener that commits inputs.
 */
export function keepReplacementsApart(editor: Editor, target: HTMLElement): void {
  let replacing = false;
  target.addEventListener("beforeinput", (event) => {
    if (!isReplacement(event)) return;
    editor.history.seal();
    replacing = true;
  });
  target.addEventListener("input", () => {
    if (!replacing) return;
    replacing = false;
    editor.history.seal();
  });
}
