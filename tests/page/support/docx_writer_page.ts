// The page's side of the Word export tests, bundled into the harness as
// window.__penrookTest.docxWriter: the writer over a snippet of document
// HTML, the conversion functions, and whole packages written and then taken
// apart again with the ZIP layer, everything answered as plain data that
// crosses back to Node (undefined becomes null on the way).
import { DEFAULT_PAGE_SETUP, type PageSetup } from "../../../page/editor/document/page_setup";
import { sanitizeHtml, type SavedDocument } from "../../../page/formats/document_html";
import {
  collectPictures,
  cssColorToHex,
  cssLengthToPoints,
  elementFormat,
  readDocx,
  styleFormat,
  WordWriter,
  writeDocx,
  type ListDefinition,
  type RunFormat,
  type WriterRelationship,
} from "../../../page/formats/docx";
import { readZipDirectory, ZipPackage } from "../../../page/formats/zip";

export {
  cssLengthToPoints,
  escapeXml,
  mmToTwips,
  numberingXml,
  parseDataUrl,
  runPropertiesXml,
  stylesXml,
} from "../../../page/formats/docx";

/** What the writer made of a snippet. */
export interface WrittenBlocks {
  xml: string;
  rels: WriterRelationship[];
  lists: ListDefinition[];
  sectionBreaks: number;
  drawingId: number;
  /** Twips. */
  contentWidth: number;
  /** The `src`s that got a picture record, in order. */
  pictures: string[];
}

/** `blocks` of the body of `html`, its pictures collected first as the package does. */
export async function writeBlocks(
  html: string,
  setup: PageSetup = DEFAULT_PAGE_SETUP,
  format?: RunFormat,
): Promise<WrittenBlocks> {
  const body = new DOMParser().parseFromString(html, "text/html").body;
  const pictures = await collectPictures(body);
  const writer = new WordWriter(setup, pictures);
  const xml = writer.blocks(body, format ? { format } : {});
  return {
    xml,
    rels: writer.rels,
    lists: writer.lists,
    sectionBreaks: writer.sectionBreaks,
    drawingId: writer.drawingId,
    contentWidth: writer.contentWidth,
    pictures: [...pictures.keys()],
  };
}

/** `cssColorToHex` of each value; null for none. */
export function colours(values: readonly string[]): (string | null)[] {
  return values.map((value) => cssColorToHex(value) ?? null);
}

/** `cssLengthToPoints` of each value and em size; null for none. */
export function lengths(cases: readonly [string, number?][]): (number | null)[] {
  return cases.map(([value, em]) => cssLengthToPoints(value, em) ?? null);
}

/** `elementFormat` of the first element of `html`'s body. */
export function elementFormatOf(html: string, format: RunFormat = {}): RunFormat {
  const element = new DOMParser().parseFromString(html, "text/html").body.firstElementChild;
  if (!element) throw new Error(`no element in ${html}`);
  return elementFormat(element, format);
}

/** `styleFormat` of an inline style attribute's declarations. */
export function styleFormatOf(css: string, format: RunFormat = {}): RunFormat {
  const element = document.createElement("span");
  element.setAttribute("style", css);
  return styleFormat(element.style, format);
}

/** One entry of a written archive. */
export interface WrittenEntry {
  name: string;
  /** 0 stored, 8 deflated. */
  method: number;
}

/** A picture part as the engine decodes it. */
export interface WrittenMedia {
  size: number;
  /** The first bytes, hex. */
  head: string;
  base64: string;
  width: number;
  height: number;
}

export interface WrittenPackage {
  base64: string;
  entries: WrittenEntry[];
  /** Every XML part's text by name. */
  parts: Record<string, string>;
  media: Record<string, WrittenMedia>;
}

function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

async function unpack(bytes: Uint8Array): Promise<WrittenPackage> {
  const entries = [...readZipDirectory(bytes).values()].map((entry) => ({
    name: entry.partName,
    method: entry.method,
  }));
  const pkg = new ZipPackage(bytes);
  const parts: Record<string, string> = {};
  const media: Record<string, WrittenMedia> = {};
  for (const { name } of entries) {
    if (/\.(xml|rels)$/.test(name)) {
      parts[name] = await pkg.text(name);
      continue;
    }
    const data = await pkg.readPart(name);
    const bitmap = await createImageBitmap(new Blob([data]));
    media[name] = {
      size: data.length,
      head: Array.from(data.subarray(0, 4), (b) => b.toString(16).padStart(2, "0")).join(""),
      base64: base64Of(data),
      width: bitmap.width,
      height: bitmap.height,
    };
    bitmap.close();
  }
  return { base64: base64Of(bytes), entries, parts, media };
}

/** `writeDocx` of `content`, taken apart by the ZIP layer. */
export async function writePackage(content: SavedDocument): Promise<WrittenPackage> {
  return unpack(await writeDocx(content));
}

/** `writeDocx` of `content` opened again by the Word import, as the editor would load it. */
export async function reopen(
  content: SavedDocument,
): Promise<{ html: string; setup: PageSetup; regions: SavedDocument["regions"] }> {
  const result = await readDocx(await writeDocx(content));
  return {
    html: sanitizeHtml(result.body, { collapse: false }).innerHTML,
    setup: result.setup,
    regions: result.regions,
  };
}

/**
 * A data URL of a `width` × `height` picture in `type`, filled with
 * `colour`, encoded by the engine.
 */
export async function pictureUrl(
  width: number,
  height: number,
  type: string,
  colour = "#3366cc",
): Promise<string> {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d")!;
  context.fillStyle = colour;
  context.fillRect(0, 0, width, height);
  const blob = await canvas.convertToBlob({ type });
  if (blob.type !== type) throw new Error(`the engine wrote ${blob.type} for ${type}`);
  return `data:${type};base64,${base64Of(new Uint8Array(await blob.arrayBuffer()))}`;
}
