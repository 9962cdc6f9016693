// Presses and drags in the page area with real pointer events: the margins,
// the gaps between pages and, side by side, the parts of a page that no
// block covers keep the document's focus and caret, and a drag from there
// selects text from the nearest position, scrolling the stage at its edges.
import type { Page } from "@playwright/test";

import type { Editor } from "../../page/editor/state/editor";
import { autoScrollStep } from "../../page/editor/view/page_area_selection";
import type { ViewControls } from "../../page/shell/view_controls";
import {
  documentState,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

type PenrookWindow = Window & {
  __penrook: { editor: Editor; view: ViewControls };
};

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

interface Spot {
  x: number;
  y: number;
}

/** Where the selection's ends are (the index of the flow's child holding each, and the offset), and whether the flow has focus. */
interface Ends {
  anchor: [number, number];
  focus: [number, number];
  focused: boolean;
}

/** Numbered one-line paragraphs; enough of them fill several pages. */
function paragraphs(count: number, from = 1): string {
  return Array.from({ length: count }, (_, i) => `<p>Paragraph ${from + i}</p>`).join("");
}

const LONG_LINE =
  "Many words follow one another here so that this paragraph wraps onto several lines " +
  "of the page, and every line of it starts at the left edge of the text area. ";

/** Sets the document and waits until every page is laid out; the stage scrolls to the top. */
async function load(page: Page, notation: string): Promise<void> {
  await setDocument(page, notation);
  await page.evaluate(async () => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    await (editor.paginator as unknown as { settled(): Promise<number> }).settled();
    document.getElementById("stage")!.scrollTo(0, 0);
  });
  await settle(page);
}

/** Scrolls the stage so that the flow's child `index` is in the middle. */
async function reveal(page: Page, index: number): Promise<void> {
  await page.evaluate((i) => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    editor.flow.children[i]!.scrollIntoView({ block: "center", behavior: "instant" });
  }, index);
  await settle(page);
}

/** The viewport box of the element `selector` names, or of the flow's child `index`. */
async function boxOf(page: Page, selector: string, index = 0): Promise<Box> {
  return page.evaluate(
    ([query, i]) => {
      const box = document.querySelectorAll(query)[i]!.getBoundingClientRect();
      return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
    },
    [selector, index] as const,
  );
}

const sheetBox = (page: Page, index: number): Promise<Box> =>
  boxOf(page, "#sheets > .sheet", index);
const blockBox = (page: Page, index: number): Promise<Box> => boxOf(page, "#flow > *", index);
const stageBox = (page: Page): Promise<Box> => boxOf(page, "#stage");

/** The index of the flow child whose text is `text`. */
async function blockIndex(page: Page, text: string): Promise<number> {
  return page.evaluate((wanted) => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    return [...editor.flow.children].findIndex((child) => child.textContent === wanted);
  }, text);
}

/** The index of the first block drawn on sheet `sheet`. */
async function firstBlockOn(page: Page, sheet: number): Promise<number> {
  return page.evaluate((s) => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    const box = document.querySelectorAll("#sheets > .sheet")[s]!.getBoundingClientRect();
    return [...editor.flow.children].findIndex((child) => {
      const rect = child.getBoundingClientRect();
      return rect.top >= box.top && rect.bottom <= box.bottom && rect.left >= box.left;
    });
  }, sheet);
}

/** The lines of block `index` (one text node): the offset each starts at and its vertical middle. */
async function lines(page: Page, index: number): Promise<{ start: number; middle: number }[]> {
  return page.evaluate((i) => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    const text = editor.flow.children[i]!.firstChild as Text;
    const found: { start: number; middle: number }[] = [];
    let lastTop = -Infinity;
    const range = document.createRange();
    for (let offset = 0; offset < text.length; offset++) {
      range.setStart(text, offset);
      range.setEnd(text, offset + 1);
      const box = range.getClientRects()[0];
      if (!box || box.width === 0) continue;
      if (box.top > lastTop + 2) found.push({ start: offset, middle: (box.top + box.bottom) / 2 });
      lastTop = box.top;
    }
    return found;
  }, index);
}

/** A point in the left quarter of character `offset` of block `index`: the caret goes before it. */
async function beforeCharacter(page: Page, index: number, offset: number): Promise<Spot> {
  return page.evaluate(
    ([i, at]) => {
      const { editor } = (window as unknown as PenrookWindow).__penrook;
      const text = editor.flow.children[i]!.firstChild as Text;
      const range = document.createRange();
      range.setStart(text, at);
      range.setEnd(text, at + 1);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 4, y: (box.top + box.bottom) / 2 };
    },
    [index, offset] as const,
  );
}

async function selectionEnds(page: Page): Promise<Ends> {
  return page.evaluate(() => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    const selection = document.getSelection()!;
    const block = (node: Node | null): number =>
      [...editor.flow.children].findIndex((child) => child.contains(node));
    return {
      anchor: [block(selection.anchorNode), selection.anchorOffset],
      focus: [block(selection.focusNode), selection.focusOffset],
      focused: document.activeElement === editor.flow,
    };
  });
}

/** Presses at `from`, moves in steps to `to`, releases. */
async function drag(page: Page, from: Spot, to: Spot): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
  await settle(page);
}

const middle = (box: Box): number => (box.top + box.bottom) / 2;

let shownZoom = 1;
test.beforeEach(async ({ editorPage: page }) => {
  shownZoom = await page.evaluate(() => (window as unknown as PenrookWindow).__penrook.editor.zoom);
});
test.afterEach(async ({ editorPage: page }) => {
  await page.evaluate((zoom) => {
    const { view } = (window as unknown as PenrookWindow).__penrook;
    view.setArrangement("vertical");
    view.setZoom(zoom);
  }, shownZoom);
});

test("a click in a page's left margin or in the gap between pages keeps the caret and the focus", async ({
  editorPage: page,
}) => {
  await load(page, `${paragraphs(40)}<p>Par|agraph 41</p>${paragraphs(40, 42)}`);
  await page.evaluate(() => document.getElementById("stage")!.scrollTo(0, 700));
  await settle(page);
  const first = await sheetBox(page, 0);
  const second = await sheetBox(page, 1);
  const column = await blockBox(page, 0);
  const centre = (column.left + column.right) / 2;
  // The left margin, and the gap below page 1 and the top margin of page 2
  // both beside the text column and under it (where the flow reaches across).
  const presses: Spot[] = [
    { x: first.left + 30, y: first.bottom - 200 },
    { x: first.left + 30, y: first.bottom + 12 },
    { x: centre, y: first.bottom + 12 },
    { x: centre, y: first.bottom - 20 },
    { x: centre, y: second.top + 20 },
  ];
  const before = await documentState(page);
  for (const at of presses) {
    await page.mouse.click(at.x, at.y);
    await settle(page);
    expect(await documentState(page), JSON.stringify(at)).toBe(before);
    expect((await selectionEnds(page)).focused, JSON.stringify(at)).toBe(true);
  }
  // A press that moves less than 4 px is still a click.
  await page.mouse.move(first.left + 30, first.bottom - 200);
  await page.mouse.down();
  await page.mouse.move(first.left + 33, first.bottom - 198);
  await page.mouse.up();
  await settle(page);
  expect(await documentState(page)).toBe(before);
  // The press sealed the history, and the caret still types where it was.
  await page.keyboard.type("x");
  await page.mouse.click(first.left + 30, first.bottom - 200);
  await page.keyboard.type("y");
  expect(await documentState(page)).toContain("<p>Parxy|agraph 41</p>");
  expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);
});

test("a drag from the left margin of page 2 to the middle of page 3 selects exactly that text", async ({
  editorPage: page,
}) => {
  await page.setViewportSize({ width: 1280, height: 1400 });
  try {
    await load(page, paragraphs(150));
    const start = (await firstBlockOn(page, 1)) + 20;
    const end = (await firstBlockOn(page, 2)) + 8;
    // Page 2's lower half and page 3's upper half in view.
    await page.evaluate(() => {
      const stage = document.getElementById("stage")!;
      const second = document.querySelectorAll("#sheets > .sheet")[1]!.getBoundingClientRect();
      stage.scrollBy(0, second.top - stage.getBoundingClientRect().top + 500);
    });
    await settle(page);
    const sheet = await sheetBox(page, 1);
    const block = await blockBox(page, start);
    const target = await beforeCharacter(page, end, 4);
    const stage = await stageBox(page);
    expect(block.top).toBeGreaterThan(stage.top + 30);
    expect(target.y).toBeLessThan(stage.bottom - 30);
    await drag(page, { x: sheet.left + 40, y: middle(block) }, target);
    expect(await selectionEnds(page)).toEqual({
      anchor: [start, 0],
      focus: [end, 4],
      focused: true,
    });
    const selected = await page.evaluate(() => document.getSelection()!.toString());
    const wanted = Array.from({ length: end - start }, (_, i) => `Paragraph ${start + i + 1}`);
    expect(selected.split(/\s+/).join(" ")).toBe([...wanted, "Para"].join(" "));
  } finally {
    await page.setViewportSize({ width: 1280, height: 720 });
  }
});

test("a drag that ends in the bottom margin of a page ends with that page's last block", async ({
  editorPage: page,
}) => {
  await load(page, paragraphs(80));
  const next = await firstBlockOn(page, 1);
  await reveal(page, next);
  const first = await sheetBox(page, 0);
  const second = await sheetBox(page, 1);
  const from = next - 2;
  const centre = (first.left + first.right) / 2;
  // Under the text column the flow reaches across the margins and the gap;
  // the blocks, not the engine's guess there, decide.
  for (const [y, focus] of [
    [first.bottom - 30, [next - 1, `Paragraph ${next}`.length]],
    [second.top + 30, [next, 0]],
  ] as const) {
    await drag(
      page,
      { x: first.left + 30, y: middle(await blockBox(page, from)) },
      { x: centre, y },
    );
    expect(await selectionEnds(page), `at ${y}`).toEqual({
      anchor: [from, 0],
      focus,
      focused: true,
    });
  }
});

test("a drag from the margin beside a line of a paragraph starts at that line's nearest position", async ({
  editorPage: page,
}) => {
  await load(page, `<p>Before</p><p>${LONG_LINE.repeat(3)}</p><p>After</p>`);
  const found = await lines(page, 1);
  expect(found.length).toBeGreaterThanOrEqual(4);
  const sheet = await sheetBox(page, 0);
  const target = await beforeCharacter(page, 2, 2);
  await page.evaluate(() => {
    const { editor } = (window as unknown as PenrookWindow).__penrook;
    (window as unknown as { __reports: number }).__reports = 0;
    editor.on("selection", () => (window as unknown as { __reports: number }).__reports++);
  });
  for (const line of [1, 2]) {
    await drag(page, { x: sheet.left + 30, y: found[line]!.middle }, target);
    // The drag is reported once, when the button is released.
    expect(await page.evaluate(() => (window as unknown as { __reports: number }).__reports)).toBe(
      line,
    );
    expect(await selectionEnds(page), `line ${line + 1}`).toEqual({
      anchor: [1, found[line]!.start],
      focus: [2, 2],
      focused: true,
    });
  }
});

test("a press above the first paragraph of a page and a drag start at that paragraph's start", async ({
  editorPage: page,
}) => {
  await load(page, `<p>${LONG_LINE}</p>${paragraphs(60)}`);
  const onSecond = await firstBlockOn(page, 1);
  // Page 1's top margin lies on the sheet; page 2's, under the text column,
  // is where the flow reaches across the gap.
  for (const [sheetIndex, block] of [
    [0, 0],
    [1, onSecond],
  ] as const) {
    await reveal(page, block);
    const sheet = await sheetBox(page, sheetIndex);
    const box = await blockBox(page, block);
    const target = await beforeCharacter(page, block, 3);
    for (const x of [sheet.left + 30, (box.left + box.right) / 2]) {
      await drag(page, { x, y: sheet.top + 30 }, target);
      expect(await selectionEnds(page), `page ${sheetIndex + 1} at ${x}`).toEqual({
        anchor: [block, 0],
        focus: [block, 3],
        focused: true,
      });
    }
  }
});

test("Shift+click in the margin extends the selection from its anchor without a drag", async ({
  editorPage: page,
}) => {
  await load(page, `<p>On|e</p><p>Two</p><p>Three</p>`);
  const sheet = await sheetBox(page, 0);
  const third = await blockBox(page, 2);
  await page.keyboard.down("Shift");
  await page.mouse.click(sheet.right - 30, middle(third));
  await page.keyboard.up("Shift");
  await settle(page);
  expect(await documentState(page)).toBe("<p>On[e</p><p>Two</p><p>Three]</p>");
  // A press without Shift and without moving leaves that selection alone.
  await page.mouse.click(sheet.left + 30, middle(third));
  await settle(page);
  expect(await documentState(page)).toBe("<p>On[e</p><p>Two</p><p>Three]</p>");
});

test("a page break is never the nearest block", async ({ editorPage: page }) => {
  await load(page, `<p>Before</p><hr class="page-break"><p>After</p>`);
  const sheet = await sheetBox(page, 0);
  const rule = await blockBox(page, 1);
  const target = await beforeCharacter(page, 0, 3);
  // Beside the page break itself, below the paragraph before it.
  await drag(page, { x: sheet.left + 30, y: middle(rule) }, target);
  expect(await documentState(page)).toBe('<p>Bef]ore[</p><hr class="page-break"><p>After</p>');
});

test("side by side, a drag from a part of a page that no block covers selects from the nearest block", async ({
  editorPage: page,
}) => {
  await load(page, `${paragraphs(38)}<p>${LONG_LINE}</p>${paragraphs(10, 40)}`);
  // Small enough for two pages side by side in the grid.
  for (const arrangement of ["horizontal", "grid"]) {
    await page.evaluate((value) => {
      const { view } = (window as unknown as PenrookWindow).__penrook;
      view.setZoom(0.6);
      view.setArrangement(value);
    }, arrangement);
    await settle(page);
    expect(
      await page.evaluate(() =>
        document.getElementById("page-stack")!.hasAttribute("data-columns"),
      ),
      arrangement,
    ).toBe(true);
    // The left margin beside the first block of page 2.
    const second = await firstBlockOn(page, 1);
    await reveal(page, second);
    const sheet = await sheetBox(page, 1);
    const target = await beforeCharacter(page, second, 2);
    await drag(page, { x: sheet.left + 30, y: middle(await blockBox(page, second)) }, target);
    expect(await selectionEnds(page), arrangement).toEqual({
      anchor: [second, 0],
      focus: [second, 2],
      focused: true,
    });
    // The empty text area below the last block of the document.
    const last = await blockIndex(page, "Paragraph 49");
    await reveal(page, last);
    const bottom = await blockBox(page, last);
    const back = await beforeCharacter(page, last, 2);
    await drag(page, { x: (bottom.left + bottom.right) / 2, y: bottom.bottom + 60 }, back);
    expect(await selectionEnds(page), arrangement).toEqual({
      anchor: [last, "Paragraph 49".length],
      focus: [last, 2],
      focused: true,
    });
  }
});

test("the auto-scroll step is a third of the depth into the 24 px edge band, at most 24 px", () => {
  const cases: [number, number][] = [
    [100 - 10, -34 / 3], // 10 px above the top edge
    [100 - 60, -24], // far above: the cap
    [100, -8],
    [100 + 23, -1 / 3],
    [100 + 24, 0],
    [300, 0],
    [500 - 24, 0],
    [500 - 21, 1],
    [500 + 10, 34 / 3],
    [500 + 60, 24],
  ];
  for (const [p, step] of cases)
    expect(autoScrollStep(p, 100, 500), `at ${p}`).toBeCloseTo(step, 9);
});

test("holding the pointer above or below the stage scrolls it until the button is released", async ({
  editorPage: page,
}) => {
  await load(page, paragraphs(150));
  const scrollTop = (): Promise<number> =>
    page.evaluate(() => document.getElementById("stage")!.scrollTop);
  await page.evaluate(() => document.getElementById("stage")!.scrollTo(0, 2000));
  await settle(page);
  const stage = await stageBox(page);
  const sheet = await sheetBox(page, 1);
  const pressY = middle(stage);
  const anchored = await selectionEnds(page);
  await page.mouse.move(sheet.left + 30, pressY);
  await page.mouse.down();
  await page.mouse.move(sheet.left + 30, stage.top - 10, { steps: 4 });
  await page.waitForFunction(() => document.getElementById("stage")!.scrollTop < 1700);
  const upward = await selectionEnds(page);
  // The focus follows the scrolling, above where the press was.
  expect(upward.focus[0]).toBeLessThan(upward.anchor[0]);
  await page.mouse.move(sheet.left + 30, stage.bottom + 10, { steps: 4 });
  const turned = await scrollTop();
  await page.waitForFunction(
    (at) => document.getElementById("stage")!.scrollTop > at + 300,
    turned,
  );
  await page.mouse.up();
  await settle(page);
  const released = await scrollTop();
  await settle(page);
  await settle(page);
  expect(await scrollTop()).toBe(released);
  const ends = await selectionEnds(page);
  expect(ends.focus[0]).toBeGreaterThan(ends.anchor[0]);
  expect(ends.anchor).not.toEqual(anchored.anchor);
  expect(ends.focused).toBe(true);
});

test("a press in the margin hides the frame of the selected picture and keeps it selected", async ({
  editorPage: page,
}) => {
  const picture = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 80;
    canvas.height = 40;
    canvas.getContext("2d")!.fillRect(0, 0, 80, 40);
    return canvas.toDataURL("image/png");
  });
  await load(page, `<p>a|<img src="${picture}" width="80">b</p>`);
  const image = await boxOf(page, "#flow img");
  await page.mouse.click(image.left + 40, image.top + 20);
  const frame = page.locator("#image-frame");
  await expect(frame).toBeVisible();
  const sheet = await sheetBox(page, 0);
  await page.mouse.click(sheet.left + 30, image.top + 20);
  await expect(frame).toBeHidden();
  expect((await selectionEnds(page)).focused).toBe(true);
  expect(await documentState(page)).toMatch(/^<p>a\[<img [^>]+>\]b<\/p>$/);
});
