// Picture commands: inserting pictures from files, wrapping, resetting and
// resizing the selected picture. The frame drawn over the selected picture is
// the view's (view/picture_frame.ts) and the handle's pointer events are the
// input layer's; the sizes are worked out here.
//
// A picture's size is its `width` attribute alone: the height follows from
// the picture's proportions, so resizing never distorts it.

import type { EditorContext } from "../state/context";
import { insertHtml } from "./insertion";

export type ImageWrap = "inline" | "left" | "right";

/** Margins that keep wrapped text off a floated picture's inner sides. */
const WRAP_MARGINS: Readonly<Record<Exclude<ImageWrap, "inline">, string>> = {
  left: "0 12px 6px 0",
  right: "0 0 6px 12px",
};

/** The narrowest a picture is resized to, in pixels. */
const MIN_PICTURE_WIDTH = 16;

/** Selects the picture node itself and shows its frame. */
export function selectImage(editor: EditorContext, image: HTMLImageElement): boolean {
  editor.showImage(image);
  return true;
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read"));
    reader.readAsDataURL(file);
  });
}

/** The picture's natural width in pixels, or 0 when it cannot be decoded. */
async function naturalWidth(url: string): Promise<number> {
  const probe = new Image();
  probe.src = url;
  try {
    await probe.decode();
    return probe.naturalWidth;
  } catch {
    return 0;
  }
}

/** The text width in whole pixels: the widest a picture is made. */
function widestPicture(editor: EditorContext): number {
  return Math.round(editor.contentWidth());
}

/**
 * Inserts picture files at the selection, in their order, as one history
 * step labelled `label`. Every file is read before the step begins, so an
 * empty list changes nothing; a picture wider than the text is made as wide
 * as the text, and one that cannot be decoded gets no width.
 * Answers whether anything was inserted.
 */
export async function insertImages(
  editor: EditorContext,
  files: Iterable<Blob>,
  label = "Insert picture",
): Promise<boolean> {
  if (editor.plainText) return false;
  const images: HTMLImageElement[] = [];
  for (const file of files) {
    const url = await readDataUrl(file);
    const natural = await naturalWidth(url);
    const image = document.createElement("img");
    image.setAttribute("src", url);
    if (natural > 0) image.setAttribute("width", String(Math.min(natural, widestPicture(editor))));
    image.setAttribute("alt", "");
    images.push(image);
  }
  if (images.length === 0) return false;
  const html = images.map((image) => image.outerHTML).join("");
  const inserted = editor.edit(label, () => {
    insertHtml(editor, html);
    return true;
  });
  return inserted ?? false;
}

/** The selected picture, when it is still in the flow. */
function selectedImage(editor: EditorContext): HTMLImageElement | null {
  const image = editor.image;
  return !editor.plainText && image && editor.flow.contains(image) ? image : null;
}

function removeStyleProperty(element: HTMLElement, property: string): void {
  element.style.removeProperty(property);
  if ((element.getAttribute("style") ?? "").trim() === "") element.removeAttribute("style");
}

/** Floats the selected picture left or right of the text, or puts it back inline. */
export function setImageWrap(editor: EditorContext, mode: ImageWrap): boolean {
  const image = selectedImage(editor);
  if (!image || !["inline", "left", "right"].includes(mode)) return false;
  editor.edit("Picture layout", () => {
    if (mode === "inline") {
      removeStyleProperty(image, "float");
      removeStyleProperty(image, "margin");
    } else {
      image.style.setProperty("float", mode);
      image.style.setProperty("margin", WRAP_MARGINS[mode]);
    }
  });
  editor.showImage(image);
  return true;
}

/** The selected picture's wrap as the picture strip shows it. */
export function imageWrap(image: HTMLImageElement): ImageWrap {
  const float = image.style.getPropertyValue("float");
  return float === "left" || float === "right" ? float : "inline";
}

/** Sets `image` to `width` pixels wide; its height follows its proportions. */
function sizeImage(image: HTMLImageElement, width: number): void {
  image.setAttribute("width", String(width));
  image.removeAttribute("height");
  removeStyleProperty(image, "width");
  removeStyleProperty(image, "height");
}

/** The picture's width on the page in unzoomed pixels. */
function renderedWidth(editor: EditorContext, image: HTMLImageElement): number {
  return image.getBoundingClientRect().width / editor.zoom;
}

/** Gives the selected picture its natural width, or the text width when it is wider. */
export function resetImageSize(editor: EditorContext): boolean {
  const image = selectedImage(editor);
  if (!image) return false;
  const natural = image.naturalWidth || renderedWidth(editor, image);
  const width = Math.round(Math.min(natural, widestPicture(editor)));
  editor.edit("Reset picture size", () => sizeImage(image, width));
  editor.showImage(image);
  return true;
}

/**
 * A resize of the selected picture by its frame's handle. Moves change the
 * picture at once and the frame follows; `finish` makes the whole gesture
 * one history step.
 */
export class ImageResize {
  private width: number;
  private moved = false;

  private constructor(
    private readonly editor: EditorContext,
    private readonly image: HTMLImageElement,
    private readonly startX: number,
    private readonly startWidth: number,
  ) {
    this.width = Math.round(startWidth);
  }

  /** Starts resizing the selected picture from the pointer at `clientX`; null without one. */
  static start(editor: EditorContext, clientX: number): ImageResize | null {
    const image = selectedImage(editor);
    if (!image) return null;
    return new ImageResize(editor, image, clientX, renderedWidth(editor, image));
  }

  /** Follows the pointer at `clientX`: the width changes by its movement, within 16 … text width. */
  move(clientX: number): void {
    const { editor, image } = this;
    const wanted = this.startWidth + (clientX - this.startX) / editor.zoom;
    const widest = editor.contentWidth();
    this.width = Math.round(Math.min(Math.max(wanted, MIN_PICTURE_WIDTH), widest));
    this.moved = true;
    sizeImage(image, this.width);
    editor.placeImageFrame();
  }

  /** Commits the gesture as one step and selects the picture again. */
  finish(): void {
    const { editor, image } = this;
    if (!editor.flow.contains(image)) return;
    // A press without a move leaves the picture as it was, and so adds no step.
    editor.edit("Resize picture", () => {
      if (this.moved) sizeImage(image, this.width);
    });
    editor.showImage(image);
  }
}
