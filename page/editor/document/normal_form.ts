// The normal form of the flow, and the pending-style wrappers it resolves.

import { EMPTY_DOCUMENT, isBlockElement } from "./blocks";

// Pending inline styles. The engine has no command that applies an arbitrary
// CSS property to a selection, but its "fontName" command wraps the selection
// (or, for a collapsed caret, the text typed next) in <font face=...>. So a
// style is recorded in the editor's `marks`, the engine is asked for a font
// whose face is MARK_PREFIX plus the style's index, and normalisation turns
// each such wrapper into a span with that one style. Indexes are never
// reused: a wrapper armed at a collapsed caret may appear much later.

/** Face prefix that tags the engine's wrappers of a pending style. */
export const MARK_PREFIX = "penrookmark";

/** A pending inline style: CSS properties and their values. */
export type InlineMark = readonly (readonly [property: string, value: string])[];

/** The pending-style wrappers under `root`, in document order. */
export function markWrappers(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(`font[face^="${MARK_PREFIX}"]`)];
}

/** The pending style a wrapper's face names, if it names one. */
function markOfFace(face: string, marks: readonly InlineMark[]): InlineMark | undefined {
  const digits = face.slice(MARK_PREFIX.length);
  return face.startsWith(MARK_PREFIX) && /^\d+$/.test(digits) ? marks[Number(digits)] : undefined;
}

function unwrap(element: Element): void {
  element.replaceWith(...element.childNodes);
}

/**
 * Replaces one wrapper by a span carrying its style. The style is removed
 * from everything inside first, so it holds for the whole run, and spans
 * left without attributes go.
 */
export function convertWrapper(wrapper: HTMLElement, marks: readonly InlineMark[]): void {
  const mark = markOfFace(wrapper.getAttribute("face") ?? "", marks);
  if (!mark) {
    unwrap(wrapper);
    return;
  }
  for (const element of wrapper.querySelectorAll<HTMLElement>("[style]")) {
    for (const [property] of mark) element.style.removeProperty(property);
    if ((element.getAttribute("style") ?? "").trim() === "") element.removeAttribute("style");
  }
  for (const span of wrapper.querySelectorAll("span")) {
    if (!span.hasAttribute("style") && !span.hasAttribute("class")) unwrap(span);
  }
  const span = document.createElement("span");
  for (const [property, value] of mark) span.style.setProperty(property, value);
  span.append(...wrapper.childNodes);
  wrapper.replaceWith(span);
}

// ---- The normal form -------------------------------------------------------
// Only block elements at the top level, no comments, no pending-style
// wrappers, and never empty. The engine breaks it all the time (typing after
// deleting everything leaves bare text in the flow, a pasted run may bring
// inline elements), so every input ends here.

// HTML's white space, not JavaScript's: a typed no-break space is content.
const BLANK_TEXT = /^[ \t\n\f\r]*$/;

/** True when `flow` is not in normal form and `normalizeFlow` would change it. */
export function needsNormalizing(flow: Element): boolean {
  if (!flow.firstElementChild) return true;
  for (let node = flow.firstChild; node; node = node.nextSibling) {
    if (!isBlockElement(node)) return true;
  }
  return markWrappers(flow).length > 0;
}

/**
 * Restores the normal form in place. Runs of consecutive inline nodes at the
 * top level become one paragraph each; the caller keeps the selection.
 */
export function normalizeFlow(flow: HTMLElement, marks: readonly InlineMark[]): void {
  for (const wrapper of markWrappers(flow)) convertWrapper(wrapper, marks);
  let paragraph: HTMLParagraphElement | null = null;
  for (const node of [...flow.childNodes]) {
    if (isBlockElement(node)) {
      paragraph = null;
    } else if (node.nodeType === Node.TEXT_NODE && BLANK_TEXT.test((node as Text).data)) {
      if (flow.childNodes.length > 1) node.remove();
    } else if (node.nodeType !== Node.TEXT_NODE && node.nodeType !== Node.ELEMENT_NODE) {
      node.remove();
    } else {
      if (!paragraph) {
        paragraph = document.createElement("p");
        flow.insertBefore(paragraph, node);
      }
      paragraph.append(node);
    }
  }
  if (!flow.firstElementChild) flow.innerHTML = EMPTY_DOCUMENT;
}
