// Inserting page number fields. They are live only where every page shows a
// copy of its own, in headers and footers, so the body takes none: there a
// field would show one number on whatever page it lies.

import { FIELD_ATTRIBUTE, type FieldKind, STORED_NUMBER } from "../document/fields";
import type { EditorContext } from "../state/context";
import { insertHtml } from "./insertion";

const LABELS: Record<FieldKind, string> = {
  page: "Insert page number",
  pages: "Insert page count",
};

/** Whether a field of page numbers may go in at `editor`'s caret. */
export function acceptsFields(editor: EditorContext): boolean {
  return editor.auxiliary && !editor.plainText;
}

/** Inserts a field of `kind` at the selection as one step; false outside a header or footer. */
export function insertField(editor: EditorContext, kind: FieldKind): boolean {
  if (!acceptsFields(editor)) return false;
  // Uneditable from the start: WebKit loses a caret beside a field that becomes so later.
  const html = `<span ${FIELD_ATTRIBUTE}="${kind}" contenteditable="false">${STORED_NUMBER}</span>`;
  editor.edit(LABELS[kind], () => insertHtml(editor, html));
  return true;
}
