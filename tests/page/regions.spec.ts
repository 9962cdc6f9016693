// Headers and footers in the real page: the model's normal form, which story
// each page shows, editing a header in place with the body's history, the
// bands growing with their text, and pages laid out for printing.
import type { Page } from "@playwright/test";

import type { Paginator } from "../../page/editor/layout/paginator";
import type { Editor } from "../../page/editor/state/editor";
import type { RegionEditor } from "../../page/editor/view/region_editor";
import {
  callCommand,
  documentState,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

type RegionsWindow = Window & { __penrook: { editor: Editor; regions: RegionEditor } };

/** Loads a regions snapshot and answers its normal form. */
async function loadRegions(page: Page, snapshot: unknown): Promise<unknown> {
  return page.evaluate((value) => {
    const { regions } = (window as unknown as RegionsWindow).__penrook;
    regions.load(value);
    return regions.snapshot();
  }, snapshot);
}

/** Story keys shown as "{page}:{kind}" → key, for every view. */
async function shownStories(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => {
    const { regions } = (window as unknown as RegionsWindow).__penrook;
    regions.render();
    const shown: Record<string, string> = {};
    for (const view of regions.views.values()) shown[`${view.page}:${view.kind}`] = view.storyKey;
    return shown;
  });
}

function story(kind: "header" | "footer", html: string) {
  return { kind, html, partName: null };
}

function slots(prefix: string) {
  return { default: `${prefix}d`, first: `${prefix}f`, even: `${prefix}e` };
}

/** Stories hd, hf, he (headers) and fd, ff, fe (footers), each holding its own key as text. */
function namedStories() {
  const stories: Record<string, ReturnType<typeof story>> = {};
  for (const kind of ["header", "footer"] as const)
    for (const variant of ["d", "f", "e"]) {
      const key = `${kind[0]}${variant}`;
      stories[key] = story(kind, `<p>${key}</p>`);
    }
  return stories;
}

const FIVE_PAGES = Array.from(
  { length: 5 },
  (_, i) => `<p>${i === 0 ? "|" : ""}page ${i + 1}</p>`,
).join('<hr class="page-break">');

test.afterEach(async ({ editorPage: page }) => {
  // Each test starts from a document without headers or footers.
  await loadRegions(page, null);
});

test("a snapshot is normalised: missing sections and slots get empty synthetic stories", async ({
  editorPage: page,
}) => {
  const empty = await loadRegions(page, { version: 7, sections: [] });
  const synthetic = (kind: string) => ({
    default: `@${kind}-0-default`,
    first: `@${kind}-0-first`,
    even: `@${kind}-0-even`,
  });
  expect(empty).toEqual({
    version: 1,
    evenAndOddHeaders: false,
    stories: Object.fromEntries(
      ["header", "footer"].flatMap((kind) =>
        ["default", "first", "even"].map((v) => [`@${kind}-0-${v}`, story(kind as "header", "")]),
      ),
    ),
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: synthetic("header"),
        footers: synthetic("footer"),
      },
    ],
  });
  expect(
    await page.evaluate(() =>
      (window as unknown as RegionsWindow).__penrook.regions.state.hasContent(),
    ),
  ).toBe(false);

  // Malformed stories are dropped, references to them replaced; a blank story is stored as "".
  const mixed = (await loadRegions(page, {
    evenAndOddHeaders: "yes",
    stories: {
      "word/header1.xml": { kind: "header", html: "<p><br></p>", partName: "word/header1.xml" },
      picture: { kind: "footer", html: '<p><img src="data:image/png;base64,AA=="></p>' },
      bad: { kind: "aside", html: "<p>x</p>" },
      worse: { kind: "header", html: 5 },
    },
    sections: [
      {
        differentFirstPage: true,
        headers: { default: "word/header1.xml", first: "bad" },
        footers: { default: "picture" },
      },
    ],
  })) as { evenAndOddHeaders: boolean; stories: Record<string, unknown>; sections: unknown[] };
  expect(mixed.evenAndOddHeaders).toBe(false);
  expect(Object.keys(mixed.stories)).toEqual([
    "word/header1.xml",
    "picture",
    "@header-0-first",
    "@header-0-even",
    "@footer-0-first",
    "@footer-0-even",
  ]);
  expect(mixed.stories["word/header1.xml"]).toEqual({
    kind: "header",
    html: "",
    partName: "word/header1.xml",
  });
  expect(mixed.sections[0]).toMatchObject({
    differentFirstPage: true,
    headers: { default: "word/header1.xml", first: "@header-0-first" },
    footers: { default: "picture" },
  });
  // A picture alone is content.
  expect(
    await page.evaluate(() =>
      (window as unknown as RegionsWindow).__penrook.regions.state.hasContent(),
    ),
  ).toBe(true);
});

test("each page shows the first, even or default story of its section", async ({
  editorPage: page,
}) => {
  await setDocument(page, FIVE_PAGES);
  const cases: { regions: object; expected: Record<number, string> }[] = [
    // Default stories everywhere.
    {
      regions: { sections: [{ headers: slots("h"), footers: slots("f") }] },
      expected: { 0: "d", 1: "d", 4: "d" },
    },
    // A different first page: page 1 first, page 2 default.
    {
      regions: {
        sections: [{ differentFirstPage: true, headers: slots("h"), footers: slots("f") }],
      },
      expected: { 0: "f", 1: "d", 2: "d" },
    },
    // Even and odd: page 2 (number 2) even, page 3 odd.
    {
      regions: {
        evenAndOddHeaders: true,
        sections: [{ headers: slots("h"), footers: slots("f") }],
      },
      expected: { 0: "d", 1: "e", 2: "d", 3: "e" },
    },
  ];
  for (const { regions, expected } of cases) {
    await loadRegions(page, { ...regions, stories: namedStories() });
    const shown = await shownStories(page);
    for (const [index, variant] of Object.entries(expected)) {
      expect(
        shown[`${index}:header`],
        `page ${Number(index) + 1} of ${JSON.stringify(regions)}`,
      ).toBe(`h${variant}`);
      expect(shown[`${index}:footer`]).toBe(`f${variant}`);
    }
  }
  // Every page has exactly one header and one footer view.
  expect(Object.keys(await shownStories(page)).sort()).toEqual(
    [0, 1, 2, 3, 4].flatMap((p) => [`${p}:footer`, `${p}:header`]),
  );
});

test("a section that restarts numbering at 1 on page 4 counts page 4 odd and page 5 even", async ({
  editorPage: page,
}) => {
  // The section break sits on page 3, so the second section begins on page 4.
  await setDocument(
    page,
    '<p>|page 1</p><hr class="page-break"><p>page 2</p><hr class="page-break"><p>page 3</p>' +
      '<hr class="section-break"><hr class="page-break"><p>page 4</p><hr class="page-break"><p>page 5</p>',
  );
  await loadRegions(page, {
    evenAndOddHeaders: true,
    stories: {
      ...namedStories(),
      s2d: story("header", "<p>s2d</p>"),
      s2e: story("header", "<p>s2e</p>"),
    },
    sections: [
      { headers: slots("h"), footers: slots("f") },
      { pageNumbering: { start: 1, format: null }, headers: { default: "s2d", even: "s2e" } },
    ],
  });
  const result = await page.evaluate(() => {
    const { regions } = (window as unknown as RegionsWindow).__penrook;
    return [0, 1, 2, 3, 4].map((p) => ({
      ...regions.sectionForPage(p),
      ...regions.describe(p, "header"),
    }));
  });
  expect(result.map((r) => [r.section, r.firstPage, r.key])).toEqual([
    [0, 0, "hd"],
    [0, 0, "he"],
    [0, 0, "hd"],
    [1, 3, "s2d"],
    [1, 3, "s2e"],
  ]);
  expect(result[3]!.hint).toBe("Section 2 / Odd pages");
  expect(result[4]!.hint).toBe("Section 2 / Even pages");
});

test("typing in the header of page 3 shows on every page that uses the story, as one history", async ({
  editorPage: page,
}) => {
  await setDocument(page, FIVE_PAGES);
  await loadRegions(page, null);
  await page.evaluate(() =>
    (window as unknown as RegionsWindow).__penrook.editor.history.reset("Start"),
  );
  await page.evaluate(() =>
    (window as unknown as RegionsWindow).__penrook.regions.edit("header", 2),
  );
  await page.keyboard.type("Draft");
  await settle(page);
  const state = await page.evaluate(() => {
    const { regions } = (window as unknown as RegionsWindow).__penrook;
    return {
      headers: [...document.querySelectorAll(".header-region .page-region-content")].map(
        (c) => c.textContent,
      ),
      strip: !document.getElementById("region-strip")!.hidden,
      label: document.getElementById("region-strip-label")!.textContent,
      scope: document.getElementById("region-strip-scope")!.textContent,
      active: regions.activePage(),
      editing: document.querySelectorAll(".page-region.editing").length,
      status: document.getElementById("status-position")!.textContent,
    };
  });
  expect(state).toEqual({
    headers: ["Draft", "Draft", "Draft", "Draft", "Draft"],
    strip: true,
    label: "Editing header",
    scope: "Repeats on every page",
    active: 2,
    editing: 1,
    status: "Page 3 of 5",
  });
  expect(await historyLabels(page)).toEqual(["Start", ">Typing"]);
  // Commands act on the header being edited.
  await page.keyboard.press("Control+a");
  await page.evaluate(() =>
    (
      window as unknown as { __penrook: { commands: { run(n: string): boolean } } }
    ).__penrook.commands.run("bold"),
  );
  expect(
    await page.evaluate(() => document.querySelector(".editing .page-region-content")!.innerHTML),
  ).toMatch(/<(b|strong)>Draft<\/(b|strong)>/);
  expect(await documentState(page)).not.toContain("<b>");
});

test("undo after typing in a footer puts the caret back in that footer", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>bo|dy</p>");
  await page.evaluate(() =>
    (window as unknown as RegionsWindow).__penrook.regions.edit("footer", 0),
  );
  await page.keyboard.type("abc");
  await page.keyboard.press("ArrowLeft");
  await settle(page);
  await page.keyboard.type("X");
  await settle(page);
  expect(await historyLabels(page)).toEqual(["Start", "Typing", ">Typing"]);
  // Leave to the body, then undo the last footer step.
  await page.keyboard.press("Escape");
  await settle(page);
  expect(await documentState(page)).toBe("<p>bo|dy</p>");
  await page.keyboard.press("Control+z");
  await settle(page);
  const after = await page.evaluate(() => {
    const { regions } = (window as unknown as RegionsWindow).__penrook;
    const selection = document.getSelection()!;
    const footer = document.querySelector(".editing .page-region-content");
    return {
      active: regions.active?.kind ?? null,
      text: footer?.textContent ?? null,
      caretInFooter: !!footer && footer.contains(selection.anchorNode),
      offset: selection.anchorOffset,
    };
  });
  expect(after).toEqual({ active: "footer", text: "abc", caretInFooter: true, offset: 2 });
  // Undo once more (through the command table, as the menu does) empties the footer; the body never changed.
  await callCommand(page, "undo");
  await settle(page);
  expect(
    await page.evaluate(
      () =>
        (window as unknown as RegionsWindow).__penrook.regions.snapshot().stories[
          "@footer-0-default"
        ]!.html,
    ),
  ).toBe("");
  expect((await documentState(page)).replace(/[[\]|]/g, "")).toBe("<p>body</p>");
});

test("Escape and Back to document return to the body with its selection", async ({
  editorPage: page,
}) => {
  for (const way of ["Escape", "button"]) {
    await setDocument(page, "<p>one [two] three</p>");
    await page.evaluate(() =>
      (window as unknown as RegionsWindow).__penrook.regions.edit("header", 0),
    );
    await page.keyboard.type("H");
    if (way === "Escape") await page.keyboard.press("Escape");
    else await page.click("#region-back");
    await settle(page);
    expect(await documentState(page), way).toBe("<p>one [two] three</p>");
    expect(
      await page.evaluate(() => (window as unknown as RegionsWindow).__penrook.regions.active),
      way,
    ).toBeNull();
    expect(await page.isHidden("#region-strip")).toBe(true);
  }
});

test("clicking into a header activates it; clicking into the body leaves it", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>te|xt</p>");
  const header = page.locator(".header-region").first();
  await header.click();
  await page.keyboard.type("Clicked");
  await settle(page);
  expect(await page.textContent(".header-region .page-region-content")).toBe("Clicked");
  await page.click("#flow p");
  await settle(page);
  expect(
    await page.evaluate(() => (window as unknown as RegionsWindow).__penrook.regions.active),
  ).toBeNull();
  expect(await page.isHidden("#region-strip")).toBe(true);
});

test("the top band grows to fit a tall header, capped at a third of the page, and shrinks back", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>|text</p>");
  const tall = (height: number) => ({
    stories: { h: story("header", `<p style="height:${height}px;margin:0">x</p>`) },
    sections: [{ headers: { default: "h" } }],
  });
  const top = () =>
    page.evaluate(
      () => (window as unknown as RegionsWindow).__penrook.editor.paginator.geometry!.top,
    );
  // A4 with Normal margins: a 96 px band, the header 48 px from the edge, pages 1123 px high.
  await loadRegions(page, tall(150));
  expect(await top()).toBe(48 + 150 + 8);
  const flowTop = await page.evaluate(() => {
    const flow = document.getElementById("flow")!.getBoundingClientRect().top;
    return flow - document.querySelector("#sheets > .sheet")!.getBoundingClientRect().top;
  });
  expect(flowTop).toBe(206);
  await loadRegions(page, tall(600));
  expect(await top()).toBeCloseTo(1123 / 3, 5);
  // Content beyond the cap scrolls inside the view.
  expect(
    await page.evaluate(() =>
      parseFloat(getComputedStyle(document.querySelector(".header-region")!).maxHeight),
    ),
  ).toBeCloseTo(1123 / 3 - 48 - 8, 2);
  await loadRegions(page, null);
  expect(await top()).toBe(96);
});

test("views follow background pagination of a long document", async ({ editorPage: page }) => {
  test.setTimeout(60_000);
  const paragraphs = Array.from(
    { length: 400 },
    (_, i) => `<p>Paragraph ${i} with some words in it.</p>`,
  ).join("");
  await setDocument(page, paragraphs.replace("<p>", "<p>|"));
  await loadRegions(page, {
    stories: { f: story("footer", "<p>Footer</p>") },
    sections: [{ footers: { default: "f" } }],
  });
  const result = await page.evaluate(async () => {
    const { editor, regions } = (window as unknown as RegionsWindow).__penrook;
    const pages = await (editor.paginator as unknown as Paginator).settled();
    const footers = [...regions.views.values()].filter((v) => v.kind === "footer");
    const sheets = [...document.querySelectorAll("#sheets > .sheet")];
    // Each footer sits inside its own sheet's bottom band.
    const inside = footers.every((view) => {
      const box = view.container.getBoundingClientRect();
      const sheet = sheets[view.page]!.getBoundingClientRect();
      return box.bottom <= sheet.bottom - 47 && box.top >= sheet.bottom - 96;
    });
    return {
      pages,
      footers: footers.length,
      inside,
      text: footers.map((v) => v.content.textContent),
    };
  });
  expect(result.pages).toBeGreaterThan(5);
  expect(result.footers).toBe(result.pages);
  expect(result.inside).toBe(true);
  expect(new Set(result.text)).toEqual(new Set(["Footer"]));
});

test("printing lays out each page with its header, footer and body blocks", async ({
  editorPage: page,
}) => {
  await setDocument(
    page,
    '<p>|first</p><ol start="3"><li>three</li><li>four</li></ol><hr class="page-break"><p>second</p>',
  );
  await loadRegions(page, {
    stories: { h: story("header", "<p>Head</p>"), first: story("header", "<p>Title page</p>") },
    sections: [{ differentFirstPage: true, headers: { default: "h", first: "first" } }],
  });
  const printed = await page.evaluate(() => {
    const { regions } = (window as unknown as RegionsWindow).__penrook;
    const container = document.createElement("div");
    regions.printPages(container);
    return [...container.children].map((pageElement) => ({
      className: pageElement.className,
      size: [(pageElement as HTMLElement).style.width, (pageElement as HTMLElement).style.height],
      children: [...pageElement.children].map((child) => ({
        tag: child.tagName.toLowerCase(),
        text: child.textContent,
        start: child.getAttribute("start"),
        top: (child as HTMLElement).style.top,
        left: (child as HTMLElement).style.left,
      })),
    }));
  });
  expect(printed).toHaveLength(2);
  expect(printed[0]!.className).toBe("printed-page");
  expect(printed[0]!.size).toEqual(["794px", "1123px"]);
  expect(printed[0]!.children.map((c) => [c.tag, c.text, c.start])).toEqual([
    ["header", "Title page", null],
    ["p", "first", null],
    ["ol", "three", "3"],
    ["ol", "four", "4"],
  ]);
  expect(printed[0]!.children[0]).toMatchObject({ top: "48px", left: "96px" });
  expect(printed[0]!.children[1]).toMatchObject({ top: "96px", left: "96px" });
  // The page break is not printed; page 2 starts with its header and its text at the top.
  expect(printed[1]!.children.map((c) => [c.tag, c.text])).toEqual([
    ["header", "Head"],
    ["p", "second"],
  ]);
  expect(printed[1]!.children[1]!.top).toBe("96px");
});
