// Agent operations on the real page, in Chromium: every call goes through
// window.__penrook.call as an agent's would through the host, on the page's
// own editor, session, page setup and view. The desktop host's entry
// (window.__penrookAutomation and its two host commands) is tested against a
// stand-in for the webview shell's message handler, as in host.spec.ts.
import { readFileSync } from "node:fs";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import type { CallArgs, CallReply, StateReport } from "../../page/agent/automation";
import type { PageSetup } from "../../page/editor/document/page_setup";
import type { Paginator } from "../../page/editor/layout/paginator";
import type { Editor } from "../../page/editor/state/editor";
import type { RegionEditor } from "../../page/editor/view/region_editor";
import type { DocumentSessionApi } from "../../page/session/session";
import { CORPUS_DIR, corpusMissing } from "./support/corpus";
import { documentState, expect, settle, test } from "./support/editor_state";
import { pageUrl, watchPageFaults } from "./support/fixtures";

interface AgentWindow {
  __penrook: {
    call(method: string, args?: CallArgs): Promise<CallReply>;
    editor: Editor;
    regions: RegionEditor;
    session: DocumentSessionApi;
    serialize(): string;
    applyPageSetup(changes: Partial<PageSetup>, dirty?: boolean, replace?: boolean): boolean;
  };
  __agentHit?: number;
}

const UNSAVED = "Unsaved work: save a copy first or explicitly pass discard_changes:true";
const A4: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };

function call(page: Page, method: string, args?: CallArgs): Promise<CallReply> {
  return page.evaluate(
    ([name, values]) => (window as unknown as AgentWindow).__penrook.call(name, values),
    [method, args] as const,
  );
}

/** The value of a call that must succeed. */
async function value<T = StateReport>(page: Page, method: string, args?: CallArgs): Promise<T> {
  const reply = await call(page, method, args);
  if (!reply.ok) throw new Error(`${method} failed: ${reply.error}`);
  return reply.value as T;
}

/** The error of a call that must fail. */
async function failure(page: Page, method: string, args?: CallArgs): Promise<string> {
  const reply = await call(page, method, args);
  if (reply.ok) throw new Error(`${method} succeeded with ${JSON.stringify(reply.value)}`);
  return reply.error;
}

/** Opens `html` as a saved HTML document, clean, with one history step "Open". */
async function open(page: Page, html: string, name = "Doc.html"): Promise<StateReport> {
  return value(page, "open_document", { name, text: html, discard_changes: true });
}

interface DocumentView {
  html: string;
  text: string;
  history: StateReport["history"];
  document: StateReport["document"];
}

function getDocument(page: Page): Promise<DocumentView> {
  return value<DocumentView>(page, "get_document");
}

function flowHtml(page: Page): Promise<string> {
  return page.evaluate(() => (window as unknown as AgentWindow).__penrook.editor.flow.innerHTML);
}

test.beforeEach(async ({ editorPage }) => {
  await editorPage.evaluate(() => {
    for (const dialog of document.querySelectorAll("dialog")) dialog.close();
  });
  await value(editorPage, "new_document", { discard_changes: true });
  await value(editorPage, "view", { zoom: 1 });
});

/** The document part of a new document's report, and the summary of every reply about it. */
const NEW_DOCUMENT = {
  name: "Untitled",
  dirty: false,
  setup: A4,
  type: "document",
  format: "docx",
  pages: 1,
  words: 0,
};

test("a new document's state report and the summary every reply carries", async ({
  editorPage,
}) => {
  const reply = await call(editorPage, "get_state");
  expect(reply).toEqual({
    ok: true,
    value: {
      document: NEW_DOCUMENT,
      selection: "",
      formatting: {
        bold: false,
        italic: false,
        underline: false,
        strike: false,
        superscript: false,
        subscript: false,
        align: "left",
        fontSize: 11,
        fontFamily: "Aptos",
        table: false,
        image: false,
      },
      history: { index: 0, entries: ["New document"] },
      zoom: 1,
    },
    summary: NEW_DOCUMENT,
  });
});

test("formatting is null while a header is being edited, and a call ends that editing", async ({
  editorPage,
}) => {
  await value(editorPage, "insert_content", { text: "body" });
  await editorPage.evaluate(() => {
    const handle = (window as unknown as AgentWindow).__penrook;
    handle.regions.edit("header", 0);
    handle.regions.editingEditor().focus();
  });
  const state = await value(editorPage, "get_state");
  expect(state.formatting).toBeNull();
  await value(editorPage, "insert_content", { text: "!" });
  const after = await getDocument(editorPage);
  expect(after.text).toBe("body!");
  expect(
    await editorPage.evaluate(
      () =>
        (window as unknown as AgentWindow).__penrook.regions.editingEditor() ===
        (window as unknown as AgentWindow).__penrook.editor,
    ),
  ).toBe(true);
});

for (const method of ["nope", "toString", "__proto__", "constructor", "guide", "save_document"]) {
  test(`the method ${method} is unknown`, async ({ editorPage }) => {
    expect(await call(editorPage, method)).toEqual({
      ok: false,
      error: `Unknown command ${method}`,
    });
  });
}

// ---- select ------------------------------------------------------------------

const SELECTIONS: [string, CallArgs, string][] = [
  ["<p>abcdef</p>", { start: 3 }, "<p>abc|def</p>"],
  ["<p>ab</p><p>cd</p>", { start: 2 }, "<p>ab|</p><p>cd</p>"],
  ["<p>ab</p><p>cd</p>", { start: 3 }, "<p>ab</p><p>c|d</p>"],
  ["<p>ab</p><p>cd</p>", { start: 1, end: 3 }, "<p>a[b</p><p>c]d</p>"],
  ["<p>ab</p><p>cd</p>", { start: 4, end: 4 }, "<p>ab</p><p>cd|</p>"],
  ["<p>a<b>bc</b>d</p>", { start: 3 }, "<p>a<b>bc|</b>d</p>"],
  ["<p>ab<br>cd</p>", { start: 2, end: 4 }, "<p>ab[<br>cd]</p>"],
  ["<p>\u{1f600}x</p>", { start: 2 }, "<p>\u{1f600}|x</p>"],
  ["<p>ab</p><p>cd</p>", { all: true }, "[<p>ab</p><p>cd</p>]"],
  ["<p>ab</p><p>cd</p>", { all: true, start: 1 }, "[<p>ab</p><p>cd</p>]"],
  ["", { start: 0 }, "|<p><br></p>"],
];

for (const [html, args, expected] of SELECTIONS) {
  test(`select ${JSON.stringify(args)} in ${html || "an empty document"}`, async ({
    editorPage,
  }) => {
    await open(editorPage, html);
    const state = await value(editorPage, "select", args);
    expect(await documentState(editorPage)).toBe(expected);
    expect(state.history).toEqual({ index: 0, entries: ["Open"] });
  });
}

test("select reports the selected text", async ({ editorPage }) => {
  await open(editorPage, "<p>abcdef</p>");
  expect((await value(editorPage, "select", { start: 1, end: 4 })).selection).toBe("bcd");
});

const BAD_SELECTIONS: [CallArgs, string][] = [
  [{ start: 5, end: 2 }, "end must be an integer from 5 to 6"],
  [{ start: 1, end: 7 }, "end must be an integer from 1 to 6"],
  [{ start: 7 }, "start must be an integer from 0 to 6"],
  [{ start: -1 }, "start must be an integer from 0 to 6"],
  [{ start: 1.5 }, "start must be an integer from 0 to 6"],
  [{ start: "1" }, "start must be an integer from 0 to 6"],
  [{}, "start must be an integer from 0 to 6"],
  [{ start: 9, end: 2 }, "start must be an integer from 0 to 6"],
];

for (const [args, message] of BAD_SELECTIONS) {
  test(`select ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    await open(editorPage, "<p>abcdef</p>");
    await value(editorPage, "select", { start: 2 });
    expect(await failure(editorPage, "select", args)).toBe(message);
    expect(await documentState(editorPage)).toBe("<p>ab|cdef</p>");
  });
}

// "😀" is two UTF-16 units: an offset between them moves to the
// character's edge, a start back and an end on, and a caret stays a caret.
const HALVES: [CallArgs, string, [number, number]][] = [
  [{ start: 0, end: 1 }, "😀", [0, 2]],
  [{ start: 1, end: 3 }, "😀x", [0, 3]],
  [{ start: 1 }, "", [0, 0]],
  [{ start: 2, end: 3 }, "x", [2, 3]],
];

for (const [args, selection, offsets] of HALVES) {
  test(`select ${JSON.stringify(args)} never splits a character`, async ({ editorPage }) => {
    await open(editorPage, "<p>😀x</p>");
    expect((await value(editorPage, "select", args)).selection).toBe(selection);
    expect(
      await editorPage.evaluate(() => {
        const range = document.getSelection()!.getRangeAt(0);
        return [range.startOffset, range.endOffset];
      }),
    ).toEqual(offsets);
    await open(editorPage, "😀x", "Notes.txt");
    expect((await value(editorPage, "select", args)).selection).toBe(selection);
    expect(
      await editorPage.evaluate(() => {
        const input = (window as unknown as AgentWindow).__penrook.editor.plainInput!;
        return [input.selectionStart, input.selectionEnd];
      }),
    ).toEqual(offsets);
  });
}

test("in plain text, offsets count the line feeds and tabs of the text", async ({ editorPage }) => {
  await open(editorPage, "a\tb\nc", "Notes.txt");
  const state = await value(editorPage, "select", { start: 2, end: 4 });
  expect(state.selection).toBe("b\n");
  expect(
    await editorPage.evaluate(() => {
      const input = (window as unknown as AgentWindow).__penrook.editor.plainInput!;
      return [input.selectionStart, input.selectionEnd];
    }),
  ).toEqual([2, 4]);
  expect((await value(editorPage, "select", { start: 3 })).selection).toBe("");
  expect((await value(editorPage, "select", { all: true })).selection).toBe("a\tb\nc");
  expect(await failure(editorPage, "select", { start: 6 })).toBe(
    "start must be an integer from 0 to 5",
  );
  expect(await failure(editorPage, "select", { start: 4, end: 3 })).toBe(
    "end must be an integer from 4 to 5",
  );
});

// ---- new_document and open_document -----------------------------------------------

const REFUSALS: [string, CallArgs][] = [
  ["new_document", {}],
  ["new_document", { discard_changes: "true" }],
  ["new_document", { discard_changes: 1, name: "Other" }],
  ["open_document", { name: "a.txt", text: "x" }],
  ["open_document", { name: "a.html", text: "<p>x</p>", discard_changes: false }],
];

for (const [method, args] of REFUSALS) {
  test(`${method} ${JSON.stringify(args)} keeps unsaved work`, async ({ editorPage }) => {
    await value(editorPage, "insert_content", { text: "work" });
    const before = await getDocument(editorPage);
    expect(before.document.dirty).toBe(true);
    expect(await failure(editorPage, method, args)).toBe(UNSAVED);
    expect(await getDocument(editorPage)).toEqual(before);
  });
}

test("new_document with discard_changes true replaces unsaved work", async ({ editorPage }) => {
  await value(editorPage, "insert_content", { text: "work" });
  await value(editorPage, "page_setup", { size: "legal" });
  const state = await value(editorPage, "new_document", { discard_changes: true, name: "Plan" });
  expect(state.document).toEqual({ ...NEW_DOCUMENT, name: "Plan" });
  expect(state.history).toEqual({ index: 0, entries: ["New document"] });
  expect(await failure(editorPage, "new_document", { name: 5 })).toBe("name must be a string");
});

const OPENED: [string, string, Partial<StateReport["document"]>, string][] = [
  [
    "Notes.TXT",
    "one\ntwo three",
    { name: "Notes", type: "text", format: "txt", pages: null, words: 3, setup: A4 },
    "one\ntwo three",
  ],
  [
    "Page.HTM",
    '<html><head><meta name="penrook:page" content="letter landscape narrow">' +
      "<title>Ignored</title></head><body><p>Hello there</p></body></html>",
    {
      name: "Page",
      type: "document",
      format: "html",
      pages: 1,
      words: 2,
      setup: { size: "letter", orientation: "landscape", margins: "narrow" },
    },
    "Hello there",
  ],
  [
    "",
    "<title>From the title</title><p>x</p>",
    { name: "From the title", type: "document", format: "html" },
    "x",
  ],
  ["notes.txt.html", "<p>x</p>", { name: "notes.txt", format: "html" }, "x"],
];

for (const [name, text, expected, shown] of OPENED) {
  test(`open_document named "${name}"`, async ({ editorPage }) => {
    const state = await value(editorPage, "open_document", { name, text });
    expect(state.document).toMatchObject({ dirty: false, ...expected });
    expect(state.history).toEqual({ index: 0, entries: ["Open"] });
    expect((await getDocument(editorPage)).text).toBe(shown);
  });
}

const BAD_OPENS: [CallArgs, string][] = [
  [{ text: "x" }, "name must be a string"],
  [{ name: 1, text: 2 }, "name must be a string"],
  [{ name: "a.txt" }, "text must be a string"],
  [{ name: "a.txt", text: null }, "text must be a string"],
  [{ name: "a.docx", docx_base64: 12 }, "docx_base64 must be a string"],
  [{ docx_base64: "AAAA" }, "name must be a string"],
  [{ name: "a.docx", docx_base64: "not base64!" }, "docx_base64 must be standard base64 text"],
  [{ name: "a.docx", docx_base64: "aGVsbG8=" }, "This is not a Word document (no ZIP directory)"],
];

for (const [args, message] of BAD_OPENS) {
  test(`open_document ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    await value(editorPage, "insert_content", { text: "kept" });
    const before = await getDocument(editorPage);
    expect(await failure(editorPage, "open_document", { ...args, discard_changes: true })).toBe(
      message,
    );
    expect(await getDocument(editorPage)).toEqual(before);
  });
}

test("open_document opens a Word file's bytes the way File Open does", async ({ editorPage }) => {
  const missing = corpusMissing("docx");
  test.skip(missing !== null, missing ?? "");
  const bytes = readFileSync(join(CORPUS_DIR, "docx/docx-rs/hello.docx"));
  await value(editorPage, "insert_content", { text: "unsaved" });
  // Sent together: the second call waits for the opening, however long it takes.
  const [opened, read] = await editorPage.evaluate((base64) => {
    const handle = (window as unknown as AgentWindow).__penrook;
    return Promise.all([
      handle.call("open_document", {
        name: "Hello.docx",
        docx_base64: base64,
        discard_changes: true,
      }),
      handle.call("get_document"),
    ]);
  }, bytes.toString("base64"));
  expect(opened).toMatchObject({
    ok: true,
    value: {
      document: { name: "Hello", dirty: false, type: "document", format: "docx", words: 1 },
      history: { index: 0, entries: ["Open"] },
    },
    summary: { name: "Hello", format: "docx" },
  });
  expect(read).toMatchObject({ ok: true, value: { text: "Hello" } });
  expect((await value(editorPage, "get_state")).document.format).toBe("docx");
  // The Word notice is shown and the package is kept for saving it back.
  await expect(editorPage.locator("#word-notice")).toBeVisible();
  expect(
    await editorPage.evaluate(
      () => (window as unknown as AgentWindow).__penrook.session.doc.source !== null,
    ),
  ).toBe(true);

  // A name without the extension is the document's name as given.
  const named = await value(editorPage, "open_document", {
    name: "Letter",
    docx_base64: bytes.toString("base64"),
  });
  expect(named.document).toMatchObject({ name: "Letter", format: "docx" });
  // The next document hides the notice again.
  await value(editorPage, "new_document");
  await expect(editorPage.locator("#word-notice")).toBeHidden();
});

// ---- insert_content and replace_document ----------------------------------------------

const INSERTS: [string, CallArgs, string][] = [
  ["<p>ab</p>", { text: "X" }, "<p>aXb</p>"],
  ["<p>ab</p>", { html: "<b>X</b>" }, "<p>a<b>X</b>b</p>"],
  ["<p>ab</p>", { html: "<p>one</p><p>two</p>" }, "<p>aone</p><p>twob</p>"],
  ["<p>ab</p>", { html: "  ", text: "T" }, "<p>aTb</p>"],
  ["<p>ab</p>", { html: "<i>H</i>", text: "T" }, "<p>a<i>H</i>b</p>"],
  ["<p>ab</p>", { text: "1\n2" }, "<p>a1</p><p>2b</p>"],
];

for (const [html, args, expected] of INSERTS) {
  test(`insert_content ${JSON.stringify(args)} is one step "Agent insert"`, async ({
    editorPage,
  }) => {
    await open(editorPage, html);
    await value(editorPage, "select", { start: 1 });
    const state = await value(editorPage, "insert_content", args);
    expect(await flowHtml(editorPage)).toBe(expected);
    expect(state.history).toEqual({ index: 1, entries: ["Open", "Agent insert"] });
    expect(state.document.dirty).toBe(true);
  });
}

const BAD_INSERTS: [CallArgs, string][] = [
  [{}, "text must be a string"],
  [{ text: 5 }, "text must be a string"],
  [{ html: 5, text: "x" }, "html must be a string"],
  [{ html: null }, "html must be a string"],
];

for (const [args, message] of BAD_INSERTS) {
  test(`insert_content ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    expect(await failure(editorPage, "insert_content", args)).toBe(message);
    expect((await value(editorPage, "get_state")).history.entries).toEqual(["New document"]);
  });
}

test("in plain text, insert_content keeps only text", async ({ editorPage }) => {
  await open(editorPage, "ab", "Notes.txt");
  await value(editorPage, "select", { start: 1 });
  await value(editorPage, "insert_content", { html: "<b>X</b>", text: "Y" });
  await value(editorPage, "select", { start: 2 });
  await value(editorPage, "insert_content", { html: "<p>Z</p>" });
  const read = await getDocument(editorPage);
  expect(read.text).toBe("aYZb");
  expect(read.history.entries).toEqual(["Open", "Agent insert", "Agent insert"]);
});

const REGIONS = {
  version: 1,
  evenAndOddHeaders: false,
  stories: { h: { kind: "header", html: "<p>Head</p>", partName: null } },
  sections: [
    {
      differentFirstPage: false,
      pageNumbering: { start: null, format: null },
      headers: { default: "h", first: "", even: "" },
      footers: { default: "", first: "", even: "" },
    },
  ],
};

const REPORT =
  '<html><head><meta name="penrook:page" content="legal landscape narrow">' +
  `<meta name="penrook:regions" content='${JSON.stringify(REGIONS)}'>` +
  "<title>Ignored</title></head><body><p>old</p></body></html>";

// Pushes drawn as translations are placed at once for the reply; a float
// keeps margin pushes, whose background slices the reply waits for.
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
const LONG_INSERTIONS: [string, string, boolean][] = [
  ["translations", "<p>one</p><p>two</p>", true],
  [
    "margin pushes",
    `<p><img src="${PIXEL}" width="40" style="float: left">one</p><p>two</p>`,
    false,
  ],
];

for (const [name, body, translating] of LONG_INSERTIONS) {
  test(`a long insertion answers the settled page count, and the views catch up with it (${name})`, async ({
    editorPage,
  }) => {
    await open(
      editorPage,
      `<html><head><meta name="penrook:regions" content='${JSON.stringify(REGIONS)}'></head>` +
        `<body>${body}</body></html>`,
    );
    await value(editorPage, "select", { start: 0 });
    const paragraph = `<p>${"A line of words that fills the width of the page. ".repeat(6)}</p>`;
    const reply = await call(editorPage, "insert_content", { html: paragraph.repeat(300) });
    if (!reply.ok) throw new Error(reply.error);
    const report = reply.value as StateReport;
    const after = await editorPage.evaluate(async () => {
      const { editor } = (window as unknown as AgentWindow).__penrook;
      const paginator = editor.paginator as Paginator;
      const pending = paginator.pending;
      // The views follow in a task of their own, after the reply.
      await new Promise((resolve) => setTimeout(resolve, 0));
      const position = document.getElementById("status-position")!;
      return {
        pending,
        translating: paginator.translating,
        pages: paginator.pages,
        settled: await paginator.settled(),
        position: position.textContent,
        busy: position.getAttribute("aria-busy"),
        headers: document.querySelectorAll(".header-region").length,
      };
    });
    expect(report.document.pages).toBeGreaterThan(20);
    expect(after).toEqual({
      pending: false,
      translating,
      pages: report.document.pages,
      settled: report.document.pages,
      position: `Page ${report.document.pages! - 1} of ${report.document.pages}`,
      busy: "false",
      headers: report.document.pages,
    });
    expect(reply.summary).toEqual(report.document);
    expect(report.history.entries).toEqual(["Open", "Agent insert"]);
  });
}

test("replace_document sanitises and keeps the name, setup, headers and footers", async ({
  editorPage,
}) => {
  await open(editorPage, REPORT, "Report.html");
  const regionsBefore = await editorPage.evaluate(() =>
    JSON.stringify((window as unknown as AgentWindow).__penrook.regions.snapshot()),
  );
  expect(regionsBefore).toContain("Head");
  const state = await value(editorPage, "replace_document", {
    html:
      '<p>new <img src="x" onerror="window.__agentHit = 1"></p>' +
      "<script>window.__agentHit = 2</script>" +
      '<p><a href="javascript:window.__agentHit = 3">link</a></p>',
  });
  await settle(editorPage);
  const flow = await flowHtml(editorPage);
  expect(flow).not.toMatch(/script|onerror|javascript:/);
  expect(await editorPage.evaluate(() => (window as unknown as AgentWindow).__agentHit)).toBe(
    undefined,
  );
  expect(state.document).toMatchObject({
    name: "Report",
    dirty: true,
    setup: { size: "legal", orientation: "landscape", margins: "narrow" },
  });
  expect(state.history).toEqual({ index: 1, entries: ["Open", "Agent replace"] });
  // The rendered text: paragraphs apart by a blank line, as the engine shows them.
  expect((await getDocument(editorPage)).text).toBe("new \n\nlink");
  expect(
    await editorPage.evaluate(() =>
      JSON.stringify((window as unknown as AgentWindow).__penrook.regions.snapshot()),
    ),
  ).toBe(regionsBefore);
});

// The flow's HTML afterwards, with "|" where the caret is.
const REPLACEMENTS: [string, string][] = [
  ["", "<p><br>|</p>"],
  ["<script>x()</script>", "<p><br>|</p>"],
  ["<p>one</p><p>two</p>", "<p>one</p><p>two|</p>"],
  ["plain words", "<p>plain words|</p>"],
];

for (const [html, expected] of REPLACEMENTS) {
  test(`replace_document "${html}" leaves the caret at the end`, async ({ editorPage }) => {
    await open(editorPage, "<p>old</p>");
    await value(editorPage, "replace_document", { html });
    expect(await documentState(editorPage)).toBe(expected);
  });
}

test("replace_document in plain text replaces the whole text", async ({ editorPage }) => {
  await open(editorPage, "old text", "Notes.txt");
  const state = await value(editorPage, "replace_document", {
    html: "<p>first</p><script>no()</script><p>second</p>",
  });
  expect((await getDocument(editorPage)).text).toBe("first\nsecond");
  expect(state.history.entries).toEqual(["Open", "Agent replace"]);
  expect(await failure(editorPage, "replace_document", {})).toBe("html must be a string");
});

// ---- format and insert_table -------------------------------------------------------------

const FORMATS: [CallArgs, string, string][] = [
  [{ action: "bold" }, "<p><b>abc</b></p>", "Agent bold"],
  [{ action: "italic" }, "<p><i>abc</i></p>", "Agent italic"],
  [{ action: "underline" }, "<p><u>abc</u></p>", "Agent underline"],
  [{ action: "strike" }, "<p><strike>abc</strike></p>", "Agent strike"],
  [{ action: "superscript" }, "<p><sup>abc</sup></p>", "Agent superscript"],
  [{ action: "subscript" }, "<p><sub>abc</sub></p>", "Agent subscript"],
  [{ action: "align", value: "center" }, '<p style="text-align: center;">abc</p>', "Align"],
  [
    { action: "font_size", value: "12" },
    '<p><span style="font-size: 12pt;">abc</span></p>',
    "Font size",
  ],
  [
    { action: "font_size", value: 7.5 },
    '<p><span style="font-size: 7.5pt;">abc</span></p>',
    "Font size",
  ],
  [
    { action: "font_family", value: "Georgia" },
    '<p><span style="font-family: Georgia;">abc</span></p>',
    "Font",
  ],
  [
    { action: "color", value: "#ff0000" },
    '<p><span style="color: rgb(255, 0, 0);">abc</span></p>',
    "Font colour",
  ],
  [
    { action: "highlight", value: "yellow" },
    '<p><span style="background-color: yellow;">abc</span></p>',
    "Highlight",
  ],
];

for (const [args, expected, label] of FORMATS) {
  test(`format ${JSON.stringify(args)} is one step "${label}"`, async ({ editorPage }) => {
    await open(editorPage, "<p>abc</p>");
    await value(editorPage, "select", { start: 0, end: 3 });
    const state = await value(editorPage, "format", args);
    expect(await flowHtml(editorPage)).toBe(expected);
    expect(state.history).toEqual({ index: 1, entries: ["Open", label] });
  });
}

test("format clear removes what an earlier call applied", async ({ editorPage }) => {
  await open(editorPage, "<p>abc</p>");
  await value(editorPage, "select", { start: 0, end: 3 });
  await value(editorPage, "format", { action: "bold" });
  expect((await value(editorPage, "get_state")).formatting?.bold).toBe(true);
  const state = await value(editorPage, "format", { action: "clear" });
  expect(await flowHtml(editorPage)).toBe("<p>abc</p>");
  expect(state.history.entries).toEqual(["Open", "Agent bold", "Clear formatting"]);
  expect(state.formatting?.bold).toBe(false);
});

const BAD_FORMATS: [CallArgs, string][] = [
  [{ action: "font_size", value: "12pt" }, "font_size must be 1..300 points"],
  [{ action: "font_size", value: 0 }, "font_size must be 1..300 points"],
  [{ action: "font_size", value: 301 }, "font_size must be 1..300 points"],
  [{ action: "font_size" }, "font_size must be 1..300 points"],
  [{ action: "align", value: "middle" }, "Invalid alignment; use left, center, right, justify"],
  [{ action: "align" }, "Invalid alignment; use left, center, right, justify"],
  [{ action: "font_family", value: 3 }, "value must be a string"],
  [{ action: "color", value: "not a colour" }, "Invalid CSS colour"],
  [{ action: "color", value: "inherit" }, "Invalid CSS colour"],
  [{ action: "highlight", value: 12 }, "Invalid CSS colour"],
  [{ action: "shout" }, "Unknown formatting action"],
  [{ action: "toString" }, "Unknown formatting action"],
  [{}, "Unknown formatting action"],
];

for (const [args, message] of BAD_FORMATS) {
  test(`format ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    await open(editorPage, "<p>abc</p>");
    await value(editorPage, "select", { start: 0, end: 3 });
    expect(await failure(editorPage, "format", args)).toBe(message);
    expect(await flowHtml(editorPage)).toBe("<p>abc</p>");
    expect((await value(editorPage, "get_state")).history.entries).toEqual(["Open"]);
  });
}

test("a plain-text document refuses formatting and tables", async ({ editorPage }) => {
  await open(editorPage, "abc", "Notes.txt");
  expect(await failure(editorPage, "format", { action: "bold" })).toBe(
    "Formatting is unavailable in plain-text documents",
  );
  expect(await failure(editorPage, "insert_table", { rows: 1, columns: 1 })).toBe(
    "Tables are unavailable in plain-text documents",
  );
  expect((await getDocument(editorPage)).history.entries).toEqual(["Open"]);
});

test("insert_table puts a table at the caret as one step", async ({ editorPage }) => {
  const state = await value(editorPage, "insert_table", { rows: 2, columns: 3 });
  expect(await flowHtml(editorPage)).toBe(
    "<table><tbody>" +
      "<tr><td><br></td><td><br></td><td><br></td></tr>".repeat(2) +
      "</tbody></table><p><br></p>",
  );
  expect(state.history).toEqual({ index: 1, entries: ["New document", "Insert table"] });
  expect(state.formatting?.table).toBe(true);
});

const BAD_TABLES: [CallArgs, string][] = [
  [{ rows: 101, columns: 2 }, "rows must be an integer from 1 to 100"],
  [{ rows: 0, columns: 2 }, "rows must be an integer from 1 to 100"],
  [{ rows: "2", columns: 2 }, "rows must be an integer from 1 to 100"],
  [{ rows: 101, columns: 21 }, "rows must be an integer from 1 to 100"],
  [{ rows: 2, columns: 21 }, "columns must be an integer from 1 to 20"],
  [{ rows: 2, columns: 1.5 }, "columns must be an integer from 1 to 20"],
  [{ rows: 2 }, "columns must be an integer from 1 to 20"],
];

for (const [args, message] of BAD_TABLES) {
  test(`insert_table ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    expect(await failure(editorPage, "insert_table", args)).toBe(message);
    expect(await flowHtml(editorPage)).toBe("<p><br></p>");
  });
}

// ---- page_setup, history, view and export ------------------------------------------------------

test("page_setup changes are outside the history and mark the document unsaved", async ({
  editorPage,
}) => {
  const letter = await value(editorPage, "page_setup", { size: "letter" });
  expect(letter.document.setup).toEqual({ ...A4, size: "letter" });
  expect(letter.document.dirty).toBe(true);
  expect(letter.history).toEqual({ index: 0, entries: ["New document"] });
  const turned = await value(editorPage, "page_setup", {
    orientation: "landscape",
    margins: "wide",
  });
  expect(turned.document.setup).toEqual({
    size: "letter",
    orientation: "landscape",
    margins: "wide",
  });
  expect(turned.history.entries).toEqual(["New document"]);
});

const BAD_SETUPS: [CallArgs, string][] = [
  [{ size: "b5" }, "Invalid size; use a4, letter, legal, a5"],
  [{ size: "constructor" }, "Invalid size; use a4, letter, legal, a5"],
  [{ orientation: "sideways" }, "Invalid orientation; use portrait, landscape"],
  [{ margins: "huge" }, "Invalid margins; use normal, narrow, moderate, wide, custom"],
  [{ size: "x", orientation: "y", margins: "z" }, "Invalid size; use a4, letter, legal, a5"],
  [{ orientation: "y", margins: "z" }, "Invalid orientation; use portrait, landscape"],
];

for (const [args, message] of BAD_SETUPS) {
  test(`page_setup ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    expect(await failure(editorPage, "page_setup", args)).toBe(message);
    const state = await value(editorPage, "get_state");
    expect(state.document).toMatchObject({ setup: A4, dirty: false });
  });
}

test("custom margins stay, and a paper too small for them is refused with the panel's message", async ({
  editorPage,
}) => {
  const custom: PageSetup = {
    size: "a4",
    orientation: "portrait",
    margins: "custom",
    customMargins: { t: 25, b: 25, l: 70, r: 70 },
  };
  await editorPage.evaluate(
    (setup) => (window as unknown as AgentWindow).__penrook.applyPageSetup(setup, false, true),
    custom,
  );
  const letter = await call(editorPage, "page_setup", { size: "letter" });
  expect(letter).toMatchObject({
    ok: true,
    value: { document: { setup: { ...custom, size: "letter" } } },
  });
  expect(letter).not.toHaveProperty("messages");
  const refused = await call(editorPage, "page_setup", { size: "a5" });
  // The agent learns why from the reply's messages, as the user does from the status bar.
  expect(refused).toMatchObject({
    ok: true,
    value: { document: { setup: { ...custom, size: "letter" } } },
    messages: ["Leave at least 20 mm for the document text."],
  });
  await expect(editorPage.locator("#status-text")).toHaveText(
    "Leave at least 20 mm for the document text.",
  );
});

test("history lists, undoes, redoes and jumps", async ({ editorPage }) => {
  await value(editorPage, "insert_content", { text: "a" });
  await value(editorPage, "insert_content", { text: "b" });
  const listed = await value(editorPage, "history");
  expect(listed.history).toEqual({
    index: 2,
    entries: ["New document", "Agent insert", "Agent insert"],
  });
  expect((await value(editorPage, "history", { action: "undo" })).history.index).toBe(1);
  expect((await getDocument(editorPage)).text).toBe("a");
  expect((await value(editorPage, "history", { action: "redo" })).history.index).toBe(2);
  expect((await value(editorPage, "history", { action: "redo" })).history.index).toBe(2);
  expect((await getDocument(editorPage)).text).toBe("ab");
  const jumped = await value(editorPage, "history", { action: "jump", index: 0 });
  expect(jumped.history.index).toBe(0);
  expect(jumped.document.dirty).toBe(false);
  expect((await getDocument(editorPage)).html).toBe("<p><br></p>");
  expect((await value(editorPage, "history", { action: "undo" })).history.index).toBe(0);
  expect((await value(editorPage, "history", { action: "jump", index: 0 })).history.index).toBe(0);
});

const BAD_HISTORY: [CallArgs, string][] = [
  [{ action: "jump", index: 3 }, "index must be an integer from 0 to 2"],
  [{ action: "jump" }, "index must be an integer from 0 to 2"],
  [{ action: "jump", index: -1 }, "index must be an integer from 0 to 2"],
  [{ action: "rewind" }, "Use list, undo, redo or jump"],
  [{ action: 1 }, "Use list, undo, redo or jump"],
];

for (const [args, message] of BAD_HISTORY) {
  test(`history ${JSON.stringify(args)} fails with: ${message}`, async ({ editorPage }) => {
    await value(editorPage, "insert_content", { text: "a" });
    await value(editorPage, "insert_content", { text: "b" });
    expect(await failure(editorPage, "history", args)).toBe(message);
    expect((await value(editorPage, "history")).history.index).toBe(2);
  });
}

const ZOOMS: [unknown, string | null][] = [
  [0.25, "25%"],
  [3, "300%"],
  [1.5, "150%"],
  [4, null],
  [0.2, null],
  ["1", null],
  [Number.NaN, null],
  [undefined, null],
];

for (const [zoom, label] of ZOOMS) {
  test(`view with zoom ${String(zoom)} ${label ? "applies" : "fails"}`, async ({ editorPage }) => {
    const reply = await call(editorPage, "view", { zoom });
    if (label === null) {
      expect(reply).toEqual({ ok: false, error: "zoom must be 0.25..3" });
      expect((await value(editorPage, "get_state")).zoom).toBe(1);
      await expect(editorPage.locator("#zoom-label")).toHaveText("100%");
    } else {
      expect(reply).toMatchObject({ ok: true, value: { zoom } });
      await expect(editorPage.locator("#zoom-label")).toHaveText(label);
    }
  });
}

test("export_document answers the saved HTML document", async ({ editorPage }) => {
  await open(editorPage, REPORT, "Report.html");
  const exported = await value<{ html: string }>(editorPage, "export_document");
  expect(exported).toEqual({
    html: await editorPage.evaluate(() => (window as unknown as AgentWindow).__penrook.serialize()),
  });
  expect(exported.html).toMatch(/^<!doctype html>\n/);
  expect(exported.html).toContain('<meta name="penrook:page" content="legal landscape narrow">');
  expect(exported.html).toContain("<title>Report</title>");
  expect(exported.html).toContain("<p>old</p>");
  expect(exported.html).toMatch(/<\/html>\n$/);
  // Exporting saves nothing.
  expect((await value(editorPage, "get_state")).history.entries).toEqual(["Open"]);
});

test("get_state counts pages only once layout has settled", async ({ editorPage }) => {
  const pendingAtCall = await editorPage.evaluate(() => {
    const editor = (window as unknown as AgentWindow).__penrook.editor;
    editor.load("<p>A line of the long document.</p>".repeat(3000), "Long");
    return (editor.paginator as Paginator).pending;
  });
  expect(pendingAtCall).toBe(true);
  const state = await value(editorPage, "get_state");
  const settled = await editorPage.evaluate(() =>
    ((window as unknown as AgentWindow).__penrook.editor.paginator as Paginator).settled(),
  );
  expect(state.document.pages).toBe(settled);
  expect(settled).toBeGreaterThan(50);
});

// ---- The queue and the shared history ---------------------------------------------------------

test("calls sent together run in order, each after the previous one's result", async ({
  editorPage,
}) => {
  // The first call awaits the reading of a Word package before it changes
  // the document: a later call that started meanwhile would read the old one.
  await value(editorPage, "insert_content", { text: "first" });
  const { docx_base64: word } = await value<{ docx_base64: string }>(
    editorPage,
    "export_document",
    { format: "docx" },
  );
  await value(editorPage, "replace_document", { html: "<p>before</p>" });
  const replies = await editorPage.evaluate((base64) => {
    const { call } = (window as unknown as AgentWindow).__penrook;
    const finished: string[] = [];
    const track = (name: string, reply: Promise<CallReply>): Promise<CallReply> =>
      reply.then((answer) => {
        finished.push(name);
        return answer;
      });
    return Promise.all([
      track(
        "open",
        call("open_document", { name: "First.docx", docx_base64: base64, discard_changes: true }),
      ),
      track("zoom 4", call("view", { zoom: 4 })),
      track("read", call("get_document")),
      track("zoom", call("view", { zoom: 0.5 })),
    ]).then((answers) => ({ answers, finished }));
  }, word);
  expect(replies.finished).toEqual(["open", "zoom 4", "read", "zoom"]);
  expect(replies.answers[0]).toMatchObject({ ok: true, value: { document: { name: "First" } } });
  expect(replies.answers[1]).toEqual({ ok: false, error: "zoom must be 0.25..3" });
  expect(replies.answers[2]).toMatchObject({
    ok: true,
    value: { text: "first", document: { name: "First", format: "docx" } },
  });
  expect(replies.answers[3]).toMatchObject({ ok: true, value: { zoom: 0.5 } });
});

test("the keyboard's undo takes back exactly an agent's insertion", async ({ editorPage }) => {
  await editorPage.locator("#flow p").first().click();
  await editorPage.keyboard.type("abc");
  await value(editorPage, "insert_content", { html: "<p>one</p><p>two</p>" });
  await settle(editorPage);
  await editorPage.keyboard.press("Control+z");
  expect((await getDocument(editorPage)).text).toBe("abc");
  const state = await value(editorPage, "get_state");
  expect(state.history).toEqual({
    index: 1,
    entries: ["New document", "Typing", "Agent insert"],
  });
});

test("history undo takes back the user's typing, not the agent's insertion before it", async ({
  editorPage,
}) => {
  await value(editorPage, "insert_content", { text: "Hello" });
  await editorPage.keyboard.type(" world");
  await settle(editorPage);
  const state = await value(editorPage, "history", { action: "undo" });
  expect((await getDocument(editorPage)).text).toBe("Hello");
  expect(state.history).toEqual({
    index: 1,
    entries: ["New document", "Agent insert", "Typing"],
  });
});

// Calls that seal the history without changing the document: the user's
// typing before and after them are two steps, never one.
const SEALING: [string, CallArgs][] = [
  ["format", { action: "bold" }],
  ["history", {}],
  ["insert_content", { text: "" }],
];

for (const [method, args] of SEALING) {
  test(`${method} ${JSON.stringify(args)} keeps typing before and after it apart`, async ({
    editorPage,
  }) => {
    await editorPage.locator("#flow p").first().click();
    await editorPage.keyboard.type("ab");
    await settle(editorPage);
    await value(editorPage, method, args);
    await editorPage.keyboard.type("cd");
    await settle(editorPage);
    const read = await getDocument(editorPage);
    expect(read.text).toBe("abcd");
    expect(read.history.entries).toEqual(["New document", "Typing", "Typing"]);
  });
}

// ---- The desktop host's entry -----------------------------------------------------------------

test("a plain browser has no host entry", async ({ editorPage }) => {
  expect(await editorPage.evaluate(() => window.__penrookAutomation === undefined)).toBe(true);
});

// A stand-in for the webview shell: records every command, answers the
// open-file queue with nothing, and fails the command named by the argument.
function installShell(failing: string): void {
  const state = window as unknown as {
    __sent: { command: string; args: unknown }[];
    __texts: string[];
  };
  state.__sent = [];
  state.__texts = [];
  window.webkit = {
    messageHandlers: {
      penrook: {
        postMessage: (message: string) => {
          const parsed = JSON.parse(message) as { command: string; args: unknown };
          state.__sent.push(parsed);
          state.__texts.push(message);
          if (parsed.command === failing) return Promise.reject(`${failing} is unavailable`);
          return Promise.resolve(parsed.command === "take_open_files" ? "[]" : "null");
        },
      },
    },
  };
}

function sentTo(page: Page, command: string): Promise<unknown[]> {
  return page.evaluate(
    (name) =>
      (window as unknown as { __sent: { command: string; args: unknown }[] }).__sent
        .filter((sent) => sent.command === name)
        .map((sent) => sent.args),
    command,
  );
}

test("in the desktop app, run answers through automation_reply with the call's id", async ({
  page,
}) => {
  const faults = watchPageFaults(page);
  await page.addInitScript(installShell, "");
  await page.goto(pageUrl("index.html"));
  await expect.poll(() => sentTo(page, "automation_ready")).toEqual([{}]);
  await page.evaluate(() => {
    const entry = window.__penrookAutomation!;
    entry.run(41, "insert_content", { text: "from the host" });
    entry.run(42, "nope", {});
    entry.run(43, "export_document");
  });
  await expect.poll(async () => (await sentTo(page, "automation_reply")).length).toBe(3);
  const replies = (await sentTo(page, "automation_reply")) as { id: number; reply: CallReply }[];
  expect(replies.map((sent) => sent.id)).toEqual([41, 42, 43]);
  expect(replies[0]!.reply).toMatchObject({
    ok: true,
    value: { history: { entries: ["New document", "Agent insert"] } },
    summary: { name: "Untitled", dirty: true, words: 3 },
  });
  expect(replies[1]!.reply).toEqual({ ok: false, error: "Unknown command nope" });
  expect(replies[2]!.reply).toMatchObject({
    ok: true,
    value: { html: expect.stringContaining("from the host") },
  });
  expect(await sentTo(page, "automation_ready")).toEqual([{}]);
  expect(faults).toEqual([]);
});

test("a failing automation_ready is only logged", async ({ page }) => {
  const logged: string[] = [];
  page.on("console", (message) => logged.push(message.text()));
  await page.addInitScript(installShell, "automation_ready");
  await page.goto(pageUrl("index.html"));
  await expect.poll(() => logged.some((text) => text.startsWith("automation ready"))).toBe(true);
  await page.evaluate(() => window.__penrookAutomation!.run(1, "get_state"));
  await expect
    .poll(async () => (await sentTo(page, "automation_reply")) as { id: number }[])
    .toMatchObject([{ id: 1, reply: { ok: true } }]);
});

// The host's JSON reader refuses the escape of a surrogate on its own, which
// is what JSON.stringify writes for half a character, and nothing else does.
const HALF_CHARACTER_ESCAPE = /\\u[dD][89a-fA-F][0-9a-fA-F]{2}/;

test("replies reach the host well formed, even when the page holds half a character", async ({
  page,
}) => {
  await page.addInitScript(installShell, "");
  await page.goto(pageUrl("index.html"));
  await expect.poll(() => sentTo(page, "automation_ready")).toEqual([{}]);
  const run = (id: number, method: string, args: CallArgs = {}) =>
    page.evaluate(([id, method, args]) => window.__penrookAutomation!.run(id, method, args), [
      id,
      method,
      args,
    ] as const);
  await run(1, "replace_document", { html: "<p>ax</p>" });
  await expect.poll(async () => (await sentTo(page, "automation_reply")).length).toBe(1);
  // Halves that came into the document some other way: a selection that ends
  // in one and the document's text are read with the engine's own repair,
  // then with the page's fallback for an engine without one.
  await page.evaluate(() => {
    (document.querySelector("#flow p")!.firstChild as Text).data = "a\ud83dx\ude00";
  });
  await run(2, "select", { start: 0, end: 2 });
  await run(3, "get_document");
  await page.evaluate(() => {
    delete (String.prototype as { toWellFormed?: unknown }).toWellFormed;
  });
  await run(4, "select", { start: 0, end: 2 });
  await run(5, "get_document");
  await expect.poll(async () => (await sentTo(page, "automation_reply")).length).toBe(5);
  const texts = await page.evaluate(() =>
    (window as unknown as { __texts: string[] }).__texts.filter((text) =>
      text.startsWith('{"command":"automation_reply"'),
    ),
  );
  expect(texts).toHaveLength(5);
  for (const text of texts) expect(text).not.toMatch(HALF_CHARACTER_ESCAPE);
  const replies = (await sentTo(page, "automation_reply")) as { id: number; reply: CallReply }[];
  expect(replies.map((sent) => sent.id)).toEqual([1, 2, 3, 4, 5]);
  for (const index of [1, 3]) {
    expect(replies[index]!.reply).toMatchObject({ ok: true, value: { selection: "a\ufffd" } });
  }
  for (const index of [2, 4]) {
    expect(replies[index]!.reply).toMatchObject({
      ok: true,
      value: { text: "a\ufffdx\ufffd", html: "<p>a\ufffdx\ufffd</p>" },
    });
  }
});
