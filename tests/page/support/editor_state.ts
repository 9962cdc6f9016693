// Compact notation for editor states, so editor tests read as one line each:
// the document as HTML with "|" for a collapsed caret, or "[" for the anchor
// and "]" for the focus of a selection (so "]ab[" is a backward selection).
// `setDocument` builds the document from such a string in the real page and
// `documentState` prints the document and selection back the same way.
import type { Page } from "@playwright/test";

import type { CommandTable } from "../../../page/editor/commands/command_table";
import type { Editor } from "../../../page/editor/state/editor";
import type { SessionKeeper } from "../../../page/session/recent";
import { expect, pageUrl, test as base, watchPageFaults } from "./fixtures";

interface Notation {
  /** Sets `root`'s HTML from the notation and selects its markers. */
  parse(root: Element, text: string): void;
  /** The HTML of `root` with the selection's markers. */
  print(root: Element): string;
}

declare global {
  interface Window {
    __editorNotation?: Notation;
  }
}

// Runs inside the page, so it must not refer to anything outside itself.
function installNotation(): void {
  const MARKERS = "|[]";
  const VOID = new Set(["BR", "HR", "IMG", "INPUT", "COL", "WBR"]);
  type Point = { node: Node; offset: number };

  function parse(root: Element, text: string): void {
    root.innerHTML = text;
    let anchor: Point | null = null;
    let focus: Point | null = null;
    const texts: Text[] = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node as Text);
    for (const node of texts) {
      if (![...MARKERS].some((marker) => node.data.includes(marker))) continue;
      let clean = "";
      const found: [string, number][] = [];
      for (const char of node.data) {
        if (MARKERS.includes(char)) found.push([char, clean.length]);
        else clean += char;
      }
      let points: Point[];
      if (clean === "") {
        const parent = node.parentNode!;
        const index = [...parent.childNodes].indexOf(node);
        node.remove();
        points = found.map(() => ({ node: parent, offset: index }));
      } else {
        node.data = clean;
        points = found.map(([, offset]) => ({ node, offset }));
      }
      found.forEach(([marker], i) => {
        if (marker !== "]") anchor = points[i]!;
        if (marker !== "[") focus = points[i]!;
      });
    }
    if (anchor && focus) {
      const a = anchor as Point;
      const f = focus as Point;
      document.getSelection()!.setBaseAndExtent(a.node, a.offset, f.node, f.offset);
    }
  }

  function escapeText(text: string): string {
    return text
      .replaceAll("&", "&amp;")
      .replaceAll("<", "&lt;")
      .replaceAll(">", "&gt;")
      .replaceAll("\u00a0", "&nbsp;");
  }

  function escapeAttribute(text: string): string {
    return text.replaceAll("&", "&amp;").replaceAll('"', "&quot;").replaceAll("\u00a0", "&nbsp;");
  }

  function print(root: Element): string {
    const selection = document.getSelection();
    const marks: { node: Node; offset: number; marker: string }[] = [];
    if (selection?.anchorNode && selection.focusNode) {
      const inside = root.contains(selection.anchorNode) && root.contains(selection.focusNode);
      if (inside && selection.isCollapsed) {
        marks.push({ node: selection.anchorNode, offset: selection.anchorOffset, marker: "|" });
      } else if (inside) {
        marks.push({ node: selection.anchorNode, offset: selection.anchorOffset, marker: "[" });
        marks.push({ node: selection.focusNode, offset: selection.focusOffset, marker: "]" });
      }
    }
    const at = (node: Node, offset: number): string =>
      marks
        .filter((mark) => mark.node === node && mark.offset === offset)
        .map((mark) => mark.marker)
        .join("");

    function serialize(node: Node): string {
      if (node.nodeType === Node.TEXT_NODE) {
        const data = (node as Text).data;
        let out = "";
        for (let i = 0; i <= data.length; i++) {
          out += at(node, i);
          if (i < data.length) out += escapeText(data[i]!);
        }
        return out;
      }
      if (node.nodeType === Node.COMMENT_NODE) return `<!--${(node as Comment).data}-->`;
      if (!(node instanceof Element)) return "";
      return open(node) + inner(node) + (VOID.has(node.tagName) ? "" : `</${node.localName}>`);
    }
    // The shift the paginator may draw a block with is the view's, not the
    // document's (page/editor/document/flow_shifts.ts): left out.
    const shift = /(?:^|; |(?<=;))translate: 0px -?\d+(?:\.\d+)?px;?$/;
    function open(element: Element): string {
      const attributes = [...element.attributes]
        .map((attribute) => {
          const value =
            attribute.name === "style" ? attribute.value.replace(shift, "") : attribute.value;
          return attribute.name === "style" && value === ""
            ? ""
            : ` ${attribute.name}="${escapeAttribute(value)}"`;
        })
        .join("");
      return `<${element.localName}${attributes}>`;
    }
    function inner(element: Node): string {
      let out = "";
      const children = [...element.childNodes];
      for (let i = 0; i <= children.length; i++) {
        out += at(element, i);
        if (i < children.length) out += serialize(children[i]!);
      }
      return out;
    }
    return inner(root);
  }

  window.__editorNotation = { parse, print };
}

type EditorWindow = Window & { __penrook: { editor: Editor; commands: CommandTable } };

/** Loads the real page, waits for its editor and installs the notation. */
export async function openEditor(page: Page): Promise<void> {
  await page.goto(pageUrl("index.html"));
  await page.waitForFunction(
    () => (window as unknown as EditorWindow).__penrook.editor !== undefined,
  );
  await page.evaluate(installNotation);
}

/**
 * Makes `notation` the document: its HTML goes into the flow as is, the
 * markers become the selection, then the flow is normalised and laid out,
 * the history starts over with one step labelled `label`, and the flow has
 * focus with that selection (its selection events already delivered).
 */
export async function setDocument(page: Page, notation: string, label = "Start"): Promise<void> {
  await page.evaluate(
    ([text, startLabel]) => {
      const editor = (window as unknown as EditorWindow).__penrook.editor;
      const own = (window as unknown as { __ownListeners: Map<string, number> }).__ownListeners;
      for (const [event, list] of editor.listeners) list.length = own.get(event) ?? 0;
      if (editor.plainText) editor.setPlainText(false, "");
      editor.hideImage();
      window.__editorNotation!.parse(editor.flow, text);
      editor.rememberSelection();
      editor.normalize();
      editor.relayout();
      editor.history.reset(startLabel);
      editor.focus();
    },
    [notation, label] as const,
  );
  await settle(page);
}

/** The flow's HTML with the selection's markers. */
export async function documentState(page: Page): Promise<string> {
  return page.evaluate(() =>
    window.__editorNotation!.print((window as unknown as EditorWindow).__penrook.editor.flow),
  );
}

/** Sets the flow's HTML from `notation` without normalising or touching the history. */
export async function setRawFlow(page: Page, notation: string): Promise<void> {
  await page.evaluate((text) => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.flow.focus();
    window.__editorNotation!.parse(editor.flow, text);
  }, notation);
}

/** The history's labels, oldest first, with ">" before the current one. */
export async function historyLabels(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const history = (window as unknown as EditorWindow).__penrook.editor.history;
    return history.states.map((state, i) => (i === history.index ? ">" : "") + state.label);
  });
}

/**
 * Lets the engine deliver its queued events (selection changes arrive in a
 * task of their own after the key that caused them).
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(
    () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
  );
}

/** Calls an editor operation by name in the page and answers its result. */
export async function callEditor(page: Page, method: string, ...args: unknown[]): Promise<unknown> {
  return page.evaluate(
    ([name, values]) => {
      const editor = (window as unknown as EditorWindow).__penrook.editor as unknown as Record<
        string,
        (...a: unknown[]) => unknown
      >;
      return editor[name]!(...values);
    },
    [method, args] as const,
  );
}

/** Runs a command of the page's command table by name and answers whether it applied. */
export async function callCommand(page: Page, name: string, ...args: unknown[]): Promise<boolean> {
  return page.evaluate(
    ([command, values]) => {
      const commands = (window as unknown as EditorWindow).__penrook.commands as unknown as {
        run(name: string, ...rest: unknown[]): boolean;
      };
      return commands.run(command, ...values);
    },
    [name, args] as const,
  );
}

/**
 * Empties the page's store of recent files and drafts, dropping a draft
 * that waits and letting writes under way finish: what an earlier test on the shared page opened or typed
 * is not the next test's.
 */
async function forgetKept(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const { keeper } = (window as unknown as { __penrook: { keeper?: SessionKeeper } }).__penrook;
    // A draft still waiting for its second is dropped, not waited for.
    keeper?.storage.cancelDraft?.();
    await keeper?.settled();
    const names = (await indexedDB.databases()).map((database) => database.name);
    if (!names.includes("penrook")) return;
    const database = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open("penrook");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const stores = [...database.objectStoreNames];
    if (stores.length > 0) {
      const transaction = database.transaction(stores, "readwrite");
      for (const store of stores) transaction.objectStore(store).clear();
      await new Promise((resolve) => (transaction.oncomplete = resolve));
    }
    database.close();
  });
}

/**
 * Editor tests share one loaded page per worker (loading it for every test
 * would cost more than the tests): `editorPage` is that page, set back to a
 * plain rich-text editor with a real clock before each test, and the test
 * fails on any page error or policy violation raised while it ran. Tests
 * that need the page as it starts use `page` with `openEditor`.
 */
export const test = base.extend<
  { editorPage: Page },
  { sharedEditorPage: { page: Page; faults: string[] } }
>({
  sharedEditorPage: [
    async ({ browser }, use) => {
      const context = await browser.newContext();
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pageUrl() });
      const page = await context.newPage();
      const faults = watchPageFaults(page);
      await openEditor(page);
      // The page's own listeners; those that tests add are dropped after them.
      await page.evaluate(() => {
        const editor = (window as unknown as EditorWindow).__penrook.editor;
        const own = new Map([...editor.listeners].map(([event, list]) => [event, list.length]));
        (window as unknown as { __ownListeners: Map<string, number> }).__ownListeners = own;
      });
      await use({ page, faults });
      await context.close();
    },
    { scope: "worker" },
  ],
  editorPage: async ({ sharedEditorPage }, use) => {
    const { page, faults } = sharedEditorPage;
    faults.length = 0;
    await page.evaluate(() => {
      const editor = (window as unknown as EditorWindow).__penrook.editor;
      const own = (window as unknown as { __ownListeners: Map<string, number> }).__ownListeners;
      for (const [event, list] of editor.listeners) list.length = own.get(event) ?? 0;
      if (editor.plainText) editor.setPlainText(false, "");
      editor.history.now = Date.now;
      editor.plainPaste = false;
      editor.selectingText = false;
      // A test may leave the view zoomed; page coordinates assume 100 %.
      (
        window as unknown as { __penrook: { runAction?(action: string): boolean } }
      ).__penrook.runAction?.("zoom-100");
    });
    await forgetKept(page);
    await use(page);
    expect(faults).toEqual([]);
  },
});

export { expect };
