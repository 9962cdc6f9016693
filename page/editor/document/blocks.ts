// What the flow is made of: the block elements allowed at its top level, the
// blocks that paragraph formatting applies to, and the font size steps.

/** Elements that count as blocks; everything else at the flow's top level is wrapped into a paragraph. */
export const BLOCK_TAGS: ReadonlySet<string> = new Set([
  "P",
  "DIV",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "UL",
  "OL",
  "LI",
  "TABLE",
  "THEAD",
  "TBODY",
  "TFOOT",
  "TR",
  "TD",
  "TH",
  "BLOCKQUOTE",
  "PRE",
  "HR",
  "SECTION",
  "ARTICLE",
  "HEADER",
  "FOOTER",
  "MAIN",
  "NAV",
  "ASIDE",
  "FIGURE",
  "FIGCAPTION",
  "DL",
  "DT",
  "DD",
]);

/** The blocks that alignment applies to. */
export const BLOCK_SELECTOR = "p, h1, h2, h3, h4, h5, h6, blockquote, pre, li, div, td, th";

/** Font sizes in points: the steps of growing and shrinking, and the size list. */
export const FONT_SIZES: readonly number[] = [
  8, 9, 10, 10.5, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72,
];

/** The body of an empty document; the flow never holds zero elements. */
export const EMPTY_DOCUMENT = "<p><br></p>";

export function isBlockElement(node: Node | null): node is Element {
  return node instanceof Element && BLOCK_TAGS.has(node.tagName);
}
