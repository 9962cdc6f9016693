// Blocks the engine lays out later. A long document just put in the flow is
// laid out whole by the engine at the first read of any position (about a
// second at 400 pages) before its first page can show. Marked (see
// ../document/flow_shifts.ts), the blocks after the first few take no part
// in layout, and pagination reveals them in order as it reaches them, so
// each layout the engine does covers only the blocks revealed since the
// last. Everything but layout sees them all: they are in the flow, and
// their marks never leave it.
//
// Revealed blocks are always a prefix of the marked ones: a block's natural
// place depends only on the blocks before it, so revealing more changes
// nothing that was measured.

import { LATER_ATTRIBUTE } from "../document/flow_shifts";
import { flowSelector } from "./units";

/** Fewer children than this are laid out at once: there is nothing to gain. */
const LATER_FROM_CHILDREN = 400;

/** Children laid out at once, however long the document (a few pages' worth). */
const FIRST_CHILDREN = 48;

export class LaterBlocks {
  /** The marked blocks in document order, their index, and how many are revealed. */
  private blocks: Element[] = [];
  private readonly order = new Map<Element, number>();
  private next = 0;
  private style: HTMLStyleElement | null = null;

  constructor(private readonly flow: HTMLElement) {}

  /** Whether some block still waits to be laid out. */
  get waiting(): boolean {
    return this.next < this.blocks.length;
  }

  /**
   * Marks the flow's children after the first few, when it has many, but
   * the last: with the end of the editable content out of layout, the
   * desktop engine looks for the last place a caret could go before each
   * frame, through every block not laid out (seconds at 400 pages).
   */
  mark(): void {
    this.revealAll();
    const flow = this.flow;
    if (flow.childElementCount < LATER_FROM_CHILDREN) return;
    this.ensureStyle();
    const last = flow.lastElementChild;
    let position = 0;
    for (let child = flow.firstElementChild; child !== last; child = child!.nextElementSibling) {
      if (position++ < FIRST_CHILDREN) continue;
      child!.setAttribute(LATER_ATTRIBUTE, "");
      this.order.set(child!, this.blocks.length);
      this.blocks.push(child!);
    }
  }

  /**
   * Reveals the waiting blocks up to the flow's child holding `element`,
   * or up to the last before it when that child was never marked (the
   * flow's last, a block put in since).
   */
  revealThrough(element: Element): void {
    if (!this.waiting) return;
    let child: Element | null = element;
    while (child && child.parentElement !== this.flow) child = child.parentElement;
    while (child && !child.hasAttribute(LATER_ATTRIBUTE)) {
      const at = this.order.get(child);
      if (at !== undefined && at < this.next) return;
      child = child.previousElementSibling;
    }
    if (!child) return;
    const at = this.order.get(child);
    // Not one of ours (a copy of a marked block): it shows all the same.
    if (at === undefined) child.removeAttribute(LATER_ATTRIBUTE);
    else this.revealUntil(at + 1);
  }

  /** Reveals every waiting block. */
  revealAll(): void {
    this.revealUntil(this.blocks.length);
    this.blocks = [];
    this.order.clear();
    this.next = 0;
  }

  /** Reveals the marked blocks before index `end`. */
  private revealUntil(end: number): void {
    const blocks = this.blocks;
    for (; this.next < end; this.next++) blocks[this.next]!.removeAttribute(LATER_ATTRIBUTE);
  }

  /** Reveals everything and removes the rule that hides marked blocks. */
  dispose(): void {
    this.revealAll();
    this.style?.remove();
    this.style = null;
  }

  private ensureStyle(): void {
    if (this.style?.isConnected) return;
    const document = this.flow.ownerDocument;
    const style = document.createElement("style");
    style.dataset.penrookRules = "later";
    style.textContent = `${flowSelector(this.flow)} > [${LATER_ATTRIBUTE}] { display: none !important; }`;
    (document.head ?? document.documentElement).append(style);
    this.style = style;
  }
}
