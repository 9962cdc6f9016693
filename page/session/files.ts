// Files as the document session sees them: reading an opened file into
// content for the editor, and the plain browser's pickers, writes and
// downloads (the desktop application uses the host's file service instead).

import { DOCX_TYPE, readDocx } from "../formats/docx";
import {
  readHtmlDocument,
  sanitizeHtml,
  sanitizeRegions,
  textToHtml,
} from "../formats/document_html";
import { formatForName } from "./names";
import { htmlLanguage } from "./spelling";
import type {
  DocumentContent,
  DocumentFormat,
  OpenedFile,
  SavedContent,
  SavedFile,
  SaveTarget,
} from "./types";

/** The first line break in `text` ("\r\n", "\r" or "\n"), else "\n". */
export function firstLineEnding(text: string): string {
  return /\r\n|\r|\n/.exec(text)?.[0] ?? "\n";
}

/** The content of an opened file, ready for loading. */
export async function readOpenedFile(file: File): Promise<DocumentContent> {
  if (file.name.toLowerCase().endsWith(".docx")) {
    const read = await readDocx(new Uint8Array(await file.arrayBuffer()));
    // Word's white space is already what it shows: clean without collapsing.
    sanitizeHtml(read.body, { collapse: false });
    const regions = sanitizeRegions(read.regions);
    // Tied to their parts before the editor loads them; the body is bound
    // once the editor holds it.
    await read.source.bindRegions(regions);
    return {
      html: read.body.innerHTML,
      setup: read.setup,
      title: "",
      source: read.source,
      regions,
      language: read.language,
    };
  }
  const text = await file.text();
  if (file.name.toLowerCase().endsWith(".txt") || file.type === "text/plain") {
    return { html: textToHtml(text), setup: null, title: "", lineEnding: firstLineEnding(text) };
  }
  const read = readHtmlDocument(text);
  return {
    html: read.html,
    setup: read.setup,
    title: read.title,
    regions: read.regions,
    language: htmlLanguage(text),
  };
}

// ---- The browser's file pickers --------------------------------------------

interface PickerType {
  description: string;
  accept: Record<string, string[]>;
}

interface WritableFile {
  write(data: Blob): Promise<void>;
  close(): Promise<void>;
}

interface PermissionHandle {
  queryPermission?(options: { mode: "readwrite" }): Promise<PermissionState>;
  requestPermission?(options: { mode: "readwrite" }): Promise<PermissionState>;
  createWritable(): Promise<WritableFile>;
  readonly name: string;
}

interface PickerWindow {
  showOpenFilePicker?(options: {
    types: PickerType[];
    excludeAcceptAllOption: boolean;
    multiple: boolean;
  }): Promise<FileSystemFileHandle[]>;
  showSaveFilePicker?(options: {
    suggestedName: string;
    types: PickerType[];
  }): Promise<FileSystemFileHandle>;
}

const HTML_TYPE: PickerType = {
  description: "HTML document",
  accept: { "text/html": [".html", ".htm"] },
};
const WORD_TYPE: PickerType = { description: "Word document", accept: { [DOCX_TYPE]: [".docx"] } };
const TEXT_TYPE: PickerType = { description: "Plain text", accept: { "text/plain": [".txt"] } };
const OPEN_TYPE: PickerType = {
  description: "Documents",
  accept: {
    "text/html": [".html", ".htm"],
    "text/plain": [".txt"],
    [DOCX_TYPE]: [".docx"],
  },
};

/** What the file input accepts when there is no open picker. */
export const OPEN_ACCEPT = `.html,.htm,.txt,.docx,text/html,text/plain,${DOCX_TYPE}`;

/** The save picker's types, the suggested format's first. */
export function saveTypes(suggestedName: string): PickerType[] {
  switch (formatForName(suggestedName)) {
    case "txt":
      return [TEXT_TYPE, WORD_TYPE, HTML_TYPE];
    case "docx":
      return [WORD_TYPE, HTML_TYPE, TEXT_TYPE];
    default:
      return [HTML_TYPE, WORD_TYPE, TEXT_TYPE];
  }
}

const MEDIA_TYPES: Record<DocumentFormat, string> = {
  txt: "text/plain;charset=utf-8",
  docx: DOCX_TYPE,
  html: "text/html",
};

function pickers(): PickerWindow {
  return window as unknown as PickerWindow;
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

/** The browser's open picker, or a file input without one. */
export async function browserChooseFileToOpen(): Promise<OpenedFile | null> {
  const picker = pickers().showOpenFilePicker;
  if (typeof picker === "function") {
    let handles: FileSystemFileHandle[];
    try {
      handles = await picker.call(window, {
        types: [OPEN_TYPE],
        excludeAcceptAllOption: false,
        multiple: false,
      });
    } catch (error) {
      if (isAbort(error)) return null;
      throw error;
    }
    const handle = handles[0];
    return handle ? { file: await handle.getFile(), handle } : null;
  }
  return chooseWithInput();
}

function chooseWithInput(): Promise<OpenedFile | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = OPEN_ACCEPT;
    input.hidden = true;
    input.className = "session-file-input";
    const done = (file: File | null): void => {
      input.remove();
      resolve(file ? { file, handle: null } : null);
    };
    input.addEventListener("change", () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener("cancel", () => done(null), { once: true });
    document.body.append(input);
    input.click();
  });
}

export const PERMISSION_REFUSED = "Permission to write the file was refused";

async function mayWrite(handle: PermissionHandle): Promise<boolean> {
  const options = { mode: "readwrite" } as const;
  if (typeof handle.queryPermission !== "function") return true;
  if ((await handle.queryPermission(options)) === "granted") return true;
  if (typeof handle.requestPermission !== "function") return false;
  return (await handle.requestPermission(options)) === "granted";
}

/** How long a download's temporary address lives, ms. */
export const DOWNLOAD_RELEASE_MS = 1000;

/**
 * Where a browser save goes: the file chosen in the save picker (null when
 * cancelled), or, without a picker, a download under the suggested name.
 */
export async function browserChooseSaveTarget(suggestedName: string): Promise<SaveTarget | null> {
  const picker = pickers().showSaveFilePicker;
  if (typeof picker !== "function") return { handle: null, name: suggestedName };
  try {
    const handle = await picker.call(window, { suggestedName, types: saveTypes(suggestedName) });
    return { handle, name: handle.name };
  } catch (error) {
    if (isAbort(error)) return null;
    throw error;
  }
}

/** Writes the content to the target's file, or downloads it without a handle. */
export async function browserWriteDocument(
  target: SaveTarget,
  content: SavedContent,
): Promise<SavedFile> {
  const format = formatForName(target.name);
  const blob = new Blob([content as BlobPart], { type: MEDIA_TYPES[format] });
  const handle = target.handle as unknown as (FileSystemFileHandle & PermissionHandle) | null;
  if (handle) {
    if (!(await mayWrite(handle))) throw new Error(PERMISSION_REFUSED);
    const writable = await handle.createWritable();
    await writable.write(blob);
    await writable.close();
    return { handle, name: handle.name, content };
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = target.name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
  return { handle: null, name: target.name, content };
}
