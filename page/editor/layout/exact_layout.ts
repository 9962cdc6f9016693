// Exact knowledge of a unit's layout, beyond the whole pixels that offsets
// give. The engine places blocks in sub-pixel steps (1/64 px): a paragraph
// of 11 pt text at line height 1.15 is 16.86 px a line, so a block can move
// by a fraction of a pixel while its offsets stay the same, and that fraction
// decides how every later block's offsets round. Incremental pagination may
// only reuse the previous pass from a unit on when that unit sits exactly
// where it sat before; two independent proofs are used:
//
//  - `exactFlowTop`: the unit's top in flow coordinates to the sub-pixel,
//    from client rectangles measured against a nearby sheet. Rectangles are
//    single-precision floats in viewport coordinates, so the value is only
//    trusted when both rectangles lie close enough to the viewport for one
//    float step to stay well below 1/64 px at the current zoom; otherwise the
//    answer is NaN ("unknown") and no conclusion is drawn from it.
//  - `layoutSignature`: the computed values that fix a block's own vertical
//    footprint (margins, padding, borders, used height, box kind) when its
//    content is inline only (no block children, floats or positioned parts),
//    so that its margins cannot combine with those of descendants. Two equal
//    signatures of a block whose neighbours did not change mean the blocks
//    after it did not move at all.

/** Content that makes a block's footprint depend on more than its own box. */
const COMPLEX_CONTENT = [
  "p",
  "div",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "ul",
  "ol",
  "li",
  "table",
  "blockquote",
  "pre",
  "hr",
  "section",
  "article",
  "header",
  "footer",
  "main",
  "nav",
  "aside",
  "figure",
  "figcaption",
  "dl",
  "dt",
  "dd",
  "[style*='float']",
  "[align]",
  "[style*='display']",
  "[style*='position']",
].join(", ");

/**
 * Elements inside a unit that may float and so reach into the blocks below:
 * a float in their style, or an HTML `align` (a picture or table aligned
 * left or right floats). Their computed float decides.
 */
export const FLOAT_CANDIDATES = "[style*='float'], [align]";

const SIGNATURE_PROPERTIES = [
  "display",
  "position",
  "float",
  "clear",
  "box-sizing",
  "margin-top",
  "margin-bottom",
  "padding-top",
  "padding-bottom",
  "border-top-width",
  "border-bottom-width",
  "border-top-style",
  "border-bottom-style",
  "height",
];

/** Properties of a list that place its items. */
const LIST_PROPERTIES = [
  "margin-top",
  "margin-bottom",
  "padding-top",
  "padding-bottom",
  "border-top-width",
  "border-bottom-width",
  "display",
];

/**
 * Computed values are written with six significant digits: below 10,000 px
 * that still tells every 1/64 px step apart.
 */
const SIGNATURE_HEIGHT_LIMIT = 10_000;

/**
 * The signature of a block whose content is inline only, or null when the
 * block's footprint cannot be told from its own computed values. Must be
 * taken while no page rule applies to the block.
 */
export function layoutSignature(element: HTMLElement): string | null {
  if (element.querySelector(COMPLEX_CONTENT)) return null;
  const view = element.ownerDocument.defaultView;
  if (!view) return null;
  const style = view.getComputedStyle(element);
  const height = Number.parseFloat(style.height);
  if (!(Math.abs(height) < SIGNATURE_HEIGHT_LIMIT)) return null;
  let signature = SIGNATURE_PROPERTIES.map((name) => style.getPropertyValue(name)).join("|");
  const list = element.parentElement;
  if (element.tagName === "LI" && list) {
    const listStyle = view.getComputedStyle(list);
    signature += `|${LIST_PROPERTIES.map((name) => listStyle.getPropertyValue(name)).join("|")}`;
  }
  return signature;
}

/** Finest layout step assumed: 1/64 px, with room for a device scale of up to 4. */
const LAYOUT_STEPS_PER_PX = 256;

/**
 * Whether a margin rule of `margin` px, the value the computed margin was
 * read as, lays the block out exactly as its own margin does. The computed
 * value is written with six significant digits, so the margin itself lies
 * within half a unit of the last digit of `margin`; engines keep lengths as
 * single-precision floats and place blocks in steps of 1/64 px. When no step
 * boundary (whole or half, whichever way the engine rounds) falls inside
 * that interval, both values become the same layout length, and the block
 * does not move when the rule is written.
 */
export function marginKeepsLayout(margin: number): boolean {
  if (margin === 0) return true;
  const magnitude = Math.abs(margin);
  const digits = 10 ** (Math.floor(Math.log10(magnitude)) - 5);
  const slack = digits / 2 + magnitude * 2 ** -22;
  const low = (margin - slack) * LAYOUT_STEPS_PER_PX * 2;
  const high = (margin + slack) * LAYOUT_STEPS_PER_PX * 2;
  // Half steps of the layout grid are whole numbers here.
  return Math.floor(low) === Math.floor(high) && Math.floor(low) !== low;
}

/** An upper bound of one single-precision float step at magnitude `a`. */
function floatStep(a: number): number {
  let exponent = 0;
  while (2 ** exponent <= a) exponent++;
  // a < 2^exponent, so a float near a has 23 fraction bits below 2^(exponent - 1).
  return 2 ** (exponent - 24);
}

/** Rectangles are trusted when one float step is below 1/1024 px unzoomed. */
const STEP_LIMIT = 1 / 1024;

/** Two exact tops are the same when they differ by less than half a layout step. */
export const SAME_TOP_TOLERANCE = 1 / 128;

function translatedY(element: HTMLElement): number {
  const view = element.ownerDocument.defaultView;
  if (!view) return 0;
  const value = view.getComputedStyle(element).getPropertyValue("translate");
  if (!value || value === "none") return 0;
  const parts = value.trim().split(/\s+/);
  return parts.length > 1 ? Number.parseFloat(parts[1]!) : 0;
}

/** A sheet placed by the paginator, used as the measuring reference. */
export interface ReferenceSheet {
  element: HTMLElement;
  /** The sheet's top in stack coordinates, as placed. */
  top: number;
  /** The sheet's height as placed (unzoomed). */
  height: number;
}

/**
 * The element's top in flow coordinates plus a constant of the page stack's
 * structure, to the sub-pixel, or NaN when the rectangles are not precise
 * enough or the element has no height (a block of height 0 lets margins
 * combine through it). `translated` says whether view rules may move it.
 */
export function exactFlowTop(
  element: HTMLElement,
  sheet: ReferenceSheet | null,
  translated: boolean,
): number {
  if (!sheet) return Number.NaN;
  const box = element.getBoundingClientRect();
  if (!(box.height > 0)) return Number.NaN;
  const reference = sheet.element.getBoundingClientRect();
  const zoom = reference.height / sheet.height;
  if (!(zoom > 0) || !Number.isFinite(zoom)) return Number.NaN;
  const magnitude = Math.max(Math.abs(box.top), Math.abs(reference.top));
  if (floatStep(magnitude) / zoom > STEP_LIMIT) return Number.NaN;
  const shift = translated ? translatedY(element) : 0;
  if (!Number.isFinite(shift)) return Number.NaN;
  return (box.top - reference.top) / zoom - shift + sheet.top;
}
