// The gate every incoming piece of HTML passes: opened files, pasted and
// dropped fragments, agent input, Word import output and header and footer
// stories. Untrusted text is only ever parsed into a DOMParser document,
// which is inert: no script runs and no image loads there. What leaves is
// document HTML without anything that could run, reach out or break the page.

import { BLOCK_TAGS } from "../editor/document/blocks";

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

function nodesBelow(root: Node, what: number): Node[] {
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

// A URL the engine would run as script. The URL parser drops leading control
// characters and spaces and every tab and line break inside, so
// "java\tscript:" runs like "javascript:" and is caught like it.
function isScriptUrl(value: string): boolean {
  const url = value.replace(/^[\u0000-\u0020]+/, "").replace(/[\t\n\r]/g, "");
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

function removedAttribute(element: Element, name: string, value: string): boolean {
  return (
    name.startsWith("on") ||
    name === "contenteditable" ||
    name === "id" ||
    name.startsWith("data-") ||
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

function keptDeclaration(declaration: string): boolean {
  const colon = declaration.indexOf(":");
  if (colon < 0) return false;
  const name = declaration.slice(0, colon).trim().toLowerCase();
  return !name.startsWith("mso-") && name !== "position" && name !== "white-space";
}

function cleanElement(element: Element): void {
  for (const attribute of [...element.attributes]) {
    if (removedAttribute(element, attribute.name.toLowerCase(), attribute.value)) {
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
  if (style !== null) {
    const all = declarations(style);
    const kept = all.filter(keptDeclaration);
    if (kept.length === 0) element.removeAttribute("style");
    // Untouched styles stay exactly as written.
    else if (kept.length < all.length) element.setAttribute("style", kept.join("; "));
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
    // Office markup in copied HTML (o:p, w:sdt and the like).
    if (element.tagName.includes(":")) unwrap(element);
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
