// The document session in the real page, in Chromium: the session the page
// builds at start-up, over its own body editor, header and footer editor,
// page setup controls, status bar and title, reached through the debug
// handle. Its questions are answered through the real dialog buttons, its
// messages read from the status bar and what it keeps from the origin's
// storage. Chromium is the browser edition: files come from the origin's
// private file system (real file handles), downloads and dropped files; the
// desktop edition is the same page started over a stand-in for the webview
// shell's message handler, as in host.spec.ts.
import { readFile } from "node:fs/promises";

import type { JSHandle, Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import type { DocumentContent, LoadOptions } from "../../page/session/types";
import { historyLabels } from "./support/editor_state";
import { expect, test, watchPageFaults } from "./support/fixtures";
import {
  hostCalls,
  hostOpens,
  keptByPage,
  makeWordFile,
  openProductPage,
  productHandle,
  productTest,
  record,
  statuses,
  wordTools,
  type Kept,
  type KeptDraft,
  type ProductHandle,
  type RecordView,
  type ShellFiles,
  type WordTools,
} from "./support/session_page";

declare global {
  interface Window {
    __pending: Promise<unknown>;
  }
}

const sessionTest = productTest;

/**
 * What the page keeps when no file was opened or saved and no draft is
 * left: its database, which start-up opened to look for a draft, empty.
 */
const NOTHING_KEPT: Kept = {
  databases: ["penrook"],
  local: [],
  stored: [],
  draft: null,
  recent: ["No recent documents"],
};

/** The draft of a new rich document in the default setup holding `html`. */
function newDocumentDraft(html: string): KeptDraft {
  return {
    name: "",
    format: "docx",
    wordImport: false,
    lineEnding: "\n",
    setup: { size: "a4", orientation: "portrait", margins: "normal" },
    html,
    regions: true,
    wordSource: false,
  };
}

/** Makes the document differ from its saved state, as an edit does. */
async function edit(page: Page, text = "changed"): Promise<void> {
  const app = await productHandle(page);
  await app.evaluate((penrook, words) => {
    const editor = penrook.editor;
    if (editor.plainText) {
      editor.plainInput!.value = words;
    } else {
      editor.flow.innerHTML = `<p>${words}</p>`;
    }
    editor.commit("Typing");
  }, text);
}

/** The open dialog's title, message paragraphs and buttons. */
async function dialogShown(
  page: Page,
): Promise<{ title: string; text: string[]; buttons: string[]; focused: string }> {
  await page.waitForSelector("dialog.app-dialog[open]");
  return page.evaluate(() => {
    const dialog = document.querySelector("dialog.app-dialog[open]")!;
    return {
      title: dialog.querySelector("h2")!.textContent!,
      text: [...dialog.querySelectorAll("p")].map((p) => p.textContent!),
      buttons: [...dialog.querySelectorAll("button")].map((b) => b.textContent!),
      focused: document.activeElement?.textContent ?? "",
    };
  });
}

async function answer(page: Page, button: string): Promise<void> {
  await page.click(`dialog.app-dialog[open] button:text-is("${button}")`);
}

async function noDialog(page: Page): Promise<boolean> {
  // Ours are built when asked and removed when answered; the page's own have ids.
  return page.evaluate(() => document.querySelector("dialog.app-dialog:not([id])") === null);
}

type Flow = "newDocument" | "confirmDiscard" | "confirmExit" | "save" | "saveAs" | "toText";

/** Starts a session flow without waiting for it (a dialog may be waiting). */
async function begin(page: Page, flow: Flow): Promise<void> {
  const app = await productHandle(page);
  await app.evaluate((penrook, name) => {
    const s = penrook.session;
    const flows: Record<Flow, () => Promise<unknown>> = {
      newDocument: () => s.newDocument(),
      confirmDiscard: () => s.confirmDiscard(),
      confirmExit: () => s.confirmExit(),
      save: () => s.saveDocument(false),
      saveAs: () => s.saveDocument(true),
      toText: () => s.switchDocumentType(true),
    };
    window.__pending = flows[name]();
  }, flow);
}

async function finish(page: Page): Promise<unknown> {
  return page.evaluate(() => window.__pending);
}

// ---- Start-up -----------------------------------------------------------------

/** The page setup in force on the page: the debug handle's, and what the Layout controls show. */
async function setupInForce(page: Page): Promise<{ handle: PageSetup; controls: string[] }> {
  const app = await productHandle(page);
  return app.evaluate((penrook) => ({
    handle: penrook.pageSetup,
    controls: ["page-size", "page-orientation", "page-margins"].map(
      (id) => (document.getElementById(id) as HTMLSelectElement).value,
    ),
  }));
}

function controlsOf(setup: PageSetup): string[] {
  return [setup.size, setup.orientation, setup.margins];
}

const LETTER_LANDSCAPE: PageSetup = { size: "letter", orientation: "landscape", margins: "narrow" };
const A4: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };
/** Custom margins wider than a Letter page, mm. */
const TOO_WIDE = { t: 20, b: 20, l: 150, r: 150 };

sessionTest(
  "the page starts with a new document in the default page setup and an empty store",
  async ({ session, app }) => {
    expect(await record(session)).toEqual({
      name: "",
      handle: null,
      format: "docx",
      lineEnding: "\n",
      wordImport: false,
      source: false,
      setup: A4,
      plainText: false,
      notice: false,
      textMode: false,
    });
    expect(await setupInForce(session)).toEqual({ handle: A4, controls: controlsOf(A4) });
    expect(await historyLabels(session)).toEqual([">New document"]);
    const saved = await app.evaluate((penrook) => ({
      page: penrook.serialize(),
      session: penrook.session.serialize(),
      title: document.title,
    }));
    // The handle's serialisation is this session's.
    expect(saved.page).toBe(saved.session);
    expect(saved.page).toContain('<meta name="penrook:page" content="a4 portrait normal">');
    expect(saved.title).toBe("Untitled — Penrook");
    expect(await statuses(session)).toEqual([]);
    expect(await keptByPage(session)).toEqual(NOTHING_KEPT);
  },
);

// ---- Names and formats ------------------------------------------------------

const NAMES: [string, string, boolean, string][] = [
  // name, formatForName, isDocumentName, displayName
  ["notes.html", "html", true, "notes"],
  ["Notes.HTM", "html", true, "Notes"],
  ["report.DOCX", "docx", true, "report"],
  ["list.txt", "txt", true, "list"],
  ["a.txt.docx", "docx", true, "a.txt"],
  ["picture.png", "html", false, "picture.png"],
  ["archive.docx.zip", "html", false, "archive.docx.zip"],
  ["", "html", false, ""],
];

// Pure functions of the session module, run on the harness page.
for (const [name, format, isDocument, display] of NAMES) {
  test(`the name "${name}" asks for ${format}, displays as "${display}"`, async ({ harness }) => {
    const seen = await harness.evaluate((n) => {
      const s = window.__penrookTest.session;
      return [s.formatForName(n), s.isDocumentName(n), s.displayName(n)];
    }, name);
    expect(seen).toEqual([format, isDocument, display]);
  });
}

// ---- loadDocument -------------------------------------------------------------

const LOADS: {
  title: string;
  content: DocumentContent;
  options: LoadOptions;
  expected: Partial<RecordView>;
  /** The setup in force afterwards, exactly. */
  setup: PageSetup;
  labels: string[];
  text: string;
}[] = [
  {
    title: "defaults: no name, no handle, Word format, LF, the default setup",
    content: { html: "<p>one</p>" },
    options: {},
    expected: {
      name: "",
      handle: null,
      format: "docx",
      lineEnding: "\n",
      wordImport: false,
      plainText: false,
      notice: false,
    },
    setup: A4,
    labels: [">Open"],
    text: "one",
  },
  {
    title: "the content's title names a document without a name",
    content: { html: "<p>one</p>", title: "Report" },
    options: {},
    expected: { name: "Report" },
    setup: A4,
    labels: [">Open"],
    text: "one",
  },
  {
    title: "the name given wins over the title",
    content: { html: "<p>one</p>", title: "Report" },
    options: { name: "notes", format: "html", label: "New document" },
    expected: { name: "notes", format: "html" },
    setup: A4,
    labels: [">New document"],
    text: "one",
  },
  {
    title: "plain text loads in plain-text mode with its line ending",
    content: { html: "<p>a</p><p>b</p>", lineEnding: "\r\n" },
    options: { name: "list", format: "txt" },
    expected: { format: "txt", lineEnding: "\r\n", plainText: true, textMode: true },
    setup: A4,
    labels: [">Open"],
    text: "a\nb",
  },
  {
    title: "a Word import shows the notice",
    content: { html: "<p>w</p>" },
    options: { name: "w", wordImport: true },
    expected: { wordImport: true, notice: true },
    setup: A4,
    labels: [">Open"],
    text: "w",
  },
  {
    title: "the content's setup replaces the page setup",
    content: { html: "", setup: LETTER_LANDSCAPE },
    options: {},
    expected: {},
    setup: LETTER_LANDSCAPE,
    labels: [">Open"],
    text: "",
  },
  {
    // The page's setup controls adjust what they cannot lay out; the record holds what they applied.
    title: "custom margins that leave too little text area load as Normal margins",
    content: {
      html: "",
      setup: { ...LETTER_LANDSCAPE, margins: "custom", customMargins: TOO_WIDE },
    },
    options: {},
    expected: {},
    setup: { ...LETTER_LANDSCAPE, margins: "normal" },
    labels: [">Open"],
    text: "",
  },
];

for (const load of LOADS) {
  sessionTest(`loadDocument: ${load.title}`, async ({ session, app }) => {
    // Start from something else, so every field is really set by the load.
    await app.evaluate((penrook) =>
      penrook.session.loadDocument(
        {
          html: "<p>before</p>",
          setup: { size: "legal", orientation: "portrait", margins: "wide" },
          lineEnding: "\r",
        },
        { name: "before", format: "txt", wordImport: true },
      ),
    );
    await app.evaluate(
      (penrook, [content, options]) =>
        penrook.session.loadDocument(content as DocumentContent, options as LoadOptions),
      [load.content, load.options] as const,
    );
    const seen = await record(session);
    expect(seen).toMatchObject(load.expected);
    expect(await historyLabels(session)).toEqual(load.labels);
    const state = await app.evaluate((penrook) => ({
      text: penrook.editor.text,
      dirty: penrook.editor.history.dirty,
    }));
    expect(state.text).toBe(load.text);
    expect(state.dirty).toBe(false);
    // The record's setup is the one the page's setup controls applied.
    expect(seen.setup).toEqual(load.setup);
    expect(await setupInForce(session)).toEqual({
      handle: load.setup,
      controls: controlsOf(load.setup),
    });
  });
}

sessionTest(
  "loadDocument loads the regions and leaves header editing",
  async ({ session, app }) => {
    const seen = await app.evaluate((penrook) => {
      const regions = penrook.regions;
      regions.edit("header", 0);
      const editingBefore = regions.active !== null;
      penrook.session.loadDocument({
        html: "<p>body</p>",
        regions: {
          version: 1,
          evenAndOddHeaders: false,
          stories: { h: { kind: "header", html: "<p>Head</p>" } },
          sections: [
            {
              differentFirstPage: false,
              pageNumbering: { start: null, format: null },
              headers: { default: "h", first: "", even: "" },
              footers: { default: "", first: "", even: "" },
            },
          ],
        } as unknown as DocumentContent["regions"],
      });
      return {
        editingBefore,
        editing: regions.active !== null,
        content: regions.state.hasContent(),
      };
    });
    expect(seen).toEqual({ editingBefore: true, editing: false, content: true });
  },
);

// ---- serialize ---------------------------------------------------------------

const SERIALIZED: [string, string, string][] = [
  ["", "<title>Untitled</title>", "a4 portrait normal"],
  ["notes", "<title>notes</title>", "letter landscape narrow"],
];

for (const [name, title, page] of SERIALIZED) {
  sessionTest(`serialize writes the HTML document titled ${title}`, async ({ session, app }) => {
    const text = await app.evaluate(
      (penrook, [docName, setup]) => {
        penrook.session.loadDocument(
          { html: "<p>Body <b>bold</b></p>", setup: setup as never },
          { name: docName, format: "html" },
        );
        return penrook.session.serialize();
      },
      [name, page === "a4 portrait normal" ? A4 : LETTER_LANDSCAPE] as const,
    );
    expect(text).toContain(title);
    expect(text).toContain(`<meta name="penrook:page" content="${page}">`);
    expect(text).toContain("<body><p>Body <b>bold</b></p></body>");
  });
}

// ---- guardedOpen and the unsaved-work question --------------------------------

const FAILURES: [string, string][] = [
  ["an Error", "Could not open the file: The Word document is damaged"],
  ["a string", "Could not open the file: plain words"],
];

for (const [kind, message] of FAILURES) {
  sessionTest(`guardedOpen shows ${kind} thrown by its step`, async ({ session, app }) => {
    await app.evaluate(async (penrook, thrown) => {
      await penrook.session.guardedOpen(async () => {
        if (thrown === "an Error") throw new Error("The Word document is damaged");
        throw "plain words";
      });
    }, kind);
    expect(await statuses(session)).toEqual([message]);
    expect(await app.evaluate((penrook) => penrook.session.openInProgress)).toBe(false);
  });
}

sessionTest("a second open is refused while one runs", async ({ session, app }) => {
  const runs = await app.evaluate(async (penrook) => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const order: string[] = [];
    const first = penrook.session.guardedOpen(async () => {
      order.push("first");
      await gate;
    });
    await Promise.resolve();
    await penrook.session.guardedOpen(async () => void order.push("second"));
    const refusedExit = await penrook.session.confirmExit();
    release();
    await first;
    return { order, refusedExit };
  });
  expect(runs).toEqual({ order: ["first"], refusedExit: false });
});

sessionTest("a clean document opens without a question", async ({ session, app }) => {
  await app.evaluate((penrook) => penrook.session.newDocument());
  expect(await noDialog(session)).toBe(true);
  expect(await historyLabels(session)).toEqual([">New document"]);
});

const DISCARD_FLOWS: [string, string[], KeptDraft | null][] = [
  // button, history after New, the draft left
  ["Cancel", ["Open", ">Typing"], newDocumentDraft("<p>my words</p>")],
  ["Discard changes", [">New document"], null],
];

for (const [button, labels, draft] of DISCARD_FLOWS) {
  sessionTest(`New with unsaved changes asks first; ${button}`, async ({ session, app }) => {
    await app.evaluate((penrook) => penrook.session.loadDocument({ html: "<p>mine</p>" }));
    await edit(session, "my words");
    await begin(session, "newDocument");
    const shown = await dialogShown(session);
    expect(shown).toEqual({
      title: "Save your changes?",
      text: ["Save this document before continuing, or discard its changes."],
      buttons: ["Cancel", "Discard changes", "Save"],
      focused: "Cancel",
    });
    await answer(session, button);
    await finish(session);
    expect(await historyLabels(session)).toEqual(labels);
    expect(await noDialog(session)).toBe(true);
    expect(await keptByPage(session)).toEqual({ ...NOTHING_KEPT, draft });
  });
}

sessionTest("Escape in the unsaved-work question cancels", async ({ session, app }) => {
  await edit(session, "keep me");
  await begin(session, "confirmDiscard");
  await dialogShown(session);
  await session.keyboard.press("Escape");
  expect(await finish(session)).toBe(false);
  expect(await app.evaluate((penrook) => penrook.editor.text)).toBe("keep me");
});

sessionTest(
  "choosing Save and cancelling the file picker keeps the document",
  async ({ session, app }) => {
    await session.evaluate(() => {
      (window as unknown as { showSaveFilePicker: unknown }).showSaveFilePicker = () =>
        Promise.reject(new DOMException("The user aborted a request.", "AbortError"));
    });
    await app.evaluate((penrook) =>
      penrook.session.loadDocument({ html: "<p>x</p>" }, { name: "kept", format: "html" }),
    );
    await edit(session, "unsaved words");
    await begin(session, "newDocument");
    await dialogShown(session);
    await answer(session, "Save");
    await finish(session);
    const seen = await app.evaluate((penrook) => ({
      text: penrook.editor.text,
      dirty: penrook.editor.history.dirty,
      name: penrook.session.doc.name,
    }));
    expect(seen).toEqual({ text: "unsaved words", dirty: true, name: "kept" });
    expect(await statuses(session)).toEqual([]);
  },
);

// ---- Reading opened files ------------------------------------------------------

const READS: {
  name: string;
  type: string;
  text: string;
  html: string;
  lineEnding?: string;
  title?: string;
  setup?: unknown;
}[] = [
  {
    name: "a.txt",
    type: "",
    text: "one\r\ntwo\r\n",
    html: "<p>one</p><p>two</p><p><br></p>",
    lineEnding: "\r\n",
  },
  { name: "b.txt", type: "", text: "old\rmac", html: "<p>old</p><p>mac</p>", lineEnding: "\r" },
  { name: "c.txt", type: "", text: "one line", html: "<p>one line</p>", lineEnding: "\n" },
  {
    name: "d.txt",
    type: "",
    text: "x\ny\r\nz",
    html: "<p>x</p><p>y</p><p>z</p>",
    lineEnding: "\n",
  },
  {
    name: "notes.md",
    type: "text/plain",
    text: "<b>not</b>",
    html: "<p>&lt;b&gt;not&lt;/b&gt;</p>",
    lineEnding: "\n",
  },
  {
    name: "saved.html",
    type: "text/html",
    text: '<!doctype html><html><head><meta name="penrook:page" content="letter landscape narrow"><title>Saved</title></head><body><p>Hi <i>there</i></p></body></html>',
    html: "<p>Hi <i>there</i></p>",
    title: "Saved",
    setup: LETTER_LANDSCAPE,
  },
  {
    name: "foreign.htm",
    type: "",
    text: '<html><body><p onclick="x()">Clean   me</p><script>bad()</script></body></html>',
    html: "<p>Clean me</p>",
    title: "",
  },
];

for (const read of READS) {
  sessionTest(`readOpenedFile reads ${read.name}`, async ({ session, app }) => {
    const content = await app.evaluate(async (penrook, r) => {
      const file = new File([r.text], r.name, { type: r.type });
      const c = await penrook.session.readOpenedFile(file);
      return { html: c.html, lineEnding: c.lineEnding, title: c.title, setup: c.setup ?? null };
    }, read);
    expect(content.html).toBe(read.html);
    if (read.lineEnding !== undefined) {
      expect(content.lineEnding).toBe(read.lineEnding);
      expect(content.setup).toBeNull();
      expect(content.title).toBe("");
    }
    if (read.title !== undefined) expect(content.title).toBe(read.title);
    if (read.setup !== undefined) expect(content.setup).toEqual(read.setup);
  });
}

sessionTest(
  "readOpenedFile reads a Word file with its source and setup",
  async ({ session, app, word }) => {
    await makeWordFile(session, word);
    const content = await app.evaluate(async (penrook) => {
      const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
      const c = await penrook.session.readOpenedFile(new File([bytes], "Letter.DOCX"));
      return { html: c.html, title: c.title, source: c.source !== null, setup: c.setup };
    });
    expect(content.html).toContain("Hello Word");
    expect(content.title).toBe("");
    expect(content.source).toBe(true);
    expect(content.setup).toMatchObject({ size: "letter", orientation: "landscape" });
  },
);

sessionTest(
  "opening a Word file shows the notice, keeps no handle and says so",
  async ({ session, app, word }) => {
    await makeWordFile(session, word);
    await app.evaluate(async (penrook) => {
      const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle("letter.docx", { create: true });
      await penrook.session.openFile(new File([bytes], "letter.docx"), handle);
    });
    expect(await record(session)).toMatchObject({
      name: "letter",
      handle: null,
      format: "docx",
      wordImport: true,
      source: true,
      notice: true,
    });
    const seen = await app.evaluate((penrook) => ({
      title: document.title,
      notice: penrook.session.notice.textContent!.replace(/\s+/g, " ").trim(),
    }));
    expect(await statuses(session)).toEqual(["Opened letter.docx"]);
    expect(seen.title).toBe("letter — Penrook");
    // The recent entry keeps the file's bytes; its handle is the browser's.
    const bytes = await session.evaluate(
      () => (window as unknown as { __word: Uint8Array }).__word.byteLength,
    );
    expect(await keptByPage(session)).toEqual({
      ...NOTHING_KEPT,
      stored: [{ name: "letter.docx", handle: "letter.docx", text: null, data: bytes }],
      recent: ["letter.docx"],
    });
    expect(seen.notice).toBe(
      "Word preview: Some Word features and page layouts are not yet fully displayed. Unchanged saves keep the original file intact. Compatible text edits preserve its Word parts; other edits ask before converting to a simpler document. Save a copy to keep the original. Dismiss",
    );
    await session.click('#word-notice button:text-is("Dismiss")');
    expect((await record(session)).notice).toBe(false);
  },
);

// ---- Saving ------------------------------------------------------------------

/** Puts `text` in a private file `name` and opens it with its handle. */
async function openPrivateFile(page: Page, name: string, text: string): Promise<void> {
  const app = await productHandle(page);
  await app.evaluate(
    async (penrook, [fileName, content]) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle(fileName, { create: true });
      const writable = await handle.createWritable();
      await writable.write(content);
      await writable.close();
      await penrook.session.openFile(await handle.getFile(), handle);
    },
    [name, text] as const,
  );
}

/** Makes the save picker answer the private file `name`, created empty. */
async function savesTo(page: Page, name: string): Promise<void> {
  await page.evaluate(async (fileName) => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle(fileName, { create: true });
    (window as unknown as { showSaveFilePicker: unknown }).showSaveFilePicker = () =>
      Promise.resolve(handle);
  }, name);
}

async function privateFileText(page: Page, name: string): Promise<string> {
  return page.evaluate(async (fileName) => {
    const root = await navigator.storage.getDirectory();
    return (await (await root.getFileHandle(fileName)).getFile()).text();
  }, name);
}

const LINE_ENDINGS: [string, string][] = [
  ["CR LF", "\r\n"],
  ["CR", "\r"],
  ["LF", "\n"],
];

for (const [title, ending] of LINE_ENDINGS) {
  sessionTest(
    `a text file with ${title} line breaks is saved with them`,
    async ({ session, app }) => {
      const name = `lines-${title.replace(" ", "")}.txt`;
      await openPrivateFile(session, name, `first${ending}second`);
      expect(await record(session)).toMatchObject({ format: "txt", plainText: true, handle: name });
      await edit(session, "one\ntwo\nthree");
      await app.evaluate((penrook) => penrook.session.saveDocument(false));
      expect(await privateFileText(session, name)).toBe(["one", "two", "three"].join(ending));
      expect(await app.evaluate((penrook) => penrook.editor.history.dirty)).toBe(false);
      expect(await statuses(session)).toEqual([
        `Opened ${name}`,
        `Saved ${name.replace(".txt", "")}`,
      ]);
    },
  );
}

sessionTest("an HTML file saves back to its handle without asking", async ({ session, app }) => {
  await openPrivateFile(session, "notes.html", "<p>old</p>");
  await edit(session, "new words");
  await app.evaluate((penrook) => penrook.session.saveDocument(false));
  const text = await privateFileText(session, "notes.html");
  expect(text).toContain("<body><p>new words</p></body>");
  expect(text).toContain("<title>notes</title>");
  expect(await noDialog(session)).toBe(true);
  // Saved: the page's title drops its unsaved mark.
  expect(await session.evaluate(() => document.title)).toBe("notes — Penrook");
  // One entry for the file opened and saved, with the text saved; the save left no draft.
  expect(await keptByPage(session)).toEqual({
    ...NOTHING_KEPT,
    stored: [{ name: "notes.html", handle: "notes.html", text, data: null }],
    recent: ["notes.html"],
  });
});

sessionTest(
  "saving a rich document under a .txt name asks, then switches to plain text",
  async ({ session, app }) => {
    await savesTo(session, "plain.txt");
    await app.evaluate((penrook) =>
      penrook.session.loadDocument(
        { html: "<p>a <b>b</b></p><p>c</p>" },
        { name: "rich", format: "html" },
      ),
    );
    await begin(session, "saveAs");
    const shown = await dialogShown(session);
    expect(shown.title).toBe("Switch to plain text?");
    expect(shown.text).toEqual([
      "Plain text keeps the document body as text. Formatting, pictures, tables, headers and footers will be removed. Your original file stays unchanged until you save.",
    ]);
    expect(shown.buttons).toEqual(["Cancel", "Switch to plain text"]);
    expect(shown.focused).toBe("Cancel");
    await answer(session, "Switch to plain text");
    await finish(session);
    expect(await privateFileText(session, "plain.txt")).toBe("a b\nc");
    expect(await record(session)).toMatchObject({
      name: "plain",
      format: "txt",
      plainText: true,
      handle: "plain.txt",
    });
    expect(await historyLabels(session)).toEqual(["Open", ">Change document type"]);
    expect(await app.evaluate((penrook) => penrook.editor.history.dirty)).toBe(false);
  },
);

sessionTest(
  "refusing the plain-text question abandons the save silently",
  async ({ session, app }) => {
    await savesTo(session, "refused.txt");
    await app.evaluate((penrook) =>
      penrook.session.loadDocument({ html: "<p>rich</p>" }, { name: "rich", format: "html" }),
    );
    await edit(session, "typed");
    await begin(session, "saveAs");
    await dialogShown(session);
    await answer(session, "Cancel");
    await finish(session);
    expect(await privateFileText(session, "refused.txt")).toBe("");
    expect(await record(session)).toMatchObject({ name: "rich", format: "html", plainText: false });
    expect(await app.evaluate((penrook) => penrook.editor.history.dirty)).toBe(true);
    expect(await statuses(session)).toEqual([]);
  },
);

/** Removes the browser's pickers, so saving falls back to a download. */
async function withoutPickers(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as Record<string, unknown>;
    w.showSaveFilePicker = undefined;
    w.showOpenFilePicker = undefined;
  });
}

sessionTest("without a save picker an HTML document is downloaded", async ({ session, app }) => {
  await withoutPickers(session);
  await app.evaluate((penrook) =>
    penrook.session.loadDocument({ html: "<p>download me</p>" }, { name: "notes", format: "html" }),
  );
  await edit(session, "download me now");
  const downloaded = session.waitForEvent("download");
  await app.evaluate((penrook) => penrook.session.saveDocument(false));
  const download = await downloaded;
  expect(download.suggestedFilename()).toBe("notes.html");
  const text = await readFile((await download.path())!, "utf8");
  expect(text).toContain("<p>download me now</p>");
  const seen = await app.evaluate((penrook) => ({
    dirty: penrook.editor.history.dirty,
    handle: penrook.session.doc.handle,
  }));
  expect(seen).toEqual({ dirty: false, handle: null });
  expect(await statuses(session)).toEqual(["Downloaded notes"]);
});

/** The parts of a Word package in the page's private files, by name, as text. */
async function wordParts(
  page: Page,
  word: WordTools,
  fileName: string,
): Promise<Record<string, string>> {
  const data = await page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle(name)).getFile();
    let binary = "";
    for (const byte of new Uint8Array(await file.arrayBuffer()))
      binary += String.fromCharCode(byte);
    return btoa(binary);
  }, fileName);
  return word.partsOf(data);
}

sessionTest(
  "a new document's first Save writes a Word file, and the next Save writes it without asking",
  async ({ session, app, word }) => {
    await session.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle("Document.docx", { create: true });
      const names: string[] = [];
      (window as unknown as { __suggested: string[] }).__suggested = names;
      (window as unknown as { showSaveFilePicker: unknown }).showSaveFilePicker = (options: {
        suggestedName: string;
      }) => {
        names.push(options.suggestedName);
        return Promise.resolve(handle);
      };
    });
    await edit(session, "precious words");
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    expect(await statuses(session)).toEqual(["Saved Document"]);
    expect(await noDialog(session)).toBe(true);
    const parts = await wordParts(session, word, "Document.docx");
    expect(parts["word/document.xml"]).toContain(">precious words</w:t>");
    expect(await record(session)).toMatchObject({
      name: "Document",
      format: "docx",
      handle: "Document.docx",
      source: false,
    });
    await edit(session, "more words");
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    expect((await wordParts(session, word, "Document.docx"))["word/document.xml"]).toContain(
      ">more words</w:t>",
    );
    expect(
      await app.evaluate((penrook) => ({
        suggested: (window as unknown as { __suggested: string[] }).__suggested,
        dirty: penrook.editor.history.dirty,
      })),
    ).toEqual({ suggested: ["Document.docx"], dirty: false });
  },
);

sessionTest(
  "without a save picker a new document downloads as Document.docx",
  async ({ session, app, word }) => {
    await withoutPickers(session);
    await edit(session, "downloaded words");
    const downloaded = session.waitForEvent("download");
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    const download = await downloaded;
    expect(download.suggestedFilename()).toBe("Document.docx");
    const bytes = await readFile((await download.path())!);
    expect(bytes.subarray(0, 4)).toEqual(Buffer.from([0x50, 0x4b, 3, 4]));
    expect((await word.partsOf(bytes.toString("base64")))["word/document.xml"]).toContain(
      ">downloaded words</w:t>",
    );
    expect(await statuses(session)).toEqual(["Downloaded Document"]);
  },
);

/** Opens the Word fixture from the private file system as kept.docx, the picker answering it. */
async function openKeptWordFile(page: Page, word: WordTools): Promise<string[]> {
  await makeWordFile(page, word);
  const app = await productHandle(page);
  return app.evaluate(async (penrook) => {
    const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
    const root = await navigator.storage.getDirectory();
    const original = await root.getFileHandle("kept.docx", { create: true });
    const w = await original.createWritable();
    await w.write(bytes);
    await w.close();
    const suggested: string[] = [];
    (window as unknown as { showSaveFilePicker: unknown }).showSaveFilePicker = (options: {
      suggestedName: string;
    }) => {
      suggested.push(options.suggestedName);
      return Promise.resolve(original);
    };
    (window as unknown as { __suggested: string[] }).__suggested = suggested;
    await penrook.session.openFile(await original.getFile(), original);
    return suggested;
  });
}

async function keptUnchanged(page: Page): Promise<boolean> {
  return page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const file = await (await root.getFileHandle("kept.docx")).getFile();
    const now = new Uint8Array(await file.arrayBuffer());
    const before = (window as unknown as { __word: Uint8Array }).__word;
    return now.length === before.length && now.every((b, i) => b === before[i]);
  });
}

sessionTest(
  "an opened Word file's Save asks for a file and patches a word edit into it",
  async ({ session, app, word }) => {
    await openKeptWordFile(session, word);
    await app.evaluate((penrook) => {
      const editor = penrook.editor;
      editor.flow.innerHTML = editor.flow.innerHTML.replace("Hello Word", "Hello World");
      editor.commit("Typing");
    });
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    expect(
      await session.evaluate(() => (window as unknown as { __suggested: string[] }).__suggested),
    ).toEqual(["kept.docx"]);
    expect(await noDialog(session)).toBe(true);
    const parts = await wordParts(session, word, "kept.docx");
    expect(parts["word/document.xml"]).toContain('xml:space="preserve">Hello World</w:t>');
    expect(await record(session)).toMatchObject({ name: "kept", format: "docx", source: true });
    expect(await statuses(session)).toEqual(["Opened kept.docx", "Saved kept"]);
  },
);

sessionTest(
  "an opened Word file's incompatible edit asks before converting; Cancel writes nothing",
  async ({ session, app, word }) => {
    await openKeptWordFile(session, word);
    await edit(session, "<b>bold</b> words");
    await begin(session, "save");
    const shown = await dialogShown(session);
    expect(shown.title).toBe("Save a converted document?");
    expect(shown.buttons).toEqual(["Cancel", "Save converted file"]);
    expect(shown.focused).toBe("Cancel");
    // The question comes before the file is chosen.
    expect(
      await session.evaluate(() => (window as unknown as { __suggested: string[] }).__suggested),
    ).toEqual([]);
    await answer(session, "Cancel");
    await finish(session);
    expect(await keptUnchanged(session)).toBe(true);
    expect(await app.evaluate((penrook) => penrook.editor.history.dirty)).toBe(true);
    expect(await statuses(session)).toEqual(["Opened kept.docx"]);
  },
);

sessionTest(
  "confirming the conversion writes a full Word package that keeps the edit",
  async ({ session, word }) => {
    await openKeptWordFile(session, word);
    await edit(session, "<b>bold</b> words");
    await begin(session, "save");
    await dialogShown(session);
    await answer(session, "Save converted file");
    await finish(session);
    const parts = await wordParts(session, word, "kept.docx");
    expect(parts["word/document.xml"]).toMatch(/<w:b\/>.*>bold<\/w:t>/);
    expect(parts["word/styles.xml"]).toBeDefined();
    expect(await record(session)).toMatchObject({ name: "kept", format: "docx", source: true });
    expect(await statuses(session)).toEqual(["Opened kept.docx", "Saved kept"]);
  },
);

sessionTest(
  "an unchanged opened Word file saves back its own bytes",
  async ({ session, app, word }) => {
    await openKeptWordFile(session, word);
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    expect(await noDialog(session)).toBe(true);
    expect(await keptUnchanged(session)).toBe(true);
  },
);

sessionTest(
  "saving a Word import as HTML asks the conversion question",
  async ({ session, app, word }) => {
    await makeWordFile(session, word);
    await app.evaluate(async (penrook) => {
      const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
      await penrook.session.openFile(new File([bytes], "w.docx"), null);
    });
    await savesTo(session, "w.html");
    await begin(session, "saveAs");
    const shown = await dialogShown(session);
    expect(shown.title).toBe("Save a converted document?");
    expect(shown.buttons).toEqual(["Cancel", "Save converted file"]);
    expect(shown.text[1]).toMatch(
      /^(This document contains: .+\.|Some original Word formatting or metadata may be lost\.)$/,
    );
    await answer(session, "Save converted file");
    await finish(session);
    expect(await privateFileText(session, "w.html")).toContain("Hello Word");
    expect(await record(session)).toMatchObject({
      name: "w",
      format: "html",
      source: false,
      wordImport: false,
      notice: false,
    });
  },
);

sessionTest(
  "a conversion agreed to before the file is chosen is not asked again for another format",
  async ({ session, word }) => {
    await openKeptWordFile(session, word);
    await edit(session, "<b>bold</b> words");
    await savesTo(session, "kept.html");
    await begin(session, "save");
    expect((await dialogShown(session)).title).toBe("Save a converted document?");
    await answer(session, "Save converted file");
    await finish(session);
    expect(await noDialog(session)).toBe(true);
    expect(await privateFileText(session, "kept.html")).toContain("<b>bold</b> words");
    expect(await keptUnchanged(session)).toBe(true);
    expect(await record(session)).toMatchObject({ name: "kept", format: "html", source: false });
  },
);

sessionTest("two quick saves run one after another", async ({ session, app }) => {
  const steps = await app.evaluate(async (penrook) => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle("queued.html", { create: true });
    const steps: string[] = [];
    (window as unknown as { showSaveFilePicker: unknown }).showSaveFilePicker = async () => {
      steps.push("pick");
      // A turn of the event loop in the picker: a second save must not start meanwhile.
      await new Promise((resolve) => setTimeout(resolve, 0));
      steps.push("picked");
      return handle;
    };
    penrook.session.loadDocument({ html: "<p>q</p>" }, { name: "queue", format: "html" });
    await Promise.all([penrook.session.saveDocument(true), penrook.session.saveDocument(true)]);
    return steps;
  });
  expect(steps).toEqual(["pick", "picked", "pick", "picked"]);
  expect(await statuses(session)).toEqual(["Saved queued", "Saved queued"]);
});

sessionTest(
  "a save queued before a new document is loaded is dropped",
  async ({ session, app }) => {
    await withoutPickers(session);
    let downloads = 0;
    session.on("download", () => downloads++);
    await app.evaluate(async (penrook) => {
      penrook.session.loadDocument({ html: "<p>q</p>" }, { name: "queue", format: "html" });
      const save = penrook.session.saveDocument(false);
      penrook.session.loadDocument({ html: "<p>other</p>" }, { name: "other", format: "html" });
      await save;
    });
    expect(await app.evaluate((penrook) => penrook.session.doc.name)).toBe("other");
    expect(await statuses(session)).toEqual([]);
    expect(downloads).toBe(0);
  },
);

// ---- Document type -------------------------------------------------------------

const SWITCHES: [string, string, boolean][] = [
  ["an empty document", "<p><br></p>", false],
  ["a document with text", "<p>words</p>", true],
  ["a document with a table", "<table><tbody><tr><td><p><br></p></td></tr></tbody></table>", true],
];

for (const [title, html, asks] of SWITCHES) {
  sessionTest(
    `switching ${title} to plain text ${asks ? "asks" : "does not ask"}`,
    async ({ session, app }) => {
      await app.evaluate((penrook, body) => penrook.session.loadDocument({ html: body }), html);
      await begin(session, "toText");
      if (asks) {
        expect((await dialogShown(session)).title).toBe("Switch to plain text?");
        await answer(session, "Switch to plain text");
      }
      await finish(session);
      expect(await noDialog(session)).toBe(true);
      expect(await record(session)).toMatchObject({
        plainText: true,
        format: "txt",
        textMode: true,
      });
      expect(await historyLabels(session)).toEqual(["Open", ">Switch to plain text"]);
    },
  );
}

sessionTest(
  "refusing the switch keeps the mode and tells the control again",
  async ({ session, app }) => {
    await app.evaluate((penrook) =>
      penrook.session.loadDocument({ html: "<p>words</p>" }, { format: "html" }),
    );
    // The Document type control shows the user's choice while the question is asked.
    await session.evaluate(() => {
      (document.getElementById("doc-type") as HTMLSelectElement).value = "text";
    });
    await begin(session, "toText");
    await dialogShown(session);
    await answer(session, "Cancel");
    await finish(session);
    expect(await record(session)).toMatchObject({
      plainText: false,
      format: "html",
      textMode: false,
    });
    expect(await session.locator("#doc-type").inputValue()).toBe("document");
    expect(await historyLabels(session)).toEqual([">Open"]);
  },
);

sessionTest(
  "switching to plain text and back drops the handle and ends as Word format",
  async ({ session, app }) => {
    await openPrivateFile(session, "mode.html", "<p><br></p>");
    expect(await record(session)).toMatchObject({ format: "html", handle: "mode.html" });
    await app.evaluate((penrook) => penrook.session.switchDocumentType(true));
    expect(await record(session)).toMatchObject({ format: "txt", handle: null, plainText: true });
    await app.evaluate((penrook) => penrook.session.switchDocumentType(false));
    expect(await record(session)).toMatchObject({
      format: "docx",
      handle: null,
      plainText: false,
      textMode: false,
    });
    expect(await historyLabels(session)).toEqual([
      "Open",
      "Switch to plain text",
      ">Switch to word processor",
    ]);
  },
);

sessionTest(
  "a mode change drops the Word origin and hides the notice",
  async ({ session, app }) => {
    await app.evaluate((penrook) =>
      penrook.session.loadDocument({ html: "<p><br></p>" }, { name: "w", wordImport: true }),
    );
    expect((await record(session)).notice).toBe(true);
    await app.evaluate((penrook) => penrook.session.switchDocumentType(true));
    await app.evaluate((penrook) => penrook.session.switchDocumentType(false));
    expect(await record(session)).toMatchObject({
      wordImport: false,
      notice: false,
      format: "docx",
    });
  },
);

// ---- Exit ---------------------------------------------------------------------

sessionTest(
  "exit with a clean document is allowed without a question",
  async ({ session, app }) => {
    expect(await app.evaluate((penrook) => penrook.session.confirmExit())).toBe(true);
    expect(await noDialog(session)).toBe(true);
    expect(await keptByPage(session)).toEqual(NOTHING_KEPT);
  },
);

const EXITS: [string, boolean, KeptDraft | null][] = [
  // button, exit allowed, the draft left
  ["Cancel", false, newDocumentDraft("<p>unsaved</p>")],
  ["Discard changes", true, null],
];

for (const [button, allowed, draft] of EXITS) {
  sessionTest(
    `exit with unsaved changes asks; ${button} answers ${allowed}`,
    async ({ session, app }) => {
      await edit(session, "unsaved");
      const generation = await app.evaluate((penrook) => penrook.session.loadGeneration);
      await begin(session, "confirmExit");
      const shown = await dialogShown(session);
      expect(shown.title).toBe("Save your changes?");
      expect(shown.text).toEqual(["Save this document before exiting, or discard its changes."]);
      await answer(session, button);
      expect(await finish(session)).toBe(allowed);
      const seen = await app.evaluate((penrook) => ({
        generation: penrook.session.loadGeneration,
        text: penrook.editor.text,
      }));
      // Discarding ends the document's flows: whatever still waits drops its result.
      expect(seen.generation).toBe(generation + (allowed ? 1 : 0));
      expect(seen.text).toBe("unsaved");
      expect(await keptByPage(session)).toEqual({ ...NOTHING_KEPT, draft });
    },
  );
}

// ---- Files from outside ----------------------------------------------------------

async function droppedDocument(
  page: Page,
): Promise<{ text: string; name: string; format: string }> {
  const app = await productHandle(page);
  return app.evaluate((penrook) => {
    const { editor, session } = penrook;
    return { text: editor.text, name: session.doc.name, format: session.doc.format };
  });
}

sessionTest("a drop of two document files opens the first", async ({ session }) => {
  await session.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["not a document"], "photo.png", { type: "image/png" }));
    data.items.add(new File(["<p>dropped first</p>"], "first.html", { type: "text/html" }));
    data.items.add(new File(["second"], "second.txt", { type: "text/plain" }));
    document
      .getElementById("stage")!
      .dispatchEvent(
        new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }),
      );
  });
  await expect
    .poll(() => droppedDocument(session))
    .toEqual({ text: "dropped first", name: "first", format: "html" });
});

sessionTest(
  "a document dropped on the editing surface opens instead of being inserted",
  async ({ session, app }) => {
    await app.evaluate((penrook) =>
      penrook.session.loadDocument({
        html: "<p>before</p>",
      }),
    );
    const taken = await app.evaluate((penrook) => {
      const data = new DataTransfer();
      data.items.add(new File(["one\ntwo"], "dropped.txt", { type: "text/plain" }));
      const event = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
      penrook.editor.flow.firstElementChild!.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(taken).toBe(true);
    await expect
      .poll(() => droppedDocument(session))
      .toEqual({ text: "one\ntwo", name: "dropped", format: "txt" });
    expect(await record(session)).toMatchObject({ plainText: true, textMode: true });
  },
);

// ---- The desktop edition ----------------------------------------------------------

/**
 * The page started as the desktop edition over the stand-in shell: `files`
 * are the texts the host reads; `chosen` the paths its Save As dialog
 * answers, in turn (null for a cancelled dialog).
 */
const desktopTest = test.extend<{
  desktop: (shell: Partial<ShellFiles>) => Promise<{ page: Page; app: JSHandle<ProductHandle> }>;
}>({
  desktop: async ({ page }, use) => {
    const faults = watchPageFaults(page);
    await use(async ({ files = {}, chosen = [] }) => {
      await openProductPage(page, { files, chosen });
      return { page, app: await productHandle(page) };
    });
    expect(faults).toEqual([]);
  },
});

const BATCHES: [string, string[], string[]][] = [
  ["no path", [], ["Open one document at a time."]],
  ["two paths", ["/docs/a.html", "/docs/b.html"], ["Open one document at a time."]],
  [
    "a missing file",
    ["/docs/gone.html"],
    ["Could not open the file: No such file or directory (os error 2)"],
  ],
  ["one path", ["/docs/a.html"], ["Opened a.html"]],
];

// The batches come as the host sends them: queued, announced, and drained by the page.
for (const [title, paths, shown] of BATCHES) {
  desktopTest(`the host's batch with ${title}`, async ({ desktop }) => {
    const { page, app } = await desktop({ files: { "/docs/a.html": "<p>from the host</p>" } });
    await hostOpens(page, paths);
    await expect.poll(() => statuses(page)).toEqual(shown);
    const opened = shown[0] === "Opened a.html";
    const seen = await app.evaluate((penrook) => ({
      text: penrook.editor.text,
      handle: penrook.session.doc.handle,
    }));
    expect(seen.text).toBe(opened ? "from the host" : "");
    expect(seen.handle).toEqual(opened ? { nativePath: "/docs/a.html", name: "a.html" } : null);
    expect((await hostCalls(page)).map((call) => call.command)).toEqual(
      paths.length === 1 ? ["read_document_file"] : [],
    );
  });
}

desktopTest(
  "in the desktop application a CR LF text file is written back with CR LF, without asking",
  async ({ desktop }) => {
    const { page, app } = await desktop({ files: { "/docs/list.txt": "a\r\nb\r\n" } });
    await hostOpens(page, ["/docs/list.txt"]);
    await expect.poll(() => statuses(page)).toEqual(["Opened list.txt"]);
    await edit(page, "one\ntwo");
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    const calls = await hostCalls(page);
    expect(calls.map((call) => call.command)).toEqual([
      "read_document_file",
      "write_document_file",
    ]);
    expect(calls[1]!.args).toEqual({ path: "/docs/list.txt", text: "one\r\ntwo", data: null });
    expect(await statuses(page)).toEqual(["Opened list.txt", "Saved list"]);
  },
);

desktopTest(
  "in the desktop application a new document's Save writes Word through the host, then writes without asking",
  async ({ desktop, context }) => {
    const { page, app } = await desktop({ chosen: ["/docs/Report.docx"] });
    await edit(page, "keep these words");
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    const calls = await hostCalls(page);
    expect(calls.map((call) => [call.command, call.args.suggestedName ?? call.args.path])).toEqual([
      ["choose_document_file", "Document.docx"],
      ["write_document_file", "/docs/Report.docx"],
    ]);
    expect(calls[1]!.args.text).toBeNull();
    const word = await wordTools(context);
    const written = await word.partsOf(calls[1]!.args.data as string);
    expect(written["word/document.xml"]).toContain(">keep these words</w:t>");
    expect(await record(page)).toMatchObject({
      name: "Report",
      format: "docx",
      handle: "Report.docx",
    });
    expect(await statuses(page)).toEqual(["Saved Report"]);
    await edit(page, "more words");
    await app.evaluate((penrook) => penrook.session.saveDocument(false));
    const next = (await hostCalls(page)).slice(2);
    expect(next.map((call) => [call.command, call.args.path])).toEqual([
      ["write_document_file", "/docs/Report.docx"],
    ]);
  },
);

/** Presses Ctrl+N in the page; answers whether the page took the key from the browser. */
async function pressCtrlN(page: Page): Promise<boolean> {
  await page.evaluate(() => {
    const seen = window as unknown as { __ctrlNTaken?: boolean };
    delete seen.__ctrlNTaken;
    // Registered after the page's own handlers, so it sees what they did.
    const listener = (event: KeyboardEvent): void => {
      if (event.key.toLowerCase() !== "n") return;
      seen.__ctrlNTaken = event.defaultPrevented;
      window.removeEventListener("keydown", listener);
    };
    window.addEventListener("keydown", listener);
  });
  await page.keyboard.press("Control+n");
  return page.evaluate(() => (window as unknown as { __ctrlNTaken?: boolean }).__ctrlNTaken!);
}

/** The key File > New shows, if any. */
function newItemKey(page: Page): Promise<string | null> {
  return page.evaluate(
    () => document.querySelector('.menu-item[data-action="new"] kbd')?.textContent ?? null,
  );
}

sessionTest("the browser edition leaves Ctrl+N to the browser", async ({ session, app }) => {
  await app.evaluate((penrook) => penrook.session.loadDocument({ html: "<p>mine</p>" }));
  expect(await pressCtrlN(session)).toBe(false);
  expect(await noDialog(session)).toBe(true);
  expect(await app.evaluate((penrook) => penrook.editor.text)).toBe("mine");
  expect(await newItemKey(session)).toBeNull();
});

desktopTest(
  "Ctrl+N in the desktop edition is File > New, asking first about unsaved work",
  async ({ desktop }) => {
    const { page, app } = await desktop({ files: { "/docs/a.html": "<p>from the host</p>" } });
    await hostOpens(page, ["/docs/a.html"]);
    await expect.poll(() => statuses(page)).toEqual(["Opened a.html"]);
    const shown = (): Promise<{ text: string; name: string; dirty: boolean }> =>
      app.evaluate((penrook) => ({
        text: penrook.editor.text,
        name: penrook.session.doc.name,
        dirty: penrook.editor.history.dirty,
      }));

    expect(await pressCtrlN(page)).toBe(true);
    await expect.poll(shown).toEqual({ text: "", name: "", dirty: false });
    expect(await historyLabels(page)).toEqual([">New document"]);

    await edit(page, "my words");
    expect(await pressCtrlN(page)).toBe(true);
    expect((await dialogShown(page)).text).toEqual([
      "Save this document before continuing, or discard its changes.",
    ]);
    await answer(page, "Cancel");
    expect(await noDialog(page)).toBe(true);
    expect(await shown()).toEqual({ text: "my words", name: "", dirty: true });

    await pressCtrlN(page);
    await dialogShown(page);
    await answer(page, "Discard changes");
    await expect.poll(shown).toEqual({ text: "", name: "", dirty: false });
    expect(await newItemKey(page)).toBe("Ctrl+N");
  },
);

const LEAVING: [string, boolean][] = [
  ["with unsaved changes asks the browser's question", true],
  ["with a clean document leaves without a question", false],
];

for (const [title, dirty] of LEAVING) {
  sessionTest(`leaving the page ${title}`, async ({ session }) => {
    // The engine asks only on a page the user has interacted with.
    await session.click("#flow");
    if (dirty) await edit(session, "unsaved");
    const asked: string[] = [];
    session.on("dialog", (dialog) => {
      asked.push(dialog.type());
      void dialog.accept();
    });
    const closed = session.waitForEvent("close");
    await session.close({ runBeforeUnload: true });
    await closed;
    expect(asked).toEqual(dirty ? ["beforeunload"] : []);
  });
}
