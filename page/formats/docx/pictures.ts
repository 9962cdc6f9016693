// Pictures with their data inline. Each picture part a story uses becomes a
// data URL, so the document needs nothing from outside and nothing is ever
// fetched. Only raster formats the engine shows without running anything
// are taken, and a part counts only when its name says so (the file
// extension) and its first bytes agree (the format's signature); the data
// URL names the format the bytes are in. Everything else (metafiles, TIFF,
// SVG, parts that lie about their type) is left out without a word, as is a
// picture whose part is missing, external or damaged.

import type { Relationship, ZipPackage } from "../zip";
import type { ImportContext, PictureMap } from "./context";
import { attr, childNamed, firstBelow, numberAttr } from "./xml";

/** Lower-cased file extension → media type of the pictures shown. */
export const IMAGE_TYPES: ReadonlyMap<string, string> = new Map([
  ["png", "image/png"],
  ["jpg", "image/jpeg"],
  ["jpeg", "image/jpeg"],
  ["gif", "image/gif"],
  ["bmp", "image/bmp"],
  ["webp", "image/webp"],
]);

/** EMU per CSS pixel (914,400 per inch at 96 pixels per inch). */
export const EMU_PER_PIXEL = 9525;

export type { PictureMap };

/** Data URLs of picture parts already read in one import, by part name. */
export type PictureCache = Map<string, Promise<string | null>>;

const ASCII = (text: string): number[] => Array.from(text, (c) => c.charCodeAt(0));

// Leading bytes of each format; null matches any byte.
const SIGNATURES: readonly [string, readonly (number | null)[]][] = [
  ["image/png", [0x89, ...ASCII("PNG\r\n"), 0x1a, 0x0a]],
  ["image/jpeg", [0xff, 0xd8, 0xff]],
  ["image/gif", ASCII("GIF87a")],
  ["image/gif", ASCII("GIF89a")],
  ["image/bmp", ASCII("BM")],
  ["image/webp", [...ASCII("RIFF"), null, null, null, null, ...ASCII("WEBP")]],
];

/** The media type the bytes' signature shows, or null for none of the formats shown. */
export function sniffImageType(bytes: Uint8Array): string | null {
  for (const [type, signature] of SIGNATURES) {
    if (
      bytes.length >= signature.length &&
      signature.every((b, i) => b === null || b === bytes[i])
    ) {
      return type;
    }
  }
  return null;
}

// A multiple of 3, so the pieces' base64 joins without padding inside.
const BASE64_CHUNK = 3 * 8192;

/** Standard base64 of `bytes`. */
export function toBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let i = 0; i < bytes.length; i += BASE64_CHUNK) {
    const chunk = bytes.subarray(i, i + BASE64_CHUNK);
    pieces.push(btoa(String.fromCharCode(...chunk)));
  }
  return pieces.join("");
}

function extensionOf(partName: string): string {
  const name = partName.slice(partName.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

async function readPicture(pkg: ZipPackage, partName: string): Promise<string | null> {
  try {
    const bytes = await pkg.readPart(partName);
    const type = sniffImageType(bytes);
    return type === null ? null : `data:${type};base64,${toBase64(bytes)}`;
  } catch {
    // A damaged picture costs the picture, not the document.
    return null;
  }
}

/**
 * The relationship ids a story's pictures use: the `embed` of DrawingML
 * blips and the `id` of VML image data.
 */
export function pictureReferences(root: Element): Set<string> {
  const ids = new Set<string>();
  for (const [name, attribute] of [
    ["blip", "embed"],
    ["imagedata", "id"],
  ] as const) {
    const found = root.getElementsByTagNameNS("*", name);
    for (let i = 0; i < found.length; i++) {
      const id = attr(found[i], attribute);
      if (id) ids.add(id);
    }
  }
  return ids;
}

/**
 * The picture map of a story: every internal image relationship whose
 * target has a picture extension and exists, read as a data URL. Only the
 * ids in `wanted` are read (those the story uses), and each part once per
 * import through `cache`.
 */
export async function readPictureMap(
  relationships: ReadonlyMap<string, Relationship>,
  pkg: ZipPackage,
  wanted: ReadonlySet<string>,
  cache: PictureCache,
): Promise<PictureMap> {
  const map = new Map<string, string>();
  for (const [id, relationship] of relationships) {
    if (!wanted.has(id) || relationship.type !== "image" || relationship.external) continue;
    if (!IMAGE_TYPES.has(extensionOf(relationship.target)) || !pkg.has(relationship.target)) {
      continue;
    }
    const key = relationship.target.toLowerCase();
    let url = cache.get(key);
    if (!url) {
      url = readPicture(pkg, relationship.target);
      cache.set(key, url);
    }
    const data = await url;
    if (data !== null) map.set(id, data);
  }
  return map;
}

/**
 * The `img` of a picture: its data URL, an empty `alt`, the width in whole
 * pixels when above 0 and a float for a wrapped picture. No height: the
 * stylesheet keeps the proportions. Nothing when the map has no picture for
 * the id or the import's picture budget is spent.
 */
export function pictureElement(
  context: ImportContext,
  id: string | null,
  width: number,
  side: "left" | "right" | null = null,
): HTMLImageElement | null {
  const url = id === null ? undefined : context.pictures.get(id);
  if (url === undefined || url.length > context.budget.remaining) return null;
  context.budget.remaining -= url.length;
  const image = context.doc.createElement("img");
  image.setAttribute("src", url);
  image.setAttribute("alt", "");
  if (width > 0 && Math.round(width) > 0) image.setAttribute("width", String(Math.round(width)));
  if (side !== null) image.setAttribute("style", `float: ${side}`);
  return image;
}

const WRAPPING = ["wrapSquare", "wrapTight", "wrapThrough"];

/** A DrawingML picture (`w:drawing`) as an `img`, or null. */
export function convertDrawing(drawing: Element, context: ImportContext): HTMLImageElement | null {
  const placement = childNamed(drawing, "inline") ?? childNamed(drawing, "anchor");
  if (!placement) return null;
  const id = attr(firstBelow(placement, "blip"), "embed");
  if (!id) return null;
  let side: "left" | "right" | null = null;
  if (placement.localName === "anchor" && WRAPPING.some((name) => childNamed(placement, name))) {
    const positionH = childNamed(placement, "positionH");
    const align = positionH ? firstBelow(positionH, "align") : null;
    side = align?.textContent?.trim() === "right" ? "right" : "left";
  }
  const cx = numberAttr(childNamed(placement, "extent"), "cx") ?? 0;
  return pictureElement(context, id, cx / EMU_PER_PIXEL, side);
}

const VML_WIDTH = /^([+-]?(?:\d+\.?\d*|\.\d+))(pt|px|in)$/i;
const PIXELS_PER_UNIT: Readonly<Record<string, number>> = { pt: 4 / 3, px: 1, in: 96 };

/** The width in pixels of a VML shape's style: its first "width:" declaration, in pt, px or in. */
function vmlWidth(style: string | null): number {
  if (!style) return 0;
  for (const declaration of style.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0 || declaration.slice(0, colon).trim().toLowerCase() !== "width") continue;
    const match = VML_WIDTH.exec(declaration.slice(colon + 1).trim());
    return match ? Number(match[1]) * PIXELS_PER_UNIT[match[2]!.toLowerCase()]! : 0;
  }
  return 0;
}

/** A VML picture (`w:pict` or `w:object`) as an `img`, or null. VML pictures never float. */
export function convertVmlPicture(
  element: Element,
  context: ImportContext,
): HTMLImageElement | null {
  const data = firstBelow(element, "imagedata");
  const id = attr(data, "id");
  if (!data || !id) return null;
  return pictureElement(context, id, vmlWidth(data.parentElement?.getAttribute("style") ?? null));
}
