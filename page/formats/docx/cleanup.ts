// The two passes over the converted HTML. Page breaks that Word keeps
// inside paragraphs become rules between blocks, the paragraph split around
// them; and formatting that Word split into runs alike is joined again, so
// the editor sees one formatted stretch of text. Both work with explicit
// lists rather than recursion, and each block's breaks are taken from the
// last to the first, so that every piece of a block moves once.

import { FIELD_ATTRIBUTE } from "../../editor/document/fields";
import { moveChildren } from "./paragraphs";

const SPLIT_BLOCKS = "p, h1, h2, h3, h4, blockquote, li, td";
// Page breaks inside these are dropped: a list item or a cell cannot break.
const UNBREAKABLE = "li, td";

function isEmptyBlock(block: Element): boolean {
  return block.textContent === "" && !block.querySelector("img");
}

/**
 * Makes every page-break rule of `body` stand between blocks: a block that
 * holds one is split after it into a shallow copy, the rule placed between,
 * and pieces left without text or pictures removed. Rules inside list items
 * and table cells are removed.
 */
export function splitAtPageBreaks(body: HTMLElement): void {
  const byBlock = new Map<Element, Element[]>();
  for (const rule of Array.from(body.querySelectorAll("hr.page-break"))) {
    const block = rule.parentElement?.closest(SPLIT_BLOCKS) ?? null;
    if (!block || !body.contains(block)) continue;
    if (rule.closest(UNBREAKABLE)) {
      rule.remove();
      continue;
    }
    let rules = byBlock.get(block);
    if (!rules) {
      rules = [];
      byBlock.set(block, rules);
    }
    rules.push(rule);
  }
  const range = body.ownerDocument.createRange();
  for (const [block, rules] of byBlock) {
    const pieces = [block];
    for (let i = rules.length - 1; i >= 0; i--) {
      const rule = rules[i]!;
      range.setStartAfter(rule);
      range.setEnd(block, block.childNodes.length);
      const copy = block.cloneNode(false) as Element;
      copy.appendChild(range.extractContents());
      block.after(rule, copy);
      pieces.push(copy);
    }
    for (const piece of pieces) if (isEmptyBlock(piece)) piece.remove();
  }
}

const MERGEABLE: ReadonlySet<string> = new Set(["span", "b", "i", "u", "s", "sup", "sub"]);

function mergesWith(element: Element, next: ChildNode | null): next is Element {
  return (
    next !== null &&
    next.nodeType === Node.ELEMENT_NODE &&
    (next as Element).localName === element.localName &&
    (next as Element).getAttribute("style") === element.getAttribute("style") &&
    // Two fields side by side stay two.
    !element.hasAttribute(FIELD_ATTRIBUTE) &&
    !(next as Element).hasAttribute(FIELD_ATTRIBUTE)
  );
}

/**
 * Joins each formatting element (`span`, `b`, `i`, `u`, `s`, `sup`, `sub`)
 * with the following siblings of the same tag and style, before looking
 * inside it; then joins adjacent text and drops empty text.
 */
export function mergeAdjacentFormatting(root: Element): void {
  const pending: Element[] = [root];
  while (pending.length > 0) {
    const element = pending.pop()!;
    for (let child = element.firstElementChild; child; child = child.nextElementSibling) {
      if (MERGEABLE.has(child.localName)) {
        for (let next = child.nextSibling; mergesWith(child, next); next = child.nextSibling) {
          moveChildren(next, child);
          next.remove();
        }
      }
      pending.push(child);
    }
  }
  root.normalize();
}
