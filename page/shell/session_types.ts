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
}
