// The page spacing panel in the real page, driven with the real pointer and
// keys: the six fields and their limits, the guides on every page in every
// arrangement and zoom, dragging (live layout, one unsaved mark at the end,
// Escape), the arrow keys, and the ways the panel opens and closes.
import type { Page } from "@playwright/test";

import type { PageGeometry, PageSetup } from "../../page/editor/document/page_setup";
import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";

interface SpacingWindow {
  __penrook: {
    editor: {
      flow: HTMLElement;
      zoom: number;
      relayout(): void;
      history: { dirty: boolean; markDirty(): void; markSaved(): void };
      paginator: {
        geometry: PageGeometry | null;
        pages: number;
        pagePosition(index: number): { x: number; y: number };
        settled(): Promise<number>;
      };
    };
    pageSetup: PageSetup;
    applyPageSetup(changes: Partial<PageSetup>, dirty?: boolean, replace?: boolean): boolean;
    setZoom(zoom: number): void;
    view: { setArrangement(value: string): void };
    runAction(name: string): boolean;
    spacing: { open: boolean; show(): void; close(): void };
    regions: { start(kind: string, page: number): void; leave(focus: boolean): void };
    session: {
      loadDocument(
        content: { html: string; setup?: PageSetup | null; regions?: RegionsSnapshot | null },
        options?: { name?: string; format?: string },
      ): void;
      switchDocumentType(toText: boolean): Promise<void>;
    };
  };
  __dirtyMarks: number;
}

type Edge = "l" | "r" | "t" | "b";

/** Paragraphs enough for `pages` pages of A4 at Normal margins (a page break between pages). */
function pagesOfText(pages: number): string {
  return Array.from({ length: pages }, (_, i) => `<p>Page ${i + 1}</p>`).join(
    '<hr class="page-break">',
  );
}

/**
 * Opens the page with a document (`html`, optional regions), the zoom at 1,
 * the pages vertical, the document saved, and counts marks of unsaved work
 * from then on.
 */
async function openPage(
  page: Page,
  html = pagesOfText(2),
  regions: RegionsSnapshot | null = null,
): Promise<string[]> {
  const faults = watchPageFaults(page);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(pageUrl("index.html"));
  await page.waitForFunction(
    () => (window as unknown as SpacingWindow).__penrook.session !== undefined,
  );
  await page.evaluate(
    async ([body, snapshot]) => {
      const w = window as unknown as SpacingWindow;
      const handle = w.__penrook;
      handle.session.loadDocument({ html: body, regions: snapshot }, { name: "T", format: "html" });
      handle.setZoom(1);
      handle.view.setArrangement("vertical");
      await handle.editor.paginator.settled();
      w.__dirtyMarks = 0;
      const history = handle.editor.history;
      const markDirty = history.markDirty.bind(history);
      history.markDirty = () => {
        w.__dirtyMarks++;
        markDirty();
      };
    },
    [html, regions] as const,
  );
  return faults;
}

async function showPanel(page: Page): Promise<void> {
  await page.evaluate(() =>
    (window as unknown as SpacingWindow).__penrook.runAction("page-spacing"),
  );
  await expect(page.locator("#page-spacing")).toBeVisible();
}

/** Applies page setup fields as a loaded document does: without marking it unsaved. */
async function applySetup(page: Page, changes: Partial<PageSetup>, replace = false): Promise<void> {
  await page.evaluate(
    ([fields, whole]) =>
      (window as unknown as SpacingWindow).__penrook.applyPageSetup(fields, false, whole),
    [changes, replace] as const,
  );
}

interface Shown {
  setup: PageSetup;
  dirty: boolean;
  marks: number;
}

async function shown(page: Page): Promise<Shown> {
  return page.evaluate(() => {
    const w = window as unknown as SpacingWindow;
    return {
      setup: w.__penrook.pageSetup,
      dirty: w.__penrook.editor.history.dirty,
      marks: w.__dirtyMarks,
    };
  });
}

function guide(page: Page, pageIndex: number, edge: Edge) {
  return page.locator(`.spacing-handle[data-page="${pageIndex}"][data-edge="${edge}"]`);
}

/**
 * A point on a guide where the pointer can press it: the guide scrolled
 * into view, the middle of its part that the stage shows.
 */
async function centre(
  page: Page,
  pageIndex: number,
  edge: Edge,
): Promise<{ x: number; y: number }> {
  const element = guide(page, pageIndex, edge);
  await element.scrollIntoViewIfNeeded();
  return element.evaluate((g) => {
    const box = g.getBoundingClientRect();
    const stage = document.getElementById("stage")!.getBoundingClientRect();
    const left = Math.max(box.left, stage.left);
    const right = Math.min(box.right, stage.right);
    const top = Math.max(box.top, stage.top);
    const bottom = Math.min(box.bottom, stage.bottom);
    return { x: Math.round((left + right) / 2), y: Math.round((top + bottom) / 2) };
  });
}

/** Lets the page draw a frame: a drag lays the pages out in the frame after a move. */
async function nextFrame(page: Page): Promise<void> {
  await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))),
  );
}

const field = (page: Page, key: string) =>
  page.locator(`#page-spacing input[data-spacing="${key}"]`);

const NORMAL = { size: "a4", orientation: "portrait", margins: "normal" };
const custom = (t: number, b: number, l: number, r: number) => ({
  ...NORMAL,
  margins: "custom",
  customMargins: { t, b, l, r },
});

test("showing the panel opens a collapsed Page box and fills the six fields and their limits", async ({
  page,
}) => {
  await openPage(page);
  await page.evaluate(() => {
    document.getElementById("page-box")!.classList.add("collapsed");
    document.querySelector("#page-box .panel-toggle")!.setAttribute("aria-expanded", "false");
  });
  await expect(page.locator("#page-spacing-guides")).toBeHidden();
  await showPanel(page);
  await expect(page.locator("#page-box")).not.toHaveClass(/collapsed/);
  await expect(page.locator("#page-box .panel-toggle")).toHaveAttribute("aria-expanded", "true");
  await expect(page.locator("#page-spacing-guides")).toBeVisible();
  const fields = await page
    .locator("#page-spacing input")
    .evaluateAll((inputs) =>
      (inputs as HTMLInputElement[]).map((input) => [
        input.closest("label")!.textContent!.trim(),
        input.dataset.spacing,
        input.value,
        input.min,
        input.max,
        input.step,
      ]),
    );
  expect(fields).toEqual([
    ["Left", "l", "25.4", "0", "164.6", "0.1"],
    ["Right", "r", "25.4", "0", "164.6", "0.1"],
    ["Header space", "t", "25.4", "0", "251.6", "0.1"],
    ["Footer space", "b", "25.4", "0", "251.6", "0.1"],
    ["Header from top", "header", "12.7", "0", "25.4", "0.1"],
    ["Footer from bottom", "footer", "12.7", "0", "25.4", "0.1"],
  ]);
  await expect(page.locator("#page-spacing .spacing-hint")).toHaveText([
    "Drag the page guides or enter millimetres. Applies to the whole document.",
    "Header and footer space grows to fit the text. Arrow keys on a guide adjust by 0.5 mm; Shift adjusts by 5 mm.",
  ]);
  await expect(page.locator("#spacing-done")).toHaveText("Done adjusting");
});

// Key, entry, message (none when accepted), setup after.
const FIELD_CASES: [string, string, string | null, Partial<PageSetup>][] = [
  ["l", "164.7", "Enter a value from 0 to 164.6 mm.", NORMAL],
  ["l", "164.6", null, custom(25.4, 25.4, 164.6, 25.4)],
  ["r", "30", null, custom(25.4, 25.4, 25.4, 30)],
  ["r", "-0.1", "Enter a value from 0 to 164.6 mm.", NORMAL],
  ["t", "251.7", "Enter a value from 0 to 251.6 mm.", NORMAL],
  ["t", "40.5", null, custom(40.5, 25.4, 25.4, 25.4)],
  ["b", "0", null, custom(25.4, 0, 25.4, 25.4)],
  ["b", "", "Enter a value from 0 to 251.6 mm.", NORMAL],
  ["header", "25.5", "Enter a value from 0 to 25.4 mm.", NORMAL],
  ["header", "25.4", null, { ...NORMAL, headerDistance: 25.4 }],
  ["footer", "8", null, { ...NORMAL, footerDistance: 8 }],
  ["footer", "1e9", "Enter a value from 0 to 25.4 mm.", NORMAL],
];

for (const [key, entry, message, after] of FIELD_CASES) {
  for (const how of ["Enter", "change"] as const) {
    test(`the ${key} field given "${entry}" by ${how} ${message ? "is refused" : "applies"}`, async ({
      page,
    }) => {
      await openPage(page);
      await showPanel(page);
      const input = field(page, key);
      await input.fill(entry);
      if (how === "Enter") await input.press("Enter");
      else await input.blur();
      const result = await shown(page);
      expect(result.setup).toEqual(after);
      if (message) {
        await expect(page.locator("#spacing-message")).toHaveText(message);
        await expect(input).toHaveAttribute("aria-invalid", "true");
        expect(result).toMatchObject({ dirty: false, marks: 0 });
      } else {
        await expect(page.locator("#spacing-message")).toHaveText("");
        await expect(input).not.toHaveAttribute("aria-invalid");
        expect(result).toMatchObject({ dirty: true, marks: 1 });
      }
    });
  }
}

test("an invalid mark stays while the field has focus and goes at a valid entry or a render without focus", async ({
  page,
}) => {
  await openPage(page);
  await showPanel(page);
  const left = field(page, "l");
  await left.fill("500");
  await left.press("Enter");
  await expect(left).toHaveAttribute("aria-invalid", "true");
  // A layout while the field has focus leaves the entry, the mark and the message.
  await page.evaluate(() => (window as unknown as SpacingWindow).__penrook.editor.relayout());
  await expect(left).toHaveValue("500");
  await expect(left).toHaveAttribute("aria-invalid", "true");
  await expect(page.locator("#spacing-message")).toHaveText("Enter a value from 0 to 164.6 mm.");
  await left.fill("30");
  await left.press("Enter");
  await expect(left).not.toHaveAttribute("aria-invalid");
  await expect(page.locator("#spacing-message")).toHaveText("");
  // Refused again, then the focus leaves and the next render shows the setup.
  await left.fill("");
  await left.press("Enter");
  await expect(left).toHaveAttribute("aria-invalid", "true");
  await page.locator("#page-size").focus();
  await page.evaluate(() => (window as unknown as SpacingWindow).__penrook.editor.relayout());
  await expect(left).toHaveValue("30");
  await expect(left).not.toHaveAttribute("aria-invalid");
  await expect(page.locator("#spacing-message")).toHaveText("");
});

test("a margin's limit leaves 20 mm beside the opposite margin, and a distance stays within its margin", async ({
  page,
}) => {
  await openPage(page);
  await applySetup(
    page,
    {
      size: "letter",
      orientation: "landscape",
      margins: "custom",
      customMargins: { t: 30, b: 40, l: 100, r: 50 },
    },
    true,
  );
  await showPanel(page);
  // Letter landscape: 279.4 × 215.9 mm.
  const maxima = await page
    .locator("#page-spacing input")
    .evaluateAll((inputs) => (inputs as HTMLInputElement[]).map((input) => input.max));
  expect(maxima).toEqual(["209.4", "159.4", "155.9", "165.9", "30", "40"]);
  // At its limit the right margin leaves exactly 20 mm: accepted, and the
  // left margin's own limit follows.
  await field(page, "r").fill("159.4");
  await field(page, "r").press("Enter");
  expect((await shown(page)).setup.customMargins).toEqual({ t: 30, b: 40, l: 100, r: 159.4 });
  await expect(field(page, "l")).toHaveAttribute("max", "100");
  await field(page, "l").fill("100.1");
  await field(page, "l").press("Enter");
  await expect(page.locator("#spacing-message")).toHaveText("Enter a value from 0 to 100 mm.");
});

test("dragging a guide as far as it goes stops where 20 mm of text remain, on paper whose sums round up", async ({
  page,
}) => {
  // Legal is 215.9 mm wide: 215.9 − 50.8 − 20 is a hair above what the page setup accepts.
  await openPage(page);
  await applySetup(page, { size: "legal", margins: "wide" });
  await showPanel(page);
  const start = await centre(page, 0, "l");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 900, start.y, { steps: 4 });
  await page.mouse.up();
  const result = await shown(page);
  expect(result.setup.margins).toBe("custom");
  const { l, r } = result.setup.customMargins!;
  expect(r).toBe(50.8);
  expect(l + r).toBeLessThanOrEqual(215.9 - 20);
  expect(l).toBeCloseTo(145.1, 9);
  await expect(guide(page, 0, "l")).toHaveAttribute("aria-valuenow", "145.1");
  await expect(page.locator(".spacing-handle.dragging")).toHaveCount(0);
});

interface Misplaced {
  guide: string;
  expected: number[];
  actual: number[];
}

/**
 * Every guide against its page's sheet on the screen: l and r on the side
 * margins across the text area's height, t and b on the text area's top
 * and bottom across its width (the 12 px band centred on the line), using
 * the geometry the paginator lays out with.
 */
async function misplacedGuides(
  page: Page,
): Promise<{ count: number; pages: number; wrong: Misplaced[] }> {
  return page.evaluate(() => {
    const { editor } = (window as unknown as SpacingWindow).__penrook;
    const g = editor.paginator.geometry!;
    const z = editor.zoom;
    const sheets = [...document.querySelectorAll<HTMLElement>("#sheets > .sheet")];
    const wrong: Misplaced[] = [];
    const guides = document.querySelectorAll<HTMLElement>("#page-spacing-guides .spacing-handle");
    const round = (values: number[]) => values.map((v) => Math.round(v * 10) / 10);
    sheets.forEach((sheet, page) => {
      const s = sheet.getBoundingClientRect();
      const half = 6 * z;
      const expected: Record<string, number[]> = {
        l: [s.left + g.left * z - half, s.top + g.top * z, 12 * z, g.contentHeight * z],
        r: [
          s.left + (g.width - g.right) * z - half,
          s.top + g.top * z,
          12 * z,
          g.contentHeight * z,
        ],
        t: [s.left + g.left * z, s.top + g.top * z - half, g.contentWidth * z, 12 * z],
        b: [
          s.left + g.left * z,
          s.top + (g.height - g.bottom) * z - half,
          g.contentWidth * z,
          12 * z,
        ],
      };
      for (const edge of ["l", "r", "t", "b"]) {
        const element = document.querySelector<HTMLElement>(
          `.spacing-handle[data-page="${page}"][data-edge="${edge}"]`,
        );
        const box = element?.getBoundingClientRect();
        const actual = box ? [box.left, box.top, box.width, box.height] : [];
        const want = expected[edge]!;
        if (actual.length === 0 || actual.some((v, i) => Math.abs(v - want[i]!) > 0.6)) {
          wrong.push({ guide: `${page}:${edge}`, expected: round(want), actual: round(actual) });
        }
      }
    });
    return { count: guides.length, pages: sheets.length, wrong };
  });
}

for (const arrangement of ["vertical", "horizontal", "grid"]) {
  for (const zoom of [0.5, 1, 2]) {
    test(`guides sit on every page's margins, ${arrangement} at ${zoom * 100}%`, async ({
      page,
    }) => {
      await openPage(page, pagesOfText(5));
      await page.evaluate(
        ([view, z]) => {
          const handle = (window as unknown as SpacingWindow).__penrook;
          handle.view.setArrangement(view);
          handle.setZoom(z);
        },
        [arrangement, zoom] as const,
      );
      await showPanel(page);
      const placed = await misplacedGuides(page);
      expect(placed).toEqual({ count: 20, pages: 5, wrong: [] });
    });
  }
}

/** Regions with a header and a footer of `lines` paragraphs each on every page. */
function tallRegions(lines: number): RegionsSnapshot {
  const text = (kind: string) =>
    Array.from({ length: lines }, (_, i) => `<p>${kind} line ${i + 1}</p>`).join("");
  return {
    version: 1,
    evenAndOddHeaders: false,
    stories: {
      h: { kind: "header", html: text("Header"), partName: null },
      f: { kind: "footer", html: text("Footer"), partName: null },
    },
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: { default: "h", first: "h", even: "h" },
        footers: { default: "f", first: "f", even: "f" },
      },
    ],
  } as unknown as RegionsSnapshot;
}

test("with header and footer text that enlarge their bands, the top and bottom guides sit on the text area's real edges", async ({
  page,
}) => {
  await openPage(page, pagesOfText(3), tallRegions(6));
  await showPanel(page);
  const { top, bottom } = await page.evaluate(
    () => (window as unknown as SpacingWindow).__penrook.editor.paginator.geometry!,
  );
  expect(top).toBeGreaterThan(110);
  expect(bottom).toBeGreaterThan(110);
  expect(await misplacedGuides(page)).toEqual({ count: 12, pages: 3, wrong: [] });
  // The guides still tell the margins; a drag starts from the edge it is drawn on.
  await expect(guide(page, 1, "t")).toHaveAttribute("aria-valuenow", "25.4");
  await expect(guide(page, 1, "b")).toHaveAttribute("aria-valuenow", "25.4");
  for (const [edge, edgePx, dy] of [
    ["t", top, 4],
    ["b", bottom, -4],
  ] as const) {
    const start = await centre(page, 1, edge);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, start.y + dy);
    await nextFrame(page);
    const during = await shown(page);
    expect(during.setup.customMargins![edge]).toBe(
      Math.round((edgePx + 4) * (25.4 / 96) * 10) / 10,
    );
    await page.keyboard.press("Escape");
    await page.mouse.up();
  }
});

// Guide, key, expected value of its margin (mm) from A4 Normal.
const KEY_CASES: [Edge, string, number][] = [
  ["l", "ArrowRight", 25.9],
  ["l", "ArrowLeft", 24.9],
  ["l", "Shift+ArrowRight", 30.4],
  ["l", "Shift+ArrowDown", 20.4],
  ["r", "ArrowRight", 25.9],
  ["r", "ArrowUp", 25.9],
  ["t", "ArrowUp", 25.9],
  ["t", "Shift+ArrowLeft", 20.4],
  ["b", "ArrowDown", 24.9],
  ["b", "Shift+ArrowUp", 30.4],
];

for (const [edge, key, value] of KEY_CASES) {
  test(`${key} on the ${edge} guide sets that margin to ${value} mm`, async ({ page }) => {
    await openPage(page);
    await showPanel(page);
    await guide(page, 1, edge).focus();
    await page.keyboard.press(key);
    const result = await shown(page);
    const margins = { t: 25.4, b: 25.4, l: 25.4, r: 25.4, [edge]: value };
    expect(result).toEqual({
      setup: custom(margins.t, margins.b, margins.l, margins.r),
      dirty: true,
      marks: 1,
    });
    await expect(guide(page, 0, edge)).toHaveAttribute("aria-valuenow", String(value));
    await expect(guide(page, 1, edge)).toBeFocused();
  });
}

test("other keys on a guide do nothing, and the keys stop at the limits", async ({ page }) => {
  await openPage(page);
  await applySetup(page, { margins: "custom", customMargins: { t: 250, b: 25.4, l: 1, r: 25.4 } });
  await showPanel(page);
  await guide(page, 0, "t").focus();
  await page.keyboard.press("Home");
  await page.keyboard.press("a");
  expect(await shown(page)).toMatchObject({ dirty: false, marks: 0 });
  await page.keyboard.press("Shift+ArrowUp");
  expect((await shown(page)).setup.customMargins).toEqual({ t: 251.6, b: 25.4, l: 1, r: 25.4 });
  await page.keyboard.press("ArrowUp");
  expect((await shown(page)).setup.customMargins!.t).toBe(251.6);
  await guide(page, 0, "l").focus();
  await page.keyboard.press("Shift+ArrowLeft");
  expect((await shown(page)).setup.customMargins!.l).toBe(0);
});

test("a guide is a slider named by its edge and page, telling its value", async ({ page }) => {
  await openPage(page);
  await applySetup(page, { margins: "moderate" });
  await showPanel(page);
  const described = await page.locator(".spacing-handle").evaluateAll((guides) =>
    guides.map((g) => ({
      type: (g as HTMLButtonElement).type,
      className: g.className,
      edge: (g as HTMLElement).dataset.edge,
      page: (g as HTMLElement).dataset.page,
      role: g.getAttribute("role"),
      label: g.getAttribute("aria-label"),
      orientation: g.getAttribute("aria-orientation"),
      min: g.getAttribute("aria-valuemin"),
      max: g.getAttribute("aria-valuemax"),
      now: g.getAttribute("aria-valuenow"),
      text: g.getAttribute("aria-valuetext"),
      shown: [...g.children].map((child) => child.textContent),
    })),
  );
  // Moderate: 25.4 mm top and bottom, 19.05 mm at the sides (shown 19.1).
  const expected = [0, 1].flatMap((page) =>
    [
      ["l", "Left margin", "horizontal", "171", "19.1"],
      ["r", "Right margin", "horizontal", "171", "19.1"],
      ["t", "Header space", "vertical", "251.6", "25.4"],
      ["b", "Footer space", "vertical", "251.6", "25.4"],
    ].map(([edge, name, orientation, max, value]) => ({
      type: "button",
      className: `spacing-handle spacing-${edge}`,
      edge,
      page: String(page),
      role: "slider",
      label: `${name}, page ${page + 1}`,
      orientation,
      min: "0",
      max,
      now: value,
      text: `${value} millimetres`,
      shown: [`${name} ${value} mm`],
    })),
  );
  expect(described).toEqual(expected);
});

test("a drag lays the pages out live without marking the document unsaved; its end marks it once", async ({
  page,
}) => {
  await openPage(page);
  await showPanel(page);
  const start = await centre(page, 1, "l");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await expect(guide(page, 1, "l")).toHaveClass(/dragging/);
  // 48 px at 100% is 12.7 mm.
  await page.mouse.move(start.x + 24, start.y + 30, { steps: 3 });
  await page.mouse.move(start.x + 48, start.y + 30, { steps: 3 });
  await nextFrame(page);
  const during = await page.evaluate(() => {
    const { editor } = (window as unknown as SpacingWindow).__penrook;
    return {
      left: editor.paginator.geometry!.left,
      flowLeft: editor.flow.style.left,
      flowWidth: editor.flow.getBoundingClientRect().width,
    };
  });
  expect(during).toEqual({ left: 144, flowLeft: "144px", flowWidth: 554 });
  expect(await shown(page)).toEqual({
    setup: custom(25.4, 25.4, 38.1, 25.4),
    dirty: false,
    marks: 0,
  });
  // Every page's guide follows at once.
  await expect(guide(page, 0, "l")).toHaveAttribute("aria-valuenow", "38.1");
  expect((await misplacedGuides(page)).wrong).toEqual([]);
  await page.mouse.up();
  expect(await shown(page)).toEqual({
    setup: custom(25.4, 25.4, 38.1, 25.4),
    dirty: true,
    marks: 1,
  });
  await expect(page.locator(".spacing-handle.dragging")).toHaveCount(0);
});

// What, the guide, the pointer's movement, the margin after (mm): 48 px is
// 12.7 mm, 24 px 6.35 mm (31.75 and 19.05 round up).
const WIDENING: [string, Edge, number, number, number][] = [
  ["the right guide left by 48 px", "r", -48, 0, 38.1],
  ["the bottom guide up by 24 px", "b", 0, -24, 31.8],
  ["the bottom guide down by 24 px", "b", 0, 24, 19.1],
  ["the right guide sideways only", "r", 0, 30, 25.4],
];

for (const [what, edge, dx, dy, value] of WIDENING) {
  test(`dragging ${what} gives a margin of ${value} mm`, async ({ page }) => {
    await openPage(page);
    await showPanel(page);
    const start = await centre(page, 0, edge);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + dx, start.y + dy, { steps: 2 });
    await page.mouse.up();
    const m = { t: 25.4, b: 25.4, l: 25.4, r: 25.4, [edge]: value };
    expect(await shown(page)).toEqual({ setup: custom(m.t, m.b, m.l, m.r), dirty: true, marks: 1 });
  });
}

for (const zoom of [0.5, 2]) {
  test(`at ${zoom * 100}% a drag moves the margin by the unzoomed distance`, async ({ page }) => {
    await openPage(page);
    await page.evaluate((z) => (window as unknown as SpacingWindow).__penrook.setZoom(z), zoom);
    await showPanel(page);
    const start = await centre(page, 0, "t");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    // 96 unzoomed px: 25.4 mm.
    await page.mouse.move(start.x, start.y + 96 * zoom, { steps: 3 });
    await page.mouse.up();
    expect((await shown(page)).setup.customMargins).toEqual({ t: 50.8, b: 25.4, l: 25.4, r: 25.4 });
  });
}

test("a press and release without moving changes nothing", async ({ page }) => {
  await openPage(page);
  await showPanel(page);
  for (const dirty of [false, true]) {
    if (dirty)
      await page.evaluate(() =>
        (window as unknown as SpacingWindow).__penrook.editor.history.markDirty(),
      );
    const before = await shown(page);
    const start = await centre(page, 0, "b");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.up();
    expect(await shown(page)).toEqual(before);
    await expect(guide(page, 0, "b")).toBeFocused();
  }
});

test("a drag back to where it started still turns the preset into custom margins", async ({
  page,
}) => {
  await openPage(page);
  await showPanel(page);
  const start = await centre(page, 0, "l");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 30, start.y, { steps: 2 });
  await page.mouse.move(start.x, start.y, { steps: 2 });
  await page.mouse.up();
  expect(await shown(page)).toEqual({
    setup: custom(25.4, 25.4, 25.4, 25.4),
    dirty: true,
    marks: 1,
  });
});

for (const dirtyBefore of [false, true]) {
  test(`Escape during a drag puts the setup back and leaves the document ${dirtyBefore ? "unsaved" : "saved"}`, async ({
    page,
  }) => {
    await openPage(page);
    await page.evaluate((dirty) => {
      const handle = (window as unknown as SpacingWindow).__penrook;
      handle.applyPageSetup({ size: "a5", headerDistance: 10 }, false);
      if (dirty) handle.editor.history.markDirty();
    }, dirtyBefore);
    await showPanel(page);
    const before = await shown(page);
    const geometry = await page.evaluate(
      () => (window as unknown as SpacingWindow).__penrook.editor.paginator.geometry,
    );
    const start = await centre(page, 0, "t");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, start.y + 60, { steps: 3 });
    await nextFrame(page);
    expect((await shown(page)).setup.margins).toBe("custom");
    await page.keyboard.press("Escape");
    // Put back with the unsaved mark it had (marked once more when it was already unsaved).
    expect(await shown(page)).toEqual({ ...before, marks: before.marks + (dirtyBefore ? 1 : 0) });
    expect(
      await page.evaluate(
        () => (window as unknown as SpacingWindow).__penrook.editor.paginator.geometry,
      ),
    ).toEqual(geometry);
    // The panel stays open, the drag is over: moving and releasing changes nothing more.
    await expect(page.locator("#page-spacing")).toBeVisible();
    await expect(page.locator(".spacing-handle.dragging")).toHaveCount(0);
    await page.mouse.move(start.x, start.y + 90);
    await page.mouse.up();
    expect(await shown(page)).toEqual({ ...before, marks: before.marks + (dirtyBefore ? 1 : 0) });
  });
}

test("the window losing focus during a drag cancels it", async ({ page }) => {
  await openPage(page);
  await showPanel(page);
  const start = await centre(page, 0, "r");
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x - 40, start.y, { steps: 2 });
  await nextFrame(page);
  expect((await shown(page)).setup.margins).toBe("custom");
  await page.evaluate(() => window.dispatchEvent(new Event("blur")));
  expect(await shown(page)).toEqual({ setup: NORMAL, dirty: false, marks: 0 });
  await page.mouse.up();
  await expect(page.locator(".spacing-handle.dragging")).toHaveCount(0);
});

test("adding a page adds its four guides and removing it removes them", async ({ page }) => {
  await openPage(page, pagesOfText(1));
  await showPanel(page);
  const guides = () =>
    page
      .locator(".spacing-handle")
      .evaluateAll((list) =>
        list.map((g) => `${(g as HTMLElement).dataset.page}:${(g as HTMLElement).dataset.edge}`),
      );
  expect(await guides()).toEqual(["0:l", "0:r", "0:t", "0:b"]);
  await page.evaluate(async () => {
    const { editor } = (window as unknown as SpacingWindow).__penrook;
    editor.flow.insertAdjacentHTML(
      "beforeend",
      '<hr class="page-break"><p>Two</p><hr class="page-break"><p>Three</p>',
    );
    editor.relayout();
    await editor.paginator.settled();
  });
  expect(await guides()).toEqual(
    [0, 1, 2].flatMap((p) => ["l", "r", "t", "b"].map((e) => `${p}:${e}`)),
  );
  expect((await misplacedGuides(page)).wrong).toEqual([]);
  await page.evaluate(async () => {
    const { editor } = (window as unknown as SpacingWindow).__penrook;
    const flow = editor.flow;
    while (flow.children.length > 3) flow.lastElementChild!.remove();
    editor.relayout();
    await editor.paginator.settled();
  });
  expect(await guides()).toEqual(
    [0, 1].flatMap((p) => ["l", "r", "t", "b"].map((e) => `${p}:${e}`)),
  );
});

test('"Done adjusting" and Escape close the panel and give the focus back to the document', async ({
  page,
}) => {
  await openPage(page);
  for (const close of ["button", "Escape"]) {
    await showPanel(page);
    await field(page, "l").focus();
    if (close === "button") await page.locator("#spacing-done").click();
    else await page.keyboard.press("Escape");
    await expect(page.locator("#page-spacing")).toBeHidden();
    await expect(page.locator("#page-spacing-guides")).toBeHidden();
    await expect(page.locator("#flow")).toBeFocused();
    expect(
      await page.evaluate(() => (window as unknown as SpacingWindow).__penrook.spacing.open),
    ).toBe(false);
  }
  // Closed, Escape is the others' again.
  expect(await shown(page)).toMatchObject({ dirty: false, marks: 0 });
});

test("Escape leaves the panel alone while a dialog is open", async ({ page }) => {
  await openPage(page);
  await showPanel(page);
  await page.evaluate(() => (window as unknown as SpacingWindow).__penrook.runAction("about"));
  await expect(page.locator("#about-dialog")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.locator("#about-dialog")).toBeHidden();
  await expect(page.locator("#page-spacing")).toBeVisible();
});

test('choosing "Custom" in the margins select opens the panel and changes nothing', async ({
  page,
}) => {
  await openPage(page);
  await page.locator("#page-margins").selectOption("custom");
  await expect(page.locator("#page-spacing")).toBeVisible();
  await expect(page.locator("#page-margins")).toHaveValue("normal");
  expect(await shown(page)).toEqual({ setup: NORMAL, dirty: false, marks: 0 });
});

test("the Layout menu's item and the header strip's button open the panel", async ({ page }) => {
  await openPage(page);
  await page.keyboard.press("Alt+L");
  await page.locator('.menu-list [data-action="page-spacing"]').click();
  await expect(page.locator("#page-spacing")).toBeVisible();
  await page.locator("#spacing-done").click();
  await page.evaluate(() =>
    (window as unknown as SpacingWindow).__penrook.runAction("edit-header"),
  );
  const strip = page.locator("#region-strip");
  await expect(strip).toBeVisible();
  await strip.getByRole("button", { name: "Page spacing" }).click();
  await expect(page.locator("#page-spacing")).toBeVisible();
  await expect(page.locator(".spacing-handle")).toHaveCount(8);
});

test("loading another document or switching to plain text closes the panel", async ({ page }) => {
  await openPage(page);
  await showPanel(page);
  await page.evaluate(() =>
    (window as unknown as SpacingWindow).__penrook.session.loadDocument(
      { html: "<p>Other</p>" },
      { name: "O", format: "html" },
    ),
  );
  await expect(page.locator("#page-spacing")).toBeHidden();
  await expect(page.locator("#page-spacing-guides")).toBeHidden();
  await showPanel(page);
  await page.evaluate(async () => {
    const handle = (window as unknown as SpacingWindow).__penrook;
    handle.session.loadDocument({ html: "" }, { name: "E", format: "html" });
    handle.spacing.show();
    await handle.session.switchDocumentType(true);
  });
  await expect(page.locator("#page-spacing-guides")).toBeHidden();
  expect(
    await page.evaluate(() => (window as unknown as SpacingWindow).__penrook.spacing.open),
  ).toBe(false);
  // In plain text the action does nothing.
  await page.evaluate(() =>
    (window as unknown as SpacingWindow).__penrook.runAction("page-spacing"),
  );
  expect(
    await page.evaluate(() => (window as unknown as SpacingWindow).__penrook.spacing.open),
  ).toBe(false);
});

test("a setup change lays the pages out once, and one that derives the same pixels not at all", async ({
  page,
}) => {
  await openPage(page, pagesOfText(3));
  const passes = await page.evaluate(() => {
    const handle = (window as unknown as SpacingWindow).__penrook;
    const paginator = handle.editor.paginator as unknown as { update(): number };
    const update = paginator.update.bind(paginator);
    let count = 0;
    paginator.update = () => {
      count++;
      return update();
    };
    const passesFor = (margins: { t: number; b: number; l: number; r: number }): number => {
      count = 0;
      handle.applyPageSetup({ margins: "custom", customMargins: margins }, false);
      return count;
    };
    return [
      // The header band moves: the page regions and the body once between them.
      passesFor({ t: 30, b: 25.4, l: 25.4, r: 25.4 }),
      passesFor({ t: 30, b: 25.4, l: 30, r: 25.4 }),
      // 29.9 mm rounds to 113 px like 30 mm: nothing to lay out.
      passesFor({ t: 30, b: 25.4, l: 29.9, r: 25.4 }),
    ];
  });
  expect(passes).toEqual([1, 1, 0]);
  expect((await shown(page)).setup.customMargins).toEqual({ t: 30, b: 25.4, l: 29.9, r: 25.4 });
});

test("in a narrow window the side panel, hidden otherwise, shows while the spacing fields are open", async ({
  page,
}) => {
  await openPage(page);
  await page.setViewportSize({ width: 800, height: 600 });
  await expect(page.locator("#side-panel")).toBeHidden();
  await showPanel(page);
  await expect(page.locator("#side-panel")).toBeVisible();
  await page.locator("#spacing-done").click();
  await expect(page.locator("#side-panel")).toBeHidden();
});
