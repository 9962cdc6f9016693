// End to end in the real page: from start-up, typed paragraphs flow onto
// further A4 sheets that sit 24 px apart on the stage.
import type { Editor } from "../../page/editor/state/editor";
import { documentState, expect, historyLabels, openEditor, test } from "./support/editor_state";
import { watchPageFaults } from "./support/fixtures";

type EditorWindow = Window & { __penrook: { editor: Editor } };

const PARAGRAPHS = 80;

test("typing many paragraphs fills further pages with sheets 24 px apart", async ({ page }) => {
  test.setTimeout(120_000);
  const faults = watchPageFaults(page);
  await openEditor(page);
  const lines = Array.from({ length: PARAGRAPHS }, (_, i) => `Paragraph ${i + 1}`);
  // The page starts with the caret in the empty document.
  await page.keyboard.type(lines.join("\n"));

  const layout = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const sheets = [...document.querySelectorAll<HTMLElement>("#sheets > .sheet")].map((sheet) => {
      const box = sheet.getBoundingClientRect();
      return {
        top: box.top,
        bottom: box.bottom,
        left: box.left,
        width: box.width,
        height: box.height,
      };
    });
    const stack = document.getElementById("page-stack")!.getBoundingClientRect();
    const flow = editor.flow.getBoundingClientRect();
    // Each paragraph's box relative to the top of the first sheet.
    const origin = sheets[0]!.top;
    const paragraphs = [...editor.flow.children].map((p) => {
      const box = p.getBoundingClientRect();
      return { text: p.textContent, top: box.top - origin, bottom: box.bottom - origin };
    });
    return {
      pages: (editor.paginator as unknown as { pages: number }).pages,
      sheets,
      stackHeight: stack.height,
      flowOffset: { left: flow.left - sheets[0]!.left, top: flow.top - origin, width: flow.width },
      paragraphs,
    };
  });

  expect(layout.paragraphs.map((p) => p.text)).toEqual(lines);
  expect(layout.pages).toBeGreaterThanOrEqual(3);
  expect(layout.sheets).toHaveLength(layout.pages);
  // Default page: A4 portrait, Normal margins, 96 px margins, 602 px of text width.
  expect(layout.flowOffset).toEqual({ left: 96, top: 96, width: 602 });
  for (const [i, sheet] of layout.sheets.entries()) {
    expect(sheet).toMatchObject({ width: 794, height: 1123, left: layout.sheets[0]!.left });
    if (i > 0) expect(sheet.top - layout.sheets[i - 1]!.bottom).toBe(24);
  }
  expect(layout.stackHeight).toBe(layout.pages * 1123 + (layout.pages - 1) * 24);

  // Every paragraph lies inside the text area of one sheet: nothing in a margin or gap.
  const pagesUsed = new Set<number>();
  for (const paragraph of layout.paragraphs) {
    const index = layout.sheets.findIndex(
      (sheet) =>
        paragraph.top >= sheet.top - layout.sheets[0]!.top + 96 - 0.5 &&
        paragraph.bottom <= sheet.bottom - layout.sheets[0]!.top - 96 + 0.5,
    );
    expect(index, `${paragraph.text} at ${paragraph.top}`).toBeGreaterThanOrEqual(0);
    pagesUsed.add(index);
  }
  expect(pagesUsed.size).toBe(layout.pages);
  // The first paragraph pushed to each later page starts at the top of its text area.
  for (let page = 1; page < layout.pages; page++) {
    const textTop = page * (1123 + 24) + 96;
    expect(layout.paragraphs.some((p) => Math.abs(p.top - textTop) < 0.5)).toBe(true);
  }

  expect(await documentState(page)).toMatch(/<p>Paragraph 80\|<\/p>$/);
  expect((await historyLabels(page))[0]).toBe("New document");

  // The caret's page follows it back up the document.
  const caretPages = await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const paginator = editor.paginator as unknown as { pageAt(y: number): number; pages: number };
    const atEnd = paginator.pageAt(editor.caretY());
    editor.caretTo(editor.flow.firstElementChild);
    return [atEnd, paginator.pageAt(editor.caretY()), paginator.pages];
  });
  expect(caretPages).toEqual([caretPages[2]! - 1, 0, caretPages[2]]);
  expect(faults).toEqual([]);
});

test("a long document shows its first pages at once and counts the rest in the background", async ({
  page,
}) => {
  const faults = watchPageFaults(page);
  await openEditor(page);
  const paragraph = `<p>${"A line of words that fills the width of the page. ".repeat(6)}</p>`;
  const html = paragraph.repeat(400);
  const opened = await page.evaluate((html) => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const paginator = editor.paginator as unknown as {
      pending: boolean;
      pages: number;
      stats: { unitsPlaced: number };
    };
    const before = paginator.stats.unitsPlaced;
    editor.load(html, "Open");
    return {
      placed: paginator.stats.unitsPlaced - before,
      pending: paginator.pending,
      position: document.getElementById("status-position")!.textContent,
      busy: document.getElementById("status-position")!.getAttribute("aria-busy"),
    };
  }, html);
  expect(opened.pending).toBe(true);
  // Only what the window shows (a page holds about five of these paragraphs).
  expect(opened.placed).toBeGreaterThan(0);
  expect(opened.placed).toBeLessThan(20);
  expect(opened.position).toMatch(/^Page 1 of \d+…$/);
  expect(opened.busy).toBe("true");

  // The page stays responsive meanwhile: a timer runs while layout settles.
  const settled = await page.evaluate(async () => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const paginator = editor.paginator as unknown as {
      settled(): Promise<number>;
      pending: boolean;
      stats: { slices: number };
    };
    let ticks = 0;
    const timer = setInterval(() => ticks++, 0);
    const pages = await paginator.settled();
    clearInterval(timer);
    // The status catches up with the last slice's layout event.
    await new Promise((resolve) => setTimeout(resolve, 0));
    return {
      pages,
      ticks,
      slices: paginator.stats.slices,
      pending: paginator.pending,
      position: document.getElementById("status-position")!.textContent,
      sheets: document.querySelectorAll("#sheets > .sheet").length,
    };
  });
  expect(settled.pending).toBe(false);
  expect(settled.pages).toBeGreaterThan(20);
  expect(settled.slices).toBeGreaterThan(1);
  expect(settled.ticks).toBeGreaterThan(0);
  expect(settled.position).toBe(`Page 1 of ${settled.pages}`);
  expect(settled.sheets).toBe(settled.pages);
  expect(faults).toEqual([]);
});
