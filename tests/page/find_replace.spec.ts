// Finding and replacing text, in Chromium, through the agent's `find` and
// `replace_text` as an agent calls them (window.__penrook.call), on the
// page's own editor: offsets as `select` takes them, matches that never run
// from one block into the next, whole words, case, and replacement as one
// history step that undo takes back exactly.
import type { Page } from "@playwright/test";

import type { CallArgs, CallReply } from "../../page/agent/automation";
import {
  callCommand,
  documentState,
  expect,
  historyLabels,
  setDocument,
  test,
} from "./support/editor_state";

interface FindValue {
  total: number;
  matches: { start: number; end: number; before: string; after: string }[];
}

function call(page: Page, method: string, args?: CallArgs): Promise<CallReply> {
  return page.evaluate(
    ([name, values]) =>
      (
        window as unknown as {
          __penrook: { call(method: string, args?: CallArgs): Promise<CallReply> };
        }
      ).__penrook.call(name, values),
    [method, args] as const,
  );
}

async function find(page: Page, args: CallArgs): Promise<FindValue> {
  const reply = await call(page, "find", args);
  if (!reply.ok) throw new Error(reply.error);
  return reply.value as FindValue;
}

/** The text each match covers, read from the flow's text nodes joined as `select` counts them. */
async function matchedTexts(page: Page, value: FindValue): Promise<string[]> {
  const text = await page.evaluate(() => {
    const flow = document.getElementById("flow")!;
    const walker = document.createTreeWalker(flow, NodeFilter.SHOW_TEXT);
    let joined = "";
    for (let node = walker.nextNode(); node; node = walker.nextNode()) joined += node.nodeValue;
    return joined;
  });
  return value.matches.map(({ start, end }) => text.slice(start, end));
}

// [name, document, query and options, the texts found (as select shows them)]
const FINDS: [string, string, CallArgs, string[]][] = [
  [
    "every match, case ignored",
    "<p>|The cat and the CAT.</p>",
    { query: "the cat" },
    ["The cat", "the CAT"],
  ],
  ["case kept", "<p>|The cat and the CAT.</p>", { query: "CAT", match_case: true }, ["CAT"]],
  ["across formatting", "<p>|con<b>cat</b>enate</p>", { query: "catena" }, ["catena"]],
  ["never across blocks", "<p>|ab</p><p>cd</p>", { query: "bc" }, []],
  ["never across a line break", "<p>|ab<br>cd</p>", { query: "bc" }, []],
  ["never into a sub-list", "<ul><li>|ab<ul><li>cd</li></ul></li></ul>", { query: "bc" }, []],
  [
    "not across table cells",
    "<table><tbody><tr><td>|ab</td><td>cd</td></tr></tbody></table>",
    { query: "bc" },
    [],
  ],
  [
    "whole words",
    "<p>|cat concat cat's cat_x cat</p>",
    { query: "cat", whole_words: true },
    ["cat", "cat", "cat"],
  ],
  [
    "a word at a block's edge is whole",
    "<p>|cat</p><p>cat</p>",
    { query: "cat", whole_words: true },
    ["cat", "cat"],
  ],
  [
    "letters beyond English end no word",
    "<p>|écat caté cat</p>",
    { query: "cat", whole_words: true },
    ["cat"],
  ],
  ["characters beyond 16 bits", "<p>|😀x 😀x</p>", { query: "😀x" }, ["😀x", "😀x"]],
  ["no overlaps", "<p>|aaaa</p>", { query: "aa" }, ["aa", "aa"]],
  ["signs of patterns are plain text", "<p>|a.b a*b (a)</p>", { query: "(a)" }, ["(a)"]],
];

for (const [name, html, args, expected] of FINDS) {
  test(`find: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, html);
    const found = await find(page, args);
    expect(found.total).toBe(expected.length);
    expect(await matchedTexts(page, found)).toEqual(expected);
  });
}

test("find gives the context within the match's block and stops at the limit", async ({
  editorPage: page,
}) => {
  await setDocument(page, `<p>|first</p><p>${"word ".repeat(12)}end</p>`);
  const found = await find(page, { query: "word", limit: 2 });
  expect(found.total).toBe(12);
  expect(found.matches).toEqual([
    { start: 5, end: 9, before: "", after: " word word word word word word" },
    { start: 10, end: 14, before: "word ", after: " word word word word word word" },
  ]);
});

test("find refuses what it cannot search for", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|a</p>");
  const errors = [];
  for (const args of [
    {},
    { query: "" },
    { query: "a", match_case: "yes" },
    { query: "a", limit: 0 },
  ]) {
    const reply = await call(page, "find", args);
    errors.push(reply.ok ? "found" : reply.error);
  }
  expect(errors).toEqual([
    "query must be a non-empty string",
    "query must be a non-empty string",
    "match_case must be boolean",
    "limit must be an integer from 1 to 10000",
  ]);
});

// [name, document before, replace_text arguments, document after]
const REPLACES: [string, string, CallArgs, string][] = [
  [
    "every match",
    "<p>|one cat, two cats</p><p>cat</p>",
    { query: "cat", replacement: "dog", all: true },
    "<p>one dog, two dogs</p><p>dog</p>",
  ],
  [
    "the first by default",
    "<p>|cat cat cat</p>",
    { query: "cat", replacement: "x" },
    "<p>x cat cat</p>",
  ],
  [
    "the nth",
    "<p>|cat cat cat</p>",
    { query: "cat", replacement: "x", nth: 3 },
    "<p>cat cat x</p>",
  ],
  [
    "a match across formatting keeps the first part's",
    "<p>|con<b>cat</b>enate</p>",
    { query: "catena", replacement: "CATENA" },
    "<p>con<b>CATENA</b>te</p>",
  ],
  [
    "whole words only",
    "<p>|cat concat</p>",
    { query: "cat", replacement: "dog", all: true, whole_words: true },
    "<p>dog concat</p>",
  ],
  [
    "a longer replacement",
    "<p>|a-a-a</p>",
    { query: "a", replacement: "abc", all: true },
    "<p>abc-abc-abc</p>",
  ],
  [
    "an empty replacement",
    "<p>|a, b, c</p>",
    { query: ", ", replacement: "", all: true },
    "<p>abc</p>",
  ],
];

for (const [name, before, args, after] of REPLACES) {
  test(`replace_text: ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, before);
    const reply = await call(page, "replace_text", args);
    expect(reply.ok).toBe(true);
    expect((await documentState(page)).replace("|", "")).toBe(after);
    expect((await historyLabels(page)).at(-1)).toBe(args.all ? ">Replace all" : ">Replace");
    await callCommand(page, "undo");
    expect((await documentState(page)).replace("|", "")).toBe(before.replace("|", ""));
  });
}

test("replace_text says when there is nothing to replace, and adds no step", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>|cat</p>");
  const errors = [];
  for (const args of [
    { query: "dog", replacement: "x" },
    { query: "cat", replacement: "x", nth: 2 },
    { query: "cat" },
  ]) {
    const reply = await call(page, "replace_text", args);
    errors.push(reply.ok ? "replaced" : reply.error);
  }
  expect(errors).toEqual([
    "Nothing matches the query",
    "nth must be an integer from 1 to 1",
    "replacement must be a string",
  ]);
  expect(await historyLabels(page)).toEqual([">Start"]);
});

test("find and replace work in the plain-text view too", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|x</p>");
  await page.evaluate(() => {
    const editor = (
      window as unknown as {
        __penrook: {
          editor: { setPlainText(on: boolean): void; plainInput: HTMLTextAreaElement | null };
        };
      }
    ).__penrook.editor;
    editor.setPlainText(true);
    editor.plainInput!.value = "cat\ncat concat";
  });
  const found = await find(page, { query: "cat", whole_words: true });
  expect(found.matches.map(({ start, end }) => [start, end])).toEqual([
    [0, 3],
    [4, 7],
  ]);
  const reply = await call(page, "replace_text", { query: "cat", replacement: "dog", all: true });
  expect(reply.ok && (reply.value as { replaced: number }).replaced).toBe(3);
  const text = await page.evaluate(
    () =>
      (
        window as unknown as {
          __penrook: { editor: { plainInput: HTMLTextAreaElement | null } };
        }
      ).__penrook.editor.plainInput!.value,
  );
  expect(text).toBe("dog\ndog condog");
});
