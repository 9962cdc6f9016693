// The display's windows, spoken to over its socket in the X11 protocol
// itself: a top-level window is asked to close the way a window manager
// does, by a WM_DELETE_WINDOW client message, and the whole screen is read
// as a picture. The test display runs no window manager, and the X tools we
// install can do neither.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { homedir } from "node:os";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";

const WAIT_MS = 30_000;
const pad4 = (n) => (4 - (n % 4)) % 4;

/** Top-level windows titled `title` (exactly, or matching a pattern) that belong to process `pid`. */
export function windowIdsOf(pid, title) {
  const tree = execFileSync("xwininfo", ["-root", "-children"], {
    encoding: "utf8",
    timeout: 10_000,
  });
  const ids = [];
  for (const line of tree.split("\n")) {
    const match = /^\s*(0x[0-9a-f]+) "(.*)": /.exec(line);
    if (!match || !(title instanceof RegExp ? title.test(match[2]) : match[2] === title)) continue;
    let owner;
    try {
      owner = execFileSync("xprop", ["-id", match[1], "_NET_WM_PID"], {
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
        timeout: 10_000,
      });
    } catch {
      continue; // closed since the tree was listed
    }
    if (new RegExp(`= ${pid}\\s*$`).test(owner)) ids.push(Number.parseInt(match[1], 16));
  }
  return ids;
}

function displayNumber() {
  const match = /^[^:]*:(\d+)/.exec(process.env.DISPLAY ?? "");
  if (!match) throw new Error(`no local display in DISPLAY=${process.env.DISPLAY}`);
  return match[1];
}

// The MIT-MAGIC-COOKIE-1 for the display, when the server asks for one.
function cookieFor(display) {
  let bytes;
  try {
    bytes = readFileSync(process.env.XAUTHORITY ?? join(homedir(), ".Xauthority"));
  } catch {
    return null;
  }
  let at = 0;
  const field = () => {
    const length = bytes.readUInt16BE(at + 0);
    const value = bytes.subarray(at + 2, at + 2 + length);
    at += 2 + length;
    return value;
  };
  while (at + 2 <= bytes.length) {
    at += 2; // address family
    field(); // address
    const number = field().toString();
    const name = field().toString();
    const data = field();
    if (number === display && name === "MIT-MAGIC-COOKIE-1") return data;
  }
  return null;
}

function setupRequest(cookie) {
  const name = Buffer.from(cookie ? "MIT-MAGIC-COOKIE-1" : "");
  const data = cookie ?? Buffer.alloc(0);
  const head = Buffer.alloc(12);
  head.write("l", 0); // little-endian requests
  head.writeUInt16LE(11, 2);
  head.writeUInt16LE(0, 4);
  head.writeUInt16LE(name.length, 6);
  head.writeUInt16LE(data.length, 8);
  return Buffer.concat([
    head,
    name,
    Buffer.alloc(pad4(name.length)),
    data,
    Buffer.alloc(pad4(data.length)),
  ]);
}

function internAtomRequest(name) {
  const text = Buffer.from(name);
  const head = Buffer.alloc(8);
  head.writeUInt8(16, 0);
  head.writeUInt16LE(2 + (text.length + pad4(text.length)) / 4, 2);
  head.writeUInt16LE(text.length, 4);
  return Buffer.concat([head, text, Buffer.alloc(pad4(text.length))]);
}

function deleteWindowRequest(window, protocols, deleteWindow) {
  const request = Buffer.alloc(44);
  request.writeUInt8(25, 0); // SendEvent, to the window's own client
  request.writeUInt16LE(11, 2);
  request.writeUInt32LE(window, 4);
  request.writeUInt32LE(0, 8);
  request.writeUInt8(33, 12); // ClientMessage
  request.writeUInt8(32, 13);
  request.writeUInt32LE(window, 16);
  request.writeUInt32LE(protocols, 20);
  request.writeUInt32LE(deleteWindow, 24);
  return request;
}

// One connection to the display, set up and bounded in time: `talk` gets
// the socket, a reader of the server's bytes and the setup reply's data,
// and the connection ends with it, or when the server stops answering.
async function withDisplay(talk) {
  const socket = connect(`/tmp/.X11-unix/X${displayNumber()}`);
  // Received chunks are joined only once a read can be answered: an image
  // arrives in many chunks, and joining each one would copy it over and over.
  let chunks = [];
  let buffered = 0;
  let wanted = null;
  const take = (size) =>
    new Promise((resolve, reject) => {
      wanted = { size, resolve, reject };
      feed();
    });
  const feed = () => {
    if (!wanted || buffered < wanted.size) return;
    const { size, resolve } = wanted;
    wanted = null;
    const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, buffered);
    chunks = size < all.length ? [all.subarray(size)] : [];
    buffered -= size;
    resolve(all.subarray(0, size));
  };
  socket.on("data", (chunk) => {
    chunks.push(chunk);
    buffered += chunk.length;
    feed();
  });
  socket.on("error", (error) => wanted?.reject(error));
  socket.on("close", () => wanted?.reject(new Error("the X server closed the connection")));
  const timer = setTimeout(() => socket.destroy(new Error("the X server did not answer")), WAIT_MS);
  try {
    await new Promise((resolve, reject) => {
      socket.once("connect", resolve);
      socket.once("error", reject);
    });
    socket.write(setupRequest(cookieFor(displayNumber())));
    const head = await take(8);
    const setup = await take(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) throw new Error("the X server refused the connection");
    return await talk({ socket, take, setup });
  } finally {
    clearTimeout(timer);
    socket.destroy();
  }
}

/** Sends WM_DELETE_WINDOW to `window` and waits until the server has it. */
export async function closeWindow(window) {
  await withDisplay(async ({ socket, take }) => {
    const atom = async (name) => {
      socket.write(internAtomRequest(name));
      const reply = await take(32);
      if (reply[0] !== 1) throw new Error(`the X server refused the atom ${name}`);
      return reply.readUInt32LE(8);
    };
    const protocols = await atom("WM_PROTOCOLS");
    const deleteWindow = await atom("WM_DELETE_WINDOW");
    socket.write(deleteWindowRequest(window, protocols, deleteWindow));
    // A reply to a later request means the event has been delivered.
    await atom("WM_DELETE_WINDOW");
  });
}

// Screen 0 of the setup reply's data: its root window, size and depth, and
// how its depth's pixels are stored.
function firstScreen(setup) {
  const vendorLength = setup.readUInt16LE(16);
  const formatCount = setup.readUInt8(21);
  if (setup.readUInt8(20) < 1) throw new Error("the X server has no screen");
  if (setup.readUInt8(22) !== 0) throw new Error("the X server's images are not little-endian");
  const formats = 32 + vendorLength + pad4(vendorLength);
  const screen = formats + 8 * formatCount;
  const depth = setup.readUInt8(screen + 38);
  let format = null;
  for (let at = formats; at < screen; at += 8) {
    if (setup.readUInt8(at) === depth)
      format = { bitsPerPixel: setup.readUInt8(at + 1), scanlinePad: setup.readUInt8(at + 2) };
  }
  if (!format) throw new Error(`the X server lists no pixel format for depth ${depth}`);
  return {
    root: setup.readUInt32LE(screen),
    width: setup.readUInt16LE(screen + 20),
    height: setup.readUInt16LE(screen + 22),
    depth,
    ...format,
  };
}

function getImageRequest(drawable, width, height) {
  const request = Buffer.alloc(20);
  request.writeUInt8(73, 0); // GetImage
  request.writeUInt8(2, 1); // ZPixmap
  request.writeUInt16LE(5, 2);
  request.writeUInt32LE(drawable, 4);
  request.writeInt16LE(0, 8);
  request.writeInt16LE(0, 10);
  request.writeUInt16LE(width, 12);
  request.writeUInt16LE(height, 14);
  request.writeUInt32LE(0xffffffff, 16); // all planes
  return request;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(data, crc32(head.subarray(4))), 0);
  return Buffer.concat([head, data, crc]);
}

// 8-bit RGB PNG of little-endian B, G, R, X pixels, `stride` bytes a row.
function encodePng(pixels, width, height, stride) {
  const rows = Buffer.alloc(height * (1 + width * 3));
  let at = 0;
  for (let y = 0; y < height; y++) {
    rows[at++] = 0; // no filter
    for (let x = 0, from = y * stride; x < width; x++, from += 4) {
      rows[at++] = pixels[from + 2];
      rows[at++] = pixels[from + 1];
      rows[at++] = pixels[from];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, deflate, no filter, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", deflateSync(rows)),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

/** The whole of screen 0 as PNG bytes, windows and all, as the display shows it. */
export async function captureScreen() {
  return withDisplay(async ({ socket, take, setup }) => {
    const screen = firstScreen(setup);
    if (screen.depth !== 24 || screen.bitsPerPixel !== 32)
      throw new Error(
        `cannot read a screen of depth ${screen.depth} in ${screen.bitsPerPixel} bits`,
      );
    socket.write(getImageRequest(screen.root, screen.width, screen.height));
    const head = await take(32);
    if (head[0] !== 1) throw new Error(`the X server refused the image (error ${head[1]})`);
    const pixels = await take(head.readUInt32LE(4) * 4);
    const stride = Math.ceil((screen.width * 32) / screen.scanlinePad) * (screen.scanlinePad / 8);
    if (pixels.length < stride * screen.height)
      throw new Error("the X server sent too little image");
    return encodePng(pixels, screen.width, screen.height, stride);
  });
}

/**
 * Gives `window` the keyboard focus and presses `keys` (xdotool's names, a
 * chord like "alt+c" included) there, as a user's keyboard would.
 */
export function pressKeysIn(window, ...keys) {
  execFileSync("xdotool", ["windowfocus", "--sync", String(window)], { timeout: 10_000 });
  execFileSync("xdotool", ["key", "--clearmodifiers", ...keys], { timeout: 10_000 });
}
