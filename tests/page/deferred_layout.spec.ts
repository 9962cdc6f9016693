// A long document just opened has the blocks after its first pages left out
// of the engine's layout until pagination reaches them. Everything but
// layout sees the whole document all along: its HTML, the history, copies,
// the words an agent is told, commands, the find bar and the keys that go to
// its end; once settled, every unit is where a full pass puts it.
import type { Page } from "@playwright/test";

import type { CallReply, StateReport } from "../../page/agent/automation";
import type { Paginator } from "../../page/editor/layout/paginator";
import type { Editor } from "../../page/editor/state/editor";
import { expect, test } from "./support/editor_state";

interface DeferredWindow {
  __penrook: {
    editor: Editor & { paginator: Paginator };
    call(method: string, args?: Record<string, unknown>): Promise<CallReply>;
    setZoom(zoom: number): void;
  };
}

const MARK = "data-penrook-later";
const WORDS = "words that fill a line of the page and wrap onto the next one ".repeat(3);

/** `blocks` blocks (600: some 30 pages): paragraphs with styles of their own, lists, tables, headings, page breaks. */
function longDocument(blocks = 600): string {
  const parts: string[] = [];
  for (let i = 0; i < blocks; i++) {
    if (i % 97 === 40) parts.push('<hr class="page-break">');
    else if (i % 61 === 20) parts.push(`<ul><li>Item ${i} one</li><li>Item ${i} two</li></ul>`);
    else if (i % 83 === 30)
      parts.push(`<table><tbody><tr><td>Cell ${i}</td><td>x</td></tr></tbody></table>`);
    else if (i % 50 === 0) parts.push(`<h2>Heading ${i}</h2>`);
    // The mark's own text, written in the document, stays as it is.
    else if (i === 301) parts.push(`<p>Paragraph 301 says ${MARK}="" in its text</p>`);
    else
      parts.push(
        `<p${i % 7 === 3 ? ' style="color: rgb(204, 0, 0)"' : ""}>Paragraph ${i} ${WORDS}</p>`,
      );
  }
  parts.push("<p>The last paragraph</p>");
  return parts.join("");
}

/** The words of markup whose every tag separates words (as the blocks of `longDocument` do). */
function wordsOf(html: string): number {
  return html
    .replace(/<[^>]*>/g, " ")
    .split(/\s+/)
    .filter(Boolean).length;
}

/** Loads the long document as opening a file does; the rest of the call runs in the same task. */
async function loadLong(page: Page, html = longDocument()): Promise<void> {
  await page.evaluate((html) => {
    const { editor } = (window as unknown as DeferredWindow).__penrook;
    // At the top, as opening a file starts: the first pass lays out the pages in view.
    document.getElementById("stage")!.scrollTo(0, 0);
    editor.load(html, "Open");
  }, html);
}

test("a long document just opened lays out its first pages only, and stays whole for everything else", async ({
  editorPage,
}) => {
  const result = await editorPage.evaluate(
    async ([html, mark]) => {
      const { editor } = (window as unknown as DeferredWindow).__penrook;
      const paginator = editor.paginator;
      const marked = (root: ParentNode): number => root.querySelectorAll(`[${mark}]`).length;
      document.getElementById("stage")!.scrollTo(0, 0);
      editor.load(html, "Open");
      const atOnce = {
        deferred: paginator.deferred,
        waiting: marked(editor.flow),
        laidOut: editor.flow.children[500]!.getBoundingClientRect().height > 0,
        lastLaidOut: editor.flow.lastElementChild!.getBoundingClientRect().height > 0,
        pages: paginator.pages,
        html: editor.html,
        history: editor.history.states.map((state) => state.html),
      };
      // A copy of the whole document while most of it waits.
      const range = document.createRange();
      range.selectNodeContents(editor.flow);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
      const data = new DataTransfer();
      editor.flow.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true }));
      const copy = document.createElement("div");
      copy.innerHTML = data.getData("text/html");
      const pages = await paginator.settled();
      const tops = paginator.units().map((unit) => paginator.topOf(unit.element));
      paginator.invalidate();
      paginator.finish();
      return {
        translating: paginator.translating,
        atOnce,
        copied: { waiting: marked(copy), blocks: copy.querySelectorAll("p").length },
        settled: {
          deferred: paginator.deferred,
          waiting: marked(editor.flow),
          html: editor.html,
          pages,
          tops,
        },
        fullPass: {
          pages: paginator.pages,
          tops: paginator.units().map((unit) => paginator.topOf(unit.element)),
        },
      };
    },
    [longDocument(), MARK] as const,
  );
  expect(result.translating).toBe(true);
  const { atOnce, settled } = result;
  expect(atOnce).toMatchObject({ deferred: true, laidOut: false, lastLaidOut: true });
  expect(atOnce.waiting).toBeGreaterThan(500);
  expect(atOnce.pages).toBeLessThan(5);
  // The document, whole and without marks, from the first moment.
  expect(atOnce.html).toBe(settled.html);
  expect(atOnce.history).toEqual([settled.html]);
  // Checked without printing the whole document when they fail.
  expect({
    ownText: settled.html.includes(`Paragraph 301 says ${MARK}="" in its text`),
    last: settled.html.includes("The last paragraph"),
    marks: new RegExp(`<[a-z0-9]+ [^>]*${MARK}`).test(settled.html),
  }).toEqual({ ownText: true, last: true, marks: false });
  expect(result.copied.waiting).toBe(0);
  expect(result.copied.blocks).toBeGreaterThan(500);
  // Settled: nothing waits, and every unit is where a full pass puts it.
  expect({ deferred: settled.deferred, waiting: settled.waiting }).toEqual({
    deferred: false,
    waiting: 0,
  });
  expect(settled.pages).toBeGreaterThan(25);
  expect(settled).toMatchObject(result.fullPass);
});

test("an agent acting on a long document just opened sees all of it: every word counted, an edit at its end", async ({
  editorPage,
}) => {
  await loadLong(editorPage);
  const result = await editorPage.evaluate(async () => {
    const { editor, call } = (window as unknown as DeferredWindow).__penrook;
    const deferred = editor.paginator.deferred;
    const state = await call("get_state");
    const found = await call("find", { query: "Paragraph 598" });
    const { matches } = (found.ok ? found.value : { matches: [] }) as {
      matches: { start: number; end: number }[];
    };
    await call("select", { start: matches[0]!.end, end: matches[0]!.end });
    const inserted = await call("insert_content", { text: " (agent)" });
    return {
      deferred,
      words: state.ok ? (state.value as StateReport).document.words : -1,
      inserted: inserted.ok,
      paragraph: [...editor.flow.querySelectorAll("p")].find((p) =>
        p.textContent!.startsWith("Paragraph 598"),
      )?.textContent,
    };
  });
  expect(result.deferred).toBe(true);
  expect(result.inserted).toBe(true);
  expect(result.paragraph).toMatch(/^Paragraph 598 \(agent\) words/);
  expect(result.words).toBe(wordsOf(longDocument()));
});

test("Ctrl+End in a long document just opened goes to its end, in view", async ({ editorPage }) => {
  // Long enough to be still waiting when the key arrives.
  await loadLong(editorPage, longDocument(5000));
  expect(
    await editorPage.evaluate(
      () => (window as unknown as DeferredWindow).__penrook.editor.paginator.deferred,
    ),
  ).toBe(true);
  await editorPage.keyboard.press("Control+End");
  const result = await editorPage.evaluate(async () => {
    const { editor } = (window as unknown as DeferredWindow).__penrook;
    // Where it stays: the end as laid out, not as the part laid out so far ended.
    await editor.paginator.settled();
    const selection = getSelection()!;
    const last = editor.flow.lastElementChild!;
    const caret = selection.getRangeAt(0).getBoundingClientRect();
    const stage = document.getElementById("stage")!.getBoundingClientRect();
    return {
      inLast: last.contains(selection.focusNode),
      atEnd: selection.focusOffset === (selection.focusNode as Text).length,
      inView: caret.height > 0 && caret.top >= stage.top && caret.bottom <= stage.bottom,
    };
  });
  expect(result).toEqual({ inLast: true, atEnd: true, inView: true });
});

test("the word count of a long document just opened says it is counting, and counts every word once layout has settled", async ({
  editorPage,
}) => {
  // Long enough to be still waiting when the count is due.
  const html = longDocument(5000);
  await loadLong(editorPage, html);
  await expect(editorPage.locator("#status-words")).toHaveText("Counting words…");
  const expected = await editorPage.evaluate(
    (count) => `${new Intl.NumberFormat().format(count)} words`,
    wordsOf(html),
  );
  await expect(editorPage.locator("#status-words")).toHaveText(expected, { timeout: 20_000 });
});

test("at 150 % a long document still opens with its later blocks waiting and its pushes drawn as translations, each unit where it is at 100 %", async ({
  editorPage,
}) => {
  const result = await editorPage.evaluate(
    async ([html, mark]) => {
      const penrook = (window as unknown as DeferredWindow).__penrook;
      const { editor } = penrook;
      const paginator = editor.paginator;
      penrook.setZoom(1.5);
      document.getElementById("stage")!.scrollTo(0, 0);
      editor.load(html, "Open");
      const waiting = editor.flow.querySelectorAll(`[${mark}]`).length;
      const pages = await paginator.settled();
      const zoomed = {
        translating: paginator.translating,
        refusal: paginator.refusal,
        pages,
        tops: paginator.units().map((unit) => paginator.topOf(unit.element)),
      };
      penrook.setZoom(1);
      paginator.invalidate();
      paginator.finish();
      return {
        waiting,
        zoomed,
        unzoomed: {
          translating: paginator.translating,
          refusal: paginator.refusal,
          pages: paginator.pages,
          tops: paginator.units().map((unit) => paginator.topOf(unit.element)),
        },
      };
    },
    [longDocument(), MARK] as const,
  );
  expect(result.waiting).toBeGreaterThan(500);
  expect(result.zoomed).toMatchObject({ translating: true, refusal: "" });
  expect(result.zoomed).toEqual(result.unzoomed);
});
