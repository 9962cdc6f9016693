// What the session keeps beyond the page: the recently used files, each with
// a copy of its content, and the draft of unsaved work. Both live in the
// origin's IndexedDB database "penrook", so they survive closing the
// window, a crash or a restart. Every operation opens the database, runs its
// transactions and closes it again; every failure is swallowed, since
// storage trouble must never stand in the user's way.

import type { PageSetup } from "../editor/document/page_setup";
import type { RegionsSnapshot } from "../editor/document/page_regions";
import type { WordSourceSnapshot } from "../formats/docx";
import type { DocumentFormat, DocumentHandle } from "./types";

export const DATABASE_NAME = "penrook";
export const DATABASE_VERSION = 1;
export const RECENT_STORE = "recent-files";
export const DRAFT_STORE = "draft";
/** The draft store's one key. */
export const DRAFT_KEY = "current";
/** The store never holds more recent files than this. */
export const MAX_RECENT_FILES = 8;

export type RecentHandle = DocumentHandle | FileSystemFileHandle;

export interface RecentFile {
  /** Milliseconds since the epoch when the entry was written; the key. */
  time: number;
  /** The full file name with its extension. */
  name: string;
  handle: RecentHandle | null;
  /** The file's text (HTML and text files). */
  text: string | null;
  /** The file's bytes (Word files). */
  data: Uint8Array | null;
}

export interface DraftRecord {
  time: number;
  name: string;
  format: DocumentFormat;
  wordImport: boolean;
  lineEnding: string;
  setup: PageSetup;
  html: string;
  regions: RegionsSnapshot | null;
  wordSource: WordSourceSnapshot | null;
}

export interface NewRecentFile {
  name: string;
  handle: RecentHandle | null;
  text?: string | null;
  data?: Uint8Array | null;
}

function requested<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("Storage request failed"));
  });
}

function finished(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error("Storage write failed"));
    transaction.onabort = () => reject(transaction.error ?? new Error("Storage write aborted"));
  });
}

function openDatabase(): Promise<IDBDatabase> {
  // Reached through the global object: an engine may have none at all.
  const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  if (!factory) return Promise.reject(new Error("IndexedDB unavailable"));
  const request = factory.open(DATABASE_NAME, DATABASE_VERSION);
  request.onupgradeneeded = () => {
    const database = request.result;
    if (!database.objectStoreNames.contains(RECENT_STORE)) {
      database.createObjectStore(RECENT_STORE, { keyPath: "time" });
    }
    if (!database.objectStoreNames.contains(DRAFT_STORE)) database.createObjectStore(DRAFT_STORE);
  };
  return requested(request);
}

/** Runs `work` on an open database and closes it again, whatever happens. */
async function withDatabase<T>(work: (database: IDBDatabase) => Promise<T>): Promise<T> {
  const database = await openDatabase();
  try {
    return await work(database);
  } finally {
    database.close();
  }
}

async function allRecent(database: IDBDatabase): Promise<RecentFile[]> {
  const store = database.transaction(RECENT_STORE, "readonly").objectStore(RECENT_STORE);
  const entries = (await requested(store.getAll())) as RecentFile[];
  return entries.sort((a, b) => b.time - a.time);
}

function nativePathOf(handle: RecentHandle | null): string | null {
  const path = (handle as Partial<DocumentHandle> | null)?.nativePath;
  return typeof path === "string" ? path : null;
}

async function sameFile(old: RecentFile, entry: NewRecentFile): Promise<boolean> {
  const oldPath = nativePathOf(old.handle);
  const newPath = nativePathOf(entry.handle);
  if (oldPath !== null && newPath !== null) return oldPath.toLowerCase() === newPath.toLowerCase();
  if (old.handle && entry.handle) {
    try {
      const a = old.handle as FileSystemFileHandle;
      return await a.isSameEntry(entry.handle as FileSystemFileHandle);
    } catch {
      return false;
    }
  }
  return old.name === entry.name;
}

/**
 * Puts the file at the top of the recent files: an older entry for the same
 * file goes, and the oldest others go while the store would hold more than
 * eight. Nothing happens when storage fails.
 */
export async function addRecentFile(entry: NewRecentFile): Promise<void> {
  try {
    await withDatabase(async (database) => {
      const stored = await allRecent(database);
      const doomed: number[] = [];
      const others: RecentFile[] = [];
      for (const old of stored) {
        if (await sameFile(old, entry)) doomed.push(old.time);
        else others.push(old);
      }
      while (others.length >= MAX_RECENT_FILES) doomed.push(others.pop()!.time);
      // Keys are times: two entries written within one millisecond must not share one.
      const time = Math.max(Date.now(), (stored[0]?.time ?? 0) + 1);
      const transaction = database.transaction(RECENT_STORE, "readwrite");
      const store = transaction.objectStore(RECENT_STORE);
      for (const key of doomed) store.delete(key);
      store.put({
        time,
        name: entry.name,
        handle: entry.handle ?? null,
        text: entry.text ?? null,
        data: entry.data ?? null,
      } satisfies RecentFile);
      await finished(transaction);
    });
  } catch {
    // Storage problems are never the user's.
  }
}

/** The recent files, latest first; empty when storage fails. */
export async function listRecentFiles(): Promise<RecentFile[]> {
  try {
    return await withDatabase(allRecent);
  } catch {
    return [];
  }
}

/** Stores the draft, or deletes it for null; nothing happens when storage fails. */
export async function storeDraft(draft: DraftRecord | null): Promise<void> {
  try {
    await withDatabase(async (database) => {
      const transaction = database.transaction(DRAFT_STORE, "readwrite");
      const store = transaction.objectStore(DRAFT_STORE);
      if (draft) store.put(draft, DRAFT_KEY);
      else store.delete(DRAFT_KEY);
      await finished(transaction);
    });
  } catch {
    // A lost draft is no reason to interrupt the user.
  }
}

/** The stored draft; null when there is none or storage fails. */
export async function loadDraft(): Promise<DraftRecord | null> {
  try {
    return await withDatabase(async (database) => {
      const store = database.transaction(DRAFT_STORE, "readonly").objectStore(DRAFT_STORE);
      return ((await requested(store.get(DRAFT_KEY))) as DraftRecord | undefined) ?? null;
    });
  } catch {
    return null;
  }
}
