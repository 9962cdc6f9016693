// Asks a top-level window to close the way a window manager does, by a
// WM_DELETE_WINDOW client message, spoken over the display's socket in the
// X11 protocol itself: the test display runs no window manager, and the
// X tools we install cannot send that message.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { homedir } from "node:os";
import { join } from "node:path";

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

/** Sends WM_DELETE_WINDOW to `window` and waits until the server has it. */
export async function closeWindow(window) {
  const socket = connect(`/tmp/.X11-unix/X${displayNumber()}`);
  let buffered = Buffer.alloc(0);
  let wanted = null;
  const take = (size) =>
    new Promise((resolve, reject) => {
      wanted = { size, resolve, reject };
      feed();
    });
  const feed = () => {
    if (wanted && buffered.length >= wanted.size) {
      const { size, resolve } = wanted;
      wanted = null;
      const chunk = buffered.subarray(0, size);
      buffered = buffered.subarray(size);
      resolve(chunk);
    }
  };
  socket.on("data", (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    feed();
  });
  socket.on("error", (error) => wanted?.reject(error));
  const timer = setTimeout(() => socket.destroy(new Error("the X server did not answer")), WAIT_MS);
  try {
    await new Promise((resolve, reject) => {
      socket.once("connect", resolve);
      socket.once("error", reject);
    });
    socket.write(setupRequest(cookieFor(displayNumber())));
    const head = await take(8);
    await take(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) throw new Error("the X server refused the connection");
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
  } finally {
    clearTimeout(timer);
    socket.destroy();
  }
}
