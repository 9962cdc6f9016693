// The gate every incoming piece of HTML passes: opened files, pasted and
// dropped fragments, agent input, Word import output and header and footer
// stories. Untrusted text is only ever parsed into a DOMParser document,
// which is inert: no script runs and no image loads there. What leaves is
// document HTML without anything that could run, reach out or break the page.

import { BLOCK_TAGS } from "../editor/document/blocks";
import { FIELD_ATTRIBUTE, isFieldKind } from "../editor/document/fields";

/** Elements removed with all their content. */
export const DISALLOWED_ELEMENTS =
  "script, style, link, meta, title, base, iframe, frame, frameset, object, embed, applet, form, " +
  "input, button, select, textarea, noscript, template, canvas, video, audio, svg, math";

/** Put by the editor's copy and cut in front of its HTML: the fragment keeps its white space. */
export const FRAGMENT_MARKER = "<span data-penrook-fragment></span>";

const FRAGMENT_ATTRIBUTE = "data-penrook-fragment";

// The only classes that carry meaning in a document.
const KEPT_CLASSES: ReadonlySet<string> = new Set([
  "title",
  "subtitle",
  "page-break",
  "section-break",
]);

// HTML's white space, not JavaScript's: a no-break space is content.
const HTML_SPACE_RUN = /[ \t\r\n]+/g;
const BLANK_TEXT = /^[ \t\n\f\r]*$/;

// Text that keeps its white space as written.
const KEEPS_WHITE_SPACE = 'pre, [style*="white-space: pre"], [style*="white-space:pre"]';

function unwrap(element: Element): void {
  element.replaceWith(...element.childNodes);
}

function isElement(node: Node | null): node is Element {
  return node !== null && node.nodeType === Node.ELEMENT_NODE;
}

function isBlockOrBreak(node: Node): boolean {
  return isElement(node) && (BLOCK_TAGS.has(node.tagName) || node.tagName === "BR");
}

/** The nodes below `root` that `what` shows, in document order, listed before any change. */
export function nodesBelow(root: Node, what: number): Node[] {
  const nodes: Node[] = [];
  const walker = root.ownerDocument!.createTreeWalker(root, what);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  return nodes;
}

/**
 * Collapses HTML white space in the text below `root` the way a browser
 * would show it, except where a `pre` or a white-space style keeps it.
 */
export function collapseWhitespace(root: Element): void {
  for (const node of nodesBelow(root, NodeFilter.SHOW_TEXT)) {
    const parent = node.parentElement;
    if (parent === null || parent.closest(KEEPS_WHITE_SPACE)) continue;
    let text = (node.nodeValue ?? "").replace(HTML_SPACE_RUN, " ");
    const edgeIsBoundary = parent === root || BLOCK_TAGS.has(parent.tagName);
    const before = node.previousSibling;
    const after = node.nextSibling;
    if (text.startsWith(" ") && (before ? isBlockOrBreak(before) : edgeIsBoundary)) {
      text = text.slice(1);
    }
    if (text.endsWith(" ") && (after ? isBlockOrBreak(after) : edgeIsBoundary)) {
      text = text.slice(0, -1);
    }
    if (text === "") node.parentNode!.removeChild(node);
    else node.nodeValue = text;
  }
}

/** Removes blank text at the start and at the end of `root` (left by the parser around blocks). */
export function trimBlankText(root: Element): void {
  const blank = (node: ChildNode | null): node is ChildNode =>
    node !== null && node.nodeType === Node.TEXT_NODE && BLANK_TEXT.test(node.nodeValue ?? "");
  while (blank(root.firstChild)) root.firstChild.remove();
  while (blank(root.lastChild)) root.lastChild.remove();
}

// Characters that show nothing and that text handling anywhere may drop: a
// save removes the caret's zero-width spaces, other programs strip
// byte-order marks, soft hyphens or joiners. An address they lead or split
// is judged as it reads without them.
const INVISIBLE = /[\p{Cf}\p{Default_Ignorable_Code_Point}]/gu;
const INVISIBLE_NAME = /[\p{Cf}\p{Default_Ignorable_Code_Point}]/u;

// A URL the engine would run as script, now or once invisible characters are
// gone. The URL parser drops leading control characters and spaces and every
// tab and line break inside, so "java\tscript:" runs like "javascript:" and
// is caught like it.
function isScriptUrl(value: string): boolean {
  const url = value
    .replace(INVISIBLE, "")
    .replace(/^[\u0000-\u0020]+/, "")
    .replace(/[\t\n\r]/g, "");
  return /^(?:javascript|vbscript):/i.test(url);
}

// Attributes whose value an engine may follow as an address. The HTML parser
// keeps "xlink:href" as a plain name, and it takes effect once the markup is
// read as SVG or XML again.
const URL_ATTRIBUTES: ReadonlySet<string> = new Set([
  "href",
  "src",
  "action",
  "formaction",
  "xlink:href",
]);

// A page number field (fields.ts) is the one data attribute a document keeps.
function isFieldMark(element: Element, name: string, value: string): boolean {
  return name === FIELD_ATTRIBUTE && element.tagName === "SPAN" && isFieldKind(value);
}

function removedAttribute(element: Element, name: string, value: string): boolean {
  return (
    name.startsWith("on") ||
    name === "contenteditable" ||
    name === "id" ||
    (name.startsWith("data-") && !isFieldMark(element, name, value)) ||
    (URL_ATTRIBUTES.has(name) && isScriptUrl(value)) ||
    // A named picture becomes a property of the document that hides its
    // methods (document.getElementById and the like) while it is shown.
    (name === "name" && element.tagName === "IMG")
  );
}

// Declarations of a style attribute as written, split at semicolons outside
// quotes and parentheses (a data URL holds semicolons).
function declarations(style: string): string[] {
  const parts: string[] = [];
  let start = 0;
  let quote = "";
  let depth = 0;
  for (let i = 0; i < style.length; i++) {
    const c = style[i]!;
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "\\") i++;
    else if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === ";" && depth === 0) {
      parts.push(style.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(style.slice(start));
  return parts.map((part) => part.trim()).filter((part) => part !== "");
}

// Properties no document style may set, as the engine names them once it has
// read the declaration: escapes, comments and letter case are gone by then.
// Newer engines read white-space as a shorthand of the last two.
const FORBIDDEN_PROPERTIES: ReadonlySet<string> = new Set([
  "position",
  "white-space",
  "white-space-collapse",
  "text-wrap-mode",
]);

// Addresses in a value as the engine writes it back: url() tokens and strings
// (image-set and the like take those).
const CSS_ADDRESS =
  /url\(\s*("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^)]*?)\s*\)|("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')/gis;
const CSS_ESCAPE = /\\(?:([0-9a-f]{1,6})[ \t\n\r\f]?|(.))/gis;

function cssUnescape(text: string): string {
  return text.replace(CSS_ESCAPE, (_, hex: string | undefined, char: string | undefined) =>
    hex ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff)) : (char ?? ""),
  );
}

function hasScriptAddress(value: string): boolean {
  for (const [, inUrl, string] of value.matchAll(CSS_ADDRESS)) {
    let address = (inUrl ?? string ?? "").trim();
    if (/^["']/.test(address)) address = address.slice(1, -1);
    if (isScriptUrl(cssUnescape(address))) return true;
  }
  return false;
}

/** The properties of `style`, as the engine read them, that must go. */
function forbiddenProperties(style: CSSStyleDeclaration): string[] {
  const names: string[] = [];
  for (let i = 0; i < style.length; i++) {
    const name = style.item(i);
    if (FORBIDDEN_PROPERTIES.has(name) || hasScriptAddress(style.getPropertyValue(name))) {
      names.push(name);
    }
  }
  return names;
}

function hasInlineStyle(element: Element): element is Element & ElementCSSInlineStyle {
  return (element as Partial<ElementCSSInlineStyle>).style instanceof CSSStyleDeclaration;
}

// A declaration as written stays unless it names an office property or the
// engine, reading it alone in `probe`, finds a forbidden property in it.
function keptDeclaration(declaration: string, probe: ElementCSSInlineStyle & Element): boolean {
  const colon = declaration.indexOf(":");
  if (colon < 0) return false;
  if (declaration.slice(0, colon).trim().toLowerCase().startsWith("mso-")) return false;
  probe.setAttribute("style", declaration);
  return forbiddenProperties(probe.style).length === 0;
}

function cleanStyle(element: Element & ElementCSSInlineStyle, style: string): void {
  const probe = element.ownerDocument.createElement("span");
  const all = declarations(style);
  const kept = all.filter((declaration) => keptDeclaration(declaration, probe));
  if (kept.length === 0) {
    element.removeAttribute("style");
    return;
  }
  // Untouched styles stay exactly as written.
  if (kept.length < all.length) element.setAttribute("style", kept.join("; "));
  // The engine may divide the text otherwise than the split above (a comment
  // holding a parenthesis and a semicolon, say): what it reads from the
  // attribute as written decides, and what it writes back is kept then.
  const left = forbiddenProperties(element.style);
  for (const name of left) element.style.removeProperty(name);
  if (left.length > 0 && element.style.length === 0) element.removeAttribute("style");
}

function cleanElement(element: Element): void {
  for (const attribute of [...element.attributes]) {
    // Judged as the name reads once invisible characters are gone, like addresses.
    const name = attribute.name.toLowerCase().replace(INVISIBLE, "");
    if (removedAttribute(element, name, attribute.value)) {
      element.removeAttribute(attribute.name);
    }
  }
  const classes = element.getAttribute("class");
  if (classes !== null) {
    const kept = classes.split(/[ \t\n\f\r]+/).filter((name) => KEPT_CLASSES.has(name));
    if (kept.length > 0) element.setAttribute("class", kept.join(" "));
    else element.removeAttribute("class");
  }
  const style = element.getAttribute("style");
  // Every HTML element reads its style; anything else has none to keep.
  if (style !== null) {
    if (hasInlineStyle(element)) cleanStyle(element, style);
    else element.removeAttribute("style");
  }
  if (element.tagName === "SPAN" && element.attributes.length === 0) unwrap(element);
}

/**
 * Cleans the content of `root` in place and answers it: disallowed elements
 * go with their content, comments go, white space collapses unless
 * `collapse` is false, namespaced elements give way to their children, and
 * only harmless attributes, meaningful classes and ordinary styles remain.
 */
export function sanitizeHtml<T extends Element>(root: T, { collapse = true } = {}): T {
  for (const element of root.querySelectorAll(DISALLOWED_ELEMENTS)) element.remove();
  for (const comment of nodesBelow(root, NodeFilter.SHOW_COMMENT)) {
    comment.parentNode!.removeChild(comment);
  }
  if (collapse) collapseWhitespace(root);
  // Listed before the walk, so unwrapping never makes it skip an element.
  for (const element of root.querySelectorAll("*")) {
    // Office markup in copied HTML (o:p, w:sdt and the like), and names that
    // an invisible character keeps from being read as another element's.
    if (element.tagName.includes(":") || INVISIBLE_NAME.test(element.tagName)) unwrap(element);
    else cleanElement(element);
  }
  return root;
}

/** Parses untrusted HTML into an inert document. */
export function parseInert(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

/**
 * A pasted, dropped or agent-supplied fragment as clean document HTML. The
 * editor's own fragments (marked by `FRAGMENT_MARKER`) keep their white
 * space; everything else is collapsed as a browser would show it.
 */
export function sanitizeFragment(html: string): string {
  const body = parseInert(html).body;
  const own = body.querySelector(`[${FRAGMENT_ATTRIBUTE}]`) !== null;
  sanitizeHtml(body, { collapse: !own });
  trimBlankText(body);
  return body.innerHTML;
}
