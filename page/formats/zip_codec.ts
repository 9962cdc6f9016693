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

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The CRC-32 of ZIP (reflected polynomial 0xEDB88320) of `bytes`, unsigned. */
export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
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
