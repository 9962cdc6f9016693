// Synchronous calls into the native core.
//
// A call is one packet: the header length as a 4-byte little-endian integer,
// the UTF-8 JSON header {op, args, lengths}, then the buffers back to back.
// It goes out as a blocking POST to the "velk-core" scheme (the desktop app)
// or to /call on the page's own origin (the browser edition's page server).
// Layout and history make these calls in their inner loops, so the path keeps
// one encoder, one request object and one packet buffer between calls; the
// page is single-threaded and the request is synchronous, so nothing else can
// use them while a call is in flight.

export type CoreBuffer = Uint8Array | ArrayBuffer | null | undefined;

const CORE_URL = location.protocol === "penrook:" ? "velk-core://core/call" : "/call";

// Packets larger than this get a buffer of their own instead of growing the
// shared one, so one big call does not pin its memory for the page's life.
const SHARED_PACKET_LIMIT = 1 << 20;

const encoder = new TextEncoder();
const NO_BUFFERS: readonly CoreBuffer[] = [];
const NO_BYTES = new Uint8Array(0);
let shared = new Uint8Array(1024);
let request: XMLHttpRequest | null = null;
let decoder: TextDecoder | null = null;

function asBytes(buffer: CoreBuffer): Uint8Array {
  if (buffer == null) return NO_BYTES;
  return buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
}

/**
 * Runs the core operation `name` on `numbers` and `buffers`; answers the
 * response bytes. A non-200 answer raises
 * "Native core failed (STATUS): TEXT"; a failed request raises the engine's
 * own error.
 */
export function callCore(
  name: string,
  numbers: readonly number[],
  buffers: readonly CoreBuffer[] = NO_BUFFERS,
): Uint8Array {
  const bytes = buffers.length === 0 ? (NO_BUFFERS as readonly Uint8Array[]) : buffers.map(asBytes);
  const lengths = new Array<number>(bytes.length);
  let bufferBytes = 0;
  for (let i = 0; i < bytes.length; i++) {
    const length = bytes[i]!.byteLength;
    lengths[i] = length;
    bufferBytes += length;
  }
  const header = JSON.stringify({ op: name, args: numbers, lengths });

  // A UTF-16 code unit never takes more than 3 UTF-8 bytes.
  const room = 4 + header.length * 3 + bufferBytes;
  let packet = shared;
  if (room > packet.length) {
    packet = new Uint8Array(room);
    if (room <= SHARED_PACKET_LIMIT) shared = packet;
  }
  const headerBytes = encoder.encodeInto(header, packet.subarray(4)).written;
  packet[0] = headerBytes & 0xff;
  packet[1] = (headerBytes >>> 8) & 0xff;
  packet[2] = (headerBytes >>> 16) & 0xff;
  packet[3] = (headerBytes >>> 24) & 0xff;
  let end = 4 + headerBytes;
  for (const buffer of bytes) {
    packet.set(buffer, end);
    end += buffer.byteLength;
  }

  const xhr = (request ??= new XMLHttpRequest());
  xhr.open("POST", CORE_URL, false);
  // Every response byte then arrives as one character of the text.
  xhr.overrideMimeType("text/plain; charset=x-user-defined");
  xhr.send(packet.subarray(0, end));

  const text = xhr.responseText;
  const answer = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) answer[i] = text.charCodeAt(i) & 0xff;
  if (xhr.status !== 200) {
    // The core writes its messages as UTF-8.
    decoder ??= new TextDecoder();
    throw new Error(`Native core failed (${xhr.status}): ${decoder.decode(answer)}`);
  }
  return answer;
}

/**
 * Runs the core operation `name` on `args` (each converted with Number, so
 * true is 1 and false is 0) and answers the 64-bit float it returns.
 */
export function callCoreNumber(name: string, args: ReadonlyArray<number | boolean>): number {
  const numbers = new Array<number>(args.length);
  for (let i = 0; i < args.length; i++) numbers[i] = Number(args[i]);
  const answer = callCore(name, numbers);
  return new DataView(answer.buffer, answer.byteOffset, answer.byteLength).getFloat64(0, true);
}
