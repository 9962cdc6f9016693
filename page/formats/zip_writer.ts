// The ZIP archive writer: local records back to back, then the central
// directory, then the end record. Every entry carries one time stamp, flags
// 0x0800 (names are UTF-8) and version 20; no data descriptors, extra
// fields, comments or ZIP64 records are ever written.

import { crc32, transformLimited } from "./zip_codec";
import {
  CENTRAL_HEADER_BYTES,
  CENTRAL_HEADER_SIGNATURE,
  END_RECORD_BYTES,
  END_RECORD_SIGNATURE,
  LOCAL_HEADER_BYTES,
  LOCAL_HEADER_SIGNATURE,
} from "./zip_directory";

/** One entry to write: data to compress (or store), or data deflated already. */
export type ZipWriteEntry = FreshZipEntry | DeflatedZipEntry;

export interface FreshZipEntry {
  readonly name: string;
  /** A string is written as UTF-8. */
  readonly data: string | Uint8Array;
  /** True to write the entry uncompressed; deflated otherwise. */
  readonly store?: boolean;
}

/** Raw Deflate data with the CRC-32 and size of what it expands to, written as it is. */
export interface DeflatedZipEntry {
  readonly name: string;
  readonly deflated: Uint8Array;
  readonly crc: number;
  readonly size: number;
}

const VERSION = 20;
const UTF8_NAMES = 0x0800;

interface PreparedEntry {
  readonly name: Uint8Array;
  readonly method: number;
  readonly crc: number;
  readonly stored: Uint8Array;
  readonly size: number;
}

/** The MS-DOS time and date of the local clock now. */
function dosTimestamp(now: Date): { time: number; date: number } {
  return {
    time: now.getHours() * 2048 + now.getMinutes() * 32 + Math.floor(now.getSeconds() / 2),
    date: (now.getFullYear() - 1980) * 512 + (now.getMonth() + 1) * 32 + now.getDate(),
  };
}

/** A ZIP archive of `entries` in the given order. */
export async function writeZip(
  entries: readonly ZipWriteEntry[],
): Promise<Uint8Array<ArrayBuffer>> {
  const { time, date } = dosTimestamp(new Date());
  const utf8 = new TextEncoder();
  const prepared: PreparedEntry[] = [];
  for (const entry of entries) {
    if ("deflated" in entry) {
      const { deflated, crc, size } = entry;
      prepared.push({ name: utf8.encode(entry.name), method: 8, crc, stored: deflated, size });
      continue;
    }
    const data = typeof entry.data === "string" ? utf8.encode(entry.data) : entry.data;
    const method = entry.store ? 0 : 8;
    prepared.push({
      name: utf8.encode(entry.name),
      method,
      crc: crc32(data),
      stored:
        method === 0 ? data : await transformLimited(data, new CompressionStream("deflate-raw")),
      size: data.length,
    });
  }

  let localBytes = 0;
  let directoryBytes = 0;
  for (const entry of prepared) {
    localBytes += LOCAL_HEADER_BYTES + entry.name.length + entry.stored.length;
    directoryBytes += CENTRAL_HEADER_BYTES + entry.name.length;
  }
  const archive = new Uint8Array(localBytes + directoryBytes + END_RECORD_BYTES);
  const view = new DataView(archive.buffer);
  const u16 = (offset: number, value: number) => view.setUint16(offset, value & 0xffff, true);
  const u32 = (offset: number, value: number) => view.setUint32(offset, value >>> 0, true);

  const localOffsets: number[] = [];
  let at = 0;
  for (const entry of prepared) {
    localOffsets.push(at);
    u32(at, LOCAL_HEADER_SIGNATURE);
    u16(at + 4, VERSION);
    u16(at + 6, UTF8_NAMES);
    u16(at + 8, entry.method);
    u16(at + 10, time);
    u16(at + 12, date);
    u32(at + 14, entry.crc);
    u32(at + 18, entry.stored.length);
    u32(at + 22, entry.size);
    u16(at + 26, entry.name.length);
    // Extra field length stays 0.
    archive.set(entry.name, at + LOCAL_HEADER_BYTES);
    archive.set(entry.stored, at + LOCAL_HEADER_BYTES + entry.name.length);
    at += LOCAL_HEADER_BYTES + entry.name.length + entry.stored.length;
  }

  prepared.forEach((entry, index) => {
    u32(at, CENTRAL_HEADER_SIGNATURE);
    u16(at + 4, VERSION);
    u16(at + 6, VERSION);
    u16(at + 8, UTF8_NAMES);
    u16(at + 10, entry.method);
    u16(at + 12, time);
    u16(at + 14, date);
    u32(at + 16, entry.crc);
    u32(at + 20, entry.stored.length);
    u32(at + 24, entry.size);
    u16(at + 28, entry.name.length);
    // Extra field length, comment length, disk number start, internal and
    // external attributes stay 0.
    u32(at + 42, localOffsets[index]);
    archive.set(entry.name, at + CENTRAL_HEADER_BYTES);
    at += CENTRAL_HEADER_BYTES + entry.name.length;
  });

  u32(at, END_RECORD_SIGNATURE);
  // Disk 0, central directory on disk 0.
  u16(at + 8, prepared.length);
  u16(at + 10, prepared.length);
  u32(at + 12, directoryBytes);
  u32(at + 16, localBytes);
  // Comment length 0.
  return archive;
}
