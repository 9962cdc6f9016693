// Where the selection is in the flow, and selection snapshots that survive
// the replacement of the flow's HTML (undo, normalisation).
//
// A snapshot point is the element-index path from the root down to the
// element holding it, plus the number of text characters from the start of
// that element up to the point. Counting text only (not line breaks or
// element boundaries) makes a point land on the same character after the
// markup around it was rebuilt.

import { BLOCK_SELECTOR } from "./blocks";
import type { SelectionPath, SelectionPoint } from "./selection_path";

/**
 * The element at the start of `range`: when the start is between children,
 * the child there and then its first descendants (stopping at pictures and
 * tables); a text node or line break gives its parent element.
 */
export function elementAtRange(flow: Element, range: Range): Element | null {
  const container = range.startContainer;
  let node: Node | null;
  if (container === flow) {
    const child = flow.childNodes[range.startOffset];
    node = child instanceof Element ? child : flow.lastElementChild;
  } else if (container instanceof Element && container.childNodes[range.startOffset]) {
    node = container.childNodes[range.startOffset]!;
    while (node.firstChild && node.nodeName !== "IMG" && node.nodeName !== "TABLE") {
      node = node.firstChild;
    }
  } else {
    node = container;
  }
  if (!node) return null;
  if (node.nodeType === Node.TEXT_NODE || node.nodeName === "BR") return node.parentElement;
  return node instanceof Element ? node : node.parentElement;
}

/** The flow's child that holds the start of `range`. */
export function topBlockOfRange(flow: Element, range: Range): Node | null {
  const container = range.startContainer;
  if (container === flow) return flow.childNodes[range.startOffset] ?? flow.lastChild;
  let node: Node | null = container;
  while (node && node.parentNode !== flow) node = node.parentNode;
  return node;
}

/** The node after `node` and its descendants in document order, inside `root`. */
function nodeAfter(node: Node, root: Node): Node | null {
  for (let current: Node | null = node; current && current !== root; current = current.parentNode) {
    if (current.nextSibling) return current.nextSibling;
  }
  return null;
}

/** The first node of `root` that starts at or after the boundary point (container, offset). */
function nodeFrom(container: Node, offset: number, root: Node): Node | null {
  if (container instanceof Element && offset < container.childNodes.length) {
    return container.childNodes[offset]!;
  }
  return nodeAfter(container, root);
}

function isBlock(node: Node): node is HTMLElement {
  return node instanceof HTMLElement && node.matches(BLOCK_SELECTOR);
}

/** The innermost block of `BLOCK_SELECTOR` holding `node`, inside `flow`. */
function blockAround(flow: Element, node: Node): HTMLElement | null {
  for (let current: Node | null = node; current && current !== flow; current = current.parentNode) {
    if (isBlock(current)) return current;
  }
  return null;
}

/**
 * The innermost blocks of `BLOCK_SELECTOR` that `range` (which lies in
 * `flow`) touches, in document order.
 *
 * A block touches the range when it holds the range's start or starts inside
 * the range. Of the blocks holding the start only the innermost can hold no
 * other touched block; those starting inside are the nodes from the start
 * point up to the end point in document order, and nothing else is visited.
 * In that order a block's descendants follow it directly, so a block is
 * innermost exactly when the next touched block is not inside it.
 */
export function blocksInRange(flow: Element, range: Range): HTMLElement[] {
  const around = blockAround(flow, range.startContainer);
  const touched = around ? [around] : [];
  const stop = nodeFrom(range.endContainer, range.endOffset, flow);
  let node = nodeFrom(range.startContainer, range.startOffset, flow);
  while (node && node !== stop) {
    if (isBlock(node)) touched.push(node);
    node = node.firstChild ?? nodeAfter(node, flow);
  }
  return touched.filter((block, i) => !touched[i + 1] || !block.contains(touched[i + 1]!));
}

// ---- Snapshots ------------------------------------------------------------

function elementIndex(element: Element): number {
  let index = 0;
  for (
    let sibling = element.previousElementSibling;
    sibling;
    sibling = sibling.previousElementSibling
  ) {
    index++;
  }
  return index;
}

function pointOf(root: Element, node: Node, offset: number): SelectionPoint | null {
  const holder = node instanceof Element ? node : node.parentElement;
  if (!holder || !root.contains(holder)) return null;
  const path: number[] = [];
  for (let element: Element = holder; element !== root;) {
    path.unshift(elementIndex(element));
    const parent = element.parentElement;
    if (!parent) return null;
    element = parent;
  }
  // A range's text is exactly the text nodes' characters it covers.
  const range = document.createRange();
  range.setStart(holder, 0);
  range.setEnd(node, offset);
  return { path, chars: range.toString().length };
}

/** The document selection as a snapshot of `root`, or null when it is not wholly inside. */
export function takeSelectionPath(root: Element): SelectionPath | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  if (!anchorNode || !focusNode || !root.contains(anchorNode) || !root.contains(focusNode))
    return null;
  const anchor = pointOf(root, anchorNode, anchorOffset);
  const focus = pointOf(root, focusNode, focusOffset);
  return anchor && focus ? { anchor, focus } : null;
}

function resolvePoint(root: Element, point: SelectionPoint): [Node, number] {
  let element = root;
  for (const index of point.path) {
    const children = element.children;
    if (children.length === 0) break;
    element = children[Math.min(index, children.length - 1)]!;
  }
  let remaining = point.chars;
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
    if (text.length >= remaining) return [text, remaining];
    remaining -= text.length;
  }
  return point.chars > 0 ? [element, element.childNodes.length] : [element, 0];
}

/** Selects the snapshot's points inside `root`, keeping its direction; nothing for null. */
export function restoreSelectionPath(root: Element, snapshot: SelectionPath | null): void {
  if (!snapshot) return;
  const selection = document.getSelection();
  if (!selection) return;
  const [anchorNode, anchorOffset] = resolvePoint(root, snapshot.anchor);
  const [focusNode, focusOffset] = resolvePoint(root, snapshot.focus);
  selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
}
