// The page's side of the host's document files: Open, read, Save As and
// write go through host commands, and their answers become file objects and
// document handles for the document session. The host reads and writes the
// bytes; HTML and text travel as text, Word documents as base64.

import { invokeHost } from "./host";
import { formatForName } from "./names";
import type { DocumentHandle, SavedContent, SavedFile } from "./types";

/** The host's answer for a file it read, chose or wrote. */
export interface DocumentFile {
  nativePath: string;
  name: string;
  text?: string;
  data?: string;
}

export interface OpenedDocument {
  file: File;
  handle: DocumentHandle;
}

export const DOCX_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

/** Media types by the lower-cased text after a name's last dot; others are HTML. */
export const DOCUMENT_MIME_TYPES: Readonly<Record<string, string>> = {
  txt: "text/plain",
  docx: DOCX_TYPE,
};

/**
 * Standard base64 of the bytes, made by the engine's own encoder (a data
 * address of the bytes): a Word package is megabytes, which a loop in
 * script takes a tenth of a second for.
 */
export function bytesToBase64(bytes: Uint8Array): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const address = reader.result as string;
      resolve(address.slice(address.indexOf(",") + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("The bytes could not be encoded"));
    reader.readAsDataURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  });
}

/** The bytes of standard base64 text; throws on text that is not base64. */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function mimeTypeOf(name: string): string {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  return DOCUMENT_MIME_TYPES[extension] ?? "text/html";
}

/** A file object and handle for a host answer; null for a cancelled dialog. */
export function toOpenedDocument(answer: DocumentFile | null): OpenedDocument | null {
  if (answer === null) return null;
  const content: BlobPart =
    answer.data !== undefined
      ? (base64ToBytes(answer.data) as Uint8Array<ArrayBuffer>)
      : (answer.text ?? "");
  const file = new File([content], answer.name, { type: mimeTypeOf(answer.name) });
  return { file, handle: { nativePath: answer.nativePath, name: answer.name } };
}

/** Shows the host's Open dialog and answers the chosen document, or null. */
export async function hostPickDocument(): Promise<OpenedDocument | null> {
  return toOpenedDocument(await invokeHost<DocumentFile | null>("pick_document_file"));
}

/** Reads the document the handle names through the host. */
export async function hostReadDocument(handle: DocumentHandle): Promise<OpenedDocument | null> {
  return toOpenedDocument(
    await invokeHost<DocumentFile | null>("read_document_file", { path: handle.nativePath }),
  );
}

/** Shows the host's Save As dialog; answers the chosen file's handle, or null when cancelled. */
export async function hostChooseDocument(suggestedName: string): Promise<DocumentHandle | null> {
  const chosen = await invokeHost<DocumentFile | null>("choose_document_file", { suggestedName });
  return chosen === null ? null : { nativePath: chosen.nativePath, name: chosen.name };
}

/**
 * Writes the content to the handle's file through the host, which replaces
 * the file atomically: Word documents travel as base64 of their bytes,
 * every other format as text.
 */
export async function hostWriteDocument(
  handle: DocumentHandle,
  content: SavedContent,
): Promise<SavedFile> {
  const written = await invokeHost<DocumentFile>("write_document_file", {
    path: handle.nativePath,
    ...(formatForName(handle.name) === "docx"
      ? { text: null, data: await bytesToBase64(asBytes(content)) }
      : { text: asText(content), data: null }),
  });
  return {
    handle: { nativePath: written.nativePath, name: written.name },
    name: written.name,
    content,
  };
}

function asBytes(content: SavedContent): Uint8Array {
  return typeof content === "string" ? new TextEncoder().encode(content) : content;
}

function asText(content: SavedContent): string {
  return typeof content === "string" ? content : new TextDecoder().decode(content);
}
