// The page's native core calls in Chromium against the real page server:
// the wrappers, the raised error of a refused packet, and the packet the
// browser actually sends.
import { expect, pageUrl, test } from "./support/fixtures";

type WrapperName =
  | "mmToPx"
  | "pageTarget"
  | "pageCount"
  | "corePageAt"
  | "viewColumns"
  | "viewX"
  | "viewY"
  | "viewPageAt"
  | "historyOverBudget"
  | "canCoalesce";

// A4 portrait: 1123 px high, so the pitch is 1123 + 24.
const PITCH = 1147;
const CONTENT = 1000;

const WRAPPER_CASES: [string, WrapperName, (number | boolean)[], number | boolean][] = [
  ["mm 210 is 794 px", "mmToPx", [210], 794],
  ["mm 297 is 1123 px", "mmToPx", [297], 1123],
  ["mm 25.4 is 96 px", "mmToPx", [25.4], 96],
  ["mm 12.7 is 48 px", "mmToPx", [12.7], 48],
  ["mm 0 is 0 px", "mmToPx", [0], 0],
  ["negative mm give negative px", "mmToPx", [-10], -38],
  ["a block that fits stays", "pageTarget", [10, 50, PITCH, CONTENT, -1], -1],
  [
    "after a break on page 2 a block on page 1 goes to page 3",
    "pageTarget",
    [PITCH + 10, 20, PITCH, CONTENT, 2],
    3 * PITCH,
  ],
  [
    "a block already past the break stays on its page",
    "pageTarget",
    [4 * PITCH + 5, 20, PITCH, CONTENT, 0],
    4 * PITCH,
  ],
  [
    "a tall block 0.4 px below a page top stays",
    "pageTarget",
    [PITCH + 0.4, 2000, PITCH, CONTENT, -1],
    -1,
  ],
  [
    "a tall block 0.6 px below a page top moves on",
    "pageTarget",
    [PITCH + 0.6, 2000, PITCH, CONTENT, -1],
    2 * PITCH,
  ],
  [
    "a block starting in the gap moves on",
    "pageTarget",
    [PITCH + CONTENT + 5, 10, PITCH, CONTENT, -1],
    2 * PITCH,
  ],
  ["an empty flow has one page", "pageCount", [0, PITCH, -1], 1],
  ["a bottom on a page boundary opens no page", "pageCount", [2 * PITCH, PITCH, -1], 2],
  ["one pixel past the boundary opens a page", "pageCount", [2 * PITCH + 1, PITCH, -1], 3],
  ["a final break on page 1 opens page 3", "pageCount", [PITCH + 100, PITCH, 1], 3],
  ["offset 0 is page 0", "corePageAt", [0, PITCH, 5], 0],
  ["an offset on page 2", "corePageAt", [2 * PITCH + 1, PITCH, 5], 2],
  ["an offset past the end is the last page", "corePageAt", [100 * PITCH, PITCH, 5], 4],
  ["a negative offset is page 0", "corePageAt", [-5, PITCH, 5], 0],
  ["the vertical view has one column", "viewColumns", [5, 0, 1000, 400], 1],
  ["the horizontal view puts all pages in a row", "viewColumns", [5, 1, 1000, 400], 5],
  ["the grid fits two pages in 1000 px", "viewColumns", [5, 2, 1000, 400], 2],
  ["the grid keeps one column when narrow", "viewColumns", [5, 2, 100, 400], 1],
  ["the grid of one page has one column", "viewColumns", [1, 2, 1000, 400], 1],
  ["page 5 in 2 columns sits in column 1", "viewX", [5, 2, 400], 424],
  ["page 0 sits at the left", "viewX", [0, 2, 400], 0],
  ["page 5 in 2 columns sits in row 2", "viewY", [5, 2, 600], 1248],
  ["beyond the right edge is the second column", "viewPageAt", [5000, 10, 2, 400, 600, 5], 1],
  ["below the last page is the last page", "viewPageAt", [10, 100000, 2, 400, 600, 5], 4],
  ["a point in the gap belongs to the page before it", "viewPageAt", [410, 0, 2, 400, 600, 5], 0],
  ["second row, second column", "viewPageAt", [430, 630, 2, 400, 600, 5], 3],
  ["one step is never over budget", "historyOverBudget", [1, 1e12], false],
  ["201 steps are over budget", "historyOverBudget", [201, 0], true],
  ["two steps past 128 MiB are over budget", "historyOverBudget", [2, 134217729], true],
  ["200 steps of 128 MiB are within budget", "historyOverBudget", [200, 134217728], false],
  ["a quick edit of the same kind merges", "canCoalesce", [true, false, true, 1499], true],
  ["an edit 1500 ms later does not merge", "canCoalesce", [true, false, true, 1500], false],
  ["another kind does not merge", "canCoalesce", [false, false, true, 0], false],
  ["the saved step does not merge", "canCoalesce", [true, true, true, 0], false],
  ["a step before the end does not merge", "canCoalesce", [true, false, false, 0], false],
];

test("every wrapper answers the core's value", async ({ harness }) => {
  const results = await harness.evaluate((cases) => {
    const core = window.__penrookTest.core as unknown as Record<
      string,
      (...args: (number | boolean)[]) => number | boolean
    >;
    return cases.map(([, name, args]) => core[name]!(...args));
  }, WRAPPER_CASES);
  const expected = WRAPPER_CASES.map(([title, , , answer]) => `${title}: ${answer}`);
  expect(WRAPPER_CASES.map(([title], i) => `${title}: ${results[i]}`)).toEqual(expected);
});

test("a scan sends its units as little-endian floats and answers the first unit that moves", async ({
  harness,
}) => {
  const answers = await harness.evaluate(
    ([pitch, content]) => {
      const scan = (units: number[][], breakPage = -1): number => {
        const bytes = new Uint8Array(units.length * 24);
        const view = new DataView(bytes.buffer);
        units.flat().forEach((value, i) => view.setFloat64(i * 8, value, true));
        return window.__penrookTest.core.pageScan(pitch, content, breakPage, bytes);
      };
      return [
        scan([
          [0, 100, 0],
          [110, 100, 0],
        ]),
        scan([
          [0, 900, 0],
          [910, 200, 0],
        ]),
        scan([
          [0, 0, 1],
          [0, 20, 0],
        ]),
        scan([[30, 20, 0]], 0),
      ];
    },
    [PITCH, CONTENT],
  );
  expect(answers).toEqual([2, 1, 1, 0]);
});

// Each refused call raises exactly "Native core failed (400): " and the
// core's message.
const FAILURE_CASES: [string, string, number[], number[], string][] = [
  ["an unknown operation", "page_count_all", [1, 2, 3], [], "Unknown native core operation"],
  ["an operation name in another case", "MM_TO_PX", [1], [], "Unknown native core operation"],
  ["a non-ASCII operation name", "mm_to_px\u00e9", [1], [], "Unknown native core operation"],
  ["too few arguments", "mm_to_px", [], [], "Wrong argument or buffer count"],
  ["too many arguments", "mm_to_px", [1, 2], [], "Wrong argument or buffer count"],
  ["a buffer the operation does not take", "mm_to_px", [1], [3], "Wrong argument or buffer count"],
  [
    "33 arguments, before the name is looked up",
    "no_such_op",
    new Array(33).fill(1),
    [],
    "Too many arguments or buffers",
  ],
  ["5 buffers", "mm_to_px", [1], [1, 1, 1, 1, 1], "Too many arguments or buffers"],
  ["a choice out of range", "can_coalesce", [2, 0, 1, 0], [], "Argument 0 out of range"],
  ["an arrangement out of range", "view_columns", [5, 3, 1000, 400], [], "Argument 1 out of range"],
  [
    "a zero page width",
    "view_columns",
    [5, 2, 1000, 0],
    [],
    "Geometry dimensions must be positive",
  ],
  ["an overflowing result", "mm_to_px", [1e308], [], "Non-finite native core result"],
  ["part of a unit to scan", "page_scan", [PITCH, CONTENT, -1], [16], "Invalid unit buffer"],
];

test("a refused packet raises the core's message", async ({ harness }) => {
  const messages = await harness.evaluate((cases) => {
    const { callCore } = window.__penrookTest.core;
    return cases.map(([, op, args, lengths]) => {
      try {
        callCore(
          op,
          args,
          lengths.map((length) => new Uint8Array(length)),
        );
        return "no error";
      } catch (error) {
        return error instanceof Error ? error.message : `not an Error: ${String(error)}`;
      }
    });
  }, FAILURE_CASES);
  expect(messages).toEqual(
    FAILURE_CASES.map(([, , , , message]) => `Native core failed (400): ${message}`),
  );
});

test("callCoreNumber converts its arguments with Number", async ({ harness }) => {
  const answers = await harness.evaluate(() => {
    const { callCoreNumber } = window.__penrookTest.core;
    let nanMessage = "";
    try {
      callCoreNumber("mm_to_px", [Number.NaN]);
    } catch (error) {
      nanMessage = (error as Error).message;
    }
    return {
      booleans: callCoreNumber("can_coalesce", [true, false, true, 0]),
      numbers: callCoreNumber("can_coalesce", [1, 0, 1, 0]),
      refused: callCoreNumber("can_coalesce", [true, true, true, 0]),
      nanMessage,
    };
  });
  expect(answers).toEqual({
    booleans: 1,
    numbers: 1,
    refused: 0,
    nanMessage: "Native core failed (400): Arguments must be finite numbers",
  });
});

test("buffers of every accepted kind reach the core byte for byte", async ({ harness }) => {
  const bodies: Buffer[] = [];
  harness.on("request", (request) => {
    if (request.url() === pageUrl("call")) bodies.push(request.postDataBuffer() ?? Buffer.alloc(0));
  });
  const message = await harness.evaluate(() => {
    const { callCore } = window.__penrookTest.core;
    const backing = Uint8Array.from([9, 9, 1, 2, 3, 9]);
    const big = new Uint8Array(3 << 20);
    for (let i = 0; i < big.length; i++) big[i] = i & 0xff;
    try {
      // No operation takes buffers, so a well-formed packet reaches the name
      // look-up; a length that disagreed with the bytes would fail before it.
      callCore(
        "echo_\u00fc",
        [1.5, -2],
        [backing.subarray(2, 5), Uint8Array.from([200, 201]).buffer, null, big],
      );
      return "no error";
    } catch (error) {
      return (error as Error).message;
    }
  });
  expect(message).toBe("Native core failed (400): Unknown native core operation");
  expect(bodies).toHaveLength(1);

  const packet = bodies[0]!;
  const headerLength = packet.readUInt32LE(0);
  const header = JSON.parse(packet.subarray(4, 4 + headerLength).toString("utf8"));
  expect(header).toEqual({ op: "echo_\u00fc", args: [1.5, -2], lengths: [3, 2, 0, 3 << 20] });
  const buffers = packet.subarray(4 + headerLength);
  expect(buffers.length).toBe(3 + 2 + (3 << 20));
  expect([...buffers.subarray(0, 5)]).toEqual([1, 2, 3, 200, 201]);
  const big = buffers.subarray(5);
  expect(big.every((byte, i) => byte === (i & 0xff))).toBe(true);
});

test("answers arrive as raw bytes, the first 8 a little-endian float", async ({ harness }) => {
  const answer = await harness.evaluate(() => {
    const { callCore } = window.__penrookTest.core;
    // -38 has bytes above 0x7f, which must not be mangled by text decoding.
    const bytes = callCore("mm_to_px", [-10]);
    return { bytes: [...bytes], value: new DataView(bytes.buffer).getFloat64(0, true) };
  });
  const expected = Buffer.alloc(8);
  expected.writeDoubleLE(-38);
  expect(answer).toEqual({ bytes: [...expected], value: -38 });
});

test("many calls in a row reuse the request and stay correct", async ({ harness }) => {
  const wrong = await harness.evaluate(() => {
    const { mmToPx, viewX } = window.__penrookTest.core;
    const faults: string[] = [];
    for (let i = 0; i < 100; i++) {
      const mm = i * 0.7;
      const px = mmToPx(mm);
      if (px !== Math.floor((mm * 96) / 25.4 + 0.5)) faults.push(`mmToPx(${mm}) = ${px}`);
      const x = viewX(i, 3, 400);
      if (x !== 424 * (i % 3)) faults.push(`viewX(${i}) = ${x}`);
    }
    return faults;
  });
  expect(wrong).toEqual([]);
});
