// Shifts drawn on the flow's blocks. Where the paginator draws pushes as
// translations, each moved block carries "translate: 0px {y}px" at the end of
// its style attribute, written there by the paginator alone (a document
// whose blocks have a translate of their own keeps margin pushes). The
// shifts are the view's, never the document's: every way out of the flow
// (its HTML, copies, printing) drops them, leaving the attribute as the
// document has it.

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

/** Drops the shifts drawn on `root` and on the elements inside it (a copy, detached). */
export function dropShifts(root: Element): void {
  const elements = [root, ...root.querySelectorAll("[style*='translate']")];
  for (const element of elements) {
    const style = element.getAttribute("style");
    if (style === null || !style.includes("translate: 0px")) continue;
    const kept = styleWithoutShift(style);
    if (kept === "") element.removeAttribute("style");
    else element.setAttribute("style", kept);
  }
}

/** The element's outer HTML without the shifts drawn on it or inside it. */
export function htmlWithoutShifts(element: Element): string {
  const html = element.outerHTML;
  if (!html.includes("translate: 0px")) return html;
  const copy = element.cloneNode(true) as Element;
  dropShifts(copy);
  return copy.outerHTML;
}

/** Whether an attribute change of `style` from `before` to `after` only moved a drawn shift. */
export function onlyShiftChanged(before: string | null, after: string | null): boolean {
  return styleWithoutShift(before ?? "") === styleWithoutShift(after ?? "");
}
