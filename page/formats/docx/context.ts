// What the conversion of one story carries along, and the small writers of
// inline CSS it shares. Styles are written as text, declaration by
// declaration in a fixed order, rather than through the CSS object model,
// which would rewrite colours and lengths in its own forms.

import type { FieldKind } from "../../editor/document/fields";
import { MAX_EXPANDED_BYTES, type Relationship } from "../zip";
import type { ParagraphFormat, RunFormat, StyleSheet, ThemeFonts } from "./styles";

/**
 * The most picture data one import puts into its HTML, in characters of
 * base64: as much as the package itself may expand to. A picture used many
 * times counts every time, so a small document cannot multiply one large
 * picture into more HTML than the engine can hold; pictures past the limit
 * are left out.
 */
export const PICTURE_BUDGET_CHARS = Math.ceil((MAX_EXPANDED_BYTES * 4) / 3);

/**
 * How deep block containers (tables, content controls, custom XML) are
 * converted as such. Deeper ones give their paragraphs in order instead, so
 * that no package can nest its way past the script stack or the depth the
 * HTML parser keeps when the editor loads the result.
 */
export const MAX_BLOCK_DEPTH = 48;

/** How deep lists are nested; deeper items join the innermost list. */
export const MAX_LIST_DEPTH = 16;

/** The list a numbered paragraph belongs to. */
export interface ListDescription {
  tag: "ul" | "ol";
  /** For "ol": "a", "A", "i", "I", or null for decimal. */
  type: string | null;
  /** For "ol": the level's first number. */
  start: number;
  /** The level's left indentation in twips, or null. */
  indent: number | null;
}

/** (numbering id, level) → the list a paragraph belongs to, or null for none. */
export type NumberingLookup = (numId: string, level: number) => ListDescription | null;

/** Items placed so far per list and level in one story. */
export interface ItemCounters {
  /**
   * Counts an item at `level` of `numId` and answers the items of that
   * level before it; deeper levels of the numbering start again.
   */
  place(numId: string, level: number): number;
}

/** Relationship id → data URL. */
export type PictureMap = ReadonlyMap<string, string>;

export interface PictureBudget {
  remaining: number;
}

export interface ImportContext {
  /** The HTML document in which elements are created. */
  doc: Document;
  styles: StyleSheet;
  numbering: NumberingLookup;
  pictures: PictureMap;
  /** The story's relationships by id. */
  relationships: ReadonlyMap<string, Relationship>;
  theme: ThemeFonts;
  /** The text width in twips. */
  contentWidth: number;
  /** Items placed so far per list and level in the story. */
  counts: ItemCounters;
  /** The current table's style formats; only inside a table. */
  table: { p: ParagraphFormat; r: RunFormat } | null;
  /** Block containers entered so far. */
  depth: number;
  /** Shared by every story of one import. */
  budget: PictureBudget;
  /** The complex fields open at this point of the story, innermost last. */
  fields?: OpenField[];
  /** The story's alternative-format chunks as HTML, by relationship id. */
  chunks?: ReadonlyMap<string, string>;
}

/** One complex field open at this point of a story (fields.ts). */
export interface OpenField {
  /** Past the separator, where the result shows. */
  result: boolean;
  /** The instruction read so far. */
  code: string;
  /** Known once the instruction has been read: our kind, or null for any other field. */
  kind: FieldKind | null | undefined;
  /** The field element placed for a page field's result. */
  element: HTMLElement | null;
}

/** A paragraph's list membership, as `convertParagraph` finds it. */
export interface ListInfo {
  numId: string;
  level: number;
  description: ListDescription;
  /** The paragraph's direct left indentation in twips, or null. */
  left: number | null;
}

/** Points as CSS: rounded to two decimals. */
export function points(value: number): string {
  return `${Math.round(value * 100) / 100}pt`;
}

/** A font name as a CSS string in double quotes. */
export function cssString(text: string): string {
  return `"${text.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ")}"`;
}

/** Declarations as one style attribute text. */
export function styleText(declarations: readonly (readonly [string, string])[]): string {
  return declarations.map(([name, value]) => `${name}: ${value}`).join("; ");
}

/** Sets the style attribute, or nothing when there are no declarations. */
export function setStyle(
  element: Element,
  declarations: readonly (readonly [string, string])[],
): void {
  if (declarations.length > 0) element.setAttribute("style", styleText(declarations));
}

/**
 * The declarations of a style attribute this import wrote: split at
 * semicolons outside double-quoted strings, names lower-cased.
 */
export function readStyle(element: Element): [string, string][] {
  const text = element.getAttribute("style") ?? "";
  const parts: string[] = [];
  let start = 0;
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === "\\") i++;
      else if (c === '"') quoted = false;
    } else if (c === '"') quoted = true;
    else if (c === ";") {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  const declarations: [string, string][] = [];
  for (const part of parts) {
    const colon = part.indexOf(":");
    if (colon < 0) continue;
    declarations.push([part.slice(0, colon).trim().toLowerCase(), part.slice(colon + 1).trim()]);
  }
  return declarations;
}

/**
 * The inline properties carried from a paragraph to the list item that
 * replaces it, and the only ones that let a lone paragraph fold into its
 * table cell.
 */
export const LIST_ITEM_PROPERTIES: ReadonlySet<string> = new Set([
  "text-align",
  "font-family",
  "font-size",
  "color",
  "line-height",
]);
