// save_document over MCP in each format, against the real app driven by
// the official SDK client: Word copies that unzip accepts and LibreOffice
// opens, text copies holding the document's words, and a save killed while
// its file is being written, which must leave the old file whole and no
// temporary file behind.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { crc32, deflateSync } from "node:zlib";

import { callTool, connectStdio, mustCall } from "./lib/mcp.mjs";
import { writingIn } from "./lib/processes.mjs";

const REPO = new URL("../..", import.meta.url).pathname;
const CORPUS = process.env.PENROOK_CORPUS ?? resolve(REPO, "../shared/corpus");
const WORD_FILE = join(CORPUS, "docx/poi/DiffFirstPageHeadFoot.docx");

const REPORT =
  "<h1>Quarterly report</h1><p>Figures rose by <b>twelve</b> percent.</p>" +
  "<p>Grüße aus Köln</p><table><tbody><tr><td>North</td><td>South</td></tr></tbody></table>";
const REPORT_WORDS = [
  "Quarterly report",
  "Figures rose by",
  "twelve",
  "Grüße aus Köln",
  "North",
  "South",
];

function tempFolder() {
  return mkdtempSync(join(tmpdir(), "penrook-save-"));
}

/** The text of a Word package's main part, its XML tags removed. */
function wordText(path) {
  const xml = execFileSync("unzip", ["-p", path, "word/document.xml"], { encoding: "utf8" });
  return xml.replace(/<[^>]*>/g, "");
}

/** The text LibreOffice reads from a Word file, converted with a profile of its own. */
function officeText(path) {
  const work = tempFolder();
  try {
    execFileSync(
      "soffice",
      [
        `-env:UserInstallation=file://${work}/profile`,
        "--headless",
        "--convert-to",
        "txt:Text (encoded):UTF8",
        "--outdir",
        work,
        path,
      ],
      { timeout: 120_000, stdio: "ignore" },
    );
    const name = path
      .split("/")
      .at(-1)
      .replace(/\.[^.]*$/, ".txt");
    return readFileSync(join(work, name), "utf8");
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

test("Word and text copies save by their extension and other readers accept them", async () => {
  const folder = tempFolder();
  const session = await connectStdio();
  try {
    const { document: own } = await mustCall(session.client, "replace_document", { html: REPORT });

    const word = join(folder, "Report.DOCX");
    const savedWord = await mustCall(session.client, "save_document", { path: word });
    assert.deepEqual(savedWord, { bytes: statSync(word).size, saved: word, saved_copy: true });
    execFileSync("unzip", ["-tq", word]);
    const inWord = wordText(word);
    for (const words of REPORT_WORDS) assert.ok(inWord.includes(words), `${words} in ${inWord}`);
    const inOffice = officeText(word);
    for (const words of REPORT_WORDS)
      assert.ok(inOffice.includes(words), `${words} in ${inOffice}`);

    const text = join(folder, "notes.Txt");
    const savedText = await mustCall(session.client, "save_document", { path: text });
    const written = readFileSync(text, "utf8");
    assert.deepEqual(savedText, {
      bytes: Buffer.byteLength(written),
      saved: text,
      saved_copy: true,
    });
    for (const words of ["Quarterly report", "Figures rose by twelve percent.", "Grüße aus Köln"])
      assert.ok(written.includes(words), `${words} in ${written}`);

    // Copies leave the document's own name, format and unsaved state alone.
    assert.deepEqual((await mustCall(session.client, "get_state")).document, own);
    assert.equal(own.dirty, true);

    // Without overwrite a file in the way is refused and stays byte for byte.
    const before = readFileSync(word);
    await mustCall(session.client, "replace_document", { html: "<p>Something else</p>" });
    assert.deepEqual(await callTool(session.client, "save_document", { path: word }), {
      ok: false,
      message: `Cannot write ${word}: File exists (os error 17)`,
    });
    assert.ok(readFileSync(word).equals(before));
    const replaced = await mustCall(session.client, "save_document", {
      path: word,
      overwrite: true,
    });
    assert.equal(replaced.bytes, statSync(word).size);
    assert.ok(wordText(word).includes("Something else"));

    assert.deepEqual(
      await callTool(session.client, "save_document", { path: join(folder, "x.odt") }),
      {
        ok: false,
        message: "Use an .html, .htm, .docx or .txt output path",
      },
    );
    assert.deepEqual(readdirSync(folder).toSorted(), ["Report.DOCX", "notes.Txt"]);
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("an opened Word file saves as a Word copy that unzip and LibreOffice accept", async () => {
  const folder = tempFolder();
  const session = await connectStdio();
  try {
    await mustCall(session.client, "open_document", { path: WORD_FILE });
    const { text } = await mustCall(session.client, "get_document");
    const copy = join(folder, "copy.docx");
    await mustCall(session.client, "save_document", { path: copy });
    execFileSync("unzip", ["-tq", copy]);
    // Each paragraph's words come back from LibreOffice's reading of the copy.
    const inOffice = officeText(copy).replace(/\s+/g, " ");
    for (const line of text.split("\n").map((part) => part.trim().replace(/\s+/g, " "))) {
      if (line) assert.ok(inOffice.includes(line), `${line} in ${inOffice}`);
    }
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

/** A PNG of random pixels: it does not compress, so its HTML is as large as its picture. */
function noisePng(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  const row = 1 + width * 3;
  const pixels = randomBytes(row * height);
  for (let y = 0; y < height; y++) pixels[y * row] = 0; // no filter
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels, { level: 1 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("a save killed while its file is written leaves the old file whole and no temporary file", async () => {
  const folder = tempFolder();
  const session = await connectStdio();
  let killed = false;
  try {
    const target = join(folder, "report.html");
    await mustCall(session.client, "replace_document", { html: "<p>The first version</p>" });
    await mustCall(session.client, "save_document", { path: target });
    const oldBytes = readFileSync(target);

    // About nine megabytes of HTML, whose writing and flushing take long
    // enough to be caught at it.
    const picture = noisePng(1500, 1500).toString("base64");
    await mustCall(session.client, "replace_document", {
      html: `<p>The second version</p><p><img src="data:image/png;base64,${picture}"></p>`,
    });
    const reference = join(folder, "reference.html");
    await mustCall(session.client, "save_document", { path: reference });
    const newBytes = readFileSync(reference);

    const saves = [1, 2, 3].map(() =>
      callTool(session.client, "save_document", { path: target, overwrite: true }).catch(
        () => null,
      ),
    );
    // Looked for without a pause: the write lasts some milliseconds of the
    // seconds each export takes.
    const end = Date.now() + 120_000;
    while (!killed && Date.now() < end) {
      if (writingIn(session.pid, folder)) {
        process.kill(session.pid, "SIGKILL");
        killed = true;
      }
    }
    assert.ok(killed, "no save was caught writing");
    await Promise.race([Promise.all(saves), new Promise((done) => setTimeout(done, 10_000))]);

    const now = readFileSync(target);
    assert.ok(now.equals(oldBytes) || now.equals(newBytes), `${now.length} bytes, neither version`);
    assert.deepEqual(readdirSync(folder).toSorted(), ["reference.html", "report.html"]);
  } finally {
    await session.close().catch(() => {});
    rmSync(folder, { recursive: true, force: true });
  }
});
