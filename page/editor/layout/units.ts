// Layout units: the blocks that pagination moves as wholes. Every element
// child of the flow is one, except that a top-level list gives one unit per
// item (a list nested inside an item stays inside that item's unit). A unit
// is named in generated rules by its position, one ":nth-child" step per
// level counted among element children.

export interface LayoutUnit {
  element: HTMLElement;
  /** "#flow > :nth-child(c)", or "#flow > :nth-child(c) > :nth-child(i)" for a list item. */
  selector: string;
}

export function isListElement(node: Node | null): node is HTMLElement {
  return node instanceof Element && (node.tagName === "UL" || node.tagName === "OL");
}

/** A list that is a child of the flow, whose items are units. */
export function isTopLevelList(flow: HTMLElement, node: Node | null): node is HTMLElement {
  return isListElement(node) && node.parentNode === flow;
}

export function isPageBreak(element: Element): boolean {
  return element.tagName === "HR" && element.classList.contains("page-break");
}

/** The selector prefix naming the flow. */
export function flowSelector(flow: HTMLElement): string {
  return flow.id ? `#${CSS.escape(flow.id)}` : "#flow";
}

/** The layout units in document order. */
export function listUnits(flow: HTMLElement): LayoutUnit[] {
  const root = flowSelector(flow);
  const units: LayoutUnit[] = [];
  let position = 0;
  for (let child = flow.firstElementChild; child; child = child.nextElementSibling) {
    position++;
    const selector = `${root} > :nth-child(${position})`;
    if (isListElement(child)) {
      let item = 0;
      for (let entry = child.firstElementChild; entry; entry = entry.nextElementSibling) {
        item++;
        units.push({
          element: entry as HTMLElement,
          selector: `${selector} > :nth-child(${item})`,
        });
      }
    } else {
      units.push({ element: child as HTMLElement, selector });
    }
  }
  return units;
}

/**
 * Flow y of an element's top: the sum of offset tops up its chain of offset
 * parents to the flow. When the flow is not itself an offset parent of the
 * chain, its own offset from their common ancestor is taken off.
 */
export function topOf(flow: HTMLElement, element: HTMLElement): number {
  let y = 0;
  let node: Element | null = element;
  while (node && node !== flow) {
    if (!(node instanceof HTMLElement)) return y;
    y += node.offsetTop;
    node = node.offsetParent;
  }
  if (node === flow) return y;
  for (let up: Element | null = flow; up instanceof HTMLElement; up = up.offsetParent)
    y -= up.offsetTop;
  return y;
}

/**
 * The unit that holds `node`, walking up to the flow: a child of the flow,
 * or the item of a top-level list. Null outside the flow, for the flow
 * itself, and for nodes directly inside a top-level list.
 */
export function unitElementOf(flow: HTMLElement, node: Node | null): HTMLElement | null {
  let child: Node | null = null;
  let grandchild: Node | null = null;
  for (let up = node; up; up = up.parentNode) {
    if (up === flow) {
      if (!(child instanceof HTMLElement)) return null;
      if (!isListElement(child)) return child;
      return grandchild instanceof HTMLElement ? grandchild : null;
    }
    grandchild = child;
    child = up;
  }
  return null;
}
