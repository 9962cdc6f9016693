// The flow's HTML, kept per top-level node. Every history step captures the
// whole document, and serialising a long document on each keystroke costs
// more than the rest of the keystroke together (about 4 ms per 100 pages),
// while a keystroke changes one block. The serialisation of each child of the
// flow is remembered until a mutation inside it (or its leaving or entering
// the flow) is seen, so one capture serialises only the blocks that changed
// and joins the rest. The result is always the flow's innerHTML, without the
// shifts and marks the paginator may draw on blocks (flow_shifts.ts). The
// same parts tell which blocks a history state changes, so that showing it
// replaces only those.

import { flowHtmlWithoutShifts, htmlWithoutShifts, onlyViewChanged } from "./flow_shifts";

/** Text as the HTML serialisation writes a text node inside an ordinary element. */
function textHtml(data: string): string {
  return data
    .replaceAll("&", "&amp;")
    .replaceAll("\u00a0", "&nbsp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;");
}

/** The node's part of its parent's innerHTML, or null for a kind not handled here. */
function nodeHtml(node: Node): string | null {
  if (node instanceof Element) return htmlWithoutShifts(node);
  if (node.nodeType === Node.TEXT_NODE) return textHtml((node as Text).data);
  if (node.nodeType === Node.COMMENT_NODE) return `<!--${(node as Comment).data}-->`;
  return null;
}

export class FlowHtml {
  private readonly known = new WeakMap<Node, string>();
  private readonly observer: MutationObserver;
  private disposed = false;

  constructor(private readonly flow: HTMLElement) {
    this.observer = new MutationObserver((records) => this.forget(records));
    this.observer.observe(flow, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
      attributeOldValue: true,
    });
  }

  /** The flow's innerHTML (without drawn shifts). */
  read(): string {
    const parts = this.parts();
    if (parts === null) return flowHtmlWithoutShifts(this.flow);
    // Joined by concatenation, not `join`: the engine then keeps the result
    // as a tree over the parts, which history states taken one after the
    // other share (a joined copy per state cost 270 MB over 200 edits at
    // 400 pages).
    let html = "";
    for (const part of parts) html += part;
    return html;
  }

  /**
   * Makes the flow's HTML `html`, replacing only the run of top-level nodes
   * whose HTML differs: the blocks before and after it stay as they are (a
   * history step of a long document changes a few of its blocks, and the
   * engine then lays out only those). The flow reads as `html` afterwards,
   * as it would after setting its innerHTML.
   */
  write(html: string): void {
    const flow = this.flow;
    const parts = this.parts();
    if (parts === null) {
      flow.innerHTML = html;
      return;
    }
    const nodes = flow.childNodes;
    // Whole elements only: a text node's HTML may be the start of a longer one's.
    const same = (i: number, at: number): boolean =>
      nodes[i] instanceof Element && html.startsWith(parts[i]!, at);
    let start = 0;
    let from = 0;
    while (start < parts.length && same(start, from)) from += parts[start++]!.length;
    let end = parts.length;
    let to = html.length;
    while (
      end > start &&
      to - parts[end - 1]!.length >= from &&
      same(end - 1, to - parts[end - 1]!.length)
    )
      to -= parts[--end]!.length;
    if (start === end && from === to) return;
    // Parsed in a document of its own, as innerHTML parses: nothing runs or loads there.
    const holder = flow.ownerDocument.implementation
      .createHTMLDocument("")
      .createElement(flow.localName);
    holder.innerHTML = html.slice(from, to);
    const range = flow.ownerDocument.createRange();
    range.setStart(flow, start);
    range.setEnd(flow, end);
    range.deleteContents();
    const fragment = flow.ownerDocument.createDocumentFragment();
    fragment.append(...holder.childNodes);
    range.insertNode(fragment);
  }

  /** The HTML of each of the flow's child nodes, or null where serialising it whole serves better. */
  private parts(): string[] | null {
    const flow = this.flow;
    // Without the observer no change is seen, so nothing remembered holds.
    if (this.disposed) return null;
    this.forget(this.observer.takeRecords());
    // A flow whose children are mostly not elements gains nothing from this.
    if (flow.childElementCount < flow.childNodes.length / 2) return null;
    const parts: string[] = [];
    for (let node = flow.firstChild; node; node = node.nextSibling) {
      let part = this.known.get(node);
      if (part === undefined) {
        const written = nodeHtml(node);
        if (written === null) return null;
        part = written;
        this.known.set(node, part);
      }
      parts.push(part);
    }
    return parts;
  }

  /** Stops watching the flow; `read` serialises it whole from then on. */
  dispose(): void {
    this.disposed = true;
    this.observer.disconnect();
  }

  private forget(records: MutationRecord[]): void {
    const flow = this.flow;
    for (const record of records) {
      if (record.target === flow) {
        // A node may have changed while it was out of the flow.
        for (const node of record.addedNodes) this.known.delete(node);
        for (const node of record.removedNodes) this.known.delete(node);
        continue;
      }
      // The paginator moving a block, or marking it for later, changes nothing of the document.
      if (onlyViewChanged(record)) continue;
      let child: Node | null = record.target;
      while (child && child.parentNode !== flow) child = child.parentNode;
      if (child) this.known.delete(child);
    }
  }
}
