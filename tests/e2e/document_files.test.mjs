// The document file commands in the real app, called from its page through
// the real bridge against real files in a temporary folder: reads, the
// write rule, dialogs answered by the test in place of a user, the host's
// own commands' checks, and saves that a killed process leaves whole.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  mkdtempSync,
  readFileSync,
  readdirSync,
  realpathSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp } from "./lib/app_driver.mjs";
import { writingIn } from "./lib/processes.mjs";

const folder = realpathSync(mkdtempSync(join(tmpdir(), "penrook-files-")));
const script = join(folder, "dialog.json");
const asked = script + ".asked";
const at = (name) => join(folder, name);

let app;
before(async () => {
  app = await openApp({ env: { PENROOK_TEST_DIALOG: script } });
});
after(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
});

const invokeIn = async (target, command, args) => {
  const result = await target.run(
    `const [command, commandArgs] = args;
     try {
       const message = JSON.stringify({ command, args: commandArgs });
       const answer = await window.webkit.messageHandlers.penrook.postMessage(message);
       return { answer: JSON.parse(answer) };
     } catch (error) {
       return { error: String(error && error.message !== undefined ? error.message : error) };
     }`,
    command,
    args,
  );
  return result;
};
const invoke = (command, args) => invokeIn(app, command, args);

const ZIP = Buffer.from([0x50, 0x4b, 3, 4, 0, 1, 2, 255, 254]);
const REFUSED = "Choose the document with Open or Save As before saving to it.";

test("a file never read or chosen is refused, and the same save succeeds once it was read", async () => {
  writeFileSync(at("letter.html"), "<p>old</p>");
  assert.deepEqual(
    await invoke("write_document_file", {
      path: at("letter.html"),
      text: "<p>new</p>",
      data: null,
    }),
    { error: REFUSED },
  );
  assert.equal(readFileSync(at("letter.html"), "utf8"), "<p>old</p>");

  assert.deepEqual(await invoke("read_document_file", { path: at("letter.html") }), {
    answer: { nativePath: at("letter.html"), name: "letter.html", text: "<p>old</p>" },
  });
  assert.deepEqual(
    await invoke("write_document_file", {
      path: at("letter.html"),
      text: "<p>new</p>",
      data: null,
    }),
    { answer: { nativePath: at("letter.html"), name: "letter.html" } },
  );
  assert.equal(readFileSync(at("letter.html"), "utf8"), "<p>new</p>");
  assert.deepEqual(
    readdirSync(folder).filter((name) => name.startsWith(".tmp")),
    [],
  );
});

test("reads answer text or base64 by extension, through links, with the host's messages", async () => {
  writeFileSync(at("Report.DOCX"), ZIP);
  writeFileSync(at("latin1.txt"), Buffer.from([0x63, 0x61, 0x66, 0xe9]));
  writeFileSync(at("notes.txt"), "\ufeffa\r\nb");
  symlinkSync(at("notes.txt"), at("alias.txt"));
  const cases = [
    [
      at("Report.DOCX"),
      {
        answer: {
          nativePath: at("Report.DOCX"),
          name: "Report.DOCX",
          data: ZIP.toString("base64"),
        },
      },
    ],
    [
      at("alias.txt"),
      { answer: { nativePath: at("notes.txt"), name: "notes.txt", text: "\ufeffa\r\nb" } },
    ],
    [at("latin1.txt"), { error: "stream did not contain valid UTF-8" }],
    [at("missing.html"), { error: "No such file or directory (os error 2)" }],
    [at("notes.pdf"), { error: "Open an HTML, Word or plain-text document." }],
    ["notes.txt", { error: "The document path must be absolute." }],
  ];
  for (const [path, expected] of cases) {
    assert.deepEqual(await invoke("read_document_file", { path }), expected, path);
  }
  // Read through the link, written back to the answered path.
  assert.deepEqual(
    await invoke("write_document_file", { path: at("notes.txt"), text: "saved", data: null }),
    { answer: { nativePath: at("notes.txt"), name: "notes.txt" } },
  );
  assert.equal(readFileSync(at("alias.txt"), "utf8"), "saved");
  // Word content is checked after decoding, with the decoder's faults.
  const writes = [
    [
      { path: at("Report.DOCX"), text: "x", data: null },
      { error: "The document content does not match its file type." },
    ],
    [
      { path: at("Report.DOCX"), text: null, data: "UEsD" },
      { error: "The Word document to save is damaged." },
    ],
    [
      { path: at("Report.DOCX"), text: null, data: "UEs*" },
      { error: "Invalid symbol 42, offset 3." },
    ],
    [
      {
        path: at("Report.DOCX"),
        text: null,
        data: Buffer.from("PK\x03\x04new").toString("base64"),
      },
      { answer: { nativePath: at("Report.DOCX"), name: "Report.DOCX" } },
    ],
    [{ path: at("Report.DOCX") }, { error: "The document content does not match its file type." }],
    [
      { path: 7 },
      { error: "invalid args `path` for command `write_document_file`: expected a string" },
    ],
  ];
  for (const [args, expected] of writes) {
    assert.deepEqual(await invoke("write_document_file", args), expected, JSON.stringify(args));
  }
  assert.equal(readFileSync(at("Report.DOCX"), "latin1"), "PK\x03\x04new");
});

const answerDialog = (answer) => writeFileSync(script, JSON.stringify({ answer }));
const lastAsked = () => JSON.parse(readFileSync(asked, "utf8").trim().split("\n").at(-1));

test("the Open dialog's file is read; Save As registers the chosen path with the suggested extension", async () => {
  writeFileSync(at("picked.htm"), "<p>picked</p>");
  answerDialog(at("picked.htm"));
  assert.deepEqual(await invoke("pick_document_file", {}), {
    answer: { nativePath: at("picked.htm"), name: "picked.htm", text: "<p>picked</p>" },
  });
  assert.deepEqual(lastAsked(), {
    kind: "open",
    title: "Open document",
    owner: "main",
    filters: [{ name: "Documents", extensions: ["html", "htm", "docx", "txt"] }],
    suggestedName: "",
    // Files were read here before.
    folder,
  });
  answerDialog(null);
  assert.deepEqual(await invoke("pick_document_file", {}), { answer: null });

  answerDialog(at("typed"));
  assert.deepEqual(
    await invoke("choose_document_file", { suggestedName: "/old/place/draft.txt" }),
    {
      answer: { nativePath: at("typed.txt"), name: "typed.txt" },
    },
  );
  const shown = lastAsked();
  assert.equal(shown.title, "Save As");
  assert.equal(shown.suggestedName, "draft.txt");
  assert.deepEqual(
    shown.filters.map((filter) => filter.name),
    ["Plain text", "Word document", "HTML document"],
  );
  // Chosen, so writable though it did not exist.
  assert.deepEqual(
    await invoke("write_document_file", { path: at("typed.txt"), text: "first", data: null }),
    { answer: { nativePath: at("typed.txt"), name: "typed.txt" } },
  );
  assert.equal(readFileSync(at("typed.txt"), "utf8"), "first");

  answerDialog(at("typed.pdf"));
  assert.deepEqual(await invoke("choose_document_file", { suggestedName: "x.docx" }), {
    answer: { nativePath: at("typed.pdf"), name: "typed.pdf" },
  });
  assert.deepEqual(
    lastAsked().filters.map((filter) => filter.name),
    ["Word document", "HTML document", "Plain text"],
  );
  assert.deepEqual(
    await invoke("write_document_file", { path: at("typed.pdf"), text: "x", data: null }),
    { error: "Save the document as a .txt, .html, .htm or .docx file." },
  );
  answerDialog(null);
  assert.deepEqual(await invoke("choose_document_file", { suggestedName: "" }), { answer: null });
  assert.match((await invoke("choose_document_file", {})).error, /suggestedName/);
});

test("the host's own commands: the platform, and addresses refused before any browser opens", async () => {
  assert.deepEqual(await invoke("update_platform", {}), { answer: "linux-x64" });
  for (const version of ["1.01.0", "1.1", "1.1.1.1", "1.1.x", ""]) {
    assert.deepEqual(await invoke("open_update_download", { version }), {
      error: "Invalid release version",
    });
  }
  for (const url of [
    "http://donate.example/",
    "https://ann@donate.example/",
    "https://donate.example/a b",
    "https://",
    "https://donate.example/" + "a".repeat(2049 - 23),
  ]) {
    assert.deepEqual(await invoke("open_donation_url", { url }), {
      error: "Invalid donation address",
    });
  }
  assert.deepEqual(await invoke("take_open_files", {}), { answer: [] });
});

// The bytes of a save, made the same way in the page and here.
const SIZE = 24 * 1024 * 1024;
const makeBytes = `(seed, size) => {
  const bytes = new Uint8Array(size);
  bytes.set([0x50, 0x4b, 3, 4]);
  for (let i = 4; i < size; i++) bytes[i] = (i * seed + (i >> 12)) & 255;
  return bytes;
}`;
const nodeBytes = new Function(`return ${makeBytes}`)();

test("a process killed during a large save leaves the old file or the new one, never a part", async () => {
  const target = at("big.docx");
  const oldBytes = Buffer.from(nodeBytes(3, 1024 * 1024));
  for (let round = 0; round < 3; round++) {
    writeFileSync(target, oldBytes);
    const names = readdirSync(folder).toSorted();
    const newBytes = Buffer.from(nodeBytes(7 + round, SIZE));
    const marker = `${folder}/round-${round}`;
    const own = await openApp({ env: { PENROOK_E2E_MARKER: marker } });
    try {
      assert.equal(
        (await invokeIn(own, "read_document_file", { path: target })).answer.name,
        "big.docx",
      );
      const pid = appPid(marker);
      // Otherwise the kill below could come before the save began.
      assert.ok(
        !writingIn(pid, folder),
        `round ${round}: a file in the folder open before the save`,
      );
      const oldFile = statSync(target).ino;
      await own.run(
        `const [path, seed, size] = args;
         const bytes = (${makeBytes})(seed, size);
         let binary = "";
         for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
         const message = JSON.stringify({ command: "write_document_file", args: { path, text: null, data: btoa(binary) } });
         window.webkit.messageHandlers.penrook.postMessage(message).catch(() => {});`,
        target,
        7 + round,
        SIZE,
      );
      // Killed while it holds its new file open in the folder, which has no
      // name until it is complete. Looked for without a pause: the write
      // lasts some milliseconds.
      let killed = false;
      const end = Date.now() + 60_000;
      while (!killed && Date.now() < end && statSync(target).ino === oldFile) {
        if (writingIn(pid, folder)) {
          process.kill(pid, "SIGKILL");
          killed = true;
        }
      }
      assert.ok(killed, `round ${round}: the save was not caught writing`);
    } finally {
      await own.close();
    }
    const now = readFileSync(target);
    assert.ok(now.equals(oldBytes) || now.equals(newBytes), `round ${round}: ${now.length} bytes`);
    assert.deepEqual(readdirSync(folder).toSorted(), names, `round ${round}: the folder's names`);
  }
});

// The app a driver started with the given marker in its environment.
function appPid(marker) {
  let found = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const comm = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
      if (comm !== "penrook") continue;
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (env.includes(`PENROOK_E2E_MARKER=${marker}`)) found = Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  assert.ok(found, "the app's process");
  return found;
}
