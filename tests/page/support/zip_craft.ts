// Builds ZIP archives byte by byte in Node for the ZIP tests, with every
// field of every record under the test's control, so that each check of the
// reader can be shown failing on its own. Deflate comes from Node's zlib.

import { deflateRawSync } from "node:zlib";

export interface CraftEntry {
  readonly name: string;
  readonly data?: Buffer | string;
  /** Deflate the data (method 8); stored otherwise. */
  readonly deflate?: boolean;
  /** Declared method in both headers, whatever the data is. */
  readonly method?: number;
  /** Declared method in the local header only. */
  readonly localMethod?: number;
  readonly flags?: number;
  /** Declared CRC-32, expanded and compressed size in the central header. */
  readonly crc?: number;
  readonly expandedSize?: number;
  readonly compressedSize?: number;
  /** Name in the local header, when it differs. */
  readonly localName?: string;
  /** Extra field of both headers, and the central header's comment. */
  readonly extra?: Buffer;
  readonly comment?: Buffer;
  /** Zero sizes and CRC in the local header, and a signed data descriptor after the data. */
  readonly dataDescriptor?: boolean;
}

export interface Crafted {
  readonly bytes: Buffer;
  /** Offsets of each entry's local header and central header. */
  readonly local: number[];
  readonly central: number[];
  /** Offset of the central directory and of the end record. */
  readonly cd: number;
  readonly end: number;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function u16(value: number): Buffer {
  const b = Buffer.alloc(2);
  b.writeUInt16LE(value & 0xffff);
  return b;
}

function u32(value: number): Buffer {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(value >>> 0);
  return b;
}

/**
 * An archive of `entries`, valid unless an entry's options say otherwise,
 * with an optional archive comment.
 */
export function craftZip(
  entries: readonly CraftEntry[],
  options: { comment?: Buffer } = {},
): Crafted {
  const records: Buffer[] = [];
  const directory: Buffer[] = [];
  const local: number[] = [];
  const central: number[] = [];
  let at = 0;
  for (const entry of entries) {
    const data = Buffer.from(entry.data ?? "");
    const stored = entry.deflate ? deflateRawSync(data) : data;
    const method = entry.method ?? (entry.deflate ? 8 : 0);
    const flags = (entry.flags ?? 0x0800) | (entry.dataDescriptor ? 8 : 0);
    const crc = entry.crc ?? crc32(data);
    const expanded = entry.expandedSize ?? data.length;
    const compressed = entry.compressedSize ?? stored.length;
    const name = Buffer.from(entry.name);
    const localName = Buffer.from(entry.localName ?? entry.name);
    const extra = entry.extra ?? Buffer.alloc(0);
    const comment = entry.comment ?? Buffer.alloc(0);
    const dd = entry.dataDescriptor === true;
    const header = Buffer.concat([
      u32(0x04034b50),
      u16(20),
      u16(flags),
      u16(entry.localMethod ?? method),
      u16(0x6000), // 12:00:00
      u16(0x5a21), // 2025-01-01
      u32(dd ? 0 : crc),
      u32(dd ? 0 : compressed),
      u32(dd ? 0 : expanded),
      u16(localName.length),
      u16(extra.length),
      localName,
      extra,
      stored,
      dd
        ? Buffer.concat([u32(0x08074b50), u32(crc), u32(compressed), u32(expanded)])
        : Buffer.alloc(0),
    ]);
    local.push(at);
    records.push(header);
    directory.push(
      Buffer.concat([
        u32(0x02014b50),
        u16(0x031e),
        u16(20),
        u16(flags),
        u16(method),
        u16(0x6000),
        u16(0x5a21),
        u32(crc),
        u32(compressed),
        u32(expanded),
        u16(name.length),
        u16(extra.length),
        u16(comment.length),
        u16(0),
        u16(0),
        u32(0),
        u32(at),
        name,
        extra,
        comment,
      ]),
    );
    at += header.length;
  }
  const cd = at;
  for (const header of directory) {
    central.push(at);
    at += header.length;
  }
  const comment = options.comment ?? Buffer.alloc(0);
  const end = Buffer.concat([
    u32(0x06054b50),
    u16(0),
    u16(0),
    u16(entries.length),
    u16(entries.length),
    u32(at - cd),
    u32(cd),
    u16(comment.length),
    comment,
  ]);
  return {
    bytes: Buffer.concat([...records, ...directory, end]),
    local,
    central,
    cd,
    end: at,
  };
}

/** A copy of `bytes` with the 16- or 32-bit fields at the given offsets set. */
export function patched(bytes: Buffer, fields: readonly [number, 16 | 32, number][]): Buffer {
  const copy = Buffer.from(bytes);
  for (const [offset, width, value] of fields) {
    if (width === 16) copy.writeUInt16LE(value & 0xffff, offset);
    else copy.writeUInt32LE(value >>> 0, offset);
  }
  return copy;
}
