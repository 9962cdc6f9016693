// Paragraphs and runs as HTML. A paragraph becomes a `p` (or the heading,
// title or quote its style chain names) carrying, as inline CSS, only what
// differs from the document stylesheet; a run becomes its text wrapped in
// `b`, `i`, `u`, `s`, `sup`/`sub` and a `span` for what differs from its
// paragraph. Page breaks inside runs are left as page-break rules where they
// stand; the clean-up splits the blocks around them afterwards.
//
// Inline wrappers (hyperlinks, content controls, insertions, smart tags,
// fields) can nest without limit, so inline content is walked with a stack
// of its own rather than by recursion.

import type { ImportContext, ListInfo } from "./context";
import { cssString, points, setStyle } from "./context";
import { convertPageField, fieldContent, followFieldChar, isPageField } from "./fields";
import { convertDrawing, convertVmlPicture } from "./pictures";
import {
  DOCUMENT_DEFAULTS,
  layer,
  readParagraphProperties,
  readRunProperties,
  type Inherited,
  type ParagraphFormat,
  type RunFormat,
} from "./styles";
import { attr, childNamed, symbolText, val } from "./xml";

type Declarations = [string, string][];

/** What a paragraph style stands for in HTML: an element and its class. */
export interface HeadingMapping {
  tag: "h1" | "h2" | "h3" | "h4" | "p" | "blockquote";
  className: string | null;
}

/** Lower-cased style name → HTML. */
export const HEADING_STYLES: ReadonlyMap<string, HeadingMapping> = new Map<string, HeadingMapping>([
  ["heading 1", { tag: "h1", className: null }],
  ["heading 2", { tag: "h2", className: null }],
  ["heading 3", { tag: "h3", className: null }],
  ["heading 4", { tag: "h4", className: null }],
  ["heading 5", { tag: "h4", className: null }],
  ["heading 6", { tag: "h4", className: null }],
  ["title", { tag: "p", className: "title" }],
  ["subtitle", { tag: "p", className: "subtitle" }],
  ["quote", { tag: "blockquote", className: null }],
  ["intense quote", { tag: "blockquote", className: null }],
]);

/** The heading mapping of the nearest style up a chain whose name has one. */
const HEADINGS: Inherited<{ heading?: HeadingMapping }> = {
  own: (style) => {
    const heading = HEADING_STYLES.get(style.name);
    return heading ? { heading } : {};
  },
};

/** A page break: a rule of class "page-break". */
export function pageBreak(doc: Document): HTMLHRElement {
  const rule = doc.createElement("hr");
  rule.setAttribute("class", "page-break");
  return rule;
}

/** A section break: a page-break rule also of class "section-break". */
export function sectionBreak(doc: Document): HTMLHRElement {
  const rule = doc.createElement("hr");
  rule.setAttribute("class", "page-break section-break");
  return rule;
}

/** Moves every child of `from` to the end of `to`, without spreading arguments. */
export function moveChildren(from: Node, to: Node): void {
  while (from.firstChild) to.appendChild(from.firstChild);
}

export interface ParagraphResult {
  element: HTMLElement;
  /** The list the paragraph is an item of, or null. */
  list: ListInfo | null;
  breakBefore: boolean;
  sectionBreak: boolean;
}

// Paragraph format key → CSS property of the spacing and indentation.
const SPACING: readonly [keyof ParagraphFormat & string, string][] = [
  ["before", "margin-top"],
  ["after", "margin-bottom"],
  ["left", "margin-left"],
  ["right", "margin-right"],
  ["first", "text-indent"],
];

/** A paragraph as an HTML element, with its list membership and breaks. */
export function convertParagraph(paragraph: Element, context: ImportContext): ParagraphResult {
  const { styles } = context;
  const pPr = childNamed(paragraph, "pPr");
  const pStyle = childNamed(pPr, "pStyle");
  const styleId = pStyle ? (val(pStyle) ?? "") : styles.defaultPara;
  const heading = styles.inherited(HEADINGS, styleId).heading ?? null;

  const direct = readParagraphProperties(pPr);
  const stacked = styles.stacked(styleId);
  const effective = layer<ParagraphFormat>(styles.defaults.p, context.table?.p, stacked.p, direct);
  // The document stylesheet gives headings their look; only direct
  // formatting is written for them.
  const values = heading ? direct : effective;
  const runDefaults: RunFormat = heading
    ? {}
    : layer<RunFormat>(styles.defaults.r, context.table?.r, stacked.r);

  let list: ListInfo | null = null;
  const numId = effective.numId;
  if (typeof numId === "string" && numId !== "0") {
    const level = effective.ilvl ?? 0;
    const description = context.numbering(numId, level);
    if (description) {
      const left = direct.left === undefined ? null : direct.left * 20;
      list = { numId, level, description, left };
    }
  }

  const element = context.doc.createElement(heading?.tag ?? "p");
  if (heading?.className) element.setAttribute("class", heading.className);
  const css: Declarations = [];
  if (values.align && values.align !== "left") css.push(["text-align", values.align]);
  if (!list) {
    const reference: Partial<Record<string, number>> = {
      before: DOCUMENT_DEFAULTS.before,
      after: context.table ? 0 : DOCUMENT_DEFAULTS.after,
      left: 0,
      right: 0,
      first: 0,
    };
    for (const [key, property] of SPACING) {
      const value = values[key];
      if (typeof value === "number" && (heading || value !== reference[key])) {
        css.push([property, points(value)]);
      }
    }
  }
  const line = values.line;
  if (
    line !== undefined &&
    (typeof line === "string" || heading || Math.abs(line - DOCUMENT_DEFAULTS.line) > 0.02)
  ) {
    css.push(["line-height", String(line)]);
  }
  if (typeof values.bg === "string") css.push(["background-color", values.bg]);
  if (typeof runDefaults.font === "string" && runDefaults.font !== DOCUMENT_DEFAULTS.font) {
    css.push(["font-family", cssString(runDefaults.font)]);
  }
  if (typeof runDefaults.size === "number" && runDefaults.size !== DOCUMENT_DEFAULTS.size) {
    css.push(["font-size", points(runDefaults.size)]);
  }
  if (typeof runDefaults.color === "string" && runDefaults.color !== DOCUMENT_DEFAULTS.color) {
    css.push(["color", runDefaults.color]);
  }
  if (runDefaults.b === true) css.push(["font-weight", "bold"]);
  if (runDefaults.i === true) css.push(["font-style", "italic"]);
  setStyle(element, css);

  convertInline(paragraph, context, element, runDefaults);
  // An empty paragraph keeps its line.
  if (element.textContent === "" && !element.querySelector("img, br")) {
    element.append(context.doc.createElement("br"));
  }
  return {
    element,
    list,
    breakBefore: heading ? direct.breakBefore === true : effective.breakBefore === true,
    sectionBreak: childNamed(pPr, "sectPr") !== null,
  };
}

// Inline elements whose children are converted as if they stood in their
// place. Moved text shows at its new place (like inserted text) and not at
// its old one (like deleted text), so a move keeps the text once.
const TRANSPARENT: ReadonlySet<string> = new Set([
  "ins",
  "moveTo",
  "smartTag",
  "customXml",
  "fldSimple",
  "dir",
  "bdo",
]);

// Addresses that run script or carry a document of their own are no links.
// The engine drops leading control characters and spaces and every tab and
// line break inside a URL, so "java\tscript:" counts as what it runs as.
const UNSAFE_SCHEME = /^(?:javascript|vbscript|data|blob):/i;

function isLinkAddress(target: string): boolean {
  const url = target.replace(/^[\u0000-\u0020]+/, "").replace(/[\t\n\r]/g, "");
  return !UNSAFE_SCHEME.test(url);
}

interface InlineFrame {
  parent: Element;
  next: Element | null;
  target: Node;
  /** Inside a link: a nested link gives its text only. */
  linked: boolean;
}

/**
 * The inline content of `parent` into `target`: runs, hyperlinks (to
 * external addresses that are no script; anchors inside the document are
 * not kept, nor are links inside links) and the
 * content of transparent wrappers. Deleted text, equations, bookmarks and
 * comment marks do not appear.
 */
export function convertInline(
  parent: Element,
  context: ImportContext,
  target: Node,
  paragraphFormat: RunFormat,
): void {
  const frames: InlineFrame[] = [{ parent, next: parent.firstElementChild, target, linked: false }];
  while (frames.length > 0) {
    const frame = frames[frames.length - 1]!;
    const child = frame.next;
    if (!child) {
      frames.pop();
      continue;
    }
    frame.next = child.nextElementSibling;
    const enter = (element: Element | null, into: Node, linked: boolean): void => {
      if (element)
        frames.push({ parent: element, next: element.firstElementChild, target: into, linked });
    };
    const name = child.localName;
    if (name === "r") {
      convertRun(child, context, frame.target, paragraphFormat);
    } else if (name === "hyperlink") {
      const relationship = context.relationships.get(attr(child, "id") ?? "");
      if (
        relationship &&
        relationship.external &&
        !frame.linked &&
        isLinkAddress(relationship.target)
      ) {
        const link = context.doc.createElement("a");
        link.setAttribute("href", relationship.target);
        frame.target.appendChild(link);
        enter(child, link, true);
      } else {
        enter(child, frame.target, frame.linked);
      }
    } else if (name === "sdt") {
      const shown = controlTarget(child, context, frame.target);
      enter(childNamed(child, "sdtContent"), shown, frame.linked);
    } else if (name === "fldSimple" && isPageField(child)) {
      convertPageField(child, context, frame.target, () =>
        convertInline(child, context, frame.target, paragraphFormat),
      );
    } else if (TRANSPARENT.has(name)) {
      enter(child, frame.target, frame.linked);
    } else if (name === "del" || name === "moveFrom") {
      // Not shown, but a field may begin or end in it.
      for (const mark of Array.from(child.getElementsByTagNameNS("*", "fldChar"))) {
        followFieldChar(mark, context);
      }
    }
  }
}

/**
 * A run into `target`: its text, tabs, non-breaking hyphens, line breaks
 * and pictures, formatted by its character style and direct properties. A
 * page break ends what came before it and leaves a page-break rule.
 */
export function convertRun(
  run: Element,
  context: ImportContext,
  target: Node,
  paragraphFormat: RunFormat,
): void {
  const { doc } = context;
  const rPr = childNamed(run, "rPr");
  const rStyle = childNamed(rPr, "rStyle");
  const format = layer<RunFormat>(
    rStyle ? context.styles.character(val(rStyle) ?? "") : undefined,
    readRunProperties(rPr, context.theme),
  );
  let nodes = doc.createDocumentFragment();
  let text = "";
  const close = (): void => {
    if (text !== "") nodes.appendChild(doc.createTextNode(text));
    text = "";
  };
  const emit = (): void => {
    close();
    if (nodes.firstChild) target.appendChild(wrapRun(nodes, format, paragraphFormat, doc));
    nodes = doc.createDocumentFragment();
  };
  for (const child of runContent(run)) {
    if (child.localName === "fldChar") {
      const field = followFieldChar(child, context);
      if (field) {
        close();
        nodes.appendChild(field);
      }
      continue;
    }
    // A field's code shows nothing, nor do the results of fields inside it;
    // a page field shows as one field element.
    const inField = fieldContent(child, context);
    if (inField === "hidden") continue;
    if (inField) {
      close();
      nodes.appendChild(inField);
      continue;
    }
    switch (child.localName) {
      case "sym": {
        const shown = symbolText(attr(child, "char"));
        if (shown === "") break;
        // A text node of its own, in its font: bound like a `w:t`.
        close();
        nodes.appendChild(inFont(doc, shown, attr(child, "font")));
        break;
      }
      case "t":
        text += child.textContent ?? "";
        break;
      case "tab":
        text += "\t";
        break;
      case "noBreakHyphen":
        text += "\u2011";
        break;
      case "br":
      case "cr":
        if (attr(child, "type") === "page") {
          emit();
          target.appendChild(pageBreak(doc));
        } else {
          close();
          nodes.appendChild(doc.createElement("br"));
        }
        break;
      case "drawing": {
        close();
        const picture = convertDrawing(child, context);
        if (picture) nodes.appendChild(picture);
        break;
      }
      case "pict":
      case "object": {
        close();
        const picture = convertVmlPicture(child, context);
        if (picture) nodes.appendChild(picture);
        break;
      }
    }
  }
  emit();
}

/**
 * The children of a run in order, each markup-compatibility block replaced
 * by the content of its fallback: its choices all require extensions this
 * reader does not know (shapes, new symbols, new drawing attributes), and
 * the fallback is what a reader without them shows. Walked with a stack,
 * so that blocks nested in fallbacks cannot exhaust the script's own.
 */
function* runContent(run: Element): Generator<Element> {
  const pending: (Element | null)[] = [run.firstElementChild];
  while (pending.length > 0) {
    const child = pending.pop();
    if (!child) continue;
    pending.push(child.nextElementSibling);
    if (child.localName === "AlternateContent") {
      pending.push(childNamed(child, "Fallback")?.firstElementChild ?? null);
    } else {
      yield child;
    }
  }
}

/** `text` as a text node of its own, in a span that names `font` when there is one. */
function inFont(doc: Document, text: string, font: string | null): HTMLSpanElement {
  const span = doc.createElement("span");
  if (font) setStyle(span, [["font-family", cssString(font)]]);
  span.textContent = text;
  return span;
}

/** Grey, as Word shows a content control's placeholder text. */
export const PLACEHOLDER_COLOUR = "#808080";

/**
 * Where a content control's content goes: a grey span in `target` while it
 * shows its placeholder text, else `target` itself. An empty check box gets
 * the character of its state (its own, else a ballot box).
 */
export function controlTarget(sdt: Element, context: ImportContext, target: Node): Node {
  const sdtPr = childNamed(sdt, "sdtPr");
  const box = childNamed(sdtPr, "checkbox");
  const content = childNamed(sdt, "sdtContent");
  if (box && (content?.textContent ?? "") === "") {
    const checked = childNamed(box, "checked");
    const on = checked !== null && ["1", "true", "on"].includes(val(checked) ?? "1");
    const state = childNamed(box, on ? "checkedState" : "uncheckedState");
    const shown = symbolText(val(state)) || (on ? "\u2612" : "\u2610");
    target.appendChild(inFont(context.doc, shown, attr(state, "font")));
  }
  if (!childNamed(sdtPr, "showingPlcHdr")) return target;
  const grey = context.doc.createElement("span");
  setStyle(grey, [["color", PLACEHOLDER_COLOUR]]);
  target.appendChild(grey);
  return grey;
}

/**
 * A run's nodes wrapped in what its format adds to its paragraph's: a
 * `span` for font, size, colour and background innermost, then `sup` or
 * `sub`, `s`, `u`, `i` and `b` outermost.
 */
export function wrapRun(
  nodes: DocumentFragment,
  run: RunFormat,
  paragraph: RunFormat,
  doc: Document,
): Node {
  const css: Declarations = [];
  if (typeof run.font === "string" && run.font !== (paragraph.font ?? DOCUMENT_DEFAULTS.font)) {
    css.push(["font-family", cssString(run.font)]);
  }
  if (typeof run.size === "number" && run.size !== (paragraph.size ?? DOCUMENT_DEFAULTS.size)) {
    css.push(["font-size", points(run.size)]);
  }
  if ("color" in run) {
    const colour = run.color ?? DOCUMENT_DEFAULTS.color;
    if (colour !== (paragraph.color ?? DOCUMENT_DEFAULTS.color)) css.push(["color", colour]);
  }
  if (typeof run.bg === "string") css.push(["background-color", run.bg]);
  if (run.b === false && paragraph.b === true) css.push(["font-weight", "normal"]);
  if (run.i === false && paragraph.i === true) css.push(["font-style", "normal"]);

  let result: Node = nodes;
  const wrap = (tag: string): void => {
    const element = doc.createElement(tag);
    element.appendChild(result);
    result = element;
  };
  if (css.length > 0) {
    wrap("span");
    setStyle(result as Element, css);
  }
  if (run.va === "superscript") wrap("sup");
  else if (run.va === "subscript") wrap("sub");
  if (run.s === true && paragraph.s !== true) wrap("s");
  if (run.u === true && paragraph.u !== true) wrap("u");
  if (run.i === true && paragraph.i !== true) wrap("i");
  if (run.b === true && paragraph.b !== true) wrap("b");
  return result;
}
