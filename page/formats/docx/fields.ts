// Word's page number fields as ours. Word writes a field either simple
// (`w:fldSimple` with its instruction as an attribute and its result runs
// inside) or complex (runs holding `w:fldChar` begin, the instruction in
// `w:instrText`, `w:fldChar` separate, the result runs, `w:fldChar` end).
// PAGE and NUMPAGES in Arabic figures become page number and page count
// fields; every other field shows its last result as text. Export writes
// ours as complex fields with a result, the form every reader understands.

import { createField, type FieldKind } from "../../editor/document/fields";
import type { ImportContext, OpenField } from "./context";
import { attr } from "./xml";

const KINDS: ReadonlyMap<string, FieldKind> = new Map([
  ["PAGE", "page"],
  ["NUMPAGES", "pages"],
]);

// Format switches that keep Arabic figures and the result's formatting;
// any other (roman, letters, words) is shown as Word last laid it out.
const PLAIN_FORMATS: ReadonlySet<string> = new Set(["MERGEFORMAT", "CHARFORMAT", "ARABIC"]);

/** The kind of page field an instruction names, or null. */
export function pageFieldKind(instruction: string): FieldKind | null {
  const words = instruction.trim().split(/\s+/);
  const kind = KINDS.get((words[0] ?? "").toUpperCase());
  if (!kind) return null;
  for (let i = 1; i < words.length; i++) {
    const word = words[i]!;
    if (word === "\\*") {
      if (!PLAIN_FORMATS.has((words[++i] ?? "").toUpperCase())) return null;
    } else if (/^\\\*/.test(word)) {
      if (!PLAIN_FORMATS.has(word.slice(2).toUpperCase())) return null;
    } else {
      return null;
    }
  }
  return kind;
}

// A field without a result shows the stored number until it is laid out.
function fieldElement(context: ImportContext, field: OpenField, text: string): HTMLElement {
  field.element = createField(context.doc, field.kind!, text === "" ? undefined : text);
  return field.element;
}

/**
 * Follows a field character: a field begins, reaches its result or ends.
 * Answers a field element to place where the character stands: a page
 * field that ends without having shown a result.
 */
export function followFieldChar(mark: Element, context: ImportContext): HTMLElement | null {
  const fields = (context.fields ??= []);
  const type = attr(mark, "fldCharType");
  const open = fields[fields.length - 1];
  if (type === "begin") {
    fields.push({ result: false, code: "", kind: undefined, element: null });
  } else if (type === "separate" && open) {
    open.result = true;
    open.kind ??= pageFieldKind(open.code);
  } else if (type === "end" && open) {
    fields.pop();
    open.kind ??= pageFieldKind(open.code);
    if (open.kind && !open.element) return fieldElement(context, open, "");
  }
  return null;
}

/**
 * What a run's child stands for inside open fields: "hidden" (a field's
 * instruction, or more of a page field's result), a page field element to
 * place (the first text of its result), or null (ordinary content).
 */
export function fieldContent(
  child: Element,
  context: ImportContext,
): "hidden" | HTMLElement | null {
  const fields = context.fields;
  if (!fields || fields.length === 0) return null;
  const open = fields[fields.length - 1]!;
  if (fields.some((field) => !field.result)) {
    // Only the innermost field's own instruction counts; a nested field's results inside it show nothing.
    if (!open.result && child.localName === "instrText") open.code += child.textContent ?? "";
    return "hidden";
  }
  if (!open.kind) return null;
  if (child.localName !== "t") return "hidden";
  const text = child.textContent ?? "";
  if (open.element) {
    open.element.textContent += text;
    return "hidden";
  }
  return fieldElement(context, open, text);
}

/** Whether a simple field is a page field. */
export function isPageField(field: Element): boolean {
  return pageFieldKind(attr(field, "instr") ?? "") !== null;
}

/** Converts a simple page field, its result runs converted by `convert`, as one field element. */
export function convertPageField(
  field: Element,
  context: ImportContext,
  target: Node,
  convert: () => void,
): void {
  const fields = (context.fields ??= []);
  const open: OpenField = {
    result: true,
    code: "",
    kind: pageFieldKind(attr(field, "instr") ?? ""),
    element: null,
  };
  fields.push(open);
  try {
    convert();
  } finally {
    fields.splice(fields.indexOf(open), 1);
  }
  if (!open.element) target.appendChild(fieldElement(context, open, ""));
}

// ---- Export -------------------------------------------------------------------

const INSTRUCTIONS: Record<FieldKind, string> = {
  page: " PAGE \\* MERGEFORMAT ",
  pages: " NUMPAGES \\* MERGEFORMAT ",
};

/** A field of `kind` as complex field runs with the result `text`, each run with `properties`. */
export function fieldRunsXml(kind: FieldKind, text: string, properties: string): string {
  const run = (content: string): string => `<w:r>${properties}${content}</w:r>`;
  return (
    run('<w:fldChar w:fldCharType="begin"/>') +
    run(`<w:instrText xml:space="preserve">${INSTRUCTIONS[kind]}</w:instrText>`) +
    run('<w:fldChar w:fldCharType="separate"/>') +
    run(`<w:t>${text.replace(/[^0-9]/g, "") || "1"}</w:t>`) +
    run('<w:fldChar w:fldCharType="end"/>')
  );
}

// ---- The preserving save --------------------------------------------------------

/** The field elements a part made only of page fields may hold and still be written anew. */
export const FIELD_ELEMENTS: ReadonlySet<string> = new Set(["fldChar", "instrText", "fldSimple"]);

/**
 * Whether every field of `part` is a page field, so that writing the part
 * anew from what the editor shows keeps all its fields.
 */
export function onlyPageFields(part: Document, namespace: string): boolean {
  const all = part.getElementsByTagNameNS(namespace, "*");
  let code: string | null = null;
  let depth = 0;
  for (let i = 0; i < all.length; i++) {
    const element = all[i]!;
    if (element.localName === "fldSimple") {
      if (!pageFieldKind(attr(element, "instr") ?? "")) return false;
    } else if (element.localName === "instrText") {
      if (code === null) return false;
      code += element.textContent ?? "";
    } else if (element.localName === "fldChar") {
      const type = attr(element, "fldCharType");
      if (type === "begin") {
        // Nested fields cannot be kept by a part written anew.
        if (++depth > 1) return false;
        code = "";
      } else if (type === "separate" || type === "end") {
        if (code !== null && !pageFieldKind(code)) return false;
        code = null;
        if (type === "end") depth = Math.max(0, depth - 1);
      }
    }
  }
  return true;
}
