// Page setup in Chromium against the real native core: the tables, resolving
// margins and distances, the pixel geometry of every size, orientation and
// preset, and the descriptor text both ways.
import type {
  HeaderFooterDistances,
  PageGeometry,
  PageSetup,
  ResolvedMargins,
} from "../../page/editor/document/page_setup";
import { expect, test } from "./support/fixtures";

// A setup from its three words, with optional further fields.
function setup(words: string, extra: Partial<PageSetup> = {}): PageSetup {
  const [size = "", orientation = "", margins = ""] = words.split(" ");
  return { size, orientation, margins, ...extra };
}

function custom(t: number, b: number, l: number, r: number, extra: Partial<PageSetup> = {}) {
  return { customMargins: { t, b, l, r }, ...extra };
}

test("the tables list sizes and presets in display order with their names", async ({ harness }) => {
  const tables = await harness.evaluate(() => {
    const { pageSetup } = window.__penrookTest;
    return {
      sizes: Object.entries(pageSetup.PAPER_SIZES),
      presets: Object.entries(pageSetup.MARGIN_PRESETS),
      sizeKeys: pageSetup.PAPER_SIZE_KEYS,
      presetKeys: pageSetup.MARGIN_PRESET_KEYS,
      defaults: pageSetup.DEFAULT_PAGE_SETUP,
      frozen:
        Object.isFrozen(pageSetup.PAPER_SIZES.a4) && Object.isFrozen(pageSetup.DEFAULT_PAGE_SETUP),
    };
  });
  expect(tables).toEqual({
    sizes: [
      ["a4", { name: "A4", width: 210, height: 297 }],
      ["letter", { name: "Letter", width: 215.9, height: 279.4 }],
      ["legal", { name: "Legal", width: 215.9, height: 355.6 }],
      ["a5", { name: "A5", width: 148, height: 210 }],
    ],
    presets: [
      ["normal", { name: "Normal", t: 25.4, b: 25.4, l: 25.4, r: 25.4 }],
      ["narrow", { name: "Narrow", t: 12.7, b: 12.7, l: 12.7, r: 12.7 }],
      ["moderate", { name: "Moderate", t: 25.4, b: 25.4, l: 19.05, r: 19.05 }],
      ["wide", { name: "Wide", t: 25.4, b: 25.4, l: 50.8, r: 50.8 }],
    ],
    sizeKeys: ["a4", "letter", "legal", "a5"],
    presetKeys: ["normal", "narrow", "moderate", "wide"],
    defaults: { size: "a4", orientation: "portrait", margins: "normal" },
    frozen: true,
  });
});

// Portrait paper in whole pixels, and each preset's margins and default
// header/footer distance in whole pixels, worked out by hand.
const PAPER_PX: Record<string, [number, number]> = {
  a4: [794, 1123],
  letter: [816, 1056],
  legal: [816, 1344],
  a5: [559, 794],
};
const PRESET_PX: Record<string, { t: number; b: number; l: number; r: number; hf: number }> = {
  normal: { t: 96, b: 96, l: 96, r: 96, hf: 48 },
  narrow: { t: 48, b: 48, l: 48, r: 48, hf: 24 },
  moderate: { t: 96, b: 96, l: 72, r: 72, hf: 48 },
  wide: { t: 96, b: 96, l: 192, r: 192, hf: 48 },
};

test("every size, orientation and preset derives its pixel geometry", async ({ harness }) => {
  const setups: PageSetup[] = [];
  const expected: PageGeometry[] = [];
  for (const [size, [pw, ph]] of Object.entries(PAPER_PX)) {
    for (const orientation of ["portrait", "landscape"]) {
      for (const [margins, m] of Object.entries(PRESET_PX)) {
        setups.push({ size, orientation, margins });
        const [width, height] = orientation === "landscape" ? [ph, pw] : [pw, ph];
        expected.push({
          width,
          height,
          top: m.t,
          bottom: m.b,
          left: m.l,
          right: m.r,
          header: m.hf,
          footer: m.hf,
          contentWidth: width - m.l - m.r,
          contentHeight: height - m.t - m.b,
        });
      }
    }
  }
  const geometries = await harness.evaluate(
    (list) => list.map((s) => window.__penrookTest.pageSetup.pageGeometry(s)),
    setups,
  );
  const label = (s: PageSetup, g: PageGeometry) =>
    `${s.size} ${s.orientation} ${s.margins}: ${JSON.stringify(g)}`;
  expect(setups.map((s, i) => label(s, geometries[i]!))).toEqual(
    setups.map((s, i) => label(s, expected[i]!)),
  );
});

// width, height, top, bottom, left, right, header, footer, content width and height
type Pixels = [number, number, number, number, number, number, number, number, number, number];

function geometry(px: Pixels): PageGeometry {
  const [width, height, top, bottom, left, right, header, footer, contentWidth, contentHeight] = px;
  return { width, height, top, bottom, left, right, header, footer, contentWidth, contentHeight };
}

const GEOMETRY_CASES: [string, PageSetup, Pixels][] = [
  ["the default setup", setup("a4 portrait normal"), [794, 1123, 96, 96, 96, 96, 48, 48, 602, 931]],
  [
    "letter landscape",
    setup("letter landscape normal"),
    [1056, 816, 96, 96, 96, 96, 48, 48, 864, 624],
  ],
  // 0.15 mm is 0.57 px: each margin rounds to 1 px and the content box is
  // 792 px wide, where rounding its 209.7 mm would give 793.
  [
    "custom margins round one by one",
    setup("a4 portrait custom", custom(0.15, 0.15, 0.15, 0.15)),
    [794, 1123, 1, 1, 1, 1, 0, 0, 792, 1121],
  ],
  [
    "custom margins at the width limit, with distances",
    setup("a4 portrait custom", custom(30, 20, 95, 95, { headerDistance: 30, footerDistance: 3 })),
    [794, 1123, 113, 76, 359, 359, 113, 11, 76, 934],
  ],
  [
    "a header distance past the top margin uses 12.7 mm",
    setup("a4 portrait normal", { headerDistance: 30 }),
    [794, 1123, 96, 96, 96, 96, 48, 48, 602, 931],
  ],
  [
    "unknown keys lay out as A4 portrait Normal",
    setup("constructor sideways __proto__"),
    [794, 1123, 96, 96, 96, 96, 48, 48, 602, 931],
  ],
];

test("geometry of particular setups", async ({ harness }) => {
  const geometries = await harness.evaluate(
    (cases) => cases.map(([, s]) => window.__penrookTest.pageSetup.pageGeometry(s)),
    GEOMETRY_CASES,
  );
  expect(GEOMETRY_CASES.map(([name], i) => [name, geometries[i]])).toEqual(
    GEOMETRY_CASES.map(([name, , px]) => [name, geometry(px)]),
  );
});

test("the geometry converts each length with its own core call", async ({ harness }) => {
  const calls = await harness.evaluate(() => {
    const seen: string[] = [];
    const send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, body) {
      const packet = body as Uint8Array;
      const length = packet[0]! | (packet[1]! << 8) | (packet[2]! << 16) | (packet[3]! << 24);
      const header = JSON.parse(new TextDecoder().decode(packet.subarray(4, 4 + length)));
      seen.push(`${header.op}(${header.args.join(",")})`);
      send.call(this, body);
    };
    try {
      window.__penrookTest.pageSetup.pageGeometry({
        size: "a4",
        orientation: "landscape",
        margins: "moderate",
        footerDistance: 5,
      });
    } finally {
      XMLHttpRequest.prototype.send = send;
    }
    return seen;
  });
  expect(calls).toEqual([
    "mm_to_px(297)",
    "mm_to_px(210)",
    "mm_to_px(25.4)",
    "mm_to_px(25.4)",
    "mm_to_px(19.05)",
    "mm_to_px(19.05)",
    "mm_to_px(12.7)",
    "mm_to_px(5)",
  ]);
});

// Custom margins are accepted up to exactly 20 mm of text width and height
// (l + r == W - 20 in doubles), and resolve to Normal 0.1 mm past it.
const NORMAL = { t: 25.4, b: 25.4, l: 25.4, r: 25.4, custom: false };
const LIMIT_CASES: [string, PageSetup, ResolvedMargins][] = [];
for (const [paper, W, H] of [
  ["a4 portrait", 210, 297],
  ["a4 landscape", 297, 210],
  ["letter portrait", 215.9, 279.4],
  ["legal landscape", 355.6, 215.9],
  ["a5 portrait", 148, 210],
] as const) {
  const at = (t: number, b: number, l: number, r: number) =>
    setup(`${paper} custom`, custom(t, b, l, r));
  const [l, r] = [40, W - 20 - 40];
  const [t, b] = [30, H - 20 - 30];
  LIMIT_CASES.push(
    [`${paper}: width at the limit`, at(10, 10, l, r), { t: 10, b: 10, l, r, custom: true }],
    [`${paper}: width 0.1 mm over`, at(10, 10, l, r + 0.1), NORMAL],
    [`${paper}: height at the limit`, at(t, b, 10, 10), { t, b, l: 10, r: 10, custom: true }],
    [`${paper}: height 0.1 mm over`, at(t + 0.1, b, 10, 10), NORMAL],
  );
}

const RESOLVE_CASES: [string, PageSetup, ResolvedMargins][] = [
  ...LIMIT_CASES,
  [
    "zero margins are accepted",
    setup("a5 portrait custom", custom(0, 0, 0, 0)),
    { t: 0, b: 0, l: 0, r: 0, custom: true },
  ],
  ["a negative margin gives Normal", setup("a4 portrait custom", custom(-1, 10, 10, 10)), NORMAL],
  ["a NaN margin gives Normal", setup("a4 portrait custom", custom(10, NaN, 10, 10)), NORMAL],
  [
    "a missing margin gives Normal",
    setup("a4 portrait custom", { customMargins: { t: 10, b: 10, l: 10 } as never }),
    NORMAL,
  ],
  ["custom without its margins gives Normal", setup("a4 portrait custom"), NORMAL],
  [
    "custom margins under a preset are ignored",
    setup("a4 portrait wide", custom(1, 1, 1, 1)),
    { t: 25.4, b: 25.4, l: 50.8, r: 50.8, custom: false },
  ],
  ["narrow", setup("legal portrait narrow"), { t: 12.7, b: 12.7, l: 12.7, r: 12.7, custom: false }],
  [
    "moderate",
    setup("letter landscape moderate"),
    { t: 25.4, b: 25.4, l: 19.05, r: 19.05, custom: false },
  ],
  ["an unknown preset gives Normal", setup("a4 portrait huge"), NORMAL],
  [
    "an unknown size is checked as A4",
    setup("b5 portrait custom", custom(10, 10, 95, 95)),
    { t: 10, b: 10, l: 95, r: 95, custom: true },
  ],
];

test("resolving margins", async ({ harness }) => {
  const resolved = await harness.evaluate(
    (cases) => cases.map(([, s]) => window.__penrookTest.pageSetup.resolveMargins(s)),
    RESOLVE_CASES,
  );
  expect(RESOLVE_CASES.map(([name], i) => [name, resolved[i]])).toEqual(
    RESOLVE_CASES.map(([name, , margins]) => [name, margins]),
  );
});

const DISTANCE_CASES: [string, PageSetup, HeaderFooterDistances][] = [
  [
    "Normal: 12.7 is under half the margin",
    setup("a4 portrait normal"),
    { header: 12.7, footer: 12.7 },
  ],
  ["Narrow: half the margin", setup("a4 portrait narrow"), { header: 6.35, footer: 6.35 }],
  [
    "stored distances within the margins",
    setup("a4 portrait narrow", { headerDistance: 3, footerDistance: 10 }),
    { header: 3, footer: 10 },
  ],
  [
    "distances equal to the margins",
    setup("a4 portrait normal", { headerDistance: 25.4, footerDistance: 25.4 }),
    { header: 25.4, footer: 25.4 },
  ],
  [
    "zero distances",
    setup("a4 portrait normal", { headerDistance: 0, footerDistance: 0 }),
    { header: 0, footer: 0 },
  ],
  [
    "distances past the margins",
    setup("a4 portrait normal", { headerDistance: 30, footerDistance: 25.5 }),
    { header: 12.7, footer: 12.7 },
  ],
  [
    "a footer past a narrow margin",
    setup("a4 portrait narrow", { footerDistance: 12.8 }),
    { header: 6.35, footer: 6.35 },
  ],
  [
    "negative and infinite distances",
    setup("a4 portrait normal", { headerDistance: -1, footerDistance: Infinity }),
    { header: 12.7, footer: 12.7 },
  ],
  [
    "custom margins of 40 and 8 mm",
    setup("a4 portrait custom", custom(40, 8, 10, 10)),
    { header: 12.7, footer: 4 },
  ],
  [
    "measured against the margins that rejected custom ones give",
    setup("a4 portrait custom", custom(290, 8, 10, 10, { headerDistance: 20, footerDistance: 20 })),
    { header: 20, footer: 20 },
  ],
];

test("header and footer distances, leaving the record as it was", async ({ harness }) => {
  const results = await harness.evaluate(
    (cases) =>
      cases.map(([, s]) => {
        const before = JSON.stringify(s);
        const distances = window.__penrookTest.pageSetup.headerFooterDistances(s);
        return { distances, unchanged: JSON.stringify(s) === before };
      }),
    DISTANCE_CASES,
  );
  expect(DISTANCE_CASES.map(([name], i) => [name, results[i]])).toEqual(
    DISTANCE_CASES.map(([name, , distances]) => [name, { distances, unchanged: true }]),
  );
});

const A4_NORMAL = setup("a4 portrait normal");

const PARSE_CASES: [string, string | null | undefined, PageSetup][] = [
  ["empty text", "", A4_NORMAL],
  ["missing text", undefined, A4_NORMAL],
  ["null", null, A4_NORMAL],
  ["white space only", " \t\n ", A4_NORMAL],
  ["a5 landscape wide", "a5 landscape wide", setup("a5 landscape wide")],
  ["runs of white space", "  legal\t\tlandscape \n moderate ", setup("legal landscape moderate")],
  ["unknown words fall back one by one", "b5 sideways narrow", setup("a4 portrait narrow")],
  ["keys are case-sensitive", "Letter LANDSCAPE Narrow", A4_NORMAL],
  ["prototype names are no keys", "constructor landscape __proto__", setup("a4 landscape normal")],
  [
    "custom margins",
    "letter landscape custom 20 20 15 15",
    setup("letter landscape custom", custom(20, 20, 15, 15)),
  ],
  ["custom with only three numbers", "a4 portrait custom 10 10 10", A4_NORMAL],
  ["custom with a number above 500", "a4 portrait custom 10 10 10 501", A4_NORMAL],
  ["custom with a negative number", "a4 portrait custom -1 10 10 10", A4_NORMAL],
  ["custom with a word", "a4 portrait custom 10 10 10 ten", A4_NORMAL],
  ["custom with a hexadecimal number", "a4 portrait custom 10 10 10 0x10", A4_NORMAL],
  ["custom margins too wide for the paper", "a4 portrait custom 10 10 95 95.1", A4_NORMAL],
  [
    "custom margins just fitting the paper",
    "a4 portrait custom 10 10 95 95",
    setup("a4 portrait custom", custom(10, 10, 95, 95)),
  ],
  [
    "numbers after a preset are ignored",
    "a4 portrait narrow 10 10 10 10",
    setup("a4 portrait narrow"),
  ],
  [
    "words after the margins are ignored",
    "a4 portrait custom 1 2 3 4 5 extra",
    setup("a4 portrait custom", custom(1, 2, 3, 4)),
  ],
  [
    "a header of 600 and a footer of 9",
    "a4 portrait normal header=600 footer=9",
    setup("a4 portrait normal", { footerDistance: 9 }),
  ],
  [
    "distances at both bounds",
    "a4 portrait normal footer=500 header=0",
    setup("a4 portrait normal", { headerDistance: 0, footerDistance: 500 }),
  ],
  [
    "the first header word counts",
    "a4 portrait normal header=5 header=7",
    setup("a4 portrait normal", { headerDistance: 5 }),
  ],
  [
    "empty and negative distances are dropped",
    "a4 portrait normal header= footer=-0.5 footer=1",
    A4_NORMAL,
  ],
  [
    "distances that are no numbers are dropped",
    "a4 portrait normal header=Infinity footer=5mm",
    A4_NORMAL,
  ],
  [
    "a full descriptor",
    "letter landscape custom 20 20 15 15 header=10 footer=8",
    setup(
      "letter landscape custom",
      custom(20, 20, 15, 15, { headerDistance: 10, footerDistance: 8 }),
    ),
  ],
  [
    "a distance past its margin stays in the record",
    "a4 portrait narrow header=30",
    setup("a4 portrait narrow", { headerDistance: 30 }),
  ],
];

test("parsing descriptors", async ({ harness }) => {
  const parsed = await harness.evaluate(
    (cases) => cases.map(([, text]) => window.__penrookTest.pageSetup.parsePageSetup(text)),
    PARSE_CASES,
  );
  // Key lists too: a field present but undefined is a different record.
  const shown = (s: PageSetup) => `${JSON.stringify(s)} [${Object.keys(s).sort()}]`;
  expect(PARSE_CASES.map(([name], i) => `${name}: ${shown(parsed[i]!)}`)).toEqual(
    PARSE_CASES.map(([name, , expected]) => `${name}: ${shown(expected)}`),
  );
});

const DESCRIBE_CASES: [PageSetup, string][] = [
  [setup("a4 portrait normal"), "a4 portrait normal"],
  [
    setup(
      "letter landscape custom",
      custom(20, 20, 15, 15, { headerDistance: 10, footerDistance: 8 }),
    ),
    "letter landscape custom 20 20 15 15 header=10 footer=8",
  ],
  [setup("a5 portrait moderate", { footerDistance: 19.05 }), "a5 portrait moderate footer=19.05"],
  [
    setup("legal portrait custom", custom(0.1, 0.2, 10.0, 25.4)),
    "legal portrait custom 0.1 0.2 10 25.4",
  ],
  [
    setup("a4 portrait custom", custom(0.1 + 0.2, 1 / 3, 0, 0)),
    "a4 portrait custom 0.30000000000000004 0.3333333333333333 0 0",
  ],
  // Invalid custom margins are written as the Normal margins they resolve to.
  [setup("a4 portrait custom", custom(-1, 0, 0, 0)), "a4 portrait custom 25.4 25.4 25.4 25.4"],
  [
    setup("a4 portrait wide", { headerDistance: NaN, footerDistance: 0 }),
    "a4 portrait wide footer=0",
  ],
];

test("describing setups", async ({ harness }) => {
  const described = await harness.evaluate(
    (cases) => cases.map(([s]) => window.__penrookTest.pageSetup.describePageSetup(s)),
    DESCRIBE_CASES,
  );
  expect(described).toEqual(DESCRIBE_CASES.map(([, text]) => text));
});

// Stored setups: known keys, custom margins that fit, distances within 0..500.
const ROUND_TRIP_SETUPS: PageSetup[] = [
  setup("a4 portrait normal"),
  setup("letter landscape narrow"),
  setup("legal portrait moderate", { headerDistance: 0 }),
  setup("a5 landscape wide", { footerDistance: 500 }),
  setup("a4 landscape custom", custom(12.34, 0, 138.5, 138.5)),
  setup(
    "letter portrait custom",
    custom(1 / 3, 2 / 3, 0.1 + 0.2, 95.9, { headerDistance: 1e-3, footerDistance: 499.99 }),
  ),
  setup(
    "legal landscape custom",
    custom(95, 100.9, 200, 135.6, { headerDistance: 30, footerDistance: 0.5 }),
  ),
  setup("a5 portrait narrow", { headerDistance: 250.125, footerDistance: 12.7 }),
  setup("a4 portrait normal", { headerDistance: Math.PI, footerDistance: Math.E }),
];

test("describing then parsing gives back an equal setup", async ({ harness }) => {
  const results = await harness.evaluate((setups) => {
    const { describePageSetup, parsePageSetup, resolveMargins } = window.__penrookTest.pageSetup;
    return setups.map((s) => {
      const back = parsePageSetup(describePageSetup(s));
      return {
        stored: s.margins !== "custom" || resolveMargins(s).custom,
        back,
        keys: Object.keys(back).sort(),
      };
    });
  }, ROUND_TRIP_SETUPS);
  expect(results).toEqual(
    ROUND_TRIP_SETUPS.map((s) => ({ stored: true, back: s, keys: Object.keys(s).sort() })),
  );
});
