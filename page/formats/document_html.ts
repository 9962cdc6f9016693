// The document HTML as a format: the stylesheet that gives it its look in the
// editor, in print and in saved files, and the conversion of plain text into
// paragraphs.

/** Body text font stack (the quotes around two-word names are part of the CSS). */
export const DOCUMENT_FONT = 'Aptos, Calibri, "Segoe UI", Arial, sans-serif';
/** Headings and title font stack. */
export const HEADING_FONT = '"Aptos Display", Aptos, Calibri, "Segoe UI", Arial, sans-serif';

// Selector (before scoping) and declarations of each rule after the scope's own.
const DOCUMENT_RULES: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["p", ["margin: 0 0 8pt"]],
  [
    "h1, h2, h3, h4",
    [`font-family: ${HEADING_FONT}`, "font-weight: normal", "color: #0f4761", "line-height: 1.15"],
  ],
  ["h1", ["font-size: 20pt", "margin: 18pt 0 4pt"]],
  ["h2", ["font-size: 16pt", "margin: 8pt 0 4pt"]],
  ["h3", ["font-size: 14pt", "margin: 8pt 0 4pt"]],
  ["h4", ["font-size: 11pt", "font-style: italic", "margin: 4pt 0 2pt"]],
  [
    "p.title",
    [
      `font-family: ${HEADING_FONT}`,
      "font-size: 28pt",
      "line-height: 1",
      "letter-spacing: -0.5pt",
      "margin: 0 0 4pt",
    ],
  ],
  [
    "p.subtitle",
    ["font-size: 14pt", "color: #595959", "letter-spacing: 0.75pt", "margin: 0 0 8pt"],
  ],
  [
    "blockquote",
    ["font-style: italic", "color: #404040", "text-align: center", "margin: 10pt 0.6in 8pt"],
  ],
  ["ul, ol", ["margin: 0 0 8pt", "padding-left: 0.5in"]],
  ["li", ["margin: 0"]],
  ["li > ul, li > ol", ["margin: 0"]],
  ["table", ["border-collapse: collapse", "width: 100%", "margin: 0 0 8pt"]],
  ["td, th", ["border: 1px solid #000", "padding: 0 0.075in", "vertical-align: top"]],
  [
    'table[style*="table-layout: fixed"] td, table[style*="table-layout: fixed"] th',
    ["overflow-wrap: anywhere"],
  ],
  ["th", ["font-weight: bold", "text-align: left"]],
  ["td > p, th > p", ["margin: 0"]],
  ["img", ["max-width: 100%", "height: auto", "vertical-align: bottom"]],
  ["a", ["color: #467886", "text-decoration: underline"]],
  ["hr", ["border: 0", "border-top: 1px solid #a6a6a6", "margin: 8pt 0"]],
  ["hr.page-break", ["border: 0", "height: 0", "margin: 0", "break-after: page"]],
];

const SCOPE_DECLARATIONS: readonly string[] = [
  `font-family: ${DOCUMENT_FONT}`,
  "font-size: 11pt",
  "line-height: 1.15",
  "color: #000",
  "white-space: pre-wrap",
  "tab-size: 0.5in",
  "overflow-wrap: break-word",
];

function scoped(scope: string, selectorList: string): string {
  return selectorList
    .split(",")
    .map((member) => `${scope} ${member.trim()}`)
    .join(", ");
}

/** The document's CSS with every selector under `scope` ("#flow" in the editor, "body" in saved files). */
export function documentStylesheet(scope: string): string {
  const lines = [`${scope} {\n${SCOPE_DECLARATIONS.map((d) => `  ${d};`).join("\n")}\n}`];
  for (const [selector, declarations] of DOCUMENT_RULES) {
    lines.push(`${scoped(scope, selector)} { ${declarations.join("; ")}; }`);
  }
  return `\n${lines.join("\n")}\n`;
}

/** Text with "&", "<" and ">" escaped for HTML. */
export function escapeText(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
}

/** Plain text as document HTML: one paragraph per line (CR LF, CR and LF all break). */
export function textToHtml(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((line) => (line === "" ? "<p><br></p>" : `<p>${escapeText(line)}</p>`))
    .join("");
}
