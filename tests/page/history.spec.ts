// The edit history in Chromium against the real native core, over the
// in-page document model of harness/history_script.ts. Each scenario lists
// its steps beside the history each step leaves, written as
//   Open()* >Typing(abc) | dirty
// (states oldest first as label(html), ">" marks the current one, "*" the
// saved one; undo, redo and jumps prefix their answer). Times are the
// model's clock in ms after the start, so merge windows are exact.
import type { CoalesceKey } from "../../page/editor/history/history";
import type { SelectionPath } from "../../page/editor/document/selection_path";
import type { HistoryStep } from "./harness/history_script";
import { expect, test } from "./support/fixtures";

const reset = (html = "", label = "Open"): HistoryStep => ({ do: "reset", label, html });
const type = (html: string, at: number): HistoryStep => ({
  do: "edit",
  label: "Typing",
  key: "typing",
  html,
  at,
});
const edit = (label: string, html: string, at = 0, key?: CoalesceKey): HistoryStep => ({
  do: "edit",
  label,
  html,
  at,
  ...(key ? { key } : {}),
});
const seal: HistoryStep = { do: "seal" };
const undo: HistoryStep = { do: "undo" };
const redo: HistoryStep = { do: "redo" };
const jump = (to: number): HistoryStep => ({ do: "jump", to });
const save = (position?: number): HistoryStep =>
  position === undefined ? { do: "save" } : { do: "save", position };
const markDirty: HistoryStep = { do: "markDirty" };

const SCENARIOS: [string, [HistoryStep, string][]][] = [
  [
    "five characters within a second are one step; 1500 ms after the last a new one starts",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [type("ab", 200), "Open()* >Typing(ab) | dirty"],
      [type("abc", 400), "Open()* >Typing(abc) | dirty"],
      [type("abcd", 600), "Open()* >Typing(abcd) | dirty"],
      [type("abcde", 800), "Open()* >Typing(abcde) | dirty"],
      [type("abcdef", 2300), "Open()* Typing(abcde) >Typing(abcdef) | dirty"],
    ],
  ],
  [
    "1499 ms after the last merged change merges, exactly 1500 ms does not",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [type("ab", 1499), "Open()* >Typing(ab) | dirty"],
      [type("abc", 2999), "Open()* Typing(ab) >Typing(abc) | dirty"],
    ],
  ],
  [
    "steady typing keeps extending one step past the window",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [type("ab", 1000), "Open()* >Typing(ab) | dirty"],
      [type("abc", 2000), "Open()* >Typing(abc) | dirty"],
      [type("abcd", 3000), "Open()* >Typing(abcd) | dirty"],
    ],
  ],
  [
    "another key starts a new step, and equal content is not the saved state",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [edit("Delete", "", 100, "delete"), "Open()* Typing(a) >Delete() | dirty"],
      [undo, "true: Open()* >Typing(a) Delete() | dirty"],
      [undo, "true: >Open()* Typing(a) Delete() | clean"],
      [undo, "false: >Open()* Typing(a) Delete() | clean"],
      [redo, "true: Open()* >Typing(a) Delete() | dirty"],
    ],
  ],
  [
    "after saving, the next keystroke starts a new step and one undo is clean",
    [
      [reset("x"), ">Open(x)* | clean"],
      [type("xa", 0), "Open(x)* >Typing(xa) | dirty"],
      [save(), "Open(x) >Typing(xa)* | clean"],
      [type("xab", 100), "Open(x) Typing(xa)* >Typing(xab) | dirty"],
      [undo, "true: Open(x) >Typing(xa)* Typing(xab) | clean"],
      [redo, "true: Open(x) Typing(xa)* >Typing(xab) | dirty"],
      [redo, "false: Open(x) Typing(xa)* >Typing(xab) | dirty"],
    ],
  ],
  [
    "typing after undo drops the redo steps and does not merge into the undone state",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [edit("Bold", "<b>a</b>", 100), "Open()* Typing(a) >Bold(<b>a</b>) | dirty"],
      [undo, "true: Open()* >Typing(a) Bold(<b>a</b>) | dirty"],
      [type("ab", 200), "Open()* Typing(a) >Typing(ab) | dirty"],
      [redo, "false: Open()* Typing(a) >Typing(ab) | dirty"],
    ],
  ],
  [
    "sealing between two characters gives two steps",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [seal, "Open()* >Typing(a) | dirty"],
      [type("ab", 100), "Open()* Typing(a) >Typing(ab) | dirty"],
    ],
  ],
  [
    "the two halves of a drag-move are one Move step",
    [
      [reset("ab cd"), ">Open(ab cd)* | clean"],
      [edit("Move", " cd", 0, "drag"), "Open(ab cd)* >Move( cd) | dirty"],
      [edit("Move", " cdab", 30, "drag"), "Open(ab cd)* >Move( cdab) | dirty"],
      [undo, "true: >Open(ab cd)* Move( cdab) | clean"],
    ],
  ],
  [
    "a merged step keeps its first label",
    [
      [reset(), ">Open()* | clean"],
      [type("a", 0), "Open()* >Typing(a) | dirty"],
      [edit("Tab", "a\t", 10, "typing"), "Open()* >Typing(a\t) | dirty"],
    ],
  ],
  [
    "steps without a key never merge",
    [
      [reset(), ">Open()* | clean"],
      [edit("Format", "<b></b>", 0), "Open()* >Format(<b></b>) | dirty"],
      [edit("Format", "<i></i>", 1), "Open()* Format(<b></b>) >Format(<i></i>) | dirty"],
    ],
  ],
  [
    "the first commit of a key after a reset does not merge into the saved state",
    [
      [reset("a", "New document"), ">New document(a)* | clean"],
      [type("ab", 0), "New document(a)* >Typing(ab) | dirty"],
    ],
  ],
  [
    "refused jumps change nothing; jumping to 0 restores the loaded document",
    [
      [reset("doc"), ">Open(doc)* | clean"],
      [edit("Paste", "doc1", 0), "Open(doc)* >Paste(doc1) | dirty"],
      [edit("Cut", "1", 0), "Open(doc)* Paste(doc1) >Cut(1) | dirty"],
      [jump(2), "false: Open(doc)* Paste(doc1) >Cut(1) | dirty"],
      [jump(3), "false: Open(doc)* Paste(doc1) >Cut(1) | dirty"],
      [jump(-1), "false: Open(doc)* Paste(doc1) >Cut(1) | dirty"],
      [jump(0.5), "false: Open(doc)* Paste(doc1) >Cut(1) | dirty"],
      [jump(0), "true: >Open(doc)* Paste(doc1) Cut(1) | clean"],
      [jump(2), "true: Open(doc)* Paste(doc1) >Cut(1) | dirty"],
    ],
  ],
  [
    "the saved marker moves on markSaved and markDirty only",
    [
      [reset(), ">Open()* | clean"],
      [edit("Edit", "a"), "Open()* >Edit(a) | dirty"],
      [save(0), "Open()* >Edit(a) | dirty"],
      [save(1), "Open() >Edit(a)* | clean"],
      [undo, "true: >Open() Edit(a)* | dirty"],
      [markDirty, ">Open() Edit(a) | dirty"],
      [redo, "true: Open() >Edit(a) | dirty"],
      [save(), "Open() >Edit(a)* | clean"],
      [reset("b"), ">Open(b)* | clean"],
    ],
  ],
  [
    "nothing happens before the first reset",
    [
      [undo, "false:  | clean"],
      [seal, " | clean"],
      [{ do: "touch", sel: null }, " | clean"],
      [edit("Edit", "a"), ">Edit(a) | dirty"],
    ],
  ],
];

test("history scenarios, step by step", async ({ harness }) => {
  const outcomes = await harness.evaluate(
    (scripts) =>
      scripts.map((script) => window.__penrookTest.historyScript.runHistoryScript(script)),
    SCENARIOS.map(([, steps]) => steps.map(([step]) => step)),
  );
  const named = (name: string, lines: string[]) =>
    lines.map((line, i) => `${name} | ${i}: ${line}`);
  expect(SCENARIOS.flatMap(([name], i) => named(name, outcomes[i]!))).toEqual(
    SCENARIOS.flatMap(([name, steps]) =>
      named(
        name,
        steps.map(([, line]) => line),
      ),
    ),
  );
});

test("the change callback runs after changes of the list, the position or the marker only", async ({
  harness,
}) => {
  const CASES: [HistoryStep, number][] = [
    [reset(), 1],
    [type("a", 0), 1],
    [type("ab", 10), 1],
    [type("ab", 20), 0],
    [seal, 0],
    [{ do: "touch", sel: { anchor: { path: [0], chars: 1 }, focus: { path: [0], chars: 1 } } }, 0],
    [edit("Edit", "abc", 30), 1],
    [undo, 1],
    [undo, 1],
    [undo, 0],
    [jump(0), 0],
    [jump(2), 1],
    [redo, 0],
    [save(), 1],
    [markDirty, 1],
  ];
  const counts = await harness.evaluate(
    (steps) => {
      const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
      const model = new HistoryModel();
      return steps.map((step) => {
        const before = model.changes;
        runHistoryStep(model, step);
        return model.changes - before;
      });
    },
    CASES.map(([step]) => step),
  );
  expect(counts.map((n, i) => `${i} ${CASES[i]![0].do}: ${n}`)).toEqual(
    CASES.map(([step, n], i) => `${i} ${step.do}: ${n}`),
  );
});

const SEL_A: SelectionPath = { anchor: { path: [0], chars: 1 }, focus: { path: [0], chars: 3 } };
const SEL_B: SelectionPath = { anchor: { path: [1, 0], chars: 0 }, focus: { path: [0], chars: 0 } };

test("a commit that changes nothing keeps the step and takes the new selection", async ({
  harness,
}) => {
  const outcome = await harness.evaluate(
    ([a, b]) => {
      const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
      const model = new HistoryModel();
      const history = model.history;
      runHistoryStep(model, { do: "reset", label: "Open", html: "x" });
      runHistoryStep(model, {
        do: "edit",
        label: "Typing",
        key: "typing",
        html: "xy",
        sel: a,
        at: 0,
      });
      history.touchSelection(a, { key: "default-header", kind: "header", page: 2 });
      const before = { time: history.current!.time, changes: model.changes };
      model.clock += 5000;
      const line = runHistoryStep(model, { do: "edit", label: "Bold", html: "xy", sel: b });
      const current = history.current!;
      return {
        line,
        sel: current.sel,
        regionSelection: current.regionSelection,
        label: current.label,
        keptTime: current.time === before.time,
        changes: model.changes - before.changes,
      };
    },
    [SEL_A, SEL_B],
  );
  expect(outcome).toEqual({
    line: "Open(x)* >Typing(xy) | dirty",
    sel: SEL_B,
    regionSelection: null,
    label: "Typing",
    keptTime: true,
    changes: 0,
  });
});

test("a change of mode or of the headers and footers alone is a step", async ({ harness }) => {
  const lines = await harness.evaluate(() => {
    const { HistoryModel, runHistoryStep, describeHistory } = window.__penrookTest.historyScript;
    const model = new HistoryModel();
    runHistoryStep(model, { do: "reset", label: "Open", html: "a" });
    model.doc.plainText = true;
    model.history.commit("Switch to plain text");
    const afterMode = describeHistory(model.history);
    runHistoryStep(model, { do: "edit", label: "Header", regionsKey: '{"version":1}' });
    return [afterMode, describeHistory(model.history)];
  });
  expect(lines).toEqual([
    "Open(a)* >Switch to plain text(a) | dirty",
    "Open(a)* Switch to plain text(a) >Header(a) | dirty",
  ]);
});

test("selection updates go to the body or to the scoped header or footer", async ({ harness }) => {
  const outcome = await harness.evaluate(
    ([a, b]) => {
      const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
      const model = new HistoryModel();
      const history = model.history;
      runHistoryStep(model, { do: "reset", label: "Open", html: "one" });
      runHistoryStep(model, { do: "edit", label: "Edit", html: "two", sel: a });
      const snapshot = () => ({
        sel: history.current!.sel,
        regionSelection: history.current!.regionSelection ?? null,
      });
      history.touchSelection(null);
      const afterNone = snapshot();
      history.touchSelection(b, { key: "footer-1", kind: "footer", page: 3 });
      const afterScoped = snapshot();
      // Leaving the step and coming back shows the selection it was left with.
      history.undo();
      history.touchSelection(a);
      history.redo();
      const shown = model.applied.at(-1)!;
      const applied = { sel: shown.sel, regionSelection: shown.regionSelection ?? null };
      history.touchSelection(b);
      const afterBody = snapshot();
      history.undo();
      return { afterNone, afterScoped, applied, afterBody, first: model.applied.at(-1)!.sel };
    },
    [SEL_A, SEL_B],
  );
  const scoped = { key: "footer-1", page: 3, kind: "footer", sel: SEL_B };
  expect(outcome).toEqual({
    afterNone: { sel: SEL_A, regionSelection: null },
    afterScoped: { sel: SEL_A, regionSelection: scoped },
    applied: { sel: SEL_A, regionSelection: scoped },
    afterBody: { sel: SEL_B, regionSelection: null },
    first: SEL_A,
  });
});

test("a step's time is the clock of its last merged change; the default clock is the real one", async ({
  harness,
}) => {
  const outcome = await harness.evaluate(() => {
    const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
    const { EditHistory } = window.__penrookTest.history;
    const model = new HistoryModel();
    runHistoryStep(model, { do: "reset", label: "Open" });
    runHistoryStep(model, { do: "edit", label: "Typing", key: "typing", html: "a", at: 100 });
    runHistoryStep(model, { do: "edit", label: "Typing", key: "typing", html: "ab", at: 900 });
    const merged = model.history.states.map((state) => [state.time, state.coalesce]);
    runHistoryStep(model, { do: "seal" });
    const sealed = model.history.current!.coalesce;

    const real = new EditHistory(
      () => ({ html: "", sel: null, plainText: false, plainSelection: null }),
      () => {},
    );
    const before = Date.now();
    real.reset("Open");
    const after = Date.now();
    const time = real.current!.time;
    return { merged, sealed, realClock: time >= before && time <= after };
  });
  expect(outcome).toEqual({
    merged: [
      [1_000_000, null],
      [1_000_900, "typing"],
    ],
    sealed: null,
    realClock: true,
  });
});

test("a refused core call raises to the committer and leaves the list as it was", async ({
  harness,
}) => {
  const outcome = await harness.evaluate(() => {
    const { HistoryModel, runHistoryStep, describeHistory } = window.__penrookTest.historyScript;
    const model = new HistoryModel();
    runHistoryStep(model, { do: "reset", label: "Open" });
    runHistoryStep(model, { do: "edit", label: "Typing", key: "typing", html: "a", at: 0 });
    runHistoryStep(model, { do: "undo" });
    const before = describeHistory(model.history);
    // A clock that is not a number makes an elapsed time the core refuses.
    model.clock = NaN;
    model.doc.html = "b";
    let message = "no error";
    try {
      model.history.commit("Typing", "typing");
    } catch (error) {
      message = (error as Error).message;
    }
    return { before, message, after: describeHistory(model.history) };
  });
  expect(outcome.message).toMatch(/^Native core failed \(400\): /);
  expect(outcome.after).toBe(outcome.before);
  expect(outcome.before).toBe(">Open()* Typing(a) | clean");
});

test("the 201st state drops the oldest, and the dropped saved state leaves it unsaved", async ({
  harness,
}) => {
  const outcome = await harness.evaluate(() => {
    const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
    const model = new HistoryModel();
    const history = model.history;
    runHistoryStep(model, { do: "reset", label: "Open", html: "0" });
    const counts: number[] = [];
    for (let i = 1; i <= 200; i++) {
      runHistoryStep(model, { do: "edit", label: `Edit ${i}`, html: String(i) });
      if (i >= 198) counts.push(history.states.length);
    }
    const end = {
      first: history.states[0]!.label,
      last: history.current!.label,
      index: history.index,
      saved: history.saved,
      dirty: history.dirty,
    };
    let undos = 0;
    while (history.undo()) undos++;
    return { counts, end, undos, atStart: history.current!.html, dirtyAtStart: history.dirty };
  });
  expect(outcome).toEqual({
    counts: [199, 200, 200],
    end: { first: "Edit 1", last: "Edit 200", index: 199, saved: null, dirty: true },
    undos: 199,
    atStart: "1",
    dirtyAtStart: true,
  });
});

// The budget is 134,217,728 bytes at 2 bytes per character of HTML and of
// the regions key: 2^26 characters in all. Each row: the states committed
// after a reset (HTML size in characters, regions key length), and the sizes
// left afterwards.
const HALF = 2 ** 25;
const BUDGET_CASES: [string, [number, number][], number[]][] = [
  [
    "exactly the budget in two states stays",
    [
      [HALF, 0],
      [HALF, 0],
    ],
    [HALF, HALF],
  ],
  [
    "one more character drops the oldest",
    [
      [HALF, 0],
      [HALF, 0],
      [1, 0],
    ],
    [HALF, 1],
  ],
  [
    "the regions key counts: at the budget",
    [
      [HALF, 0],
      [HALF - 1, 1],
    ],
    [HALF, HALF - 1],
  ],
  [
    "the regions key counts: one over",
    [
      [HALF, 0],
      [HALF - 1, 2],
    ],
    [HALF - 1],
  ],
  [
    "drops as many as needed",
    [
      [HALF / 2, 0],
      [HALF / 2, 0],
      [HALF, 0],
      [HALF, 0],
    ],
    [HALF, HALF],
  ],
  [
    "never below the current state",
    [
      [2 * HALF + 1, 0],
      [2 * HALF + 1, 0],
    ],
    [2 * HALF + 1],
  ],
];

test("history budget", async ({ harness }) => {
  const outcomes = await harness.evaluate(
    (cases) =>
      cases.map((sizes) => {
        const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
        const model = new HistoryModel();
        const history = model.history;
        const [first, ...rest] = sizes;
        model.doc.html = "a".repeat(first![0]);
        model.doc.regionsKey = "r".repeat(first![1]);
        history.reset("Open");
        rest.forEach(([html, key], i) => {
          runHistoryStep(model, {
            do: "edit",
            label: `Edit ${i + 1}`,
            size: html,
            regionsKey: "k".repeat(key),
          });
        });
        return {
          sizes: history.states.map((state) => state.html.length),
          atEnd: history.index === history.states.length - 1,
        };
      }),
    BUDGET_CASES.map(([, commits]) => commits),
  );
  expect(BUDGET_CASES.map(([name], i) => [name, outcomes[i]])).toEqual(
    BUDGET_CASES.map(([name, , left]) => [name, { sizes: left, atEnd: true }]),
  );
});

test("jumping to a step and back restores each document exactly", async ({ harness }) => {
  const outcome = await harness.evaluate(() => {
    const { HistoryModel, runHistoryStep } = window.__penrookTest.historyScript;
    const model = new HistoryModel();
    const history = model.history;
    // A small deterministic generator, so a failure can be replayed.
    let seed = 20261214;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    // What each state must show: the last capture recorded into it.
    const recorded = new Map<object, string>();
    const shownNow = () => JSON.stringify(model.doc);
    runHistoryStep(model, { do: "reset", label: "Open", html: "start" });
    recorded.set(history.current!, shownNow());
    let clock = 0;
    for (let i = 0; i < 60; i++) {
      const choice = random(10);
      if (choice < 2 && history.canUndo()) {
        history.undo();
        continue;
      }
      if (choice === 2) history.seal();
      clock += random(3) * 1000;
      model.doc.html = `${i}:${model.doc.html.slice(0, 20)}`;
      model.doc.sel = { anchor: { path: [random(3)], chars: i }, focus: { path: [0], chars: 0 } };
      model.doc.plainText = random(5) === 0;
      model.doc.plainSelection = model.doc.plainText ? { start: i, end: i + 1 } : null;
      model.doc.regionsKey = random(4) === 0 ? `{"v":${i}}` : model.doc.regionsKey!;
      const key = (["typing", "delete", undefined] as const)[random(3)];
      runHistoryStep(model, { do: "edit", label: key ?? "Edit", key, at: clock });
      recorded.set(history.current!, shownNow());
    }
    const count = history.states.length;
    const mismatches: string[] = [];
    for (let from = 0; from < count; from++) {
      for (let to = 0; to < count; to++) {
        if (from === to) continue;
        history.jumpTo(from);
        const before = shownNow();
        if (before !== recorded.get(history.states[from]!)) mismatches.push(`state ${from}`);
        const applied = model.applied.length;
        if (!history.jumpTo(to) || model.applied.at(-1) !== history.states[to]) {
          mismatches.push(`jump ${from}->${to}`);
        }
        history.jumpTo(from);
        if (shownNow() !== before || model.applied.length !== applied + 2) {
          mismatches.push(`back ${to}->${from}`);
        }
      }
    }
    return { count, mismatches };
  });
  expect(outcome.count).toBeGreaterThan(10);
  expect(outcome.mismatches).toEqual([]);
});
