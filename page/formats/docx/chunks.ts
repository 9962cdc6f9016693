// Alternative-format chunks (`w:altChunk`): parts of other formats that a
// document includes where it names them and that Word converts as it opens
// the file. An HTML chunk passes the gate every pasted fragment passes; a
// plain text chunk becomes paragraphs; a Word package is read by this very
// import, a few levels deep at most, so that no package can include itself
// without end. Other formats (RTF, web archives) are left out. The chunks
// are read before the synchronous conversion, as the pictures are, and the
// conversion puts their HTML in place.

import { sanitizeFragment, sanitizeHtml, textToHtml } from "../document_html";
import type { Relationship, ZipPackage } from "../zip";
import { attr } from "./xml";

/** Chunk relationship id → the chunk as document HTML. */
export type ChunkMap = ReadonlyMap<string, string>;

/** How many Word packages deep chunks are read. */
export const MAX_CHUNK_DEPTH = 3;

const WORD_PACKAGE = /wordprocessingml\.document$|ms-word\.document\.macroenabled\.12$/i;

function contentTypeOf(types: Document | null, part: string): string {
  if (!types) return "";
  const name = `/${part}`.toLowerCase();
  let byExtension = "";
  const extension = part.slice(part.lastIndexOf(".") + 1).toLowerCase();
  for (const element of Array.from(types.documentElement.children)) {
    if (element.localName === "Override") {
      if ((element.getAttribute("PartName") ?? "").toLowerCase() === name) {
        return (element.getAttribute("ContentType") ?? "").toLowerCase();
      }
    } else if (element.localName === "Default") {
      if ((element.getAttribute("Extension") ?? "").toLowerCase() === extension) {
        byExtension = (element.getAttribute("ContentType") ?? "").toLowerCase();
      }
    }
  }
  return byExtension;
}

/** Bytes as text: UTF-16 by its byte order mark, else UTF-8. */
function decodeText(bytes: Uint8Array): string {
  const label =
    bytes[0] === 0xff && bytes[1] === 0xfe
      ? "utf-16le"
      : bytes[0] === 0xfe && bytes[1] === 0xff
        ? "utf-16be"
        : "utf-8";
  return new TextDecoder(label).decode(bytes);
}

/** Reads a nested Word package's body as document HTML. */
export type ReadWordBody = (bytes: Uint8Array, depth: number) => Promise<string>;

/**
 * The chunks `root` refers to, as document HTML by relationship id. A chunk
 * that is missing, external, of another format or unreadable is left out.
 */
export async function readChunks(
  root: Element,
  relationships: ReadonlyMap<string, Relationship>,
  pkg: ZipPackage,
  depth: number,
  readWordBody: ReadWordBody,
): Promise<ChunkMap> {
  const chunks = new Map<string, string>();
  const references = root.getElementsByTagNameNS("*", "altChunk");
  if (references.length === 0) return chunks;
  let types: Document | null = null;
  try {
    types = await pkg.xml("[Content_Types].xml");
  } catch {
    types = null;
  }
  for (const reference of Array.from(references)) {
    const id = attr(reference, "id") ?? "";
    const relationship = relationships.get(id);
    if (chunks.has(id) || !relationship || relationship.external) continue;
    if (!pkg.has(relationship.target)) continue;
    const type = contentTypeOf(types, relationship.target);
    try {
      const bytes = await pkg.readPart(relationship.target);
      if (type === "text/html" || type === "application/xhtml+xml") {
        chunks.set(id, sanitizeFragment(decodeText(bytes)));
      } else if (type === "text/plain") {
        chunks.set(id, textToHtml(decodeText(bytes)));
      } else if (WORD_PACKAGE.test(type) && depth < MAX_CHUNK_DEPTH) {
        chunks.set(id, await readWordBody(bytes, depth + 1));
      }
    } catch {
      // A damaged chunk costs only itself.
    }
  }
  return chunks;
}

// Pictures a chunk names by address would be fetched when shown; only data of
// the formats the import itself shows stays.
const INLINE_PICTURE = /^data:image\/(?:png|jpeg|gif|bmp|webp);base64,/i;

/**
 * The chunk's HTML as nodes of `doc`, sanitised again where they land,
 * without outside pictures, and with headings below the fourth level made
 * fourth-level ones, as the import makes Word's fifth and sixth, so that the
 * document saves and opens again the same.
 */
export function chunkNodes(html: string, doc: Document): DocumentFragment {
  const holder = doc.createElement("div");
  holder.innerHTML = html;
  sanitizeHtml(holder, { collapse: false });
  for (const picture of Array.from(holder.querySelectorAll("img"))) {
    if (!INLINE_PICTURE.test(picture.getAttribute("src") ?? "")) picture.remove();
  }
  for (const deep of Array.from(holder.querySelectorAll("h5, h6"))) {
    const heading = doc.createElement("h4");
    for (const attribute of Array.from(deep.attributes))
      heading.setAttribute(attribute.name, attribute.value);
    heading.append(...Array.from(deep.childNodes));
    deep.replaceWith(heading);
  }
  const fragment = doc.createDocumentFragment();
  while (holder.firstChild) fragment.appendChild(holder.firstChild);
  return fragment;
}
