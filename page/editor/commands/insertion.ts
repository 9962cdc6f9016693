// Putting outside content into the document: pasted, dropped or inserted
// by an agent, or a tab typed in the plain-text view. All of it comes here:
// HTML passes the sanitizer first, inline content goes in at the caret, and
// block content splits the block at the caret and merges its first and last
// paragraphs into the two halves, so pasting "x" and "y" between "12" and
// "34" gives "12x" and "y34". One insertion is one history step.

import { sanitizeFragment, textToHtml } from "../../formats/document_html";
import { isBlockElement } from "../document/blocks";
import { htmlToPlainText } from "../document/plain_text";
import type { EditorContext } from "../state/context";

/** Content to insert; HTML wins when it sanitises to something that is not blank. */
export interface InsertContent {
  html?: string;
  text?: string;
}

/** Inserts `content` at the selection as one history step labelled `label`. */
export function insertContent(editor: EditorContext, content: InsertContent, label: string): void {
  const input = editor.plainInput;
  if (editor.plainText && input) {
    const text = content.text ?? htmlToPlainText(sanitizeFragment(content.html ?? ""));
    input.focus({ preventScroll: true });
    input.setRangeText(text, input.selectionStart, input.selectionEnd, "end");
    editor.commit(label);
    return;
  }
  if (content.html !== undefined) {
    const html = sanitizeFragment(content.html);
    if (html.trim() !== "") {
      editor.edit(label, () => insertHtml(editor, html));
      return;
    }
  }
  const text = content.text ?? "";
  if (text === "") return;
  if (/[\r\n]/.test(text)) editor.edit(label, () => insertHtml(editor, textToHtml(text)));
  else editor.edit(label, () => editor.exec("insertText", text));
}

interface Point {
  node: Node;
  offset: number;
}

function startPoint(editor: EditorContext): Point | null {
  const range = editor.rangeInFlow();
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

function caretAfter(editor: EditorContext, node: Node): void {
  const range = document.createRange();
  range.setStartAfter(node);
  range.collapse(true);
  editor.select(range);
}

function removeLoneBreak(element: Element): void {
  if (element.childNodes.length === 1 && element.firstChild?.nodeName === "BR")
    element.firstChild.remove();
}

function isEmptyHalf(element: Element): boolean {
  return element.textContent === "" && !element.querySelector("img, table, br");
}

function insertInline(editor: EditorContext, point: Point, holder: Element, nodes: Node[]): void {
  if (holder.childNodes.length === 1 && holder.firstChild?.nodeName === "BR") {
    holder.firstChild.remove();
    if (point.node === holder) point.offset = 0;
  }
  const last = nodes[nodes.length - 1];
  const fragment = document.createDocumentFragment();
  fragment.append(...nodes);
  const range = document.createRange();
  range.setStart(point.node, point.offset);
  range.insertNode(fragment);
  if (last) caretAfter(editor, last);
}

/** The child of `host` that holds the point, or null when the point lies directly in `host`. */
function childHolding(host: Element, node: Node): Node | null {
  let current: Node | null = node;
  while (current && current !== host && current.parentNode !== host) current = current.parentNode;
  return current === host ? null : current;
}

/**
 * Loose content in a cell or list item becomes a paragraph before blocks go
 * in: only the run of inline nodes around the point (`holding` is the host's
 * child that holds it, null when the point lies directly in `host`), since a
 * sub-list or nested table beside the run cannot go into a paragraph. The
 * nodes move with their text, so a point in text stays valid; a point
 * between the host's children moves into the paragraph.
 */
function wrapInlineRun(host: Element, point: Point, holding: Node | null): HTMLParagraphElement {
  const children: Node[] = [...host.childNodes];
  let from = holding ? children.indexOf(holding) : point.offset;
  let to = holding ? from + 1 : point.offset;
  while (from > 0 && !isBlockElement(children[from - 1]!)) from--;
  while (to < children.length && !isBlockElement(children[to]!)) to++;
  const paragraph = document.createElement("p");
  host.insertBefore(paragraph, children[from] ?? null);
  paragraph.append(...children.slice(from, to));
  if (point.node === host) {
    point.node = paragraph;
    point.offset -= from;
  }
  return paragraph;
}

/** Inserts sanitised HTML at the selection; only called inside an edit transaction. */
export function insertHtml(editor: EditorContext, html: string): void {
  const flow = editor.flow;
  if (!editor.rangeInFlow()) editor.caretTo(flow.lastElementChild, true);
  if (editor.rangeInFlow()?.collapsed === false) editor.exec("delete");
  const template = document.createElement("template");
  template.innerHTML = html;
  const nodes = [...template.content.childNodes];

  let point = startPoint(editor);
  if (!point) return;
  if (point.node === flow) {
    const child = flow.childNodes[point.offset];
    if (child instanceof Element) editor.caretTo(child);
    else editor.caretTo(flow.lastElementChild, true);
    point = startPoint(editor);
    if (!point) return;
  }
  const holder = point.node instanceof Element ? point.node : point.node.parentElement;
  if (!holder) return;

  if (!nodes.some((node) => isBlockElement(node))) {
    insertInline(editor, point, holder, nodes);
    return;
  }

  const cellOrItem = holder.closest("td, th, li");
  const host = cellOrItem && flow.contains(cellOrItem) ? cellOrItem : flow;
  const holding = childHolding(host, point.node);
  const first = isBlockElement(holding) ? holding : wrapInlineRun(host, point, holding);

  const tail = document.createRange();
  tail.setStart(point.node, point.offset);
  tail.setEnd(first, first.childNodes.length);
  const second = first.cloneNode(false) as Element;
  second.append(tail.extractContents());
  first.after(second);
  removeLoneBreak(first);
  removeLoneBreak(second);

  const leading: Node[] = [];
  while (nodes.length > 0 && !isBlockElement(nodes[0]!)) leading.push(nodes.shift()!);
  if (leading.length > 0) {
    first.append(...leading);
  } else if (nodes[0]?.nodeName === "P" && first.nodeName === "P") {
    first.append(...nodes.shift()!.childNodes);
  }

  const trailing: Node[] = [];
  while (nodes.length > 0 && !isBlockElement(nodes[nodes.length - 1]!))
    trailing.unshift(nodes.pop()!);
  let lastAtStart: Node | null = null;
  if (trailing.length > 0) {
    second.prepend(...trailing);
    lastAtStart = trailing[trailing.length - 1]!;
  } else if (
    nodes.length > 0 &&
    nodes[nodes.length - 1]!.nodeName === "P" &&
    second.nodeName === "P"
  ) {
    const moved = [...nodes.pop()!.childNodes];
    second.prepend(...moved);
    lastAtStart = moved[moved.length - 1] ?? null;
  }

  first.after(...nodes);
  if (isEmptyHalf(first)) first.remove();
  if (isEmptyHalf(second)) second.innerHTML = "<br>";
  if (lastAtStart) caretAfter(editor, lastAtStart);
  else editor.caretTo(second);
}
