// The ZIP directory reader. The archive is untrusted: every size, count,
// offset and name comes from the file, so each is checked against the
// archive's bounds before it is used, in a fixed order, and the first fault
// found is the one reported. Entries are indexed, not expanded: an entry's
// data is expanded each time it is read, never cached, and never past the
// size its central directory header declares.
//
// Supported: one disk, no ZIP64 records, methods 0 (stored) and 8
// (deflated), at most 10,000 entries and 128 MiB of declared expanded data.
// Sizes and CRC-32 come from the central directory, never from the local
// header, so entries written with data descriptors read correctly.

import { crc32, MAX_EXPANDED_BYTES, transformLimited } from "./zip_codec";

const NO_DIRECTORY = "This is not a Word document (no ZIP directory)";
const UNSUPPORTED_LAYOUT = "ZIP64 and multi-disk Word documents are unsupported";
const DAMAGED_DIRECTORY = "The Word document directory is damaged";
const DAMAGED = "The Word document is damaged";
const PASSWORD_PROTECTED = "The Word document is password protected";
const TOO_LARGE = "The Word document is too large to expand safely";
const AMBIGUOUS_NAMES = "The Word document contains ambiguous part names";
const UNSUPPORTED_COMPRESSION = "The Word document uses unsupported compression";
const DAMAGED_PART_DATA = "The Word document contains damaged part data";

export const END_RECORD_SIGNATURE = 0x06054b50;
export const CENTRAL_HEADER_SIGNATURE = 0x02014b50;
export const LOCAL_HEADER_SIGNATURE = 0x04034b50;
export const END_RECORD_BYTES = 22;
export const CENTRAL_HEADER_BYTES = 46;
export const LOCAL_HEADER_BYTES = 30;
/** The longest archive comment (65,535 bytes) after the end record. */
const END_RECORD_SEARCH_BYTES = 65_535 + END_RECORD_BYTES;
const MAX_ENTRIES = 10_000;

/** One entry of an archive, as its central directory header describes it. */
export interface ZipEntryRecord {
  /** The name exactly as stored, decoded as UTF-8. */
  readonly partName: string;
  /** Compression method: 0 stored, 8 deflated; others fail when read. */
  readonly method: number;
  readonly compressedSize: number;
  readonly expandedSize: number;
  readonly crc32: number;
  /** Offset of the entry's data (after its local header) in the archive. */
  readonly dataOffset: number;
}

/** An entry with the operation that expands it from its archive's bytes. */
export interface ZipEntry extends ZipEntryRecord {
  /** The expanded bytes, a fresh copy, checked against size and CRC-32. */
  read(): Promise<Uint8Array<ArrayBuffer>>;
}

/**
 * Entries keyed by their name without one leading "/", lower-cased, in
 * central directory order.
 */
export type ZipEntryMap = ReadonlyMap<string, ZipEntry>;

/** Unsigned little-endian 16-bit value at `offset`. */
export function readU16(bytes: Uint8Array, offset: number): number {
  return bytes[offset] | (bytes[offset + 1] << 8);
}

/** Unsigned little-endian 32-bit value at `offset`. */
export function readU32(bytes: Uint8Array, offset: number): number {
  return (
    (bytes[offset] |
      (bytes[offset + 1] << 8) |
      (bytes[offset + 2] << 16) |
      (bytes[offset + 3] << 24)) >>>
    0
  );
}

/** The entry map key of a stored name: one leading "/" removed, lower-cased. */
function entryKey(name: string): string {
  return (name.startsWith("/") ? name.slice(1) : name).toLowerCase();
}

/**
 * Checks the archive's structure and indexes its entries without expanding
 * any. Throws on the first structural fault.
 */
export function readZipDirectory(bytes: Uint8Array): Map<string, ZipEntry> {
  const end = findEndRecord(bytes);
  const count = readU16(bytes, end + 10);
  const cd = readU32(bytes, end + 16);
  if (
    readU16(bytes, end + 4) !== 0 ||
    readU16(bytes, end + 6) !== 0 ||
    readU16(bytes, end + 8) !== count ||
    count === 0xffff ||
    cd === 0xffffffff
  ) {
    throw new Error(UNSUPPORTED_LAYOUT);
  }
  if (count > MAX_ENTRIES || cd + readU32(bytes, end + 12) > end) {
    throw new Error(DAMAGED_DIRECTORY);
  }

  const names = new TextDecoder("utf-8");
  const entries = new Map<string, ZipEntry>();
  let declared = 0;
  let p = cd;
  for (let i = 0; i < count; i++) {
    if (p + CENTRAL_HEADER_BYTES > end || readU32(bytes, p) !== CENTRAL_HEADER_SIGNATURE) {
      throw new Error(DAMAGED);
    }
    const flags = readU16(bytes, p + 8);
    const method = readU16(bytes, p + 10);
    const crc = readU32(bytes, p + 16);
    const compressedSize = readU32(bytes, p + 20);
    const expandedSize = readU32(bytes, p + 24);
    const nameLength = readU16(bytes, p + 28);
    const vary = nameLength + readU16(bytes, p + 30) + readU16(bytes, p + 32);
    const local = readU32(bytes, p + 42);
    if (
      p + CENTRAL_HEADER_BYTES + vary > end ||
      local + LOCAL_HEADER_BYTES > cd ||
      readU32(bytes, local) !== LOCAL_HEADER_SIGNATURE
    ) {
      throw new Error(DAMAGED);
    }
    const nameStart = p + CENTRAL_HEADER_BYTES;
    const partName = names.decode(bytes.subarray(nameStart, nameStart + nameLength));
    p = nameStart + vary;

    if (flags & 1) throw new Error(PASSWORD_PROTECTED);
    declared += expandedSize;
    if (declared > MAX_EXPANDED_BYTES) throw new Error(TOO_LARGE);
    const key = entryKey(partName);
    if (key === "" || key.split("/").includes("..") || key.includes("\\") || entries.has(key)) {
      throw new Error(AMBIGUOUS_NAMES);
    }
    const dataOffset =
      local + LOCAL_HEADER_BYTES + readU16(bytes, local + 26) + readU16(bytes, local + 28);
    if (dataOffset + compressedSize > cd || readU16(bytes, local + 8) !== method) {
      throw new Error(DAMAGED);
    }
    entries.set(
      key,
      bindEntry(bytes, { partName, method, compressedSize, expandedSize, crc32: crc, dataOffset }),
    );
  }
  return entries;
}

/**
 * The offset of the end record: the last place in the final 65,557 bytes
 * where its signature stands and its comment reaches exactly to the end of
 * the archive.
 */
function findEndRecord(bytes: Uint8Array): number {
  const lowest = Math.max(0, bytes.length - END_RECORD_SEARCH_BYTES);
  for (let a = bytes.length - END_RECORD_BYTES; a >= lowest; a--) {
    if (
      readU32(bytes, a) === END_RECORD_SIGNATURE &&
      a + END_RECORD_BYTES + readU16(bytes, a + 20) === bytes.length
    ) {
      return a;
    }
  }
  throw new Error(NO_DIRECTORY);
}

/** `record` as an entry that reads its data from `bytes`. */
export function bindEntry(bytes: Uint8Array, record: ZipEntryRecord): ZipEntry {
  const { partName, method, compressedSize, expandedSize, crc32: crc, dataOffset } = record;
  return {
    partName,
    method,
    compressedSize,
    expandedSize,
    crc32: crc,
    dataOffset,
    async read() {
      if (method !== 0 && method !== 8) throw new Error(UNSUPPORTED_COMPRESSION);
      const stored = bytes.subarray(dataOffset, dataOffset + compressedSize);
      const data =
        method === 0
          ? stored.slice()
          : await transformLimited(stored, new DecompressionStream("deflate-raw"), expandedSize);
      if (data.length !== expandedSize || crc32(data) !== crc) {
        throw new Error(DAMAGED_PART_DATA);
      }
      return data;
    },
  };
}
