// Picture commands. The frame drawn over the selected picture is the view's
// (view/picture_frame.ts); selecting a picture here selects the node itself.

import type { EditorContext } from "../state/context";

/** Selects the picture node itself and shows its frame. */
export function selectImage(editor: EditorContext, image: HTMLImageElement): boolean {
  editor.showImage(image);
  return true;
}
