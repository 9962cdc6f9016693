// Page number fields: a span that stands for the number of the page it is
// shown on ("page") or for the number of pages ("pages"). In headers and
// footers they are live: every page's copy shows its own numbers, on screen
// and in print. The document keeps them as `<span data-field="page">1</span>`
// with a cached number as text, so any browser shows a number. Stories hold
// a fixed number (`STORED_NUMBER`), so that which page's copy was edited,
// or how many pages there are, never changes the document; saves write
// real numbers into the copies that leave the editor.

export type FieldKind = "page" | "pages";

export const FIELD_ATTRIBUTE = "data-field";
export const FIELD_KINDS: readonly FieldKind[] = ["page", "pages"];
export const FIELD_SELECTOR = FIELD_KINDS.map((kind) => `span[${FIELD_ATTRIBUTE}="${kind}"]`).join(
  ", ",
);

/** The text a story's fields hold while the story is stored. */
export const STORED_NUMBER = "1";

/** The numbers a field shows on one page. */
export interface FieldNumbers {
  /** The printed number of the page. */
  page: number;
  /** The number of pages. */
  pages: number;
}

export function isFieldKind(value: unknown): value is FieldKind {
  return value === "page" || value === "pages";
}

/** The field kind of `node`, or null when it is no field. */
export function fieldKind(node: Node | null): FieldKind | null {
  if (!node || node.nodeType !== Node.ELEMENT_NODE) return null;
  const element = node as Element;
  if (element.localName !== "span") return null;
  const kind = element.getAttribute(FIELD_ATTRIBUTE);
  return isFieldKind(kind) ? kind : null;
}

/** The fields below `root`. */
export function fieldsIn(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FIELD_SELECTOR)];
}

/** A field element of `kind` in `doc`, showing `text`. */
export function createField(doc: Document, kind: FieldKind, text = STORED_NUMBER): HTMLElement {
  const span = doc.createElement("span");
  span.setAttribute(FIELD_ATTRIBUTE, kind);
  span.textContent = text;
  return span;
}

/** Whether `field` already shows `numbers` with the editability `atomic` asks for. */
function fieldShows(field: HTMLElement, numbers: FieldNumbers, atomic: boolean): boolean {
  return (
    field.textContent === String(numbers[fieldKind(field)!]) &&
    (atomic
      ? field.getAttribute("contenteditable") === "false"
      : !field.hasAttribute("contenteditable"))
  );
}

/**
 * Shows `numbers` in every field below `root`; with `atomic` the fields
 * become one uneditable piece each (one caret step, deleted whole), else
 * they lose that mark. Answers whether anything changed.
 */
export function fillFields(root: ParentNode, numbers: FieldNumbers, atomic = false): boolean {
  let changed = false;
  for (const field of fieldsIn(root)) {
    if (fieldShows(field, numbers, atomic)) continue;
    const text = String(numbers[fieldKind(field)!]);
    if (field.textContent !== text) field.textContent = text;
    if (atomic && field.getAttribute("contenteditable") !== "false") {
      field.setAttribute("contenteditable", "false");
    } else if (!atomic) field.removeAttribute("contenteditable");
    changed = true;
  }
  return changed;
}

/** Whether every field below `root` already shows `numbers` as `fillFields` would leave it. */
export function fieldsShow(root: ParentNode, numbers: FieldNumbers, atomic = false): boolean {
  return fieldsIn(root).every((field) => fieldShows(field, numbers, atomic));
}

function parsedBody(html: string): HTMLElement {
  // An inert document: nothing loads or runs.
  const body = document.implementation.createHTMLDocument("").body;
  body.innerHTML = html;
  return body;
}

/** Story HTML with its fields in stored form (the same text whatever page it was shown on). */
export function storedFieldsHtml(html: string): string {
  if (!html.includes(FIELD_ATTRIBUTE)) return html;
  const body = parsedBody(html);
  const numbers = { page: Number(STORED_NUMBER), pages: Number(STORED_NUMBER) };
  return fillFields(body, numbers) ? body.innerHTML : html;
}

/** HTML with its fields showing `numbers` (a copy leaving the editor). */
export function filledFieldsHtml(html: string, numbers: FieldNumbers): string {
  if (!html.includes(FIELD_ATTRIBUTE)) return html;
  const body = parsedBody(html);
  return fillFields(body, numbers) ? body.innerHTML : html;
}
