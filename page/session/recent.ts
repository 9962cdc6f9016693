// The session's memory between runs: the Recent submenu's list and
// reopening its files, the draft of unsaved work written a second after the
// latest change, and offering that draft back at the next start. The store
// itself is ./store.ts; this module decides when to write and what.

import type { Editor } from "../editor/state/editor";
import type { RegionEditor } from "../editor/view/region_editor";
import { WordSource } from "../formats/docx";
import { hostReadDocument } from "./documents";
import {
  addRecentFile,
  listRecentFiles,
  loadDraft,
  storeDraft,
  type DraftRecord,
  type NewRecentFile,
  type RecentFile,
} from "./store";
import type { DocumentSessionApi } from "./session";
import type { DocumentHandle, SessionStorage } from "./types";

/** A draft is written this long after the latest change, ms. */
export const DRAFT_DELAY_MS = 1000;
export const RECOVERED_MESSAGE = "Recovered unsaved work from last time";

/** A short text for how long ago `time` was. */
export function relativeTime(time: number, now = Date.now()): string {
  const seconds = Math.max(1, Math.floor((now - time) / 1000));
  if (seconds < 60) return "now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86400)}d ago`;
}

export interface KeeperDeps {
  editor: Editor;
  regions: RegionEditor;
  /** The session, once it is built (it is given this keeper's storage). */
  session(): DocumentSessionApi | null;
  showStatus(text: string): void;
  closeMenus(): void;
}

export interface SessionKeeper {
  /** What the session calls after opening, saving, New and exit. */
  readonly storage: SessionStorage;
  /** Restarts the draft's one-second wait after a change. */
  scheduleDraftSave(): void;
  /** Rebuilds the Recent submenu's list. */
  renderRecentList(list: HTMLElement): Promise<void>;
  reopenRecent(entry: RecentFile): Promise<void>;
  /** Loads the draft of the last run, if any, as unsaved work. */
  recoverDraft(): Promise<void>;
  /** Resolves once a pending draft has been taken and every write asked for has finished. */
  settled(): Promise<void>;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function isNativeHandle(handle: RecentFile["handle"]): handle is DocumentHandle {
  return typeof (handle as Partial<DocumentHandle> | null)?.nativePath === "string";
}

/** A browser file handle the user lets us read, or null. */
async function readableHandle(handle: RecentFile["handle"]): Promise<FileSystemFileHandle | null> {
  const browser = handle as FileSystemFileHandle | null;
  if (!browser || typeof browser.getFile !== "function") return null;
  type Permissions = {
    queryPermission?(options: { mode: string }): Promise<PermissionState>;
    requestPermission?(options: { mode: string }): Promise<PermissionState>;
  };
  const asking = browser as unknown as Permissions;
  let state = (await asking.queryPermission?.({ mode: "read" })) ?? "granted";
  if (state === "prompt") state = (await asking.requestPermission?.({ mode: "read" })) ?? "denied";
  return state === "granted" ? browser : null;
}

function storedCopy(entry: RecentFile): File {
  // A Word copy is known by its name's extension, whatever its type says.
  const type = entry.name.toLowerCase().endsWith(".txt") ? "text/plain" : "text/html";
  const parts: BlobPart[] = [];
  if (entry.data) parts.push(entry.data as Uint8Array<ArrayBuffer>);
  else if (entry.text !== null) parts.push(entry.text);
  return new File(parts, entry.name, { type });
}

export function createSessionKeeper(deps: KeeperDeps): SessionKeeper {
  const { editor, regions } = deps;
  const history = editor.history;
  let timer = 0;
  // The wait for the draft's second, and the drafts being taken after it.
  let waiting: { done: Promise<void>; resolve(): void } | null = null;
  let taking: Promise<void> = Promise.resolve();
  // Raised whenever the draft is cancelled or cleared: a draft being taken
  // meanwhile is then stale and must not be stored.
  let draftEpoch = 0;
  // Writes go one after another, so a deletion asked for after a write lands after it.
  let writes: Promise<void> = Promise.resolve();
  let renders = 0;

  function queued(write: () => Promise<void>): Promise<void> {
    const run = writes.then(write);
    writes = run.catch(() => undefined);
    return run;
  }

  function stopTimer(): void {
    window.clearTimeout(timer);
    timer = 0;
    waiting?.resolve();
    waiting = null;
  }

  function cancelDraft(): void {
    stopTimer();
    draftEpoch++;
  }

  const storage: SessionStorage = {
    addRecent: ({ name, handle, content }) => {
      const entry: NewRecentFile =
        typeof content === "string"
          ? { name, handle, text: content }
          : { name, handle, data: content };
      return queued(() => addRecentFile(entry));
    },
    clearDraft: () => {
      cancelDraft();
      return queued(() => storeDraft(null));
    },
    cancelDraft,
  };

  async function takeDraft(): Promise<void> {
    const session = deps.session();
    if (!session || !history.dirty) return;
    const generation = session.loadGeneration;
    const epoch = draftEpoch;
    const { doc } = session;
    let draft: DraftRecord;
    try {
      draft = {
        time: Date.now(),
        name: doc.name,
        format: doc.format,
        wordImport: doc.wordImport,
        lineEnding: doc.lineEnding,
        setup: { ...doc.setup },
        html: editor.html,
        regions: regions.snapshot(),
        wordSource: doc.source ? await doc.source.snapshot() : null,
      };
    } catch {
      return;
    }
    if (generation !== session.loadGeneration || epoch !== draftEpoch) return;
    await queued(() => storeDraft(draft));
  }

  function scheduleDraftSave(): void {
    stopTimer();
    if (!history.dirty) return;
    let resolve!: () => void;
    const wait = { done: new Promise<void>((done) => (resolve = done)), resolve: () => resolve() };
    waiting = wait;
    timer = window.setTimeout(() => {
      timer = 0;
      const take = takeDraft().catch(() => undefined);
      taking = Promise.all([taking, take]).then(() => undefined);
      if (waiting === wait) waiting = null;
      resolve();
    }, DRAFT_DELAY_MS);
  }

  async function settled(): Promise<void> {
    while (waiting) await waiting.done;
    await taking;
    await writes;
  }

  async function reopenRecent(entry: RecentFile): Promise<void> {
    const session = deps.session();
    if (!session) return;
    if (isNativeHandle(entry.handle)) {
      let opened;
      try {
        opened = await hostReadDocument(entry.handle);
      } catch (error) {
        deps.showStatus(`Could not reopen the file: ${messageOf(error)}`);
        return;
      }
      if (opened) await session.openFile(opened.file, opened.handle);
      return;
    }
    try {
      const handle = await readableHandle(entry.handle);
      if (handle) {
        await session.openFile(await handle.getFile(), handle);
        return;
      }
    } catch {
      // The file moved or the browser refused: the stored copy serves.
    }
    await session.openFile(storedCopy(entry), null);
    deps.showStatus(`Opened the copy of ${entry.name} kept when it was last used`);
  }

  function recentButton(entry: RecentFile, now: number): HTMLButtonElement {
    const button = document.createElement("button");
    button.type = "button";
    button.setAttribute("role", "menuitem");
    button.title = entry.name;
    const name = document.createElement("span");
    name.className = "recent-name";
    name.textContent = entry.name;
    const when = document.createElement("span");
    when.className = "when";
    when.textContent = relativeTime(entry.time, now);
    button.append(name, when);
    button.addEventListener("click", () => {
      deps.closeMenus();
      void deps.session()?.guardedOpen(() => reopenRecent(entry));
    });
    return button;
  }

  async function renderRecentList(list: HTMLElement): Promise<void> {
    const render = ++renders;
    const entries = await listRecentFiles();
    // A later rendering started meanwhile: it alone fills the list.
    if (render !== renders) return;
    if (entries.length === 0) {
      const empty = document.createElement("div");
      empty.className = "empty";
      empty.textContent = "No recent documents";
      list.replaceChildren(empty);
      return;
    }
    const now = Date.now();
    list.replaceChildren(...entries.map((entry) => recentButton(entry, now)));
  }

  async function recoverDraft(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    try {
      const draft = await loadDraft();
      if (!draft || history.dirty) return;
      const source = draft.wordSource ? await WordSource.restore(draft.wordSource) : null;
      session.loadDocument(
        {
          html: draft.html,
          setup: draft.setup,
          source,
          regions: draft.regions,
          lineEnding: draft.lineEnding,
        },
        {
          name: draft.name,
          format: draft.format ?? "docx",
          wordImport: draft.wordImport ?? false,
          label: "Recovered",
        },
      );
      history.markDirty();
      deps.showStatus(RECOVERED_MESSAGE);
    } catch (error) {
      console.error("Draft recovery", error);
    }
  }

  return {
    storage,
    scheduleDraftSave,
    renderRecentList,
    reopenRecent,
    recoverDraft,
    settled,
  };
}
