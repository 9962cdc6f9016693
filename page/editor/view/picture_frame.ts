// The frame over the selected picture. It is positioned in the coordinates
// of its parent (the page stack), unzoomed, and shown only while a picture
// is selected in the body; header and footer editors get no frame.

import type { PictureFrame } from "../state/editor";

/** What the frame is drawn from. */
export interface FramedEditor {
  readonly image: HTMLImageElement | null;
  readonly overlay: HTMLElement;
  readonly zoom: number;
}

export class OverlayFrame implements PictureFrame {
  constructor(private readonly editor: FramedEditor) {}

  place(): void {
    const { image, overlay, zoom } = this.editor;
    const parent = overlay.parentElement;
    if (!image || !parent) return;
    const box = image.getBoundingClientRect();
    const origin = parent.getBoundingClientRect();
    const style = overlay.style;
    style.left = `${(box.left - origin.left) / zoom}px`;
    style.top = `${(box.top - origin.top) / zoom}px`;
    style.width = `${box.width / zoom}px`;
    style.height = `${box.height / zoom}px`;
    overlay.hidden = false;
  }
}
