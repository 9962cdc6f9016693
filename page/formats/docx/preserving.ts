// The preserving save's work on packages. An opened Word file holds far
// more than the editor shows, so a save changes as little of it as it can:
// the words of existing text go into the `w:t` elements they came from, and
// a simple header or footer is regenerated as one part (or added, with its
// relationship, content type and section references). Everything here
// builds new packages from the given one and never changes it; deciding
// which of these a save may do is the source's plan (word_source.ts).
//
// A text shape is how plans compare HTML without touching a package: the
// texts of all text nodes in order, and the markup with every text replaced
// by one placeholder. Two HTML texts of equal structure differ at most in
// the contents of their text nodes, so their texts can be written one for
// one into the `w:t` elements the first was bound to.

import type { PageSetup } from "../../editor/document/page_setup";
import {
  PageRegions,
  REGION_VARIANTS,
  type RegionKind,
  type RegionsSnapshot,
} from "../../editor/document/page_regions";
import { parsePackageXml, ZipPackage } from "../zip";
import { FIELD_ELEMENTS, onlyPageFields } from "./fields";
import { attr, relationshipsPart, symbolText } from "./xml";
import { PACKAGE_RELATIONSHIPS_NS, writeDocx } from "./write_docx";
import { escapeXml, R_NS, W_NS } from "./writer";

/** The text and structure of some HTML, as the preserving save compares them. */
export interface TextShape {
  text: string[];
  structure: string;
}

const TEXT_PLACEHOLDER = "\uFFFC";
const XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
const STRICT_MAIN = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const STRICT_RELATIONSHIPS = "http://purl.oclc.org/ooxml/officeDocument/relationships";
const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

/** Element local names that make patching a story's text in place impossible. */
export const IN_PLACE_BLOCKERS: ReadonlySet<string> = new Set([
  "ins",
  "del",
  "moveFrom",
  "moveTo",
  "sdt",
  "customXml",
  "commentRangeStart",
  "commentRangeEnd",
  "bookmarkStart",
  "bookmarkEnd",
  "fldChar",
  "fldSimple",
  "instrText",
  "footnoteReference",
  "endnoteReference",
  "altChunk",
  "txbxContent",
  "oMath",
]);

/** Local names a regenerated header or footer may hold and still be regenerated. */
export const REWRITABLE_ELEMENTS: ReadonlySet<string> = new Set([
  "hdr",
  "ftr",
  "p",
  "pPr",
  "pStyle",
  "r",
  "rPr",
  "t",
  "br",
  "cr",
  "tab",
  "rFonts",
  "b",
  "bCs",
  "i",
  "iCs",
  "u",
  "strike",
  "dstrike",
  "vertAlign",
  "sz",
  "szCs",
  "color",
  "highlight",
  "shd",
  "spacing",
  "jc",
  "ind",
  "hyperlink",
]);

/** Story HTML holding one of these cannot be regenerated as a simple part. */
const NOT_SIMPLE = "img, table, ul, ol";
/** ... and a changed story holding one of these needs a conversion. */
const NOT_REPLACEABLE = "img, table, ul, ol, hr";

/** Characters a patched `w:t` cannot stand for: tabs and breaks are elements in Word. */
const CONTROL_CHARACTER = /[\u0000-\u001f]/;

function parseBody(html: string): HTMLElement {
  // An inert document: nothing loads or runs, and white space is kept as given.
  const body = document.implementation.createHTMLDocument("").body;
  body.innerHTML = html;
  return body;
}

// A save plans and patches with the shape of the same body several times;
// a long document's takes a parse of all its HTML, so the last few are kept.
const SHAPES_KEPT = 4;
const shapes = new Map<string, TextShape>();

/** The text shape of `html`. */
export function textShape(html: string): TextShape {
  const known = shapes.get(html);
  if (known) return known;
  const shape = computeTextShape(html);
  shapes.set(html, shape);
  if (shapes.size > SHAPES_KEPT) shapes.delete(shapes.keys().next().value!);
  return shape;
}

function computeTextShape(html: string): TextShape {
  const body = parseBody(html);
  const text: string[] = [];
  const walker = body.ownerDocument.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    text.push(node.nodeValue ?? "");
    node.nodeValue = TEXT_PLACEHOLDER;
  }
  return { text, structure: body.innerHTML };
}

/** Whether any of the texts holds a control character. */
export function holdsControlCharacters(text: readonly string[]): boolean {
  return text.some((piece) => CONTROL_CHARACTER.test(piece));
}

/** Whether the HTML holds a picture, table or list. */
export function isSimpleStoryHtml(html: string): boolean {
  return parseBody(html).querySelector(NOT_SIMPLE) === null;
}

/** Whether a changed story may be regenerated rather than converted. */
export function isReplaceableStoryHtml(html: string): boolean {
  return parseBody(html).querySelector(NOT_REPLACEABLE) === null;
}

/**
 * The elements whose text the editor shows one for one, in document order:
 * `w:t` elements, and `w:sym` symbols, whose character is a text of its own
 * that a patch leaves as it was.
 */
function textElements(part: Document, namespace: string): Element[] {
  return Array.from(part.getElementsByTagNameNS(namespace, "*")).filter(
    (element) => element.localName === "t" || element.localName === "sym",
  );
}

function elementText(element: Element): string {
  return element.localName === "sym"
    ? symbolText(attr(element, "char"))
    : (element.textContent ?? "");
}

/** The texts of a part's `w:t` elements and symbols in the namespace, in document order. */
export function wordTexts(part: Document, namespace: string): string[] {
  return textElements(part, namespace).map(elementText);
}

/**
 * Where the symbols stand among `wordTexts`, and the texts of alternatives'
 * fallbacks: a program that takes the choice never reads a fallback, so an
 * edit written there would not show.
 */
export function symbolPositions(part: Document, namespace: string): number[] {
  const positions: number[] = [];
  textElements(part, namespace).forEach((element, i) => {
    if (element.localName === "sym" || inFallback(element)) positions.push(i);
  });
  return positions;
}

function inFallback(element: Element): boolean {
  for (let up = element.parentElement; up; up = up.parentElement) {
    if (up.localName === "Fallback") return true;
  }
  return false;
}

/** Whether `shape` keeps the texts of `bound` at `positions` (the symbols, which no patch writes). */
export function keepsSymbols(
  shape: TextShape,
  bound: TextShape,
  positions: readonly number[],
): boolean {
  return positions.every((i) => shape.text[i] === bound.text[i]);
}

/** Whether `texts` equals the shape's text list one for one. */
export function sameTexts(texts: readonly string[], shape: TextShape): boolean {
  return texts.length === shape.text.length && texts.every((text, i) => text === shape.text[i]);
}

/** Whether the part holds an element that forbids patching it in place. */
export function holdsBlockers(part: Document): boolean {
  const all = part.getElementsByTagName("*");
  for (let i = 0; i < all.length; i++) {
    if (IN_PLACE_BLOCKERS.has(all[i]!.localName)) return true;
  }
  return false;
}

/**
 * Whether every element of the part is one a regenerated part can stand
 * for; fields count when they are all page fields, which the editor holds.
 */
export function onlyRewritableElements(part: Document, namespace: string): boolean {
  const all = part.getElementsByTagName("*");
  let fields: boolean | null = null;
  for (let i = 0; i < all.length; i++) {
    const element = all[i]!;
    if (element.namespaceURI !== namespace) return false;
    if (REWRITABLE_ELEMENTS.has(element.localName)) continue;
    if (!FIELD_ELEMENTS.has(element.localName)) return false;
    fields ??= onlyPageFields(part, namespace);
    if (!fields) return false;
  }
  return true;
}

/** A part's text as stored: the XML with its declaration. */
export function serializePart(part: Document): string {
  const text = new XMLSerializer().serializeToString(part);
  return text.startsWith("<?xml") ? text : XML_DECLARATION + text;
}

/**
 * The package with the `w:t` texts of `part` replaced by the texts of
 * `html`, one for one, each kept with its spaces. Everything else in the
 * part stays as it was: with a scan of the part (its text and where its
 * `w:t` elements lie, found to agree with its parse), the texts are replaced
 * in the part's own text and nothing else of it is rewritten; otherwise the
 * part is parsed, changed and serialised again.
 */
export async function patchText(
  pkg: ZipPackage,
  part: string,
  html: string,
  namespace: string,
  scan: PartScan | null = null,
): Promise<ZipPackage> {
  const { text } = textShape(html);
  if (scan !== null && scan.spans.length === text.length) {
    return pkg.withPart(part, patchSpans(scan, text));
  }
  const parsed = await pkg.xml(part);
  const elements = textElements(parsed, namespace);
  for (let i = 0; i < text.length && i < elements.length; i++) {
    const element = elements[i]!;
    if (element.localName === "sym") continue;
    element.textContent = text[i]!;
    element.setAttributeNS(XML_NAMESPACE, "xml:space", "preserve");
  }
  return pkg.withPart(part, serializePart(parsed));
}

/** A part's text with its `w:t` elements, as a scan found them. */
export interface PartScan {
  readonly xml: string;
  /** The part's prefix of the WordprocessingML namespace. */
  readonly prefix: string;
  readonly spans: readonly TextSpan[];
}

/** One `w:t` element in a part's XML text. */
export interface TextSpan {
  /** Where the element starts and ends. */
  start: number;
  end: number;
  /** Its attributes as written, with their leading white space. */
  attributes: string;
  /** Its text, with references resolved. */
  text: string;
  /** A symbol, which a patch leaves as written. */
  symbol?: boolean;
}

const REFERENCE = /&(?:#x([0-9a-fA-F]+)|#([0-9]+)|(amp|lt|gt|quot|apos));/g;
const NAMED: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const XML_SPACE = /\sxml:space\s*=\s*("[^"]*"|'[^']*')/;
const SYMBOL_CHAR = /\s(?:[\w.-]+:)?char\s*=\s*(?:"([^"]*)"|'([^']*)')/;

function resolveReferences(text: string): string {
  return text.replace(REFERENCE, (_, hex?: string, decimal?: string, name?: string) =>
    name ? NAMED[name]! : String.fromCodePoint(parseInt(hex ?? decimal!, hex ? 16 : 10)),
  );
}

/**
 * The `w:t` elements of a part's XML text, found by a scan for the
 * namespace's prefix; null when an element holds markup. A scan can be
 * fooled by comments or character data, so its result counts only where it
 * agrees with the parsed part (`scanPart`).
 */
export function scanWordTexts(xml: string, prefix: string): TextSpan[] | null {
  // A prefix may hold a dot, which a pattern would take for any character.
  const name = prefix.replaceAll(".", "\\.");
  const open = new RegExp(`<${name}:(t|sym)(?=[\\s/>])([^>]*?)(/?)>`, "g");
  const close = `</${prefix}:t>`;
  const spans: TextSpan[] = [];
  for (let match = open.exec(xml); match; match = open.exec(xml)) {
    const attributes = match[2]!;
    if (match[1] === "sym") {
      // A symbol's character is in its attributes; one with content is left to the parse.
      if (match[3] !== "/") return null;
      const code = SYMBOL_CHAR.exec(attributes);
      const text = symbolText(code ? (code[1] ?? code[2] ?? null) : null);
      spans.push({ start: match.index, end: open.lastIndex, attributes, text, symbol: true });
      continue;
    }
    if (match[3] === "/") {
      spans.push({ start: match.index, end: open.lastIndex, attributes, text: "" });
      continue;
    }
    const contentStart = open.lastIndex;
    const contentEnd = xml.indexOf(close, contentStart);
    if (contentEnd < 0) return null;
    const content = xml.slice(contentStart, contentEnd);
    if (content.includes("<")) return null;
    const end = contentEnd + close.length;
    spans.push({ start: match.index, end, attributes, text: resolveReferences(content) });
    open.lastIndex = end;
  }
  return spans;
}

/**
 * The scan of a part's text, when it finds exactly the `w:t` texts of the
 * part's parse; null otherwise. Patches may then rely on it, since a
 * package never changes.
 */
export function scanPart(xml: string, parsed: Document, namespace: string): PartScan | null {
  const prefix = parsed.documentElement.lookupPrefix(namespace);
  if (prefix === null) return null;
  let spans: TextSpan[] | null;
  try {
    spans = scanWordTexts(xml, prefix);
  } catch {
    // A reference to no character: the parse decides.
    spans = null;
  }
  const texts = wordTexts(parsed, namespace);
  if (spans === null || spans.length !== texts.length) return null;
  return spans.every((span, i) => span.text === texts[i]) ? { xml, prefix, spans } : null;
}

function patchSpans({ xml, prefix, spans }: PartScan, texts: readonly string[]): string {
  const name = `${prefix}:t`;
  const pieces: string[] = [];
  let at = 0;
  spans.forEach((span, i) => {
    if (span.symbol) return;
    const attributes = XML_SPACE.test(span.attributes)
      ? span.attributes.replace(XML_SPACE, ' xml:space="preserve"')
      : `${span.attributes} xml:space="preserve"`;
    pieces.push(
      xml.slice(at, span.start),
      `<${name}${attributes}>${escapeXml(texts[i]!)}</${name}>`,
    );
    at = span.end;
  });
  pieces.push(xml.slice(at));
  return pieces.join("");
}

/** Whether the namespace is Strict WordprocessingML's. */
function isStrict(namespace: string): boolean {
  return namespace === STRICT_MAIN;
}

function folderOf(part: string): string {
  return part.slice(0, part.lastIndexOf("/") + 1);
}

function firstFreeName(taken: (name: string) => boolean, make: (n: number) => string): string {
  for (let n = 1; ; n++) {
    const name = make(n);
    if (!taken(name)) return name;
  }
}

/** One header or footer story as the only story of a one-section document. */
function oneStoryRegions(kind: RegionKind, html: string): RegionsSnapshot {
  const slots = { default: "", first: "", even: "" };
  return {
    version: 1,
    evenAndOddHeaders: false,
    stories: { region: { kind, html: html === "" ? "<p><br></p>" : html, partName: null } },
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: kind === "header" ? { ...slots, default: "region" } : { ...slots },
        footers: kind === "footer" ? { ...slots, default: "region" } : { ...slots },
      },
    ],
  };
}

/** The sections of a main part as the source reads them: in the body or a paragraph's properties. */
export function sectionElements(main: Document, namespace: string): Element[] {
  return Array.from(main.getElementsByTagNameNS(namespace, "sectPr")).filter((element) => {
    const parent = element.parentElement;
    if (!parent || parent.namespaceURI !== namespace) return false;
    if (parent.localName === "body") return true;
    const paragraph = parent.parentElement;
    return (
      parent.localName === "pPr" &&
      paragraph !== null &&
      paragraph.namespaceURI === namespace &&
      paragraph.localName === "p"
    );
  });
}

/** Where a regenerated story goes and what the package knows of it. */
export interface RegionTarget {
  /** The main document part. */
  mainPart: string;
  /** The namespace of the main document. */
  namespace: string;
  /** The part the story is bound to, or null for a story new to the package. */
  boundPart: string | null;
}

/**
 * The package with one header or footer story regenerated: written by the
 * full writer as a one-story document, its part put in place of the bound
 * one, or added under a new name with its relationship, content type and
 * the section references of every slot that shows the story.
 */
export async function replaceRegion(
  pkg: ZipPackage,
  key: string,
  story: { kind: RegionKind; html: string },
  regions: PageRegions,
  setup: PageSetup,
  target: RegionTarget,
): Promise<ZipPackage> {
  const { kind } = story;
  const strict = isStrict(target.namespace);
  const generated = new ZipPackage(
    await writeDocx({
      body: "<p><br></p>",
      setup,
      title: "",
      regions: oneStoryRegions(kind, story.html),
    }),
  );
  const generatedMain = await generated.mainPart();
  const generatedStory = (await generated.relationships(generatedMain)).find(
    (relationship) => relationship.type === kind && !relationship.external,
  );
  const root = kind === "header" ? "hdr" : "ftr";
  let text = generatedStory
    ? await generated.text(generatedStory.target)
    : `${XML_DECLARATION}<w:${root} xmlns:w="${target.namespace}"><w:p/></w:${root}>`;
  let relationshipsText =
    generatedStory && generated.has(relationshipsPart(generatedStory.target))
      ? await generated.text(relationshipsPart(generatedStory.target))
      : null;
  if (strict) {
    text = text.replaceAll(W_NS, target.namespace).replaceAll(R_NS, STRICT_RELATIONSHIPS);
    relationshipsText = relationshipsText?.replaceAll(R_NS, STRICT_RELATIONSHIPS) ?? null;
  }

  const folder = folderOf(target.mainPart);
  const partName =
    target.boundPart ??
    firstFreeName(
      (name) => pkg.has(name),
      (n) => `${folder}penrook-${kind}${n}.xml`,
    );
  let next = pkg.withPart(partName, text);
  if (relationshipsText !== null) {
    next = next.withPart(relationshipsPart(partName), relationshipsText);
  }
  // A bound story: the document already refers to its part.
  if (target.boundPart !== null) return next;

  // The main part's relationship to the new part.
  const relationshipsNamespace = strict ? STRICT_RELATIONSHIPS : R_NS;
  const mainRelationships = relationshipsPart(target.mainPart);
  const rels = next.has(mainRelationships)
    ? await next.xml(mainRelationships)
    : parsePackageXml(`<Relationships xmlns="${PACKAGE_RELATIONSHIPS_NS}"/>`);
  const relsRoot = rels.documentElement;
  const used = new Set(
    Array.from(relsRoot.children, (element) => element.getAttribute("Id") ?? ""),
  );
  const id = firstFreeName(
    (name) => used.has(name),
    (n) => `velkRegion${n}`,
  );
  const relationship = rels.createElementNS(relsRoot.namespaceURI, "Relationship");
  relationship.setAttribute("Id", id);
  relationship.setAttribute("Type", `${relationshipsNamespace}/${kind}`);
  relationship.setAttribute("Target", partName.slice(folder.length));
  relsRoot.append(relationship);
  next = next.withPart(mainRelationships, serializePart(rels));

  // Its content type.
  const types = await next.xml("[Content_Types].xml");
  const typesRoot = types.documentElement;
  const override = types.createElementNS(typesRoot.namespaceURI, "Override");
  override.setAttribute("PartName", `/${partName}`);
  override.setAttribute(
    "ContentType",
    `application/vnd.openxmlformats-officedocument.wordprocessingml.${kind}+xml`,
  );
  typesRoot.append(override);
  next = next.withPart("[Content_Types].xml", serializePart(types));

  // The references of every section slot that shows the story.
  const main = await next.xml(target.mainPart);
  const namespace = target.namespace;
  let sections = sectionElements(main, namespace);
  if (sections.length === 0) {
    const body = main.getElementsByTagNameNS(namespace, "body")[0];
    if (body) {
      body.append(main.createElementNS(namespace, "w:sectPr"));
      sections = sectionElements(main, namespace);
    }
  }
  const referenceName = kind === "header" ? "headerReference" : "footerReference";
  const slots = kind === "header" ? "headers" : "footers";
  regions.sections.forEach((section, index) => {
    const element = sections[index];
    if (!element) return;
    for (const variant of REGION_VARIANTS) {
      if (section[slots][variant] !== key) continue;
      const reference = main.createElementNS(namespace, `w:${referenceName}`);
      reference.setAttributeNS(namespace, "w:type", variant);
      reference.setAttributeNS(relationshipsNamespace, "r:id", id);
      element.insertBefore(reference, referenceAnchor(element, namespace, kind));
    }
  });
  return next.withPart(target.mainPart, serializePart(main));
}

/**
 * The child a new reference goes before: the first footer reference (for a
 * header's), else the first child that is no reference; null for the end.
 */
function referenceAnchor(section: Element, namespace: string, kind: RegionKind): Element | null {
  for (let child = section.firstElementChild; child; child = child.nextElementSibling) {
    const reference =
      child.namespaceURI === namespace &&
      (child.localName === "headerReference" || child.localName === "footerReference");
    if (!reference) return child;
    if (kind === "header" && child.localName === "footerReference") return child;
  }
  return null;
}
