// The byte-level tools of the ZIP layer: the CRC-32 every entry carries and
// the bounded stream transform through which the engine's raw Deflate
// compressor and decompressor run. No Deflate code lives here; the engine's
// CompressionStream and DecompressionStream ("deflate-raw") do that work.

/**
 * The most expanded data a package may declare in all, and the most
 * compressed output one written entry may produce: 128 MiB.
 */
export const MAX_EXPANDED_BYTES = 128 * 1024 * 1024;

const EXPANDS_BEYOND = "The Word document expands beyond its permitted size";

/**
 * Input is handed to the transform in slices of this size. The engine may
 * expand a whole input chunk before the output counter sees any of it, so
 * the slice bounds what a decompression bomb can allocate past the limit:
 * Deflate expands at most about 1,032 times, so about 16.5 MiB per slice.
 */
const INPUT_SLICE_BYTES = 16 * 1024;

// Eight tables: the CRC of a byte followed by 0 to 7 zero bytes, so that
// eight bytes are folded in per step. Parts are megabytes, and the CRC runs
// on every part read and written.
const CRC_TABLES = (() => {
  const tables = new Uint32Array(256 * 8);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c >>> 0;
  }
  for (let n = 0; n < 256; n++) {
    for (let t = 1; t < 8; t++) {
      const previous = tables[(t - 1) * 256 + n]!;
      tables[t * 256 + n] = (tables[previous & 0xff]! ^ (previous >>> 8)) >>> 0;
    }
  }
  return tables;
})();

/** The CRC-32 of ZIP (reflected polynomial 0xEDB88320) of `bytes`, unsigned. */
export function crc32(bytes: Uint8Array): number {
  const t = CRC_TABLES;
  let crc = 0xffffffff;
  let i = 0;
  for (const end = bytes.length - 7; i < end; i += 8) {
    const low =
      (bytes[i]! | (bytes[i + 1]! << 8) | (bytes[i + 2]! << 16) | (bytes[i + 3]! << 24)) ^ crc;
    crc =
      t[1792 + (low & 0xff)]! ^
      t[1536 + ((low >>> 8) & 0xff)]! ^
      t[1280 + ((low >>> 16) & 0xff)]! ^
      t[1024 + (low >>> 24)]! ^
      t[768 + bytes[i + 4]!]! ^
      t[512 + bytes[i + 5]!]! ^
      t[256 + bytes[i + 6]!]! ^
      t[bytes[i + 7]!]!;
  }
  for (; i < bytes.length; i++) crc = t[(crc ^ bytes[i]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/**
 * Feeds `bytes` through `transform` (a raw Deflate compressor or
 * decompressor) and answers all of its output. Output bytes are counted as
 * they arrive; once more than `limit` have come, the stream fails with
 * "The Word document expands beyond its permitted size" and the transform
 * is cancelled, so it stops working. Errors of the transform itself (the
 * decompressor's on corrupt data) are passed on as they are.
 */
export async function transformLimited(
  bytes: Uint8Array,
  transform: ReadableWritablePair<Uint8Array, BufferSource>,
  limit: number = MAX_EXPANDED_BYTES,
): Promise<Uint8Array<ArrayBuffer>> {
  let offset = 0;
  const source = new ReadableStream<BufferSource>(
    {
      pull(controller) {
        if (offset >= bytes.length) {
          controller.close();
          return;
        }
        const end = Math.min(bytes.length, offset + INPUT_SLICE_BYTES);
        // A copy: the transform never sees the caller's buffer.
        controller.enqueue(bytes.slice(offset, end));
        offset = end;
      },
    },
    { highWaterMark: 0 },
  );
  let total = 0;
  const counter = new TransformStream<Uint8Array, Uint8Array>({
    transform(chunk, controller) {
      total += chunk.byteLength;
      if (total > limit) throw new Error(EXPANDS_BEYOND);
      controller.enqueue(chunk);
    },
  });
  const reader = source.pipeThrough(transform).pipeThrough(counter).getReader();
  const chunks: Uint8Array[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
  }
  const output = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    output.set(chunk, at);
    at += chunk.byteLength;
  }
  return output;
}
