// A spelling suggestion chosen from the engine's context menu replaces the
// word as one input: announced by a beforeinput, then the changed text,
// then the input event. Chromium announces "insertReplacementText";
// WebKitGTK an "insertText" whose text is in a data transfer. Either is a
// step of its own in the body and in a header, so one Undo brings the
// misspelling back.
import type { Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
import { docxParts } from "./support/docx_fixtures";
import { test as harnessTest } from "./support/fixtures";
import {
  callCommand,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

type SpellWindow = Window & {
  __penrook: {
    editor: Editor;
    regions: { load(snapshot: unknown): void; edit(kind: string, page: number): void };
  };
};

type Announcement = "insertReplacementText" | "insertText";

/** What the engine does when a suggestion is chosen for the word `from` in the focused editable. */
async function chooseSuggestion(
  page: Page,
  announced: Announcement,
  from: string,
  to: string,
): Promise<void> {
  await page.evaluate(
    ([inputType, word, replacement]) => {
      const selection = document.getSelection()!;
      const target = (selection.focusNode!.parentElement!.closest(
        "[contenteditable]",
      ) as HTMLElement)!;
      const walker = document.createTreeWalker(target, NodeFilter.SHOW_TEXT);
      let text: Text | null = null;
      while (walker.nextNode()) {
        const node = walker.currentNode as Text;
        if (node.data.includes(word)) text = node;
      }
      const at = text!.data.indexOf(word);
      const transfer = new DataTransfer();
      transfer.setData("text/plain", replacement);
      const init: InputEventInit =
        inputType === "insertText"
          ? { inputType, data: null, dataTransfer: transfer, bubbles: true }
          : { inputType, data: replacement, bubbles: true };
      if (!target.dispatchEvent(new InputEvent("beforeinput", { ...init, cancelable: true })))
        return;
      text!.replaceData(at, word.length, replacement);
      selection.collapse(text, at + replacement.length);
      target.dispatchEvent(new InputEvent("input", init));
    },
    [announced, from, to] as const,
  );
  await settle(page);
}

async function editedText(page: Page, where: string): Promise<string> {
  return page.evaluate((selector) => document.querySelector(selector)!.textContent!, where);
}

// Where the word is typed: the body, or the first page's header.
const PLACES: [string, string, (page: Page) => Promise<void>][] = [
  ["the body", "#flow", async () => {}],
  [
    "a header",
    ".header-region .page-region-content",
    (page) =>
      page.evaluate(() => {
        const { regions } = (window as unknown as SpellWindow).__penrook;
        regions.load(null);
        regions.edit("header", 0);
      }),
  ],
];

const CASES = PLACES.flatMap((place) =>
  (["insertReplacementText", "insertText"] as const).map(
    (announced) => [...place, announced] as const,
  ),
);

for (const [place, selector, enter, announced] of CASES) {
  test(`a suggestion chosen in ${place} (${announced}) is one step between the typing around it`, async ({
    editorPage: page,
  }) => {
    await setDocument(page, "<p>|</p>");
    await enter(page);
    await page.keyboard.type("I recieve");
    await chooseSuggestion(page, announced, "recieve", "receive");
    expect(await editedText(page, selector)).toBe("I receive");
    expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);

    await callCommand(page, "undo");
    expect(await editedText(page, selector)).toBe("I recieve");
    await callCommand(page, "redo");
    await page.keyboard.type(" it");
    expect(await historyLabels(page)).toEqual(["Start", "Typing", "Typing", ">Typing"]);
    await callCommand(page, "undo");
    expect(await editedText(page, selector)).toBe("I receive");
  });
}

// ---- The language a document declares, for the spell checker ---------------

const LANGUAGE_FILES: [string, string, string][] = [
  [
    "an HTML file's root lang",
    "a.html",
    '<!DOCTYPE html><html lang="de-DE"><body><p>Hallo</p></body></html>',
  ],
  ["a lang in single quotes", "a.htm", "<html dir='ltr' lang='fr'><body>x</body></html>"],
  ["a lang on a later element only", "a.html", '<html><body><p lang="de">x</p></body></html>'],
  ["our own saved file", "a.html", '<html lang="en"><head></head><body><p>x</p></body></html>'],
  ["a plain-text file", "a.txt", '<html lang="de">'],
];

const LANGUAGE_EXPECTED = ["de-DE", "fr", "", "en", ""];

harnessTest(
  "an opened file's declared language comes with its content",
  async ({ harness: page }) => {
    const files = LANGUAGE_FILES.map(([, name, text]) => ({ name, text }));
    const word = (defaults: string) => docxParts({ styles: defaults, body: "<w:p/>" });
    const packages = [
      word(
        '<w:docDefaults><w:rPrDefault><w:rPr><w:lang w:val="en-US" w:eastAsia="ja-JP"/></w:rPr></w:rPrDefault></w:docDefaults>',
      ),
      word(
        '<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>',
      ),
    ];
    const languages = await page.evaluate(
      async ([texts, words]) => {
        const { session, docx } = window.__penrookTest;
        const read = async (file: File) => (await session.readOpenedFile(file)).language ?? "";
        const answers: string[] = [];
        for (const { name, text } of texts) answers.push(await read(new File([text], name)));
        for (const parts of words)
          answers.push(await read(new File([await docx.packageOf(parts)], "a.docx")));
        return answers;
      },
      [files, packages] as const,
    );
    expect(languages).toEqual([...LANGUAGE_EXPECTED, "en-US", ""]);
  },
);
