// What the rest of the shell sees of the document session: the one open
// document's record and the operations that replace, save or convert it.
// Menus, toolbar, the host's file queue and agent operations call these.

import type { PageSetup } from "../editor/document/page_setup";
import type { RegionsSnapshot } from "../editor/document/page_regions";
import type { WordSource } from "../formats/docx";

export type DocumentFormat = "html" | "txt" | "docx";

/** The host's reference to a file it read or wrote for the page. */
export interface DocumentHandle {
  nativePath: string;
  name: string;
}

/** The one open document. */
export interface DocumentRecord {
  name: string;
  handle: DocumentHandle | FileSystemFileHandle | null;
  format: DocumentFormat;
  lineEnding: string;
  wordImport: boolean;
  source: WordSource | null;
  setup: PageSetup;
}

export interface DocumentContent {
  html: string;
  setup?: PageSetup | null;
  title?: string;
  source?: WordSource | null;
  regions?: RegionsSnapshot | null;
  lineEnding?: string;
  /** The language the document declares, for the spell checker. */
  language?: string;
}

export interface LoadOptions {
  name?: string;
  handle?: DocumentHandle | FileSystemFileHandle | null;
  format?: DocumentFormat;
  wordImport?: boolean;
  label?: string;
}

export interface DocumentSession {
  readonly doc: DocumentRecord;
  loadDocument(content: DocumentContent, options?: LoadOptions): void;
  serialize(): string;
  newDocument(): Promise<void>;
  openWithPicker(): Promise<void>;
  openFile(file: File, handle?: DocumentHandle | FileSystemFileHandle | null): Promise<void>;
  saveDocument(saveAs: boolean): Promise<void>;
  switchDocumentType(toText: boolean): Promise<void>;
  confirmExit(): Promise<boolean>;
  openPaths(paths: string[]): Promise<void>;
  /** Prints the document once layout has settled. */
  print(): Promise<void>;
  /** Export as PDF…: to a file the user chooses in the desktop application, else the print dialog. */
  exportPdf(): Promise<void>;
  /**
   * The document as a copy in `format`, without asking, choosing or touching
   * the record: Word preservingly when the opened Word file allows it.
   */
  exportDocument(format: DocumentFormat): Promise<SavedContent>;
}

/** The document a save writes, in any format. */
export type { SavedDocument } from "../formats/document_html";

/** What a save writes: text for HTML and plain text, bytes for Word. */
export type SavedContent = string | Uint8Array;

/** The file a save writes: a handle, or none for a download under the name. */
export interface SaveTarget {
  handle: DocumentHandle | FileSystemFileHandle | null;
  name: string;
}

export interface SavedFile {
  handle: DocumentHandle | FileSystemFileHandle | null;
  name: string;
  content: SavedContent;
}

export interface OpenedFile {
  file: File;
  handle: DocumentHandle | FileSystemFileHandle | null;
}

/** Recent files and the stored draft, as far as the session uses them. */
export interface SessionStorage {
  addRecent?(entry: {
    name: string;
    handle: DocumentHandle | FileSystemFileHandle | null;
    content: SavedContent;
  }): void | Promise<void>;
  clearDraft?(): void | Promise<void>;
  cancelDraft?(): void;
}
