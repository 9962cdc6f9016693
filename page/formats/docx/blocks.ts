// The block level of a story: paragraphs (as paragraphs or list items),
// tables, content controls and custom XML, with page and section breaks
// between them, and alternative-format chunks where they are named. Lists
// are gathered on a stack that each run of blocks starts empty; a table, a content control, custom XML, a section break, a
// page break before a paragraph and any ordinary paragraph end the lists
// open at that point (their numbering continues in the counters).
//
// Containers nest into each other by recursion, but only `MAX_BLOCK_DEPTH`
// deep; below that their paragraphs are taken in order, so that the text
// survives while the nesting cannot exhaust the stack.

import { chunkNodes } from "./chunks";
import type { ImportContext } from "./context";
import { MAX_BLOCK_DEPTH, setStyle } from "./context";
import { placeListItem, type ListStack } from "./numbering";
import {
  convertParagraph,
  moveChildren,
  pageBreak,
  PLACEHOLDER_COLOUR,
  sectionBreak,
} from "./paragraphs";
import { convertTable } from "./tables";
import { attr, childNamed } from "./xml";

/** The block children of `parent` converted into `target`. */
export function convertBlocks(parent: Element, context: ImportContext, target: Node): void {
  const stack: ListStack = [];
  const paragraph = (element: Element, lists: ListStack): void => {
    const result = convertParagraph(element, context);
    if (result.breakBefore) {
      // The break stands between the lists, not after the list the item joins.
      lists.length = 0;
      target.appendChild(pageBreak(context.doc));
    }
    if (result.list) {
      placeListItem(lists, result.list, result.element, context, target);
    } else {
      lists.length = 0;
      target.appendChild(result.element);
    }
    if (result.sectionBreak) {
      target.appendChild(sectionBreak(context.doc));
      lists.length = 0;
    }
  };
  const nested = (container: Element | null, table: boolean): void => {
    stack.length = 0;
    if (!container) return;
    if (context.depth >= MAX_BLOCK_DEPTH) {
      const lists: ListStack = [];
      for (const element of paragraphsBelow(container)) paragraph(element, lists);
    } else if (table) {
      target.appendChild(convertTable(container, context, convertBlocks));
    } else {
      context.depth++;
      convertBlocks(container, context, target);
      context.depth--;
    }
  };
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    switch (child.localName) {
      case "p":
        paragraph(child, stack);
        break;
      case "tbl":
        nested(child, true);
        break;
      case "sdt": {
        const before = target.lastChild;
        nested(childNamed(child, "sdtContent"), false);
        if (childNamed(childNamed(child, "sdtPr"), "showingPlcHdr")) {
          const first = before ? before.nextSibling : target.firstChild;
          for (let node = first; node; node = node.nextSibling) greyText(node, context.doc);
        }
        break;
      }
      case "customXml":
        nested(child, false);
        break;
      case "altChunk": {
        const html = context.chunks?.get(attr(child, "id") ?? "");
        stack.length = 0;
        if (html !== undefined) target.appendChild(chunkNodes(html, context.doc));
        break;
      }
    }
  }
}

const BLOCKS = "p, h1, h2, h3, h4, blockquote, li, td, ul, ol, table";

/** The text of the innermost blocks from `node` down, wrapped in the placeholder's grey. */
function greyText(node: Node, doc: Document): void {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const element = node as Element;
  const blocks = [element, ...Array.from(element.querySelectorAll(BLOCKS))];
  for (const block of blocks) {
    if (block.querySelector(BLOCKS) || !block.matches("p, h1, h2, h3, h4, blockquote, li, td")) {
      continue;
    }
    const grey = doc.createElement("span");
    setStyle(grey, [["color", PLACEHOLDER_COLOUR]]);
    moveChildren(block, grey);
    block.appendChild(grey);
  }
}

/** The paragraphs below `root` that are not inside another paragraph, in document order. */
function paragraphsBelow(root: Element): Element[] {
  const found: Element[] = [];
  const pending: Element[] = [root];
  while (pending.length > 0) {
    const element = pending.pop()!;
    if (element !== root && element.localName === "p") {
      found.push(element);
      continue;
    }
    for (let child = element.lastElementChild; child; child = child.previousElementSibling) {
      pending.push(child);
    }
  }
  return found;
}
