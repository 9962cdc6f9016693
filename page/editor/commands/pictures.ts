// The selected picture and its frame. The frame (`overlay`) is positioned
// over the picture in page-stack coordinates and shown only while a picture
// is selected; an auxiliary editor's frame is never placed.

import type { Editor } from "../state/editor";

/** Selects the picture node itself and shows its frame. */
export function selectImage(editor: Editor, image: HTMLImageElement): void {
  editor.flow.focus({ preventScroll: true });
  const range = document.createRange();
  range.selectNode(image);
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
  editor.rememberSelection();
  editor.image = image;
  placeImageFrame(editor);
}

/** Hides the frame and forgets the selected picture. */
export function hideImage(editor: Editor): void {
  editor.image = null;
  editor.overlay.hidden = true;
}

/** Puts the frame over the selected picture, or hides it when there is none in the flow. */
export function placeImageFrame(editor: Editor): void {
  const image = editor.image;
  if (!image || !editor.flow.contains(image)) {
    hideImage(editor);
    return;
  }
  if (editor.auxiliary) return;
  const parent = editor.overlay.parentElement;
  if (!parent) return;
  const box = image.getBoundingClientRect();
  const origin = parent.getBoundingClientRect();
  const zoom = editor.zoom;
  const style = editor.overlay.style;
  style.left = `${(box.left - origin.left) / zoom}px`;
  style.top = `${(box.top - origin.top) / zoom}px`;
  style.width = `${box.width / zoom}px`;
  style.height = `${box.height / zoom}px`;
  editor.overlay.hidden = false;
}
