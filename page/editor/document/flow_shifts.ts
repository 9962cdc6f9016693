// Shifts drawn on the flow's blocks. Where the paginator draws pushes as
// translations, each moved block carries "translate: 0px {y}px" at the end of
// its style attribute, written there by the paginator alone (a document
// whose blocks have a translate of their own keeps margin pushes). The
// shifts are the view's, never the document's: every way out of the flow
// (its HTML, copies, printing) drops them, leaving the attribute as the
// document has it.
//
// So is the mark on a block the engine is not to lay out yet (a long
// document just opened shows its first pages first): an attribute of ours,
// which no document keeps (the sanitizer drops data attributes), written
// last in the block's start tag.

/** Marks a block of the flow that layout has not reached yet. */
export const LATER_ATTRIBUTE = "data-penrook-later";
/** The mark as the HTML serialisation writes it. */
const LATER_HTML = ` ${LATER_ATTRIBUTE}=""`;

/** A drawn shift as the paginator writes it, at the end of the attribute. */
const SHIFT_AT_END = /(?:^|; |(?<=;))translate: 0px -?\d+(?:\.\d+)?px;?$/;
/** A drawn shift anywhere in an attribute the engine has written again. */
const SHIFT = /(?:^|; ?|(?<=;))translate: 0px -?\d+(?:\.\d+)?px;?/g;

/** A style attribute's text without the shift drawn in it. */
export function styleWithoutShift(style: string): string {
  const stripped = style.replace(SHIFT_AT_END, "");
  return stripped.includes("translate: 0px") ? stripped.replace(SHIFT, "") : stripped;
}

/** Draws `element` shifted by `value` (a translate value), or not at all for "". */
export function drawShift(element: HTMLElement, value: string): void {
  const current = element.getAttribute("style");
  const base = current === null ? "" : styleWithoutShift(current);
  if (!value) {
    if (base === "") element.removeAttribute("style");
    else if (base !== current) element.setAttribute("style", base);
    return;
  }
  const separator = base === "" || base.endsWith(";") ? "" : "; ";
  element.setAttribute("style", `${base}${separator}translate: ${value}`);
}

/** Whether the element's style attribute has a translate of any kind. */
export function hasTranslate(element: Element): boolean {
  return element.getAttribute("style")?.includes("translate") ?? false;
}

/** Whether `html` (serialised flow content) may hold a shift or a mark of the view's. */
function mayHoldViewMarks(html: string): boolean {
  return html.includes("translate: 0px") || html.includes(LATER_HTML);
}

/** Drops the shifts and marks drawn on `root` and on the elements inside it (a copy, detached). */
export function dropShifts(root: Element): void {
  root.removeAttribute(LATER_ATTRIBUTE);
  for (const element of root.querySelectorAll(`[${LATER_ATTRIBUTE}]`))
    element.removeAttribute(LATER_ATTRIBUTE);
  const elements = [root, ...root.querySelectorAll("[style*='translate']")];
  for (const element of elements) {
    const style = element.getAttribute("style");
    if (style === null || !style.includes("translate: 0px")) continue;
    const kept = styleWithoutShift(style);
    if (kept === "") element.removeAttribute("style");
    else element.setAttribute("style", kept);
  }
}

/** The element's outer HTML without the shifts and marks drawn on it or inside it. */
export function htmlWithoutShifts(element: Element): string {
  let html = element.outerHTML;
  if (!mayHoldViewMarks(html)) return html;
  // A block waiting for layout: its mark ends its start tag, the first place
  // the text can appear (a value serialised in quotes has no two together).
  if (element.hasAttribute(LATER_ATTRIBUTE)) html = html.replace(LATER_HTML, "");
  if (!mayHoldViewMarks(html)) return html;
  const copy = element.cloneNode(true) as Element;
  dropShifts(copy);
  return copy.outerHTML;
}

/** The flow's innerHTML without the shifts and marks drawn in it. */
export function flowHtmlWithoutShifts(flow: HTMLElement): string {
  const html = flow.innerHTML;
  if (!mayHoldViewMarks(html)) return html;
  const copy = flow.cloneNode(true) as HTMLElement;
  dropShifts(copy);
  return copy.innerHTML;
}

/** Whether an attribute change only moved a drawn shift or a mark of the view's. */
export function onlyViewChanged(record: MutationRecord): boolean {
  if (record.type !== "attributes" || !(record.target instanceof Element)) return false;
  if (record.attributeName === LATER_ATTRIBUTE) return true;
  if (record.attributeName !== "style") return false;
  const after = record.target.getAttribute("style");
  return styleWithoutShift(record.oldValue ?? "") === styleWithoutShift(after ?? "");
}
