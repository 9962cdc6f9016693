// A spelling suggestion chosen from the engine's context menu replaces the
// word as one input: announced by a beforeinput, then the changed text,
// then the input event. Chromium announces "insertReplacementText";
// WebKitGTK an "insertText" whose text is in a data transfer. Either is a
// step of its own in the body and in a header, so one Undo brings the
// misspelling back.
import type { Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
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
