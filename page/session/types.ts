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

/** The document a save writes: body HTML, setup, title and headers and footers. */
export interface SavedDocument {
  body: string;
  setup: PageSetup;
  title: string;
  regions: RegionsSnapshot | null;
}

/** Given the chosen file's format, the content to write; an abandoned save throws. */
export type Serializer = (format: DocumentFormat) => Promise<string | Uint8Array>;

export interface SaveOptions {
  handle: DocumentHandle | FileSystemFileHandle | null;
  suggestedName: string;
}

export interface SavedFile {
  handle: DocumentHandle | FileSystemFileHandle | null;
  name: string;
  content: string | Uint8Array;
}

export interface OpenedFile {
  file: File;
  handle: DocumentHandle | FileSystemFileHandle | null;
}

/**
 * Saving Word documents: the writer, the preserving save and the binding of
 * an opened package to what the editor shows. Until it is given, a save in
 * Word format is refused and offers HTML instead.
 */
export interface WordSaving {
  writeDocx(document: SavedDocument): Promise<Uint8Array>;
  planSave(source: WordSource, document: SavedDocument): Promise<string> | string;
  savePreserving(source: WordSource, document: SavedDocument): Promise<Uint8Array>;
  /** Binds a source to the body and setup the editor holds and to its regions. */
  bind(
    source: WordSource,
    html: string,
    setup: PageSetup,
    regions: RegionsSnapshot | null,
  ): Promise<void>;
  /** Opens saved Word bytes as a new source. */
  open(bytes: Uint8Array): Promise<WordSource>;
}

/** Recent files and the stored draft, as far as the session uses them. */
export interface SessionStorage {
  addRecent?(entry: {
    name: string;
    handle: DocumentHandle | FileSystemFileHandle | null;
    content: string | Uint8Array;
  }): void | Promise<void>;
  clearDraft?(): void | Promise<void>;
  cancelDraft?(): void;
}
