// Page number and page count fields in the real page: every page's footer
// shows its own numbers as pages come and go, the print copy carries them
// per page, the Insert menu puts them into the header or footer being
// edited, a field is one piece to the caret, and the sanitizer and the HTML
// document keep them.
import type { Page } from "@playwright/test";

import type { Paginator } from "../../page/editor/layout/paginator";
import type { Editor } from "../../page/editor/state/editor";
import type { RegionEditor } from "../../page/editor/view/region_editor";
import type { Printing } from "../../page/session/printing";
import { expect, historyLabels, setDocument, settle, test } from "./support/editor_state";

type FieldsWindow = Window & {
  __penrook: {
    editor: Editor;
    regions: RegionEditor;
    session: { printing: Printing };
    runAction(name: string): boolean;
    exportHtml(title?: string): string;
    openHtml(text: string): void;
  };
};

const PAGE_X_OF_Y =
  '<p style="text-align: center">Page <span data-field="page">1</span> of ' +
  '<span data-field="pages">1</span></p>';

const THREE_PAGES = ["|one", "two", "three"]
  .map((text) => `<p>${text}</p>`)
  .join('<hr class="page-break">');

function footerRegions(html: string) {
  return {
    version: 1,
    evenAndOddHeaders: false,
    stories: { f: { kind: "footer", html, partName: null } },
    sections: [{ footers: { default: "f" } }],
  };
}

async function loadFooter(page: Page, html: string): Promise<void> {
  await page.evaluate((snapshot) => {
    const { regions, editor } = (window as unknown as FieldsWindow).__penrook;
    regions.load(snapshot);
    editor.history.reset("Start");
  }, footerRegions(html));
  await settle(page);
}

/** The text of every page's footer view, in page order. */
async function footers(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const { regions } = (window as unknown as FieldsWindow).__penrook;
    regions.render();
    return [...regions.views.values()]
      .filter((view) => view.kind === "footer")
      .sort((a, b) => a.page - b.page)
      .map((view) => view.content.textContent ?? "");
  });
}

function pagesOf(count: number): string[] {
  return Array.from({ length: count }, (_, i) => `Page ${i + 1} of ${count}`);
}

test.afterEach(async ({ editorPage: page }) => {
  await page.evaluate(() => (window as unknown as FieldsWindow).__penrook.regions.load(null));
});

test("each page's footer shows its own number and the count, and follows pages added and removed", async ({
  editorPage: page,
}) => {
  await setDocument(page, THREE_PAGES);
  await loadFooter(page, PAGE_X_OF_Y);
  expect(await footers(page)).toEqual(pagesOf(3));

  // A page break typed at the end of the last page adds a fourth page.
  await page.evaluate(() => {
    const { editor } = (window as unknown as FieldsWindow).__penrook;
    editor.caretTo(editor.flow.lastElementChild, true);
  });
  await page.evaluate(() => {
    const { editor } = (window as unknown as FieldsWindow).__penrook;
    editor.edit("Page break", () => {
      editor.flow.insertAdjacentHTML("beforeend", '<hr class="page-break"><p>four</p>');
    });
  });
  await settle(page);
  expect(await footers(page)).toEqual(pagesOf(4));

  // Undo removes it again; Enter pressed until the text flows onto a new page adds one too.
  await page.evaluate(() => (window as unknown as FieldsWindow).__penrook.editor.undo());
  await settle(page);
  expect(await footers(page)).toEqual(pagesOf(3));
  await page.evaluate(() => {
    const { editor } = (window as unknown as FieldsWindow).__penrook;
    editor.caretTo(editor.flow.lastElementChild, true);
  });
  const before = await page.evaluate(
    () => ((window as unknown as FieldsWindow).__penrook.editor.paginator as Paginator).pages,
  );
  for (let i = 0; i < 60; i++) await page.keyboard.press("Enter");
  await settle(page);
  const after = await page.evaluate(
    () => ((window as unknown as FieldsWindow).__penrook.editor.paginator as Paginator).pages,
  );
  expect([before, after]).toEqual([3, 4]);
  expect(await footers(page)).toEqual(pagesOf(4));

  // The stored story never carries a page's own numbers.
  const stored = await page.evaluate(
    () => (window as unknown as FieldsWindow).__penrook.regions.snapshot().stories.f!.html,
  );
  expect(stored).toBe(PAGE_X_OF_Y);
});

test("a section that restarts its numbering shows the restarted numbers", async ({
  editorPage: page,
}) => {
  await setDocument(
    page,
    `${THREE_PAGES}<hr class="section-break"><hr class="page-break"><p>tail</p>`,
  );
  await page.evaluate((html) => {
    const { regions } = (window as unknown as FieldsWindow).__penrook;
    regions.load({
      stories: { f: { kind: "footer", html, partName: null } },
      sections: [
        { footers: { default: "f" } },
        { footers: { default: "f" }, pageNumbering: { start: 7 } },
      ],
    });
  }, PAGE_X_OF_Y);
  // The break lies on page 3, so the second section starts on page 4, numbered 7.
  expect(await footers(page)).toEqual(["Page 1 of 4", "Page 2 of 4", "Page 3 of 4", "Page 7 of 4"]);
});

test("saved as HTML and opened again, the footer's fields still show each page's numbers", async ({
  editorPage: page,
}) => {
  await setDocument(page, THREE_PAGES);
  await loadFooter(page, PAGE_X_OF_Y);
  // Saved while page 2's footer is edited: its copy's numbers do not leave the editor.
  await page.evaluate(() =>
    (window as unknown as FieldsWindow).__penrook.regions.edit("footer", 1),
  );
  const saved = await page.evaluate(() => {
    const penrook = (window as unknown as FieldsWindow).__penrook;
    const text = penrook.exportHtml("Numbers");
    penrook.regions.leave(false);
    penrook.regions.load(null);
    penrook.editor.load("<p>other</p>");
    penrook.openHtml(text);
    return text;
  });
  expect(saved).toContain(
    '<footer data-penrook-region-view="footer"><p style="text-align: center">Page ' +
      '<span data-field="page">1</span> of <span data-field="pages">3</span></p></footer>',
  );
  await settle(page);
  expect(await footers(page)).toEqual(pagesOf(3));
  expect(
    await page.evaluate(
      () => (window as unknown as FieldsWindow).__penrook.regions.snapshot().stories.f!.html,
    ),
  ).toBe(PAGE_X_OF_Y);
});

test("the print copy carries each printed page's own numbers", async ({ editorPage: page }) => {
  await setDocument(page, THREE_PAGES);
  await loadFooter(page, PAGE_X_OF_Y);
  const printed = await page.evaluate(() => {
    const { session } = (window as unknown as FieldsWindow).__penrook;
    session.printing.prepare();
    const copy = session.printing.copy;
    const pages = [...copy.querySelectorAll(":scope > .printed-page")].map((sheet) => ({
      footer: sheet.querySelector("footer.printed-region")?.textContent ?? null,
      editable: sheet.querySelectorAll("[contenteditable]").length,
    }));
    session.printing.clear();
    return pages;
  });
  expect(printed).toEqual(pagesOf(3).map((footer) => ({ footer, editable: 0 })));
});

test("Insert > Page Number and Page Count put fields into the footer being edited", async ({
  editorPage: page,
}) => {
  await setDocument(page, THREE_PAGES);
  await loadFooter(page, "");
  const items = async () =>
    page.evaluate(() =>
      ["insert-page-number", "insert-page-count"].map(
        (action) =>
          document.querySelector<HTMLButtonElement>(`.menu-item[data-action="${action}"]`)!
            .disabled,
      ),
    );
  // In the body the items are disabled.
  await page.keyboard.press("Alt+i");
  expect(await items()).toEqual([true, true]);
  await page.keyboard.press("Escape");

  await page.evaluate(() =>
    (window as unknown as FieldsWindow).__penrook.regions.edit("footer", 1),
  );
  await page.keyboard.type("Page ");
  await page.keyboard.press("Alt+i");
  expect(await items()).toEqual([false, false]);
  // Its mnemonic runs the item.
  await page.keyboard.press("n");
  await settle(page);
  await page.keyboard.type(" of ");
  await page.locator('#menubar .menu-button[data-mnemonic="i"]').click();
  await page.locator('.menu-item[data-action="insert-page-count"]').click();
  await settle(page);
  await page.keyboard.type(".");
  await settle(page);
  expect(await footers(page)).toEqual(pagesOf(3).map((text) => `${text}.`));
  const state = await page.evaluate(() => {
    const { regions } = (window as unknown as FieldsWindow).__penrook;
    return {
      stored: regions.snapshot().stories.f!.html,
      active: regions.activePage(),
      edited: document.querySelector(".editing .page-region-content")!.innerHTML,
    };
  });
  expect(state).toEqual({
    stored: '<p>Page <span data-field="page">1</span> of <span data-field="pages">1</span>.</p>',
    active: 1,
    edited:
      '<p>Page <span data-field="page" contenteditable="false">2</span> of ' +
      '<span data-field="pages" contenteditable="false">3</span>.</p>',
  });
  expect(await historyLabels(page)).toEqual([
    "Start",
    "Typing",
    "Insert page number",
    "Typing",
    "Insert page count",
    ">Typing",
  ]);
  // Run in the body, the action changes nothing and says where fields go.
  await page.keyboard.press("Escape");
  const refused = await page.evaluate(() => {
    const { runAction, editor } = (window as unknown as FieldsWindow).__penrook;
    runAction("insert-page-number");
    return {
      html: editor.flow.innerHTML,
      status: document.getElementById("status-text")!.textContent,
    };
  });
  expect(refused.html).not.toContain("data-field");
  expect(refused.status).toBe("Page numbers go in a header or footer");
});

test("a field is one caret step and is deleted whole", async ({ editorPage: page }) => {
  await setDocument(page, THREE_PAGES);
  await loadFooter(page, '<p>Page <span data-field="page">1</span></p>');
  const edited = () =>
    page.evaluate(() => {
      const content = document.querySelector(".editing .page-region-content")!;
      return { text: content.textContent, fields: content.querySelectorAll("[data-field]").length };
    });
  await page.evaluate(() =>
    (window as unknown as FieldsWindow).__penrook.regions.edit("footer", 2),
  );
  await page.keyboard.press("End");
  // One step left passes the field; typing goes before it.
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("#");
  await settle(page);
  expect(await edited()).toEqual({ text: "Page #3", fields: 1 });
  // From the end, one Backspace takes the whole field.
  await page.keyboard.press("End");
  await page.keyboard.press("Backspace");
  await settle(page);
  expect(await edited()).toEqual({ text: "Page #", fields: 0 });
  expect(await footers(page)).toEqual(["Page #", "Page #", "Page #"]);
  // And Delete before it takes it whole too.
  await page.keyboard.press("Control+z");
  await settle(page);
  expect(await edited()).toEqual({ text: "Page #3", fields: 1 });
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Delete");
  await settle(page);
  expect(await edited()).toEqual({ text: "Page #", fields: 0 });
});

test("the sanitizer keeps page fields and nothing else of theirs", async ({ editorPage: page }) => {
  const cases: [string, string][] = [
    ['<span data-field="page">4</span>', '<span data-field="page">4</span>'],
    [
      '<span data-field="pages" contenteditable="false" data-x="1" onclick="x()" style="color: red">9</span>',
      '<span data-field="pages" style="color: red">9</span>',
    ],
    ['<span data-field="date">Monday</span>', "Monday"],
    ['<b data-field="page">2</b>', "<b>2</b>"],
  ];
  // Through the paste path, as every fragment enters.
  const pasted: string[] = [];
  for (const [input] of cases) {
    await setDocument(page, "<p>|</p>");
    await page.evaluate((html) => {
      const commands = (
        window as unknown as {
          __penrook: { commands: { run(n: string, ...a: unknown[]): boolean } };
        }
      ).__penrook.commands;
      commands.run("insert-content", { html }, "Paste");
    }, input);
    pasted.push(
      await page.evaluate(
        () => (window as unknown as FieldsWindow).__penrook.editor.flow.innerHTML,
      ),
    );
  }
  expect(pasted).toEqual(cases.map(([, output]) => `<p>${output}</p>`));
});
