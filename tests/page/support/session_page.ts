// The document session as the page builds it at start-up, for the session
// and printing tests: the built page is loaded as the product loads it and
// its own session is reached through the debug handle. Nothing of the
// session is replaced. What the session reports is read where the page shows
// it (the status bar), and what it keeps where the page keeps it (the
// origin's storage). The desktop edition differs only at its boundary: a
// stand-in for the webview shell's message handler, installed before the
// page's scripts run, answers the host commands.
import type { BrowserContext, JSHandle, Page } from "@playwright/test";

import type { PageSetup } from "../../../page/editor/document/page_setup";
import type { Editor } from "../../../page/editor/state/editor";
import type { RegionEditor } from "../../../page/editor/view/region_editor";
import type { SessionKeeper } from "../../../page/session/recent";
import type { DocumentSessionApi } from "../../../page/session/session";
import { docxParts, para } from "./docx_fixtures";
import type { FixturePart } from "./docx_page";
import { expect, pageUrl, test, watchPageFaults } from "./fixtures";

/** What the tests use of the page's debug handle once the page has started. */
export interface ProductHandle {
  editor: Editor;
  regions: RegionEditor;
  /** The session start-up built: the page's own object, with the operations beyond the interface. */
  session: DocumentSessionApi;
  /** Recent files and the draft. */
  keeper: SessionKeeper;
  pageSetup: PageSetup;
  serialize: () => string;
}

export type ProductWindow = Window & {
  __penrook: ProductHandle;
  /** Every message the status bar was given since the test began watching, in order. */
  __statuses: string[];
};

/** A host command the stand-in shell received. */
export interface HostCall {
  command: string;
  args: { path?: string; suggestedName?: string; text?: string | null; data?: string | null };
}

/** The stand-in shell's files: texts it reads by path, and its Save As dialog's answers in turn. */
export interface ShellFiles {
  files: Record<string, string>;
  /** Paths the Save As dialog answers, in turn; null is a cancelled dialog. */
  chosen: (string | null)[];
}

type ShellWindow = Window & { __shellCalls: HostCall[]; __shellQueue: string[][] };

// Runs in the page before its scripts, so it must not refer to anything outside itself.
function installShell({ files, chosen }: ShellFiles): void {
  const state = window as unknown as ShellWindow;
  state.__shellCalls = [];
  state.__shellQueue = [];
  // Commands the page sends at start-up, which the real shell answers with nothing.
  const quiet = new Set([
    "watch_close_requests",
    "automation_ready",
    "automation_reply",
    "page_ready",
  ]);
  const answerFor = (path: string): string =>
    JSON.stringify({ nativePath: path, name: path.split("/").pop() });
  window.webkit = {
    messageHandlers: {
      penrook: {
        postMessage: (message: string) => {
          const call = JSON.parse(message) as HostCall;
          state.__shellCalls.push(call);
          const path = call.args.path ?? "";
          switch (call.command) {
            case "take_open_files":
              return Promise.resolve(JSON.stringify(state.__shellQueue.splice(0)));
            case "read_document_file": {
              const text = files[path];
              if (text === undefined) {
                return Promise.reject("No such file or directory (os error 2)");
              }
              const name = path.split("/").pop();
              return Promise.resolve(JSON.stringify({ nativePath: path, name, text }));
            }
            case "choose_document_file": {
              const choice = chosen.shift() ?? null;
              return Promise.resolve(choice === null ? "null" : answerFor(choice));
            }
            case "write_document_file":
              return Promise.resolve(answerFor(path));
            default:
              return quiet.has(call.command)
                ? Promise.resolve("null")
                : Promise.reject("Unknown command");
          }
        },
      },
    },
  };
}

/**
 * Loads the built page as the product does and waits until start-up has
 * built its session; from then on every status message is recorded. With
 * `shell` the page starts as the desktop edition over the stand-in shell.
 */
export async function openProductPage(page: Page, shell?: ShellFiles): Promise<void> {
  if (shell) await page.addInitScript(installShell, shell);
  await page.goto(pageUrl("index.html"));
  await page.waitForFunction(() => {
    const handle = (window as unknown as ProductWindow).__penrook as Partial<ProductHandle>;
    return handle.session !== undefined && handle.session !== null;
  });
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as ProductWindow).__statuses = seen;
    // Each message replaces the bar's text; a repeated message is a new text node too.
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) seen.push(node.textContent ?? "");
      }
    }).observe(document.getElementById("status-text")!, { childList: true });
  });
}

/** The status messages shown since start-up finished, oldest first. */
export async function statuses(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as ProductWindow).__statuses);
}

/** The document commands the stand-in shell received, in order. */
export async function hostCalls(page: Page): Promise<HostCall[]> {
  return page.evaluate(() =>
    (window as unknown as ShellWindow).__shellCalls.filter((call) =>
      call.command.endsWith("_document_file"),
    ),
  );
}

/** Queues a batch of paths in the stand-in shell and announces it, as a launch or a drop does. */
export async function hostOpens(page: Page, paths: string[]): Promise<void> {
  await page.evaluate((batch) => {
    (window as unknown as ShellWindow).__shellQueue.push(batch);
    window.__penrookHostEvent!("velk-open-files");
  }, paths);
}

/** The document record as tests compare it, with how the page shows its mode and notice. */
export interface RecordView {
  name: string;
  handle: string | null;
  format: string;
  lineEnding: string;
  wordImport: boolean;
  source: boolean;
  setup: unknown;
  plainText: boolean;
  notice: boolean;
  textMode: boolean;
}

export async function record(page: Page): Promise<RecordView> {
  const app = await productHandle(page);
  return app.evaluate((penrook) => {
    const { doc, notice } = penrook.session;
    const handle = doc.handle as { name?: string } | null;
    return {
      name: doc.name,
      handle: handle ? (handle.name ?? "?") : null,
      format: doc.format,
      lineEnding: doc.lineEnding,
      wordImport: doc.wordImport,
      source: doc.source !== null,
      setup: doc.setup,
      plainText: penrook.editor.plainText,
      notice: !notice.hidden,
      textMode: document.body.classList.contains("text-mode"),
    };
  });
}

/** A recent file as the store holds it. */
export interface KeptRecent {
  name: string;
  /** The handle's file name; null without a handle. */
  handle: string | null;
  /** Its native path, for a handle of the desktop host. */
  path?: string;
  text: string | null;
  /** The stored bytes' length. */
  data: number | null;
}

/** The stored draft's fields, its Word source reduced to whether it has one. */
export interface KeptDraft {
  name: string;
  format: string;
  wordImport: boolean;
  lineEnding: string;
  setup: PageSetup;
  html: string;
  regions: boolean;
  wordSource: boolean;
}

export interface Kept {
  /** The origin's IndexedDB databases. */
  databases: string[];
  /** Local storage keys, the view preferences aside. */
  local: string[];
  /** The recent files in the store, latest first. */
  stored: KeptRecent[];
  draft: KeptDraft | null;
  /** The File menu's Recent list as it shows it: entry names, or its empty text. */
  recent: string[];
}

/**
 * The store's contents read with the engine's own IndexedDB, without the
 * page's store code; null members when the database does not exist.
 */
export async function storedByPage(
  page: Page,
): Promise<Pick<Kept, "databases" | "stored" | "draft">> {
  return page.evaluate(async () => {
    const databases = (await indexedDB.databases()).map((database) => database.name ?? "");
    if (!databases.includes("penrook")) return { databases, stored: [], draft: null };
    const database = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open("penrook");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const read = <T>(store: string, get: (s: IDBObjectStore) => IDBRequest): Promise<T> =>
      new Promise((resolve, reject) => {
        const request = get(database.transaction(store, "readonly").objectStore(store));
        request.onsuccess = () => resolve(request.result as T);
        request.onerror = () => reject(request.error);
      });
    type Entry = {
      time: number;
      name: string;
      handle: { name: string; nativePath?: string } | null;
      text: string | null;
      data: Uint8Array | null;
    };
    const entries = await read<Entry[]>("recent-files", (store) => store.getAll());
    const draft = await read<Record<string, unknown> | undefined>("draft", (store) =>
      store.get("current"),
    );
    database.close();
    entries.sort((a, b) => b.time - a.time);
    return {
      databases,
      stored: entries.map((entry) => ({
        name: entry.name,
        handle: entry.handle ? entry.handle.name : null,
        ...(entry.handle?.nativePath ? { path: entry.handle.nativePath } : {}),
        text: entry.text,
        data: entry.data ? entry.data.byteLength : null,
      })),
      draft: draft
        ? {
            name: draft.name as string,
            format: draft.format as string,
            wordImport: draft.wordImport as boolean,
            lineEnding: draft.lineEnding as string,
            setup: draft.setup as PageSetup,
            html: draft.html as string,
            regions: draft.regions !== null && draft.regions !== undefined,
            wordSource: draft.wordSource !== null && draft.wordSource !== undefined,
          }
        : null,
    };
  });
}

/** The File menu's Recent list once the menu has filled it. */
export async function recentShown(page: Page): Promise<string[]> {
  // Emptied first, so that what is read is what this opening of the menu rendered.
  await page.evaluate(() => document.getElementById("recent-list")!.replaceChildren());
  await page.click("#file-menu .menu-button");
  await page.waitForSelector("#recent-list > *", { state: "attached" });
  const shown = await page.evaluate(() => {
    const list = document.getElementById("recent-list")!;
    const names = [...list.querySelectorAll(".recent-name")].map((name) => name.textContent ?? "");
    return names.length > 0 ? names : [list.textContent ?? ""];
  });
  await page.keyboard.press("Escape");
  return shown;
}

/**
 * What the page keeps beyond the run: its IndexedDB store (the recent files
 * and the draft), local storage keys (the view preferences aside), and the
 * File menu's Recent list as it shows it. Read once a pending draft has been
 * taken and the page's writes have finished.
 */
export async function keptByPage(page: Page): Promise<Kept> {
  await page.evaluate(() => (window as unknown as ProductWindow).__penrook.keeper.settled());
  const stored = await storedByPage(page);
  const local = await page.evaluate(() =>
    Object.keys(localStorage).filter(
      (key) => key !== "penrook:page-view" && key !== "penrook:cursor-scale",
    ),
  );
  return { ...stored, local, recent: await recentShown(page) };
}

/**
 * The page's own Word tools on a harness page of the same browser: fixture
 * packages are built and written packages read there, so that the page under
 * test runs nothing but the product's bundle.
 */
export interface WordTools {
  /** The package of `parts`, as base64. */
  packageOf(parts: readonly FixturePart[]): Promise<string>;
  /** The parts of a package given as base64, by name, as text. */
  partsOf(base64: string): Promise<Record<string, string>>;
}

export async function wordTools(context: BrowserContext): Promise<WordTools> {
  let harness: Page | null = null;
  const ready = async (): Promise<Page> => {
    if (harness) return harness;
    harness = await context.newPage();
    await harness.goto(pageUrl("harness.html"));
    await harness.waitForFunction(() => window.__penrookTest !== undefined);
    return harness;
  };
  return {
    packageOf: async (parts) =>
      (await ready()).evaluate(async (fixture) => {
        const { docx } = window.__penrookTest;
        return docx.toBase64Bytes(await docx.packageOf(fixture));
      }, parts),
    partsOf: async (base64) =>
      (await ready()).evaluate(async (data) => {
        const { docx, zip } = window.__penrookTest;
        const pkg = new zip.ZipPackage(docx.fromBase64(data));
        const parts: Record<string, string> = {};
        for (const part of pkg.partNames) parts[part] = await pkg.text(part);
        return parts;
      }, base64),
  };
}

/** A one-paragraph Word package on a Letter landscape page. */
export const WORD_PARTS = docxParts({
  body:
    para("Hello Word") +
    '<w:sectPr><w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>' +
    '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720"/></w:sectPr>',
});

/** Builds the Word fixture and puts its bytes in the page as window.__word. */
export async function makeWordFile(page: Page, word: WordTools): Promise<void> {
  const data = await word.packageOf(WORD_PARTS);
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    (window as unknown as { __word: Uint8Array }).__word = bytes;
  }, data);
}

/** The page's debug handle, for `evaluate` calls that take it as their first argument. */
export function productHandle(page: Page): Promise<JSHandle<ProductHandle>> {
  return page.evaluateHandle(() => (window as unknown as ProductWindow).__penrook);
}

/**
 * A test on the product's page: `session` is the started page (with no page
 * faults by its end), `app` its debug handle and `word` the Word tools.
 */
export const productTest = test.extend<{
  session: Page;
  app: JSHandle<ProductHandle>;
  word: WordTools;
}>({
  session: async ({ page }, use) => {
    const faults = watchPageFaults(page);
    await openProductPage(page);
    await use(page);
    expect(faults).toEqual([]);
  },
  /** The page's debug handle: `app.evaluate((penrook) => …)` runs with it. */
  app: async ({ session }, use) => use(await productHandle(session)),
  word: async ({ context }, use) => use(await wordTools(context)),
});
