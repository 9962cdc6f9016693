// What a file's name says: the format it asks for, whether it is a
// document at all, and the name a document is shown by.

import type { DocumentFormat } from "./types";

const DOCUMENT_EXTENSION = /\.(html|htm|txt|docx)$/i;

/** "docx" for ".docx", "txt" for ".txt", else "html" (any letter case). */
export function formatForName(name: string): DocumentFormat {
  const lower = name.toLowerCase();
  if (lower.endsWith(".docx")) return "docx";
  if (lower.endsWith(".txt")) return "txt";
  return "html";
}

/** Whether the name ends in one of the document extensions. */
export function isDocumentName(name: string): boolean {
  return DOCUMENT_EXTENSION.test(name);
}

/** The name without one trailing document extension. */
export function displayName(name: string): string {
  return name.replace(DOCUMENT_EXTENSION, "");
}

/** The last component of a native path. */
export function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}
