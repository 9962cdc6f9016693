// The find and replace bar in Chromium, driven by real keys: Ctrl+F and
// Ctrl+H, the count, moving among matches with Enter, Shift+Enter, F3 and
// Shift+F3 (wrapping at the ends), the options, highlights that leave the
// document's HTML alone, Escape giving the caret back, Replace and Replace
// all (one history step), headers and footers, and the plain-text view.
import type { Page } from "@playwright/test";

import type { RegionEditor } from "../../page/editor/view/region_editor";
import type { Editor } from "../../page/editor/state/editor";
import type { FindBar } from "../../page/shell/find_bar";
import {
  documentState,
  expect,
  historyLabels,
  openEditor,
  setDocument,
  test,
} from "./support/editor_state";

type FindWindow = Window & {
  __penrook: {
    editor: Editor;
    regions: RegionEditor;
    findBar: FindBar;
    serialize(): string;
  };
};

/** Closes the bar and clears its fields and options, as at start. */
async function resetBar(page: Page): Promise<void> {
  await page.evaluate(() => {
    const { findBar, regions } = (window as unknown as FindWindow).__penrook;
    findBar.close();
    for (const id of ["find-input", "replace-input"]) {
      (document.getElementById(id) as HTMLInputElement).value = "";
    }
    for (const id of ["find-match-case", "find-whole-words", "find-regions"]) {
      (document.getElementById(id) as HTMLInputElement).checked = false;
    }
    regions.load(null);
  });
}

/** The bar's count once the search after typing has run. */
async function countAfterTyping(page: Page): Promise<string> {
  await page.waitForFunction(() => !(window as unknown as FindWindow).__penrook.findBar.waiting);
  return (await page.locator("#find-count").textContent()) ?? "";
}

/** Makes `notation` the document, opens the bar with `keys`, types `query`; answers the count. */
async function findIn(page: Page, notation: string, query: string, keys = "Control+f") {
  await setDocument(page, notation);
  await page.keyboard.press(keys);
  await page.keyboard.type(query);
  return countAfterTyping(page);
}

/** Texts of every marked match and of the current one, with the current match's place. */
async function marks(page: Page): Promise<{ all: string[]; current: string[] }> {
  return page.evaluate(async () => {
    const texts = (name: string): string[] =>
      [...((CSS.highlights.get(name) as Set<AbstractRange> | undefined) ?? [])].map((range) =>
        (range as Range).toString(),
      );
    return { all: texts("penrook-find"), current: texts("penrook-find-current") };
  });
}

/** The text before the current match within its paragraph, to tell equal matches apart. */
async function currentPlace(page: Page): Promise<string> {
  return page.evaluate(() => {
    const highlight = CSS.highlights.get("penrook-find-current") as Set<AbstractRange>;
    const range = [...highlight][0] as Range;
    const before = document.createRange();
    const block = (range.startContainer.parentElement as Element).closest("p, li, td")!;
    before.setStart(block, 0);
    before.setEnd(range.startContainer, range.startOffset);
    return `${before.toString()}[${range.toString()}]`;
  });
}

const SENTENCE = "<p>|One cat, two Cats, concat, cat.</p><p>Last cat</p>";

test.beforeEach(async ({ editorPage: page }) => {
  await resetBar(page);
});
// The page is shared with other files' tests: leave it as they expect it.
test.afterEach(async ({ editorPage: page }) => {
  await resetBar(page);
});

test("Ctrl+F opens the bar with the focus in its field; typing counts from the caret and marks every match", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>One cat, two Cats, con|cat, cat.</p><p>Last cat</p>");
  const html = await page.evaluate(() => (window as unknown as FindWindow).__penrook.serialize());
  await page.keyboard.press("Control+f");
  await expect(page.locator("#find-bar")).toBeVisible();
  await expect(page.locator("#find-input")).toBeFocused();
  await page.keyboard.type("cat");
  // Five matches; the first from the caret on is the third, which starts at the caret.
  expect(await countAfterTyping(page)).toBe("3 of 5");
  expect(await marks(page)).toEqual({
    all: ["cat", "Cat", "cat", "cat", "cat"],
    current: ["cat"],
  });
  expect(await currentPlace(page)).toBe("One cat, two Cats, con[cat]");
  // The document is as it was: marks are not part of it.
  expect(await page.evaluate(() => (window as unknown as FindWindow).__penrook.serialize())).toBe(
    html,
  );
  expect(
    await page.evaluate(() => document.querySelectorAll("#flow mark, #flow span").length),
  ).toBe(0);
  await expect(page.locator("#find-count")).toHaveAttribute("role", "status");
  await expect(page.locator("#find-count")).toHaveAttribute("aria-live", "polite");
  await expect(page.getByLabel("Find", { exact: true })).toBeFocused();
});

test("Enter, Shift+Enter, F3 and Shift+F3 move among the matches and wrap at both ends", async ({
  editorPage: page,
}) => {
  expect(await findIn(page, SENTENCE, "cat")).toBe("1 of 5");
  const steps: string[] = [];
  for (const key of ["Enter", "Enter", "F3", "F3", "F3", "Shift+Enter", "Shift+F3", "Shift+F3"]) {
    await page.keyboard.press(key);
    steps.push(`${key} ${await page.locator("#find-count").textContent()}`);
  }
  expect(steps).toEqual([
    "Enter 2 of 5",
    "Enter 3 of 5",
    "F3 4 of 5",
    "F3 5 of 5",
    "F3 1 of 5",
    "Shift+Enter 5 of 5",
    "Shift+F3 4 of 5",
    "Shift+F3 3 of 5",
  ]);
  expect(await currentPlace(page)).toBe("One cat, two Cats, con[cat]");
  // The buttons are the same actions.
  await page.getByRole("button", { name: "Next match (F3)" }).click();
  await expect(page.locator("#find-count")).toHaveText("4 of 5");
  await page.getByRole("button", { name: "Previous match (Shift+F3)" }).click();
  await expect(page.locator("#find-count")).toHaveText("3 of 5");
});

// [options ticked, query, count]
const OPTIONS: [string[], string, string][] = [
  [[], "cat", "1 of 5"],
  [["Match case"], "cat", "1 of 4"],
  [["Match case"], "Cat", "1 of 1"],
  [["Whole words"], "cat", "1 of 3"],
  [["Whole words"], "ca", "No results"],
  [["Whole words"], "cats", "1 of 1"],
  [["Match case", "Whole words"], "cats", "No results"],
];

for (const [ticked, query, count] of OPTIONS) {
  test(`options ${ticked.join(" and ") || "none"}: "${query}" counts ${count}`, async ({
    editorPage: page,
  }) => {
    await setDocument(page, SENTENCE);
    await page.keyboard.press("Control+f");
    await page.keyboard.type(query);
    for (const name of ticked) await page.getByLabel(name).check();
    expect(await countAfterTyping(page)).toBe(count);
    expect((await marks(page)).all.length).toBe(
      count === "No results" ? 0 : Number(count.split(" of ")[1]),
    );
  });
}

test("no results is said, shown on the field, and nothing is marked; an empty field counts nothing", async ({
  editorPage: page,
}) => {
  expect(await findIn(page, SENTENCE, "dog")).toBe("No results");
  await expect(page.locator("#find-input")).toHaveAttribute("aria-invalid", "true");
  expect(await marks(page)).toEqual({ all: [], current: [] });
  await page.keyboard.press("Control+a");
  await page.keyboard.press("Backspace");
  expect(await countAfterTyping(page)).toBe("");
  await expect(page.locator("#find-input")).toHaveAttribute("aria-invalid", "false");
});

test("Escape closes the bar, removes the marks and selects the current match in the document", async ({
  editorPage: page,
}) => {
  await findIn(page, SENTENCE, "cat");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Escape");
  await expect(page.locator("#find-bar")).toBeHidden();
  await expect(page.locator("#flow")).toBeFocused();
  expect(await documentState(page)).toBe("<p>One cat, two [Cat]s, concat, cat.</p><p>Last cat</p>");
  expect(await marks(page)).toEqual({ all: [], current: [] });
  // Typing replaces the selected match, as the caret is there.
  await page.keyboard.type("Dog");
  expect(await documentState(page)).toBe("<p>One cat, two Dog|s, concat, cat.</p><p>Last cat</p>");
});

test("F3 with the bar closed opens it on the last query, from the caret on", async ({
  editorPage: page,
}) => {
  expect(await findIn(page, SENTENCE, "cat")).toBe("1 of 5");
  await page.keyboard.press("Escape");
  await page.locator("#flow p").last().click();
  await page.keyboard.press("Home");
  await page.keyboard.press("F3");
  await expect(page.locator("#find-bar")).toBeVisible();
  await expect(page.locator("#find-input")).toBeFocused();
  await expect(page.locator("#find-count")).toHaveText("5 of 5");
});

test("Escape without a match puts the caret back where it was", async ({ editorPage: page }) => {
  expect(await findIn(page, "<p>One cat, t|wo cats</p>", "dog")).toBe("No results");
  await page.keyboard.press("Escape");
  await expect(page.locator("#flow")).toBeFocused();
  expect(await documentState(page)).toBe("<p>One cat, t|wo cats</p>");
});

test("Escape in the document closes the bar and leaves the caret where it is", async ({
  editorPage: page,
}) => {
  expect(await findIn(page, SENTENCE, "cat")).toBe("1 of 5");
  await page.locator("#flow p").last().click();
  await page.keyboard.press("End");
  await page.keyboard.press("Escape");
  await expect(page.locator("#find-bar")).toBeHidden();
  expect(await documentState(page)).toBe("<p>One cat, two Cats, concat, cat.</p><p>Last cat|</p>");
  expect(await marks(page)).toEqual({ all: [], current: [] });
});

test("Edit > Find… and Edit > Replace… open the bar by their mnemonics", async ({
  editorPage: page,
}) => {
  await setDocument(page, SENTENCE);
  await page.keyboard.press("Alt+e");
  await page.keyboard.press("f");
  await expect(page.locator("#find-input")).toBeFocused();
  await expect(page.locator("#replace-row")).toBeHidden();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Alt+e");
  await page.keyboard.press("e");
  await expect(page.locator("#find-input")).toBeFocused();
  await expect(page.getByLabel("Replace with")).toBeVisible();
  await expect(page.locator('.menu-item[data-action="replace"] u.mnemonic')).toHaveText("e");
});

test("Replace changes the current match, as one step, and moves on to the next", async ({
  editorPage: page,
}) => {
  await findIn(page, "<p>|cat cat cat</p>", "cat", "Control+h");
  await page.keyboard.press("Enter");
  await expect(page.locator("#find-count")).toHaveText("2 of 3");
  await page.getByLabel("Replace with").fill("cats");
  await page.getByRole("button", { name: "Replace", exact: true }).click();
  expect(await documentState(page)).toBe("<p>cat |cats cat</p>");
  // The replacement holds the query too; the next match is the one after it.
  await expect(page.locator("#find-count")).toHaveText("3 of 3");
  expect(await currentPlace(page)).toBe("cat cats [cat]");
  // Enter in the replace field replaces too.
  await page.getByLabel("Replace with").press("Enter");
  expect(await documentState(page)).toBe("<p>cat cats cats</p>");
  expect(await historyLabels(page)).toEqual(["Start", "Replace", ">Replace"]);
  await expect(page.getByLabel("Replace with")).toBeFocused();
});

test("Replace all is one step labelled Replace all; undo restores; caret and view stay", async ({
  editorPage: page,
}) => {
  const paragraphs = Array.from({ length: 120 }, (_, i) => `<p>Line ${i} has a cat.</p>`);
  paragraphs[60] = "<p>Line 60 has a c|at.</p>";
  await setDocument(page, paragraphs.join(""));
  const before = await page.evaluate(() => (window as unknown as FindWindow).__penrook.serialize());
  await page.evaluate(() => {
    document.getElementById("stage")!.scrollTop = 900;
  });
  await page.keyboard.press("Control+h");
  await page.keyboard.type("cat");
  // The match the caret is in starts before it: the next one is current.
  expect(await countAfterTyping(page)).toBe("62 of 120");
  const scrolled = await page.evaluate(() => document.getElementById("stage")!.scrollTop);
  await page.getByLabel("Replace with").fill("dog");
  await page.getByRole("button", { name: "Replace all" }).click();
  await expect(page.locator("#find-count")).toHaveText("No results");
  await expect(page.locator("#history-list")).toHaveText(/Replace all$/);
  expect(await historyLabels(page)).toEqual(["Start", ">Replace all"]);
  expect(await page.evaluate(() => document.getElementById("stage")!.scrollTop)).toBe(scrolled);
  await page.keyboard.press("Escape");
  // The caret stays at the current match, which changed under it.
  expect(await documentState(page)).toContain("<p>Line 61 has a |dog.</p>");
  expect(await page.evaluate(() => document.getElementById("flow")!.textContent)).not.toContain(
    "cat",
  );
  await page.keyboard.press("Control+z");
  expect(await page.evaluate(() => (window as unknown as FindWindow).__penrook.serialize())).toBe(
    before,
  );
});

test("headers and footers are searched when asked, and Replace all takes them in the same step", async ({
  editorPage: page,
}) => {
  // Headers first: the history's first step holds them.
  await page.evaluate(() => {
    (window as unknown as FindWindow).__penrook.regions.load({
      stories: {
        h: { kind: "header", html: "<p>Cat header</p>", partName: null },
        f: { kind: "footer", html: "<p>Footer</p>", partName: null },
      },
      sections: [{ headers: { default: "h" }, footers: { default: "f" } }],
    });
  });
  expect(await findIn(page, "<p>|A cat in the body.</p>", "cat", "Control+h")).toBe("1 of 1");
  await page.getByLabel("Headers and footers").check();
  expect(await countAfterTyping(page)).toBe("1 of 2");
  expect((await marks(page)).all).toEqual(["cat", "Cat"]);
  // The header's match is marked in the header's view, and moving there shows it.
  await page.keyboard.press("F3");
  expect(
    await page.evaluate(() => {
      const range = [...(CSS.highlights.get("penrook-find-current") as Set<AbstractRange>)][0];
      return (range!.startContainer.parentElement as Element).closest(".page-region")?.className;
    }),
  ).toContain("header-region");
  await page.getByLabel("Replace with").fill("dog");
  await page.getByRole("button", { name: "Replace all" }).click();
  await expect(page.locator("#find-count")).toHaveText("No results");
  expect(await historyLabels(page)).toEqual(["Start", ">Replace all"]);
  const shown = () =>
    page.evaluate(() => {
      const { editor, regions } = (window as unknown as FindWindow).__penrook;
      const stories = regions.snapshot().stories as Record<string, { html: string }>;
      return [editor.flow.textContent, stories["h"]?.html];
    });
  expect(await shown()).toEqual(["A dog in the body.", "<p>dog header</p>"]);
  await expect(page.locator(".header-region .page-region-content").first()).toHaveText(
    "dog header",
  );
  await page.keyboard.press("Control+z");
  expect(await shown()).toEqual(["A cat in the body.", "<p>Cat header</p>"]);
});

test("Escape on a header's match edits that header with the match selected", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>|Body</p>");
  await page.evaluate(() => {
    (window as unknown as FindWindow).__penrook.regions.load({
      stories: { h: { kind: "header", html: "<p>Running head</p>", partName: null } },
      sections: [{ headers: { default: "h" } }],
    });
  });
  await page.keyboard.press("Control+f");
  await page.getByLabel("Headers and footers").check();
  await page.getByLabel("Find", { exact: true }).fill("head");
  expect(await countAfterTyping(page)).toBe("1 of 1");
  await page.keyboard.press("Escape");
  await expect(page.locator(".header-region.editing .page-region-content")).toBeFocused();
  expect(await page.evaluate(() => document.getSelection()!.toString())).toBe("head");
});

test("Replace on a header's match changes that header's story, on every page it shows on", async ({
  editorPage: page,
}) => {
  await page.evaluate(() => {
    (window as unknown as FindWindow).__penrook.regions.load({
      stories: { h: { kind: "header", html: "<p>Cat header</p>", partName: null } },
      sections: [{ headers: { default: "h" } }],
    });
  });
  const paragraphs = Array.from({ length: 80 }, (_, i) => `<p>Paragraph ${i}</p>`).join("");
  await setDocument(page, `<p>|A cat.</p>${paragraphs}`);
  await page.keyboard.press("Control+h");
  await page.getByLabel("Headers and footers").check();
  await page.getByLabel("Find", { exact: true }).fill("cat");
  const pages = await page.evaluate(
    () => (window as unknown as FindWindow).__penrook.regions.views.size / 2,
  );
  expect(pages).toBeGreaterThan(1);
  expect(await countAfterTyping(page)).toBe(`1 of ${1 + pages}`);
  await page.keyboard.press("F3");
  await page.getByLabel("Replace with").fill("Dog");
  await page.getByRole("button", { name: "Replace", exact: true }).click();
  // The body's match is left; every page's header now reads the new text.
  await expect(page.locator("#find-count")).toHaveText("1 of 1");
  await expect(page.locator(".header-region .page-region-content")).toHaveText(
    Array.from({ length: pages }, () => "Dog header"),
  );
  expect(await page.evaluate(() => document.getElementById("flow")!.textContent)).toContain(
    "A cat.",
  );
  expect(await historyLabels(page)).toEqual(["Start", ">Replace"]);
});

test("edits to the document while the bar is open search again", async ({ editorPage: page }) => {
  expect(await findIn(page, "<p>cat cat|</p>", "cat")).toBe("1 of 2");
  await page.locator("#flow").click();
  await page.keyboard.press("End");
  await page.keyboard.type(" cat");
  await expect(page.locator("#find-count")).toHaveText(/ of 3$/);
  expect((await marks(page)).all).toEqual(["cat", "cat", "cat"]);
});

test("in a long document the pages in view have their matches marked, and the marks follow a scroll", async ({
  editorPage: page,
}) => {
  const paragraphs = Array.from({ length: 600 }, (_, i) => `<p>Paragraph ${i} holds a cat.</p>`);
  await setDocument(page, paragraphs.join("").replace("<p>", "<p>|"));
  await page.evaluate(() =>
    (window as unknown as FindWindow).__penrook.editor.paginator.settled?.(),
  );
  await page.keyboard.press("Control+f");
  await page.keyboard.type("cat");
  expect(await countAfterTyping(page)).toBe("1 of 600");
  /** The paragraph numbers of the marked matches, and of the paragraphs the stage shows. */
  const shown = () =>
    page.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const numberOf = (node: Node) =>
        Number(/Paragraph (\d+)/.exec(node.parentElement!.closest("p")!.textContent!)![1]);
      const ranges = [...(CSS.highlights.get("penrook-find") as Set<AbstractRange>)];
      const stage = document.getElementById("stage")!.getBoundingClientRect();
      const inView = [...document.querySelectorAll("#flow p")]
        .filter((p) => {
          const box = p.getBoundingClientRect();
          return box.bottom > stage.top && box.top < stage.bottom;
        })
        .map((p) => numberOf(p.firstChild!));
      return {
        marked: ranges.map((range) => numberOf(range.startContainer)),
        inView: [inView[0], inView.at(-1)],
      };
    });
  const top = await shown();
  expect(top.marked.length).toBeLessThan(600);
  expect(top.marked[0]).toBe(0);
  expect(top.marked.at(-1)!).toBeGreaterThanOrEqual(top.inView[1]!);
  await page.evaluate(() => {
    const stage = document.getElementById("stage")!;
    stage.scrollTop = stage.scrollHeight;
  });
  const bottom = await shown();
  expect(bottom.marked.at(-1)).toBe(599);
  expect(bottom.marked[0]!).toBeLessThanOrEqual(bottom.inView[0]!);
  expect(bottom.marked).not.toContain(0);
  expect(await page.locator("#find-count").textContent()).toBe("1 of 600");
});

test("the plain-text view is searched, marked over the text area, and replaced in one step", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>|x</p>");
  await page.evaluate(() => {
    const { editor } = (window as unknown as FindWindow).__penrook;
    editor.setPlainText(true);
    editor.plainInput!.value = "cat\ncat concat";
    editor.plainInput!.focus();
    editor.plainInput!.setSelectionRange(2, 2);
  });
  await page.keyboard.press("Control+h");
  await expect(page.locator("#find-input")).toBeFocused();
  await expect(page.getByLabel("Headers and footers")).toBeHidden();
  await page.keyboard.type("cat");
  expect(await countAfterTyping(page)).toBe("2 of 3");
  expect(await marks(page)).toEqual({ all: ["cat", "cat", "cat"], current: ["cat"] });
  // The marks lie over the text area's own lines.
  const boxes = await page.evaluate(() => {
    const range = [...(CSS.highlights.get("penrook-find-current") as Set<AbstractRange>)][0];
    const box = (range as Range).getBoundingClientRect();
    const area = document.getElementById("plain-input")!.getBoundingClientRect();
    return { left: box.left - area.left, top: box.top - area.top };
  });
  expect(boxes.left).toBeCloseTo(24, 0);
  expect(boxes.top).toBeGreaterThan(24 + 10);
  await page.getByLabel("Whole words").check();
  expect(await countAfterTyping(page)).toBe("2 of 2");
  await page.getByLabel("Replace with").fill("dog");
  await page.getByRole("button", { name: "Replace all" }).click();
  const value = () =>
    page.evaluate(() => (window as unknown as FindWindow).__penrook.editor.plainInput!.value);
  expect(await value()).toBe("dog\ndog concat");
  expect(await historyLabels(page)).toEqual(["Start", ">Replace all"]);
  await page.getByLabel("Whole words").uncheck();
  await page.getByLabel("Find", { exact: true }).fill("concat");
  expect(await countAfterTyping(page)).toBe("1 of 1");
  await page.keyboard.press("Escape");
  await expect(page.locator("#plain-input")).toBeFocused();
  expect(
    await page.evaluate(() => {
      const input = document.getElementById("plain-input") as HTMLTextAreaElement;
      return input.value.slice(input.selectionStart, input.selectionEnd);
    }),
  ).toBe("concat");
  await expect(page.locator(".find-mirror")).toBeHidden();
});

test("without the engine's highlights, boxes are drawn over the matches", async ({ page }) => {
  await page.addInitScript(() => {
    delete (CSS as unknown as { highlights?: unknown }).highlights;
  });
  await openEditor(page);
  await page.evaluate(() => {
    (window as unknown as { __ownListeners: Map<string, number> }).__ownListeners = new Map();
  });
  expect(await findIn(page, SENTENCE, "cat")).toBe("1 of 5");
  await expect(page.locator(".find-box")).toHaveCount(5);
  await expect(page.locator(".find-box.current")).toHaveCount(1);
  const placed = await page.evaluate(() => {
    const box = document.querySelector(".find-box.current")!.getBoundingClientRect();
    const range = document.createRange();
    const text = document.querySelector("#flow p")!.firstChild!;
    range.setStart(text, 4);
    range.setEnd(text, 7);
    const word = range.getBoundingClientRect();
    return [box.left - word.left, box.top - word.top, box.width - word.width];
  });
  for (const difference of placed) expect(Math.abs(difference)).toBeLessThan(1);
  await page.keyboard.press("Escape");
  await expect(page.locator(".find-box")).toHaveCount(0);
});
