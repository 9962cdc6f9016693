// The Word package as a value: `ZipPackage` is an immutable view of a ZIP
// archive's parts. It holds its own copy of the archive bytes, the entry map
// of those bytes (entries are expanded only when read, every time, never
// cached), and a map of overrides: parts replaced or added, keyed by the
// lower-cased name, each with the name to write and its full new bytes.
// Replacing a part makes a new package that shares the bytes and the entry
// map and differs only in its overrides. A package without overrides is
// written back as exactly the bytes it was read from; with overrides, every
// part is read and the whole archive rewritten.
//
// Part names are compared without regard to case; the case of a stored name
// is used again for writing. This file also parses package XML and follows
// relationships; the binary layers live in zip_codec.ts (CRC-32, bounded
// Deflate streams), zip_directory.ts (the reader) and zip_writer.ts.

import { bindEntry, readZipDirectory, type ZipEntryMap } from "./zip_directory";
import { writeZip, type ZipWriteEntry } from "./zip_writer";

export { crc32, MAX_EXPANDED_BYTES, transformLimited } from "./zip_codec";
export {
  readZipDirectory,
  type ZipEntry,
  type ZipEntryMap,
  type ZipEntryRecord,
} from "./zip_directory";
export {
  writeZip,
  type DeflatedZipEntry,
  type FreshZipEntry,
  type ZipWriteEntry,
} from "./zip_writer";

const DAMAGED_XML = "The Word document contains damaged XML";
/**
 * Package XML never has a document type declaration; one is refused before
 * the parser sees it, so that internal entities (a "billion laughs") cannot
 * expand.
 */
const DOCUMENT_TYPE_REFUSED =
  "The Word document contains a forbidden XML document type declaration";
const LEAVES_PACKAGE = "A Word relationship leaves the document package";
const NOT_WORD = "This is not a Word document";
const MAIN_DOCUMENT_DEFAULT = "word/document.xml";
/** Processing instructions (the XML declaration among them) and comments. */
const PROLOG_MARKUP = [
  ["<?", "?>"],
  ["<!--", "-->"],
] as const;

/** A replaced or added part: the name to write and the part's full bytes. */
export interface PartOverride {
  readonly name: string;
  readonly data: Uint8Array;
}

/** One relationship of a part (or of the package itself). */
export interface Relationship {
  readonly id: string;
  /** The last "/"-separated segment of the type URI, e.g. "officeDocument". */
  readonly type: string;
  /** A part name for an internal relationship; as written for an external one. */
  readonly target: string;
  readonly external: boolean;
}

/** Archive buffers that belong to a package; only these are shared, never copied. */
const PACKAGE_BYTES = new WeakSet<Uint8Array>();

export class ZipPackage {
  readonly #bytes: Uint8Array;
  readonly #entries: ZipEntryMap;
  readonly #overrides: ReadonlyMap<string, PartOverride>;

  /**
   * A package of the archive `bytes` (copied; later changes to the caller's
   * buffer do not reach it). Without `entries`, reads the directory and
   * throws on a damaged archive.
   */
  constructor(
    bytes: Uint8Array,
    entries?: ZipEntryMap,
    overrides: ReadonlyMap<string, PartOverride> = new Map(),
  ) {
    if (PACKAGE_BYTES.has(bytes)) {
      this.#bytes = bytes;
      this.#entries = entries ?? readZipDirectory(bytes);
    } else {
      const own = bytes.slice();
      PACKAGE_BYTES.add(own);
      this.#bytes = own;
      // Given entries are bound to the package's copy, so that they read it.
      this.#entries = entries
        ? new Map(Array.from(entries, ([key, entry]) => [key, bindEntry(own, entry)]))
        : readZipDirectory(own);
    }
    this.#overrides = new Map(overrides);
  }

  /**
   * Every part once: the entries in central directory order, then added
   * parts in the order they were added; each by the name it is written as.
   */
  get partNames(): string[] {
    const names: string[] = [];
    for (const [key, entry] of this.#entries) {
      names.push(this.#overrides.get(key)?.name ?? entry.partName);
    }
    for (const [key, override] of this.#overrides) {
      if (!this.#entries.has(key)) names.push(override.name);
    }
    return names;
  }

  /** Whether the part exists (names without a leading "/"). */
  has(name: string): boolean {
    const key = name.toLowerCase();
    return this.#overrides.has(key) || this.#entries.has(key);
  }

  /** The part's read operation, or undefined when there is no such part. */
  get(name: string): (() => Promise<Uint8Array<ArrayBuffer>>) | undefined {
    return this.has(name) ? () => this.readPart(name) : undefined;
  }

  /** The part's bytes, a fresh copy each time. */
  readPart(name: string): Promise<Uint8Array<ArrayBuffer>> {
    const key = name.toLowerCase();
    const override = this.#overrides.get(key);
    if (override) return Promise.resolve(override.data.slice());
    const entry = this.#entries.get(key);
    if (entry) return entry.read();
    return Promise.reject(new Error(`Missing Word document part: ${name}`));
  }

  /** The part as UTF-8 text, without a leading byte-order mark. */
  async text(name: string): Promise<string> {
    return new TextDecoder("utf-8").decode(await this.readPart(name));
  }

  /** The part parsed as XML. */
  async xml(name: string): Promise<Document> {
    return parsePackageXml(await this.text(name));
  }

  /**
   * The relationships of `source` (the package itself when empty), in
   * document order; none when the part has no relationships part.
   */
  async relationships(source = ""): Promise<Relationship[]> {
    const slash = source.lastIndexOf("/");
    const part =
      source === ""
        ? "_rels/.rels"
        : `${source.slice(0, slash + 1)}_rels/${source.slice(slash + 1)}.rels`;
    if (!this.has(part)) return [];
    const root = (await this.xml(part)).documentElement;
    const list: Relationship[] = [];
    for (const element of Array.from(root.children)) {
      if (element.localName !== "Relationship") continue;
      const external = element.getAttribute("TargetMode") === "External";
      const target = element.getAttribute("Target") ?? "";
      list.push({
        id: element.getAttribute("Id") ?? "",
        type: (element.getAttribute("Type") ?? "").split("/").pop() ?? "",
        target: external ? target : resolvePartTarget(source, target),
        external,
      });
    }
    return list;
  }

  /** The main document's part name; throws when the package has none. */
  async mainPart(): Promise<string> {
    const main = (await this.relationships()).find(
      (relationship) => relationship.type === "officeDocument" && !relationship.external,
    );
    const name = main?.target ?? MAIN_DOCUMENT_DEFAULT;
    if (!this.has(name)) throw new Error(NOT_WORD);
    return name;
  }

  /**
   * A new package with the part `name` replaced (or added) by `data`: a
   * string is stored as UTF-8, bytes are copied. A replaced part keeps the
   * spelling of its stored name. The receiver is unchanged.
   */
  withPart(name: string, data: string | Uint8Array): ZipPackage {
    const key = name.toLowerCase();
    const written = this.#overrides.get(key)?.name ?? this.#entries.get(key)?.partName ?? name;
    const bytes = typeof data === "string" ? new TextEncoder().encode(data) : data.slice();
    const overrides = new Map(this.#overrides);
    overrides.set(key, { name: written, data: bytes });
    return new ZipPackage(this.#bytes, this.#entries, overrides);
  }

  /**
   * The archive: without overrides exactly the bytes read (a copy); with
   * them every part written deflated in `partNames` order. A part that was
   * deflated and is not replaced keeps its compressed data as it was read,
   * so its content stays byte for byte without expanding it again.
   */
  async toBytes(): Promise<Uint8Array<ArrayBuffer>> {
    if (this.#overrides.size === 0) return this.#bytes.slice();
    // Parts are read by key: a stored name with a leading "/" is written
    // under that name but found without it.
    const keys = [...this.#entries.keys()];
    for (const key of this.#overrides.keys()) if (!this.#entries.has(key)) keys.push(key);
    const names = this.partNames;
    const parts: ZipWriteEntry[] = [];
    for (let i = 0; i < keys.length; i++) {
      const entry = this.#entries.get(keys[i]);
      if (entry && entry.method === 8 && !this.#overrides.has(keys[i])) {
        const start = entry.dataOffset;
        parts.push({
          name: names[i],
          deflated: this.#bytes.subarray(start, start + entry.compressedSize),
          crc: entry.crc32,
          size: entry.expandedSize,
        });
      } else {
        parts.push({ name: names[i], data: await this.readPart(keys[i]) });
      }
    }
    return writeZip(parts);
  }
}

/**
 * `text` parsed as "application/xml". Refuses a document type declaration
 * before parsing and any result holding a parser error.
 */
export function parsePackageXml(text: string): Document {
  if (declaresDocumentType(text)) throw new Error(DOCUMENT_TYPE_REFUSED);
  const document = new DOMParser().parseFromString(text, "application/xml");
  if (document.getElementsByTagNameNS("*", "parsererror").length > 0) {
    throw new Error(DAMAGED_XML);
  }
  return document;
}

/**
 * Whether the XML prolog holds a document type declaration. The prolog is
 * an optional declaration, comments, processing instructions and white
 * space, then the document type declaration if there is one; the scan
 * follows that grammar and stops at anything else, which the parser then
 * meets as the root element or rejects.
 */
function declaresDocumentType(text: string): boolean {
  let i = text.startsWith("\uFEFF") ? 1 : 0;
  for (;;) {
    while (i < text.length && " \t\r\n".includes(text[i])) i++;
    const markup = PROLOG_MARKUP.find(([open]) => text.startsWith(open, i));
    if (!markup) return text.startsWith("<!DOCTYPE", i);
    const [open, close] = markup;
    const end = text.indexOf(close, i + open.length);
    // Unterminated: the parser reads it to the end and fails.
    if (end < 0) return false;
    i = end + close.length;
  }
}

/**
 * The part name a relationship `target` of the part `source` points at: from
 * the source's folder, or from the package root when the target begins with
 * "/"; ".." climbs one folder, "." and empty segments are skipped. Throws
 * when the target climbs above the package root.
 */
export function resolvePartTarget(source: string, target: string): string {
  const segments = target.startsWith("/") ? [] : source.split("/").slice(0, -1);
  for (const segment of target.split("/")) {
    if (segment === "..") {
      if (segments.length === 0) throw new Error(LEAVES_PACKAGE);
      segments.pop();
    } else if (segment !== "" && segment !== ".") {
      segments.push(segment);
    }
  }
  return segments.join("/");
}
