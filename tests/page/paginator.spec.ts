// The paginator in Chromium against the real native core: pushes, page
// breaks, lists, arrangements and point conversions as tables of cases; the
// work an edit costs; and incremental passes checked against full passes
// from scratch over random documents and random edits.
import type { Page } from "@playwright/test";

import { REVEAL_CASES } from "./harness/reveal_cases";
import { expect, test } from "./support/fixtures";

// A4 portrait at Normal margins: 1123 px high, text area 931 px from y 96.
const PITCH = 1123 + 24;

interface Layout {
  pages: number;
  /** "selector → margin" of each page rule. */
  rules: string[];
  /** Flow y of each unit's top. */
  tops: number[];
}

/** Paginates `html` in a new stack and reads the result. */
async function paginate(page: Page, html: string): Promise<Layout> {
  return page.evaluate((html) => {
    const { pagination } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    fixture.flow.innerHTML = html;
    fixture.paginator.update();
    fixture.paginator.finish();
    const pages = fixture.paginator.finish();
    const rules = pagination.snapshot(fixture).rules.map((rule) => rule.replace(" important", ""));
    const tops = fixture.paginator.units().map((unit) => fixture.paginator.topOf(unit.element));
    return { pages, rules, tops };
  }, html);
}

const p = (height: number, text = "x"): string =>
  `<p style="margin:0;height:${height}px">${text}</p>`;
const li = (height: number, text = "x"): string => `<li style="height:${height}px">${text}</li>`;
const BREAK = '<hr class="page-break">';

const PUSH_CASES: [string, string, Layout][] = [
  ["an empty document has one page", "<p><br></p>", { pages: 1, rules: [], tops: [0] }],
  [
    "a paragraph crossing page 1's bottom starts at page 2's text top, the next follows",
    p(400) + p(400) + p(200) + p(50),
    { pages: 2, rules: ["#flow > :nth-child(3) → 347px"], tops: [0, 400, PITCH, PITCH + 200] },
  ],
  [
    "a paragraph taller than a page at the first page's top stays",
    p(2000) + p(50),
    { pages: 2, rules: [], tops: [0, 2000] },
  ],
  [
    "a paragraph taller than a page pushed to a page top is not moved again",
    p(17) + BREAK + p(2000) + p(50),
    { pages: 3, rules: ["#flow > :nth-child(3) → 1130px"], tops: [0, 17, PITCH, PITCH + 2000] },
  ],
  [
    "a page break as the last unit gives a second, empty page",
    p(17) + BREAK,
    { pages: 2, rules: [], tops: [0, 17] },
  ],
  [
    "a paragraph after a page break starts page 2 though page 1 has room",
    p(17) + BREAK + p(17),
    { pages: 2, rules: ["#flow > :nth-child(3) → 1130px"], tops: [0, 17, PITCH] },
  ],
  [
    "two page breaks in a row leave an empty page between",
    p(17) + BREAK + BREAK + p(17),
    {
      pages: 3,
      rules: ["#flow > :nth-child(3) → 1130px", "#flow > :nth-child(4) → 1147px"],
      tops: [0, 17, PITCH, 2 * PITCH],
    },
  ],
  [
    "items of a list move to the next page one by one",
    `<ul>${li(300)}${li(300)}${li(300)}${li(300)}${li(300)}</ul>`,
    {
      pages: 2,
      rules: ["#flow > :nth-child(1) > :nth-child(4) → 247px"],
      tops: [0, 300, 600, PITCH, PITCH + 300],
    },
  ],
  [
    "a nested list moves with its item",
    `<ul>${li(900)}<li>two<ul><li>a</li><li>b</li></ul></li></ul>`,
    { pages: 2, rules: ["#flow > :nth-child(1) > :nth-child(2) → 247px"], tops: [0, PITCH] },
  ],
  [
    // The item's margin combines with the paragraph's 8 pt bottom margin, so
    // the first correction falls short and a second one is needed.
    "a list item after a paragraph is corrected through the combined margins",
    `<p style="height:900px">x</p><ul>${li(100)}</ul>`,
    { pages: 2, rules: ["#flow > :nth-child(2) > :nth-child(1) → 247px"], tops: [0, PITCH] },
  ],
  [
    "a block starting in the gap between pages moves to the next page",
    p(940) + p(30),
    { pages: 2, rules: ["#flow > :nth-child(2) → 207px"], tops: [0, PITCH] },
  ],
];

for (const [title, html, expected] of PUSH_CASES) {
  test(`pushes: ${title}`, async ({ harness }) => {
    expect(await paginate(harness, html)).toEqual(expected);
  });
}

test("with document margins, a pushed paragraph's margin spans exactly from the block above to the text top", async ({
  harness,
}) => {
  const result = await harness.evaluate(() => {
    const { pagination } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    // Paragraphs have an 8 pt bottom margin, which the pushed paragraph's
    // top margin combines with: the first correction falls short by it.
    fixture.flow.innerHTML = '<p style="height:900px">a</p><p style="height:50px">b</p><p>c</p>';
    const paginator = fixture.paginator;
    paginator.update();
    paginator.finish();
    const [first, second, third] = Array.from(fixture.flow.children) as HTMLElement[];
    const rule = paginator.sheet.cssRules[0] as CSSStyleRule;
    // The same blocks without pushes, in a stack of their own.
    const bare = pagination.buildBareStack("bare");
    bare.flow.innerHTML = fixture.flow.innerHTML;
    const naturalTop = bare.paginator.topOf(bare.flow.children[1] as HTMLElement);
    return {
      rules: paginator.sheet.cssRules.length,
      selector: rule.selectorText,
      margin: Number.parseFloat(rule.style.getPropertyValue("margin-top")),
      aboveBottom: paginator.topOf(first!) + first!.offsetHeight,
      naturalTop,
      pushedTop: paginator.topOf(second!),
      next: paginator.topOf(third!),
    };
  });
  expect(result).toEqual({
    rules: 1,
    selector: "#flow > :nth-child(2)",
    margin: PITCH - 900,
    aboveBottom: 900,
    naturalTop: 911,
    pushedTop: PITCH,
    // The next paragraph follows: 50 px and the 8 pt (10.67 px) margin below.
    next: PITCH + 61,
  });
});

// Five pages, one paragraph each (units: 5 paragraphs and 4 breaks).
const FIVE_PAGES = ["1", "2", "3", "4", "5"].map((text) => `<p>${text}</p>`).join(BREAK);
const PAGE_STEP = 794 + 24;

interface Arrangement {
  columns: number;
  stack: string;
  dataColumns: string | null;
  /** Left and top of sheets 1 and 4. */
  sheets: [string, string];
  viewRules: string[];
}

const ARRANGEMENT_CASES: [string, string, number, Arrangement][] = [
  [
    "vertical gives one column",
    "vertical",
    3000,
    {
      columns: 1,
      stack: `794px ${4 * PITCH + 1123}px`,
      dataColumns: null,
      sheets: [`0px ${PITCH}px`, `0px ${4 * PITCH}px`],
      viewRules: [],
    },
  ],
  [
    "horizontal puts all 5 pages in one row",
    "horizontal",
    3000,
    {
      columns: 5,
      stack: `${5 * PAGE_STEP - 24}px 1123px`,
      dataColumns: "5",
      sheets: [`${PAGE_STEP}px 0px`, `${4 * PAGE_STEP}px 0px`],
      viewRules: [
        "#flow > :nth-child(1) → 0px",
        "#flow > :nth-child(2) → 0px",
        `#flow > :nth-child(3) → ${PAGE_STEP}px -${PITCH}px`,
        `#flow > :nth-child(4) → ${PAGE_STEP}px -${PITCH}px`,
        `#flow > :nth-child(5) → ${2 * PAGE_STEP}px -${2 * PITCH}px`,
        `#flow > :nth-child(6) → ${2 * PAGE_STEP}px -${2 * PITCH}px`,
        `#flow > :nth-child(7) → ${3 * PAGE_STEP}px -${3 * PITCH}px`,
        `#flow > :nth-child(8) → ${3 * PAGE_STEP}px -${3 * PITCH}px`,
        `#flow > :nth-child(9) → ${4 * PAGE_STEP}px -${4 * PITCH}px`,
      ],
    },
  ],
  [
    "grid with room for 2.5 pages gives 2 columns and 3 rows",
    "grid",
    2.5 * PAGE_STEP,
    {
      columns: 2,
      stack: `${2 * PAGE_STEP - 24}px ${2 * PITCH + 1123}px`,
      dataColumns: "2",
      sheets: [`${PAGE_STEP}px 0px`, `0px ${2 * PITCH}px`],
      viewRules: [
        "#flow > :nth-child(1) → 0px",
        "#flow > :nth-child(2) → 0px",
        `#flow > :nth-child(3) → ${PAGE_STEP}px -${PITCH}px`,
        `#flow > :nth-child(4) → ${PAGE_STEP}px -${PITCH}px`,
        `#flow > :nth-child(5) → 0px -${PITCH}px`,
        `#flow > :nth-child(6) → 0px -${PITCH}px`,
        `#flow > :nth-child(7) → ${PAGE_STEP}px -${2 * PITCH}px`,
        `#flow > :nth-child(8) → ${PAGE_STEP}px -${2 * PITCH}px`,
        `#flow > :nth-child(9) → 0px -${2 * PITCH}px`,
      ],
    },
  ],
];

for (const [title, view, width, expected] of ARRANGEMENT_CASES) {
  test(`arrangements: ${title}`, async ({ harness }) => {
    const result = await harness.evaluate(
      ([html, view, width]) => {
        const { pagination } = window.__penrookTest;
        const fixture = pagination.buildStack("flow");
        fixture.flow.innerHTML = html;
        fixture.paginator.update();
        fixture.paginator.finish();
        fixture.paginator.setView(view, width);
        const snapshot = pagination.snapshot(fixture);
        const sheet = (i: number): string => {
          const style = (fixture.sheets.children[i] as HTMLElement).style;
          return `${style.left} ${style.top}`;
        };
        return {
          pages: snapshot.pages,
          arrangement: {
            columns: snapshot.columns,
            stack: `${fixture.stack.style.width} ${fixture.stack.style.height}`,
            dataColumns: fixture.stack.getAttribute("data-columns"),
            sheets: [sheet(1), sheet(4)],
            viewRules: snapshot.viewRules,
          },
        };
      },
      [FIVE_PAGES, view, width] as const,
    );
    expect(result.pages).toBe(5);
    expect(result.arrangement).toEqual(expected);
  });
}

test("going back to the vertical view removes the translations and the column count", async ({
  harness,
}) => {
  const result = await harness.evaluate((html) => {
    const { pagination } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    fixture.flow.innerHTML = html;
    fixture.paginator.update();
    fixture.paginator.finish();
    fixture.paginator.setView("grid", 2000);
    const before = fixture.paginator.viewSheet.cssRules.length;
    fixture.paginator.setView("vertical", 2000);
    return { before, after: pagination.snapshot(fixture) };
  }, FIVE_PAGES);
  expect(result.before).toBe(9);
  expect(result.after.viewRules).toEqual([]);
  expect(result.after.stack).toBe(`794px ${4 * PITCH + 1123}px -`);
});

// Arrangement, available width → page 3's corner in the stack.
const POINT_CASES: [string, number][] = [
  ["vertical", 0],
  ["horizontal", 3000],
  ["grid", 2.5 * PAGE_STEP],
];

for (const [view, width] of POINT_CASES) {
  test(`points: ${view} view, page 3's top margin is flow y 2 × pitch`, async ({ harness }) => {
    const result = await harness.evaluate(
      ([html, view, width]) => {
        const { pagination } = window.__penrookTest;
        const { paginator, flow } = pagination.buildStack("flow");
        flow.innerHTML = html;
        paginator.update();
        paginator.finish();
        paginator.setView(view, width);
        const corner = paginator.pagePosition(2);
        return {
          inTopMargin: paginator.flowYAtPoint(corner.x + 10, corner.y + 20),
          inText: paginator.flowYAtPoint(corner.x + 200, corner.y + 96 + 50),
          page: paginator.pageAtPoint(corner.x + 10, corner.y + 20),
          pageOfFlowY: paginator.pageAt(2 * (1123 + 24) + 10),
        };
      },
      [FIVE_PAGES, view, width] as const,
    );
    expect(result).toEqual({
      inTopMargin: 2 * PITCH,
      inText: 2 * PITCH + 50,
      page: 2,
      pageOfFlowY: 2,
    });
  });
}

test("sheets are reused: surplus ones go from the end, missing ones are appended", async ({
  harness,
}) => {
  const result = await harness.evaluate((html) => {
    const { pagination } = window.__penrookTest;
    const { paginator, flow, sheets } = pagination.buildStack("flow");
    flow.innerHTML = html;
    paginator.update();
    paginator.finish();
    const five = Array.from(sheets.children);
    flow.lastElementChild!.remove();
    flow.lastElementChild!.remove();
    paginator.update();
    paginator.finish();
    const four = Array.from(sheets.children);
    flow.insertAdjacentHTML(
      "beforeend",
      '<hr class="page-break"><p>5</p><hr class="page-break"><p>6</p>',
    );
    paginator.update();
    paginator.finish();
    const six = Array.from(sheets.children);
    return {
      counts: [five.length, four.length, six.length],
      kept:
        four.every((sheet, i) => sheet === five[i]) && four.every((sheet, i) => sheet === six[i]),
      classes: six.every((sheet) => sheet.className === "sheet"),
    };
  }, FIVE_PAGES);
  expect(result).toEqual({ counts: [5, 4, 6], kept: true, classes: true });
});

test("typing that keeps a paragraph's height places one unit and asks the core nothing", async ({
  harness,
}) => {
  const result = await harness.evaluate(() => {
    const { pagination, paginationEdits } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    const literal = pagination.buildBareStack("literal");
    const random = paginationEdits.seeded(7);
    fixture.flow.innerHTML = paginationEdits.randomDocument(random, 200) + "<p>short line</p>";
    const paginator = fixture.paginator;
    paginator.update();
    paginator.finish();
    const before = paginator.stats;
    const text = fixture.flow.lastElementChild!.firstChild as Text;
    text.insertData(5, "x");
    paginator.update();
    paginator.finish();
    const typed = paginator.stats;
    fixture.flow.innerHTML = fixture.flow.innerHTML.replace("shortx line", "short line");
    paginator.update();
    paginator.finish();
    const restored = paginator.stats;
    return {
      pages: paginator.pages,
      typing: {
        placed: typed.unitsPlaced - before.unitsPlaced,
        calls: typed.coreCalls - before.coreCalls,
      },
      restoring: {
        placed: restored.unitsPlaced - typed.unitsPlaced,
        calls: restored.coreCalls - typed.coreCalls,
      },
      same: paginationEdits.matchesLiteral(fixture, literal),
    };
  });
  expect(result.pages).toBeGreaterThan(10);
  expect(result.typing).toEqual({ placed: 1, calls: 0 });
  expect(result.restoring).toEqual({ placed: 1, calls: 0 });
  expect(result.same).toBe(true);
});

test("a change by whole pixels stops at the next pushed block that lands where it was", async ({
  harness,
}) => {
  const result = await harness.evaluate(() => {
    const { pagination, paginationEdits } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    const literal = pagination.buildBareStack("literal");
    let html = "";
    for (let i = 0; i < 120; i++)
      html += `<p style="margin:0;height:${100 + (i % 7) * 10}px">${i}</p>`;
    fixture.flow.innerHTML = html;
    const paginator = fixture.paginator;
    paginator.update();
    paginator.finish();
    const before = paginator.stats.unitsPlaced;
    (fixture.flow.children[2] as HTMLElement).style.height = "105px";
    paginator.update();
    paginator.finish();
    return {
      units: paginator.units().length,
      placed: paginator.stats.unitsPlaced - before,
      same: paginationEdits.matchesLiteral(fixture, literal),
    };
  });
  expect(result.same).toBe(true);
  // Up to the first pushed block of page 1 and the one after it, not the 120.
  expect(result.placed).toBeLessThan(12);
});

test("passes leave every block's style attribute as it was and report none of their own writes", async ({
  harness,
}) => {
  const result = await harness.evaluate(() => {
    const { pagination, paginationEdits } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    const literal = pagination.buildBareStack("literal");
    const styles = [
      null,
      "",
      "color: red",
      "color: red;",
      "margin-top: 20px",
      "margin-top: 6px !important",
    ];
    let html = "";
    for (let i = 0; i < 90; i++) {
      const style = styles[i % styles.length];
      const attribute = style === null ? "" : ` style="${style}"`;
      html += `<p${attribute}>${"words of a paragraph ".repeat(1 + (i % 9))}</p>`;
    }
    fixture.flow.innerHTML = html;
    const paginator = fixture.paginator;
    const snapshots: boolean[] = [];
    const markup: boolean[] = [];
    const compare = (): void => {
      snapshots.push(paginationEdits.matchesLiteral(fixture, literal));
    };
    paginator.update();
    paginator.finish();
    markup.push(fixture.flow.innerHTML === html);
    compare();
    // A line more near the start moves every block after it, pushed ones included.
    const first = fixture.flow.firstElementChild!;
    first.append(document.createElement("br"), "one more line");
    const edited = fixture.flow.innerHTML;
    paginator.update();
    paginator.finish();
    markup.push(fixture.flow.innerHTML === edited);
    compare();
    const before = paginator.stats.unitsPlaced;
    paginator.update();
    paginator.finish();
    return {
      markup,
      snapshots,
      pushed: paginator.sheet.cssRules.length,
      placedWithoutChanges: paginator.stats.unitsPlaced - before,
    };
  });
  expect(result.markup).toEqual([true, true]);
  expect(result.snapshots).toEqual([true, true]);
  expect(result.pushed).toBeGreaterThan(3);
  expect(result.placedWithoutChanges).toBe(0);
});

test("a picture that finishes loading moves the blocks after it", async ({ harness }) => {
  const result = await harness.evaluate(async () => {
    const { pagination, paginationEdits } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    const literal = pagination.buildBareStack("literal");
    fixture.flow.innerHTML = paginationEdits.randomDocument(paginationEdits.seeded(3), 80);
    fixture.paginator.update();
    fixture.paginator.finish();
    const canvas = document.createElement("canvas");
    canvas.width = 40;
    canvas.height = 700;
    const source = canvas.toDataURL("image/png");
    const paragraph = fixture.flow.children[3]!;
    paragraph.insertAdjacentHTML("afterbegin", `<img src="${source}" width="40">`);
    const image = paragraph.querySelector("img")!;
    fixture.paginator.update();
    fixture.paginator.finish();
    const rulesBefore = pagination.snapshot(fixture).rules;
    await new Promise((resolve) =>
      image.complete ? resolve(null) : image.addEventListener("load", resolve),
    );
    fixture.paginator.update();
    fixture.paginator.finish();
    const live = pagination.snapshot(fixture);
    // The copy's picture must have its size before the copy is measured.
    literal.flow.innerHTML = fixture.flow.innerHTML;
    await Promise.all(Array.from(literal.flow.querySelectorAll("img"), (img) => img.decode()));
    const { pages, columns, pageRules, viewRules } =
      window.__penrookTest.paginationLiteral.paginateLiterally(
        literal,
        fixture.paginator.geometry!,
        fixture.paginator.view,
        fixture.paginator.availableWidth,
      );
    const fresh = pagination.describeStack(literal, pages, columns, pageRules, viewRules);
    return {
      height: image.offsetHeight,
      moved: JSON.stringify(rulesBefore) !== JSON.stringify(live.rules),
      live,
      fresh,
    };
  });
  expect(result.height).toBe(700);
  expect(result.moved).toBe(true);
  expect(result.live).toEqual(result.fresh);
});

test("without a geometry, update and the view do nothing", async ({ harness }) => {
  const result = await harness.evaluate(() => {
    const { paginator: module } = window.__penrookTest;
    const stack = document.createElement("div");
    const sheets = document.createElement("div");
    const flow = document.createElement("div");
    flow.id = "flow";
    flow.innerHTML = "<p>a</p>";
    stack.append(sheets, flow);
    document.body.append(stack);
    const paginator = new module.Paginator(flow, sheets, stack);
    paginator.setView("grid", 2000);
    return {
      pages: (paginator.update(), paginator.finish()),
      sheets: sheets.children.length,
      rules: paginator.sheet.cssRules.length + paginator.viewSheet.cssRules.length,
      gap: module.PAGE_GAP,
      pitch: paginator.pitch,
    };
  });
  expect(result).toEqual({ pages: 1, sheets: 0, rules: 0, gap: 24, pitch: 24 });
});

test("a refused core call raises the core's message, and the next pass starts from scratch", async ({
  harness,
}) => {
  const result = await harness.evaluate(() => {
    const { pagination, paginationEdits } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    const literal = pagination.buildBareStack("literal");
    const paginator = fixture.paginator;
    const geometry = paginator.geometry!;
    fixture.flow.innerHTML = paginationEdits.randomDocument(paginationEdits.seeded(5), 40);
    paginator.setGeometry({ ...geometry, width: 0 });
    let message = "";
    try {
      paginator.update();
      paginator.finish();
    } catch (error) {
      message = (error as Error).message;
    }
    paginator.setGeometry(geometry);
    paginator.update();
    paginator.finish();
    return {
      message,
      same: paginationEdits.matchesLiteral(fixture, literal),
    };
  });
  expect(result).toEqual({
    message: "Native core failed (400): Geometry dimensions must be positive",
    same: true,
  });
});

test.describe("incremental and full passes equal the algorithm run literally", () => {
  // Seed, blocks of the random document, random edits.
  const RUNS: [number, number, number][] = [
    [1, 60, 40],
    [2, 90, 30],
    [3, 40, 50],
    [4, 120, 25],
  ];
  for (const [seed, blocks, steps] of RUNS) {
    test(`seed ${seed}: ${steps} random edits of ${blocks} blocks`, async ({ harness }) => {
      test.setTimeout(300_000);
      const results = await harness.evaluate(
        ([seed, blocks, steps]) =>
          window.__penrookTest.paginationEdits.runEquivalence(seed, blocks, steps),
        [seed, blocks, steps] as const,
      );
      // Some comparisons come after edits made while layout was unsettled.
      expect(results.length).toBeGreaterThan(steps / 4);
      expect(results.some((result) => result.unsettled > 0)).toBe(true);
      for (const result of results) {
        const where = `step ${result.step} (${result.edit}, ${result.view}, ${result.unsettled} unsettled)`;
        expect(result.incremental, `${where}: incremental`).toEqual(result.literal);
        expect(result.full, `${where}: full pass`).toEqual(result.literal);
      }
    });
  }
});

// Blocks that reach beyond their own box, or whose style text is malformed:
// an edit inside them must not leave later blocks with stale pushes, and no
// push may show in the markup.
const AWKWARD_CASES: [string, string, string][] = [
  [
    "a floated paragraph that is a block of its own",
    `<p style="float: left; width: 40%">${"floating words ".repeat(40)}</p>`,
    "p",
  ],
  [
    "a picture aligned left",
    `<p><img align="left" width="120" height="200" src="data:image/svg+xml,${encodeURIComponent("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='200'></svg>")}">${"words around a picture ".repeat(10)}</p>`,
    "img",
  ],
  [
    "a table aligned right",
    `<table align="right"><tbody><tr><td>${"cell words ".repeat(12)}</td></tr></tbody></table>`,
    "td",
  ],
  [
    "a paragraph whose style text ends inside a string",
    `<p style="font-family:'Segoe UI">${"quoted style words ".repeat(30)}</p>`,
    "p",
  ],
];

for (const [name, block, grow] of AWKWARD_CASES) {
  test(`awkward blocks: ${name}`, async ({ harness }) => {
    const result = await harness.evaluate(
      ([block, grow]) => {
        const { pagination, paginationEdits } = window.__penrookTest;
        const fixture = pagination.buildStack("flow");
        const literal = pagination.buildBareStack("literal");
        const text = (n: number): string =>
          `<p>${"a line of text that wraps around whatever floats beside it ".repeat(n)}</p>`;
        // The awkward block near the foot of page 1, many blocks after it.
        let html = text(14) + text(12) + block;
        for (let i = 0; i < 60; i++) html += text(1 + (i % 5));
        fixture.flow.innerHTML = html;
        const paginator = fixture.paginator;
        paginator.update();
        paginator.finish();
        const same = [paginationEdits.matchesLiteral(fixture, literal)];
        // Grow the awkward block from inside.
        const target = fixture.flow.querySelectorAll<HTMLElement>(grow)[grow === "p" ? 2 : 0]!;
        if (target instanceof HTMLImageElement) target.height = 420;
        else target.append(" more words".repeat(60));
        const edited = fixture.flow.innerHTML;
        paginator.update();
        paginator.finish();
        same.push(paginationEdits.matchesLiteral(fixture, literal));
        return {
          same,
          markup: fixture.flow.innerHTML === edited,
          pushed: paginator.sheet.cssRules.length,
        };
      },
      [block, grow] as const,
    );
    expect(result.same).toEqual([true, true]);
    expect(result.markup).toBe(true);
    expect(result.pushed).toBeGreaterThan(0);
  });
}

// A pushed block's top margin combines with a larger bottom margin above
// it, so its first correction falls short and the check after it is
// guessed. Right or wrong, the pushes are the algorithm's.
// Misses: "never" where the guess is exact, "some" where it cannot be, and
// "any" where it rests on the fraction of a pixel read from rectangles.
const COMBINED_CASES: [string, string, "never" | "some" | "any"][] = [
  ["whole-pixel bottom margins", `<p style="margin: 0 0 11px">`, "never"],
  ["bottom margins of a fraction of a pixel", `<p style="margin: 0 0 8pt">`, "any"],
  [
    "floats above the paragraphs, whose margins combine with nothing",
    `<div style="float: right; width: 4px; height: 4px; margin-bottom: 30px"></div><p style="margin: 0">`,
    "some",
  ],
];

for (const [name, opening, misses] of COMBINED_CASES) {
  test(`pushes below a larger bottom margin: ${name}`, async ({ harness }) => {
    const result = await harness.evaluate((opening) => {
      const { pagination, paginationEdits } = window.__penrookTest;
      const fixture = pagination.buildStack("flow");
      const literal = pagination.buildBareStack("literal");
      let html = "";
      for (let i = 0; i < 120; i++)
        html += `${opening}${"words on a line ".repeat(4 + ((i * 7) % 23))}</p>`;
      fixture.flow.innerHTML = html;
      const paginator = fixture.paginator;
      paginator.update();
      paginator.finish();
      const { checksGuessed, guessesMissed } = paginator.stats;
      return {
        same: paginationEdits.matchesLiteral(fixture, literal),
        pushed: paginator.sheet.cssRules.length,
        checksGuessed,
        guessesMissed,
      };
    }, opening);
    expect(result.same).toBe(true);
    expect(result.pushed).toBeGreaterThan(5);
    expect(result.checksGuessed).toBeGreaterThan(0);
    if (misses === "never") expect(result.guessesMissed).toBe(0);
    if (misses === "some") expect(result.guessesMissed).toBeGreaterThan(0);
  });
}

test("pages scrolled into view before background layout reaches them are laid out first", async ({
  harness,
}) => {
  const result = await harness.evaluate(() => {
    const { pagination, paginationEdits } = window.__penrookTest;
    const fixture = pagination.buildStack("flow");
    const literal = pagination.buildBareStack("literal");
    fixture.flow.innerHTML = paginationEdits.randomDocument(paginationEdits.seeded(9), 400);
    const paginator = fixture.paginator;
    paginator.update();
    const pendingAfterUpdate = paginator.pending;
    fixture.stage.scrollTop = fixture.stage.scrollHeight / 2;
    const placed = paginator.stats.unitsPlaced;
    paginator.reveal();
    const revealed = paginator.stats.unitsPlaced - placed;
    // Every unit in view starts in a text area and, unless it starts at its
    // top, ends inside it.
    const { inView, misplaced: crossing } = pagination.unitsInView(fixture);
    const stillPending = paginator.pending;
    paginator.finish();
    return {
      pendingAfterUpdate,
      stillPending,
      revealed,
      inView,
      crossing,
      same: paginationEdits.matchesLiteral(fixture, literal),
    };
  });
  expect(result.pendingAfterUpdate).toBe(true);
  expect(result.stillPending).toBe(true);
  expect(result.revealed).toBeGreaterThan(0);
  expect(result.inView).toBeGreaterThan(3);
  expect(result.crossing).toEqual([]);
  expect(result.same).toBe(true);
});

for (const revealCase of REVEAL_CASES) {
  test(`pages scrolled into view are laid out first with ${revealCase.name}`, async ({
    harness,
  }) => {
    const result = await harness.evaluate(
      (revealCase) => window.__penrookTest.paginationEdits.revealCase(revealCase),
      revealCase,
    );
    expect(result.pendingAfterUpdate).toBe(true);
    expect(result.unitOffset).toBe(0);
    expect(result.inView).toBeGreaterThan(1);
    expect(result.misplaced).toEqual([]);
    expect(result.same).toBe(true);
  });
}
