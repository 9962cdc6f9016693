// Document HTML as WordprocessingML text. `WordWriter` walks the body, or
// one header or footer, and answers the XML of its paragraphs and tables;
// on the way it collects what the package around that XML needs: the
// relationships it made (links, pictures, later the header and footer
// parts), the definitions of its ordered lists, and how many section breaks
// it left as placeholders for the package to fill in. The functions before
// it map inline CSS to Word's run and paragraph properties.
//
// All XML is built as text, so every attribute value and every text taken
// from the document goes through `escapeXml`. The writer never fails on
// content: an element it does not know is written as its text, a picture
// it has no data for is dropped.

import { fieldKind } from "../../editor/document/fields";
import { pageGeometry, type PageGeometry, type PageSetup } from "../../editor/document/page_setup";
import { fieldRunsXml } from "./fields";
import { EMU_PER_PIXEL } from "./pictures";
import { HIGHLIGHT_COLORS } from "./styles";

/** WordprocessingML main namespace (prefix `w`). */
export const W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
/** Office document relationships (prefix `r`), also the base of the relationship types. */
export const R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
/** DrawingML WordprocessingDrawing (prefix `wp`). */
export const WP_NS = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
/** DrawingML main (prefix `a`). */
export const A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
/** DrawingML picture (prefix `pic`), also the `uri` of a picture's graphic data. */
export const PIC_NS = "http://schemas.openxmlformats.org/drawingml/2006/picture";

/** Run formatting as the writer carries it down the tree; colours are six upper-case hex digits. */
export interface RunFormat {
  b?: boolean;
  i?: boolean;
  u?: boolean;
  s?: boolean;
  va?: "superscript" | "subscript";
  /** Points. */
  size?: number;
  font?: string;
  color?: string;
  bg?: string;
  /** Inside a hyperlink. */
  link?: boolean;
}

/** A decoded picture of the document, one per distinct `src`. */
export interface PictureRecord {
  /** Natural size, CSS pixels. */
  width: number;
  height: number;
  ext: "png" | "jpeg" | "gif";
  bytes: Uint8Array;
  /** The relationship id, set when the picture is first written. */
  id?: string;
}

/** Picture records by `img` `src`, in order of first appearance. */
export type PictureRecords = Map<string, PictureRecord>;

/** A relationship the writer made; `type` is the short name ("hyperlink", "image", ...). */
export interface WriterRelationship {
  id: string;
  type: string;
  target: string;
  external: boolean;
}

/** An ordered list's numbering definition. */
export interface ListDefinition {
  /** Word number format: "decimal", "lowerLetter", ... */
  format: string;
  start: number;
  depth: number;
}

/** What shapes the blocks being written. */
export interface WriterContext {
  /** The element whose inline style shapes loose inline content. */
  el?: Element;
  /** A paragraph style id. */
  style?: string;
  /** A `w:numPr` text for list paragraphs. */
  numPr?: string;
  /** A later block of a list item. */
  continued?: boolean;
  /** List nesting, from 0. */
  depth?: number;
  format?: RunFormat;
}

/** Elements written as paragraphs or tables; everything else is inline. */
export const WRITER_BLOCK_TAGS: ReadonlySet<string> = new Set([
  "P",
  "DIV",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "UL",
  "OL",
  "LI",
  "TABLE",
  "BLOCKQUOTE",
  "PRE",
  "HR",
  "SECTION",
  "ARTICLE",
  "HEADER",
  "FOOTER",
  "MAIN",
  "NAV",
  "ASIDE",
  "FIGURE",
  "FIGCAPTION",
  "DL",
  "DT",
  "DD",
  "ADDRESS",
]);

// ---------------------------------------------------------------------------
// Units and CSS values

const TWIPS_PER_POINT = 20;
const TWIPS_PER_INCH = 1440;
const MM_PER_INCH = 25.4;
const CSS_PX_PER_INCH = 96;
const DEFAULT_EM_POINTS = 11;
const PX_TO_POINTS = 0.75;
/** Left indentation per list level, twips; the numbering part indents its levels alike. */
export const LIST_INDENT_TWIPS = 720;
/** Word's deepest list level. */
export const MAX_LIST_LEVEL = 8;

// Characters XML 1.0 cannot carry at all.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
const XML_SPECIAL = /[&<>"]/g;
const XML_ENTITIES: Readonly<Record<string, string>> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
};

/** `text` safe inside XML text and double-quoted attributes. */
export function escapeXml(text: string): string {
  return text.replace(XML_FORBIDDEN, "").replace(XML_SPECIAL, (c) => XML_ENTITIES[c]!);
}

/** Millimetres to twips, rounded. */
export function mmToTwips(mm: number): number {
  return Math.round((mm * TWIPS_PER_INCH) / MM_PER_INCH);
}

const LENGTH = /^(-?[\d.]+)(pt|px|in|cm|mm|em|rem|%)?$/i;

/** Points per unit; "em" and "%" depend on the em size. */
const POINTS_PER_UNIT: Readonly<Record<string, number>> = {
  pt: 1,
  px: PX_TO_POINTS,
  in: 72,
  cm: 72 / 2.54,
  mm: 72 / 25.4,
  rem: DEFAULT_EM_POINTS,
};

/** A CSS length in points (a bare number is pixels); undefined for keywords and anything else. */
export function cssLengthToPoints(
  value: string,
  emSize: number = DEFAULT_EM_POINTS,
): number | undefined {
  const match = LENGTH.exec(value.trim());
  if (!match) return undefined;
  const number = Number(match[1]);
  if (!Number.isFinite(number)) return undefined;
  const unit = (match[2] ?? "px").toLowerCase();
  if (unit === "em") return number * emSize;
  if (unit === "%") return (number * emSize) / 100;
  return number * POINTS_PER_UNIT[unit]!;
}

const NO_COLOUR = new Set(["", "transparent", "inherit", "initial", "currentcolor"]);
const HEX6 = /^#([0-9a-f]{6})$/i;
const RGBA = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/i;
const colourCache = new Map<string, string | undefined>();
let colourContext: OffscreenCanvasRenderingContext2D | null = null;

function hexByte(value: number): string {
  return Math.min(255, Math.max(0, Math.round(value)))
    .toString(16)
    .padStart(2, "0")
    .toUpperCase();
}

// The engine parses the colour: a canvas keeps its fill style when given
// something that is no colour, so two different fill styles before the
// assignment tell a refused value from a valid one. Its answer is "#rrggbb"
// for an opaque colour and "rgba(...)" with alpha; colours of other spaces
// (lab(), color(display-p3 ...)) come back in their own notation and are
// read from a painted pixel instead.
function parseColour(value: string): string | undefined {
  colourContext ??= new OffscreenCanvas(1, 1).getContext("2d", { willReadFrequently: true });
  const context = colourContext;
  if (!context) return "000000";
  context.fillStyle = "#000000";
  context.fillStyle = value;
  const first = String(context.fillStyle);
  context.fillStyle = "#ffffff";
  context.fillStyle = value;
  if (String(context.fillStyle) !== first) return "000000";
  const hex = HEX6.exec(first);
  if (hex) return hex[1]!.toUpperCase();
  const rgba = RGBA.exec(first);
  if (rgba) {
    if (rgba[4] !== undefined && Number(rgba[4]) === 0) return undefined;
    return hexByte(Number(rgba[1])) + hexByte(Number(rgba[2])) + hexByte(Number(rgba[3]));
  }
  context.clearRect(0, 0, 1, 1);
  context.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
  return a === 0 ? undefined : hexByte(r!) + hexByte(g!) + hexByte(b!);
}

/**
 * A CSS colour as six upper-case hex digits: undefined for no colour (empty,
 * "transparent", the global keywords, fully transparent colours), the red,
 * green and blue of a colour with alpha, and "000000" for a value that is
 * no colour at all.
 */
export function cssColorToHex(value: string): string | undefined {
  const trimmed = value.trim();
  if (NO_COLOUR.has(trimmed.toLowerCase())) return undefined;
  if (!colourCache.has(trimmed)) colourCache.set(trimmed, parseColour(trimmed));
  return colourCache.get(trimmed);
}

/** The first family of a CSS font-family list, unquoted; undefined when empty. */
export function firstFontFamily(list: string): string | undefined {
  let family = list.split(",")[0]!.trim();
  if (family.startsWith('"') || family.startsWith("'")) family = family.slice(1);
  if (family.endsWith('"') || family.endsWith("'")) family = family.slice(0, -1);
  return family === "" ? undefined : family;
}

/** An element's inline style, when it has one. */
function inlineStyle(element: Element): CSSStyleDeclaration | null {
  // Most elements have none, and a look at the attribute costs far less
  // than reading a dozen properties of an empty declaration.
  if (!element.hasAttribute("style")) return null;
  return (element as HTMLElement).style ?? null;
}

/** The value of an inline style property of `element`; "" when absent. */
function styleValue(element: Element, property: string): string {
  return inlineStyle(element)?.getPropertyValue(property).trim() ?? "";
}

/** `format` changed by each of the inline declarations present in `style`. */
export function styleFormat(style: CSSStyleDeclaration, format: RunFormat): RunFormat {
  const next: RunFormat = { ...format };
  const value = (property: string): string => style.getPropertyValue(property).trim();

  const weight = value("font-weight").toLowerCase();
  if (weight !== "") {
    next.b = weight === "bold" || weight === "bolder" || Number(weight) >= 600;
  }
  const fontStyle = value("font-style").toLowerCase();
  if (fontStyle !== "") next.i = fontStyle.includes("italic") || fontStyle.includes("oblique");
  const decoration = (value("text-decoration-line") || value("text-decoration")).toLowerCase();
  if (decoration !== "") {
    next.u = decoration.includes("underline");
    next.s = decoration.includes("line-through");
  }
  const align = value("vertical-align").toLowerCase();
  if (align === "super") next.va = "superscript";
  else if (align === "sub") next.va = "subscript";
  const family = value("font-family");
  if (family !== "") {
    const font = firstFontFamily(family);
    if (font === undefined) delete next.font;
    else next.font = font;
  }
  const size = value("font-size");
  if (size !== "") {
    const points = cssLengthToPoints(size, next.size ?? DEFAULT_EM_POINTS);
    if (points !== undefined) next.size = points;
  }
  const color = cssColorToHex(value("color"));
  if (color !== undefined) next.color = color;
  const background = cssColorToHex(value("background-color"));
  if (background !== undefined) next.bg = background;
  return next;
}

/** `format` changed by an inline element's tag, then by its inline style. */
export function elementFormat(element: Element, format: RunFormat): RunFormat {
  const next: RunFormat = { ...format };
  switch (element.tagName) {
    case "B":
    case "STRONG":
      next.b = true;
      break;
    case "I":
    case "EM":
    case "CITE":
    case "VAR":
    case "DFN":
      next.i = true;
      break;
    case "U":
    case "INS":
      next.u = true;
      break;
    case "S":
    case "STRIKE":
    case "DEL":
      next.s = true;
      break;
    case "SUP":
      next.va = "superscript";
      break;
    case "SUB":
      next.va = "subscript";
      break;
    case "CODE":
    case "KBD":
    case "SAMP":
    case "TT":
      next.font = "Consolas";
      break;
    case "MARK":
      next.bg = "FFFF00";
      break;
    case "FONT": {
      const font = firstFontFamily(element.getAttribute("face") ?? "");
      if (font !== undefined) next.font = font;
      const color = cssColorToHex(element.getAttribute("color") ?? "");
      if (color !== undefined) next.color = color;
      break;
    }
  }
  const style = inlineStyle(element);
  return style ? styleFormat(style, next) : next;
}

/** "FFFF00" → "yellow": the sixteen colours Word can highlight with. */
const HIGHLIGHT_NAMES: ReadonlyMap<string, string> = new Map(
  Array.from(HIGHLIGHT_COLORS, ([name, colour]) => [colour.slice(1).toUpperCase(), name]),
);

/** "<w:rPr>…</w:rPr>" for `format`, in the schema's order; "" when nothing is set. */
export function runPropertiesXml(format: RunFormat): string {
  let xml = "";
  if (format.link && !format.color) xml += '<w:rStyle w:val="Hyperlink"/>';
  if (format.font) {
    const font = escapeXml(format.font);
    xml += `<w:rFonts w:ascii="${font}" w:hAnsi="${font}" w:cs="${font}" w:eastAsia="${font}"/>`;
  }
  if (format.b) xml += "<w:b/><w:bCs/>";
  if (format.i) xml += "<w:i/><w:iCs/>";
  if (format.s) xml += "<w:strike/>";
  if (format.color) xml += `<w:color w:val="${escapeXml(format.color)}"/>`;
  if (format.size !== undefined) {
    const halfPoints = Math.round(format.size * 2);
    xml += `<w:sz w:val="${halfPoints}"/><w:szCs w:val="${halfPoints}"/>`;
  }
  const highlight = format.bg ? HIGHLIGHT_NAMES.get(format.bg) : undefined;
  if (highlight) xml += `<w:highlight w:val="${highlight}"/>`;
  if (format.u) xml += '<w:u w:val="single"/>';
  if (format.bg && !highlight) xml += shadingXml(format.bg);
  if (format.va) xml += `<w:vertAlign w:val="${format.va}"/>`;
  return xml === "" ? "" : `<w:rPr>${xml}</w:rPr>`;
}

function shadingXml(fill: string): string {
  return `<w:shd w:val="clear" w:color="auto" w:fill="${escapeXml(fill)}"/>`;
}

// ---------------------------------------------------------------------------
// The writer

const PARAGRAPH_STYLES: Readonly<Record<string, string>> = {
  H1: "Heading1",
  H2: "Heading2",
  H3: "Heading3",
  H4: "Heading4",
  H5: "Heading4",
  H6: "Heading4",
};
const ALIGNMENTS: Readonly<Record<string, string>> = {
  center: "center",
  right: "right",
  end: "right",
  justify: "both",
};
const LIST_FORMATS: Readonly<Record<string, string>> = {
  a: "lowerLetter",
  A: "upperLetter",
  i: "lowerRoman",
  I: "upperRoman",
};
/** The numbering instance every bulleted list shares. */
const BULLET_NUM_ID = 1;
const LINK_SCHEMES = /^(?:https?|mailto|ftp):/i;
// Characters a relationship target may not hold unescaped: Word refuses a
// package whose link targets are no valid URIs.
const URI_UNSAFE = /[\u0000-\u0020"<>\\^`{|}\u007F]/g;
const ZERO_WIDTH_SPACE = /\u200B/g;
// Blank as HTML sees it: only the white space it collapses.
const BLANK = /^[ \t\n\f\r]*$/;
const NIL_BORDER = 'w:val="nil"';
const SINGLE_BORDER = 'w:val="single" w:sz="6" w:space="0" w:color="000000"';
const TABLE_BORDER_SIDES = ["top", "left", "bottom", "right", "insideH", "insideV"];

function isWriterBlock(node: Node): node is Element {
  return node.nodeType === Node.ELEMENT_NODE && WRITER_BLOCK_TAGS.has((node as Element).tagName);
}

/** An element, or a text that shows something besides zero-width and collapsible spaces. */
function hasContent(node: Node): boolean {
  if (node.nodeType === Node.ELEMENT_NODE) return true;
  if (node.nodeType !== Node.TEXT_NODE) return false;
  return !BLANK.test((node as Text).data.replace(ZERO_WIDTH_SPACE, ""));
}

function isList(node: Node): boolean {
  return node.nodeName === "UL" || node.nodeName === "OL";
}

/** A positive number attribute, or undefined. */
function positiveAttribute(element: Element, name: string): number | undefined {
  const text = element.getAttribute(name)?.trim() ?? "";
  const value = text === "" ? NaN : Number(text);
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

/** Twips of a CSS length in `element`'s inline style, rounded; undefined when absent. */
function styleTwips(element: Element, property: string): number | undefined {
  const points = cssLengthToPoints(styleValue(element, property));
  return points === undefined ? undefined : Math.round(points * TWIPS_PER_POINT);
}

/** `w:spacing` attributes of an element's margins and line height. */
function spacingAttributes(element: Element): string {
  let attributes = "";
  // Word has no negative space between paragraphs (the schema refuses it):
  // a negative margin is none.
  const before = styleTwips(element, "margin-top");
  if (before !== undefined) attributes += ` w:before="${Math.max(0, before)}"`;
  const after = styleTwips(element, "margin-bottom");
  if (after !== undefined) attributes += ` w:after="${Math.max(0, after)}"`;
  const line = styleValue(element, "line-height");
  if (/^[\d.]+$/.test(line) && Number.isFinite(Number(line))) {
    attributes += ` w:line="${Math.round(Number(line) * 240)}" w:lineRule="auto"`;
  } else if (/^[\d.]+%$/.test(line) && Number.isFinite(parseFloat(line))) {
    attributes += ` w:line="${Math.round(parseFloat(line) * 2.4)}" w:lineRule="auto"`;
  } else {
    const points = cssLengthToPoints(line);
    if (points !== undefined) {
      attributes += ` w:line="${Math.round(points * TWIPS_PER_POINT)}" w:lineRule="exact"`;
    }
  }
  return attributes;
}

/** One slot of a table's grid. */
interface GridSlot {
  cell: HTMLTableCellElement;
  /** In the cell's top row. */
  top: boolean;
  /** In the cell's first column. */
  left: boolean;
  /** The cell spans more than one row. */
  merged: boolean;
}

/**
 * The BR that closes a paragraph's content, or null: HTML shows no line
 * after a block's last line break (it is what keeps an empty paragraph one
 * line tall), while Word would add an empty line for it.
 */
function closingBreak(nodes: readonly Node[]): Element | null {
  // undefined: nothing shown yet, keep looking back; null: content ends otherwise.
  const search = (list: readonly Node[]): Element | null | undefined => {
    for (let i = list.length - 1; i >= 0; i--) {
      const node = list[i]!;
      if (node.nodeType === Node.TEXT_NODE) {
        if ((node as Text).data.replace(ZERO_WIDTH_SPACE, "") !== "") return null;
      } else if (node.nodeType === Node.ELEMENT_NODE) {
        const element = node as Element;
        if (element.tagName === "BR") return element;
        if (element.tagName === "IMG") return null;
        const inner = search(Array.from(element.childNodes));
        if (inner !== undefined) return inner;
      }
    }
    return undefined;
  };
  return search(nodes) ?? null;
}

export class WordWriter {
  readonly geometry: PageGeometry;
  /** Text width, twips. */
  readonly contentWidth: number;
  readonly pictures: PictureRecords;
  readonly rels: WriterRelationship[] = [];
  readonly lists: ListDefinition[] = [];
  /** Pictures written so far; the last drawing's id. */
  drawingId = 0;
  /** Section-break placeholders written so far. */
  sectionBreaks = 0;
  /** The line break that ends the paragraph being written, if one does. */
  #closingBreak: Element | null = null;

  constructor(setup: PageSetup, pictures: PictureRecords) {
    this.geometry = pageGeometry(setup);
    this.contentWidth = mmToTwips((this.geometry.contentWidth * MM_PER_INCH) / CSS_PX_PER_INCH);
    this.pictures = pictures;
  }

  /** A new relationship; ids start at rId10, below that they belong to the package's fixed parts. */
  rel(type: string, target: string, external = false): string {
    const id = `rId${10 + this.rels.length}`;
    this.rels.push({ id, type, target, external });
    return id;
  }

  /** The paragraphs and tables of `container`'s children. */
  blocks(container: Node, context: WriterContext = {}): string {
    let xml = "";
    let pending: Node[] = [];
    const flush = (): void => {
      if (pending.some(hasContent)) xml += this.paragraph(pending, context);
      pending = [];
    };
    for (const child of Array.from(container.childNodes)) {
      if (isWriterBlock(child)) {
        flush();
        xml += this.block(child, context);
      } else if (child.nodeType === Node.ELEMENT_NODE || child.nodeType === Node.TEXT_NODE) {
        pending.push(child);
      }
    }
    flush();
    return xml;
  }

  /** One block element. */
  block(element: Element, context: WriterContext): string {
    const format = context.format ?? {};
    const children = Array.from(element.childNodes);
    const hasBlockChild = children.some(isWriterBlock);
    switch (element.tagName) {
      case "UL":
      case "OL":
        return this.list(element, context.depth ?? 0, format);
      case "TABLE":
        return this.table(element, format);
      case "HR":
        return this.rule(element);
      case "BLOCKQUOTE":
        return hasBlockChild
          ? this.blocks(element, { ...context, style: "Quote" })
          : this.paragraph(children, { ...context, style: "Quote", el: element });
      case "PRE":
        return this.paragraph(children, {
          ...context,
          el: element,
          format: { ...format, font: "Consolas" },
        });
      default:
        return hasBlockChild
          ? this.blocks(element, context)
          : this.paragraph(children, { ...context, el: element });
    }
  }

  private rule(element: Element): string {
    const classes = element.classList;
    // A table cell cannot end a section, so a break there only turns the page.
    if (classes.contains("section-break") && !element.closest("td, th")) {
      return `<w:p><w:pPr><w:sectPr data-velk-section="${this.sectionBreaks++}"/></w:pPr></w:p>`;
    }
    if (classes.contains("page-break") || classes.contains("section-break")) {
      return '<w:p><w:r><w:br w:type="page"/></w:r></w:p>';
    }
    return (
      "<w:p><w:pPr><w:pBdr>" +
      '<w:bottom w:val="single" w:sz="6" w:space="1" w:color="A6A6A6"/>' +
      "</w:pBdr></w:pPr></w:p>"
    );
  }

  /** One `w:p` of `nodes`. */
  paragraph(nodes: readonly Node[], context: WriterContext): string {
    const el = context.el;
    let style: string | undefined;
    if (el) {
      style = PARAGRAPH_STYLES[el.tagName];
      if (!style && el.classList.contains("title")) style = "Title";
      else if (!style && el.classList.contains("subtitle")) style = "Subtitle";
    }
    style ??= context.style;
    if (!style && (context.numPr || context.continued)) style = "ListParagraph";

    let properties = "";
    if (style) properties += `<w:pStyle w:val="${escapeXml(style)}"/>`;
    if (context.numPr) properties += context.numPr;
    if (el && el.tagName !== "TD" && el.tagName !== "TH") {
      const shading = cssColorToHex(styleValue(el, "background-color"));
      if (shading) properties += shadingXml(shading);
    }
    if (el) {
      const spacing = spacingAttributes(el);
      if (spacing !== "") properties += `<w:spacing${spacing}/>`;
    }
    let indent = "";
    let left = el && !context.numPr ? styleTwips(el, "margin-left") : undefined;
    if (left === undefined && context.continued && !context.numPr) {
      left = LIST_INDENT_TWIPS * ((context.depth ?? 0) + 1);
    }
    if (left !== undefined) indent += ` w:left="${left}"`;
    if (el) {
      const right = styleTwips(el, "margin-right");
      if (right !== undefined) indent += ` w:right="${right}"`;
      const first = styleTwips(el, "text-indent");
      if (first !== undefined) {
        indent += first < 0 ? ` w:hanging="${-first}"` : ` w:firstLine="${first}"`;
      }
    }
    if (indent !== "") properties += `<w:ind${indent}/>`;
    if (el) {
      const alignment = ALIGNMENTS[styleValue(el, "text-align").toLowerCase()];
      if (alignment) properties += `<w:jc w:val="${alignment}"/>`;
    }

    const inherited = context.format ?? {};
    const ownStyle = el ? inlineStyle(el) : null;
    const format = ownStyle ? styleFormat(ownStyle, inherited) : { ...inherited };
    // A paragraph's background is its shading, not its runs'.
    delete format.bg;
    this.#closingBreak = closingBreak(nodes);
    let runs = "";
    for (const node of nodes) runs += this.inline(node, format);
    this.#closingBreak = null;
    const content = (properties === "" ? "" : `<w:pPr>${properties}</w:pPr>`) + runs;
    return content === "" ? "<w:p/>" : `<w:p>${content}</w:p>`;
  }

  /** The runs of one inline node. */
  inline(node: Node, format: RunFormat): string {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = (node as Text).data.replace(ZERO_WIDTH_SPACE, "");
      if (text === "") return "";
      const properties = runPropertiesXml(format);
      let runs = "";
      for (const piece of text.split(/([\t\n])/)) {
        if (piece === "") continue;
        const content =
          piece === "\t"
            ? "<w:tab/>"
            : piece === "\n"
              ? "<w:br/>"
              : `<w:t xml:space="preserve">${escapeXml(piece)}</w:t>`;
        runs += `<w:r>${properties}${content}</w:r>`;
      }
      return runs;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return "";
    const element = node as Element;
    if (element.tagName === "BR") {
      return element === this.#closingBreak ? "" : `<w:r>${runPropertiesXml(format)}<w:br/></w:r>`;
    }
    if (element.tagName === "IMG") return this.image(element);
    const own = elementFormat(element, format);
    const field = fieldKind(element);
    if (field) return fieldRunsXml(field, element.textContent ?? "", runPropertiesXml(own));
    const href = element.tagName === "A" ? (element.getAttribute("href")?.trim() ?? "") : "";
    if (LINK_SCHEMES.test(href)) {
      own.link = true;
      const target = href.replace(URI_UNSAFE, (c) => encodeURIComponent(c));
      const id = this.rel("hyperlink", target, true);
      return `<w:hyperlink r:id="${id}">${this.inlineChildren(element, own)}</w:hyperlink>`;
    }
    return this.inlineChildren(element, own);
  }

  private inlineChildren(element: Element, format: RunFormat): string {
    let runs = "";
    for (const child of Array.from(element.childNodes)) runs += this.inline(child, format);
    return runs;
  }

  /** A picture run, or "" when the picture has no decoded data. */
  image(img: Element): string {
    const picture = this.pictures.get(img.getAttribute("src") ?? "");
    if (!picture) return "";
    if (picture.id === undefined) {
      const k = this.rels.filter((rel) => rel.type === "image").length + 1;
      picture.id = this.rel("image", `media/image${k}.${picture.ext}`);
    }

    let width = positiveAttribute(img, "width");
    if (width === undefined) {
      const css = styleValue(img, "width");
      // A percentage is of the text width, the box an inline picture sits in,
      // not of a font size.
      const pixels = css.endsWith("%")
        ? ((cssLengthToPoints(css, 100) ?? 0) * this.geometry.contentWidth) / 100
        : (cssLengthToPoints(css) ?? 0) / PX_TO_POINTS;
      if (pixels > 0) width = pixels;
    }
    width = Math.min(width ?? picture.width, this.geometry.contentWidth);
    const height = positiveAttribute(img, "height") ?? (width * picture.height) / picture.width;
    const cx = Math.round(width * EMU_PER_PIXEL);
    const cy = Math.round(height * EMU_PER_PIXEL);
    const id = ++this.drawingId;

    const graphic =
      `<wp:docPr id="${id}" name="Picture ${id}"/>` +
      '<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>' +
      `<a:graphic><a:graphicData uri="${PIC_NS}"><pic:pic>` +
      `<pic:nvPicPr><pic:cNvPr id="${id}" name="Picture ${id}"/><pic:cNvPicPr/></pic:nvPicPr>` +
      `<pic:blipFill><a:blip r:embed="${picture.id}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
      `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm>` +
      '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>' +
      "</pic:pic></a:graphicData></a:graphic>";
    const extent = `<wp:extent cx="${cx}" cy="${cy}"/><wp:effectExtent l="0" t="0" r="0" b="0"/>`;
    const float = styleValue(img, "float").toLowerCase();
    const placement =
      float === "left" || float === "right"
        ? `<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" relativeHeight="${id}" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">` +
          '<wp:simplePos x="0" y="0"/>' +
          `<wp:positionH relativeFrom="column"><wp:align>${float}</wp:align></wp:positionH>` +
          '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>' +
          `${extent}<wp:wrapSquare wrapText="bothSides"/>${graphic}</wp:anchor>`
        : `<wp:inline distT="0" distB="0" distL="0" distR="0">${extent}${graphic}</wp:inline>`;
    return (
      `<w:r><w:drawing xmlns:wp="${WP_NS}" xmlns:a="${A_NS}" xmlns:pic="${PIC_NS}">` +
      `${placement}</w:drawing></w:r>`
    );
  }

  /** The paragraphs of a UL or OL and its items. */
  list(element: Element, depth: number, format: RunFormat): string {
    let numId = BULLET_NUM_ID;
    if (element.tagName === "OL") {
      const start = Math.trunc(Number(element.getAttribute("start")?.trim() || NaN));
      this.lists.push({
        format: LIST_FORMATS[element.getAttribute("type") ?? ""] ?? "decimal",
        start: Number.isFinite(start) && start >= 1 ? start : 1,
        depth,
      });
      numId = this.lists.length + 1;
    }
    const level = Math.min(depth, MAX_LIST_LEVEL);
    const numPr = `<w:numPr><w:ilvl w:val="${level}"/><w:numId w:val="${numId}"/></w:numPr>`;
    let xml = "";
    for (const child of Array.from(element.children)) {
      if (child.tagName !== "LI") {
        xml += this.block(child, { depth, format });
        continue;
      }
      const item: WriterContext = { numPr, el: child, format, depth };
      const nodes = Array.from(child.childNodes);
      const firstBlock = nodes.findIndex(isWriterBlock);
      const lead = firstBlock < 0 ? nodes : nodes.slice(0, firstBlock);
      if (firstBlock < 0 || lead.some(hasContent)) {
        xml += this.paragraph(lead, item);
        if (firstBlock >= 0) xml += this.restOfItem(nodes.slice(firstBlock), depth, format);
      } else if (isList(nodes[firstBlock]!)) {
        xml += this.paragraph([], item);
        xml += this.restOfItem(nodes.slice(firstBlock), depth, format);
      } else {
        xml += this.paragraph(Array.from(nodes[firstBlock]!.childNodes), item);
        xml += this.restOfItem(nodes.slice(firstBlock + 1), depth, format);
      }
    }
    return xml;
  }

  /** The blocks of a list item after its first paragraph: nested lists one level deeper. */
  restOfItem(nodes: readonly Node[], depth: number, format: RunFormat): string {
    let xml = "";
    for (const node of nodes) {
      if (!isWriterBlock(node)) continue;
      xml += isList(node)
        ? this.list(node, depth + 1, format)
        : this.block(node, { continued: true, depth, format });
    }
    return xml;
  }

  /** A `w:tbl`; a table without rows writes nothing. */
  table(element: Element, format: RunFormat): string {
    const rows = Array.from((element as HTMLTableElement).rows ?? []);
    if (rows.length === 0) return "";

    // The grid, as the HTML table model lays it out; a row span ends with
    // its row group, as it does on screen.
    const grid: (GridSlot | undefined)[][] = rows.map(() => []);
    rows.forEach((row, r) => {
      let groupEnd = r + 1;
      while (groupEnd < rows.length && rows[groupEnd]!.parentNode === row.parentNode) groupEnd++;
      let column = 0;
      for (const cell of Array.from(row.cells)) {
        while (grid[r]![column]) column++;
        const columnSpan = Math.max(1, cell.colSpan);
        const rowSpan = Math.min(Math.max(1, cell.rowSpan), groupEnd - r);
        for (let dr = 0; dr < rowSpan; dr++) {
          for (let dc = 0; dc < columnSpan; dc++) {
            grid[r + dr]![column + dc] = {
              cell,
              top: dr === 0,
              left: dc === 0,
              merged: rowSpan > 1,
            };
          }
        }
        column += columnSpan;
      }
    });
    const columns = grid.reduce((most, row) => Math.max(most, row.length), 1);

    const widthStyle = styleValue(element, "width");
    const fraction = widthStyle.endsWith("%")
      ? Math.min(1, (parseFloat(widthStyle) || 0) / 100)
      : 1;
    const tableWidth = Math.round(this.contentWidth * Math.max(0, fraction));
    const shares = columnShares(element, columns);
    const gridWidths = shares.map((share) => Math.round(tableWidth * share));

    const cells = rows.flatMap((row) => Array.from(row.cells));
    const borderless =
      cells.length > 0 &&
      cells.every((cell) => {
        const border = styleValue(cell, "border-style") || styleValue(cell, "border");
        return border.toLowerCase() === "none";
      });
    const border = borderless ? NIL_BORDER : SINGLE_BORDER;

    let xml =
      `<w:tbl><w:tblPr><w:tblW w:w="${tableWidth}" w:type="dxa"/><w:tblBorders>` +
      TABLE_BORDER_SIDES.map((side) => `<w:${side} ${border}/>`).join("") +
      '</w:tblBorders><w:tblLayout w:type="fixed"/>' +
      '<w:tblCellMar><w:left w:w="108" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar>' +
      '<w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" w:noHBand="0" w:noVBand="1"/>' +
      "</w:tblPr><w:tblGrid>" +
      gridWidths.map((twips) => `<w:gridCol w:w="${twips}"/>`).join("") +
      "</w:tblGrid>";

    grid.forEach((slots, r) => {
      xml += "<w:tr>";
      if (rows[r]!.parentElement?.tagName === "THEAD") xml += "<w:trPr><w:tblHeader/></w:trPr>";
      for (let column = 0; column < columns; column++) {
        const slot = slots[column];
        if (!slot) {
          xml += `<w:tc><w:tcPr><w:tcW w:w="${gridWidths[column]}" w:type="dxa"/></w:tcPr><w:p/></w:tc>`;
          continue;
        }
        if (!slot.left) continue;
        let span = 1;
        while (
          column + span < columns &&
          slots[column + span]?.cell === slot.cell &&
          !slots[column + span]!.left
        ) {
          span++;
        }
        let properties = `<w:tcW w:w="${sum(gridWidths.slice(column, column + span))}" w:type="dxa"/>`;
        if (span > 1) properties += `<w:gridSpan w:val="${span}"/>`;
        if (slot.merged) properties += slot.top ? '<w:vMerge w:val="restart"/>' : "<w:vMerge/>";
        const shading = cssColorToHex(styleValue(slot.cell, "background-color"));
        if (shading) properties += shadingXml(shading);
        let content = "";
        if (slot.top) {
          const cellFormat = slot.cell.tagName === "TH" ? { ...format, b: true } : format;
          content = this.blocks(slot.cell, { el: slot.cell, format: cellFormat });
        }
        if (!content.endsWith("</w:p>") && !content.endsWith("<w:p/>")) content += "<w:p/>";
        xml += `<w:tc><w:tcPr>${properties}</w:tcPr>${content}</w:tc>`;
      }
      xml += "</w:tr>";
    });
    return `${xml}</w:tbl>`;
  }
}

function sum(values: readonly number[]): number {
  return values.reduce((total, value) => total + value, 0);
}

/**
 * Each grid column's share of the table width: in proportion to the `col`
 * widths when there is one per column and every one is a positive number
 * (whatever its unit), else equal.
 */
function columnShares(table: Element, columns: number): number[] {
  const cols: Element[] = [];
  for (const child of Array.from(table.children)) {
    if (child.tagName === "COL") cols.push(child);
    else if (child.tagName === "COLGROUP") {
      for (const col of Array.from(child.children)) if (col.tagName === "COL") cols.push(col);
    }
  }
  const widths = cols.map((col) => parseFloat(styleValue(col, "width")));
  if (cols.length === columns && widths.every((width) => Number.isFinite(width) && width > 0)) {
    const total = sum(widths);
    return widths.map((width) => width / total);
  }
  return Array.from({ length: columns }, () => 1 / columns);
}
