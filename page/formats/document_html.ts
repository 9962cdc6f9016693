// The document HTML as a format: the stylesheet that gives it its look in the
// editor, in print and in saved files, the conversion of plain text into
// paragraphs, and the saved HTML document with its meta tags, page CSS and
// header and footer views, written and read back. The sanitizer every
// incoming piece of HTML passes lives in sanitize.ts.

import {
  describePageSetup,
  orientedPaper,
  pageGeometry,
  parsePageSetup,
  resolveMargins,
  type PageSetup,
} from "../editor/document/page_setup";
import { filledFieldsHtml, storedFieldsHtml } from "../editor/document/fields";
import { PageRegions, storyHtml, type RegionsSnapshot } from "../editor/document/page_regions";
import { nodesBelow, parseInert, sanitizeHtml, trimBlankText } from "./sanitize";

export {
  collapseWhitespace,
  DISALLOWED_ELEMENTS,
  FRAGMENT_MARKER,
  sanitizeFragment,
  sanitizeHtml,
  trimBlankText,
} from "./sanitize";

/** The application's version text, as saved documents name their generator. */
export const APP_VERSION = "1.1.8 (19)";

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

// Word's common families and the fonts of the same widths that Debian ships
// (Carlito, Caladea and Liberation), with the full name of each twin's
// regular face. Text in a family a machine lacks then wraps as in the file's
// own program, while the document keeps naming the family it was written in.
const METRIC_TWINS: ReadonlyArray<readonly [family: string, twin: string, twinRegular: string]> = [
  ["Calibri", "Carlito", "Carlito"],
  ["Cambria", "Caladea", "Caladea Regular"],
  ["Arial", "Liberation Sans", "Liberation Sans"],
  ["Arial Narrow", "Liberation Sans Narrow", "Liberation Sans Narrow"],
  ["Times New Roman", "Liberation Serif", "Liberation Serif"],
  ["Courier New", "Liberation Mono", "Liberation Mono"],
];

// Weight, style and the suffix of the face's full name.
const FACES: ReadonlyArray<readonly [string, string, string]> = [
  ["normal", "normal", ""],
  ["bold", "normal", " Bold"],
  ["normal", "italic", " Italic"],
  ["bold", "italic", " Bold Italic"],
];

// One rule per face of each family. Engines read local() differently:
// Chromium and most browsers match a face's full name ("Carlito Bold"), while
// WebKitGTK matches a family name and picks the face by the text's weight and
// style. So each rule names the real face, then its twin's face, then both
// families; the real font comes first so that it wins wherever it is installed.
function fontFaceRules(): string[] {
  return METRIC_TWINS.flatMap(([family, twin, twinRegular]) =>
    FACES.map(([weight, style, suffix]) => {
      const names = [family + suffix, suffix === "" ? twinRegular : twin + suffix, family, twin];
      const src = [...new Set(names)].map((name) => `local("${name}")`).join(", ");
      return `@font-face { font-family: "${family}"; font-weight: ${weight}; font-style: ${style}; src: ${src}; }`;
    }),
  );
}

function scoped(scope: string, selectorList: string): string {
  return selectorList
    .split(",")
    .map((member) => `${scope} ${member.trim()}`)
    .join(", ");
}

/**
 * The document's CSS with every selector under `scope` ("#flow" in the editor,
 * "body" in saved files), then the font faces that stand in for Word's
 * common families.
 */
export function documentStylesheet(scope: string): string {
  const lines = [`${scope} {\n${SCOPE_DECLARATIONS.map((d) => `  ${d};`).join("\n")}\n}`];
  for (const [selector, declarations] of DOCUMENT_RULES) {
    lines.push(`${scoped(scope, selector)} { ${declarations.join("; ")}; }`);
  }
  // Font faces hold for the whole page whatever the scope; a saved file
  // carries them too, so that any browser shows it as the editor does.
  lines.push(...fontFaceRules());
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

// ---- Saved documents ---------------------------------------------------------

/** The `@page` rule of a setup: paper size (swapped in landscape) and margins, mm. */
export function pageRule(setup: PageSetup): string {
  const paper = orientedPaper(setup);
  const m = resolveMargins(setup);
  // String() of a double is its shortest decimal form (215.9, 19.05).
  return `@page { size: ${paper.width}mm ${paper.height}mm; margin: ${m.t}mm ${m.r}mm ${m.b}mm ${m.l}mm; }`;
}

/**
 * The page CSS of a saved document: in a browser one white sheet with the
 * page's margins as padding on grey, in print the page rule's margins.
 */
export function exportPageCss(setup: PageSetup): string {
  const g = pageGeometry(setup);
  return [
    "",
    pageRule(setup),
    "@media screen {",
    "  html { background: #e8e8e8; }",
    `  body { box-sizing: content-box; width: ${g.contentWidth}px; min-height: ${g.contentHeight}px;`,
    `    margin: 24px auto; padding: ${g.top}px ${g.right}px ${g.bottom}px ${g.left}px;`,
    "    background: #fff; box-shadow: 0 1px 6px rgba(0, 0, 0, 0.25); }",
    "}",
    "@media print { body { margin: 0; } }",
    "",
  ].join("\n");
}

// Places the header and footer views over the sheet's margins on screen and
// on every printed page.
function regionCss(setup: PageSetup): string {
  const g = pageGeometry(setup);
  return [
    "body { position:relative; }",
    `body > [data-penrook-region-view] { position:absolute; left:${g.left}px; right:${g.right}px; margin:0; }`,
    `body > header[data-penrook-region-view] { top:${g.header}px; }`,
    `body > footer[data-penrook-region-view] { bottom:${g.footer}px; }`,
    "@media print { body > [data-penrook-region-view] { position:fixed; left:0; right:0; }",
    `body > header[data-penrook-region-view] { top:${g.header - g.top}px; }`,
    `body > footer[data-penrook-region-view] { bottom:${g.footer - g.bottom}px; } }`,
    "",
  ].join("\n");
}

// Text for a double-quoted attribute value.
function attributeText(text: string): string {
  return escapeText(text).replaceAll('"', "&quot;");
}

/** A document as every save writes it, in any format. */
export interface SavedDocument {
  /** Document HTML. */
  body: string;
  setup: PageSetup;
  title: string;
  regions: RegionsSnapshot | null;
  /** The number of pages, shown by page count fields in the copies that leave the editor. */
  pages?: number;
}

export interface ReadHtmlDocument {
  /** The sanitised document HTML of the body. */
  html: string;
  setup: PageSetup;
  title: string;
  /** The headers and footers, or null when the file has none that can be read. */
  regions: RegionsSnapshot | null;
}

// HTML as a save writes it: parsed, with the caret's zero-width spaces taken
// out of the text when `caretSpaces` is false, and then sanitised, so that
// what reaches the file passes the sanitizer's rules whatever the editor
// held. Removing them from the markup text instead could join a tag, an
// attribute's name or an address into one the sanitizer never saw.
function writtenHtml(html: string, caretSpaces: boolean): string {
  const body = parseInert(html).body;
  if (!caretSpaces) {
    for (const node of nodesBelow(body, NodeFilter.SHOW_TEXT) as Text[]) {
      const text = node.data.replaceAll("\u200b", "");
      if (text === "") node.remove();
      else if (text !== node.data) node.data = text;
    }
  }
  return sanitizeHtml(body, { collapse: false }).innerHTML;
}

/** The text of a saved HTML document. */
export function exportHtmlDocument({ body, setup, title, regions, pages }: SavedDocument): string {
  // Zero-width spaces only hold the caret in place while editing.
  const html = writtenHtml(body, false);
  const model = new PageRegions(regions);
  let regionsMeta = "";
  let headerView = "";
  let footerView = "";
  let css = "";
  if (model.hasContent()) {
    const json = attributeText(JSON.stringify(model.snapshot()));
    regionsMeta = `<meta name="penrook:regions" content="${json}">`;
    // The views show the first page, with its numbers.
    const numbers = { page: model.sections[0]!.pageNumbering.start ?? 1, pages: pages ?? 1 };
    const header = filledFieldsHtml(model.storyOf(0, "header", "default"), numbers);
    const footer = filledFieldsHtml(model.storyOf(0, "footer", "default"), numbers);
    headerView = `<header data-penrook-region-view="header">${writtenHtml(header, true)}</header>`;
    footerView = `<footer data-penrook-region-view="footer">${writtenHtml(footer, true)}</footer>`;
    css = regionCss(setup);
  }
  const lines = [
    "<!doctype html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<meta name="generator" content="Penrook ${APP_VERSION}">`,
    // Setups may carry unknown words (drafts, agents); none may end the attribute.
    `<meta name="penrook:page" content="${attributeText(describePageSetup(setup))}">`,
    regionsMeta,
    `<title>${escapeText(title)}</title>`,
    `<style>${documentStylesheet("body")}${exportPageCss(setup)}${css}</style>`,
    "</head>",
    `<body>${headerView}${html}${footerView}</body>`,
    "</html>",
  ];
  return lines.map((line) => `${line}\n`).join("");
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Reads an HTML file (saved here or anywhere else). Never fails: the parser
 * repairs malformed HTML, an unreadable or empty regions meta gives null
 * regions and a missing page meta the default setup.
 */
export function readHtmlDocument(text: string): ReadHtmlDocument {
  const doc = parseInert(text);
  const pageMeta = doc.querySelector('meta[name="penrook:page"]');
  // No meta, or one without content, reads as the default setup.
  const setup = parsePageSetup(pageMeta?.getAttribute("content"));
  const title = doc.title.trim();
  let regions: RegionsSnapshot | null = null;
  const regionsText = doc.querySelector('meta[name="penrook:regions"]')?.getAttribute("content");
  if (regionsText) {
    try {
      const parsed: unknown = JSON.parse(regionsText);
      // Anything but an object is no snapshot: keep the views as text then.
      if (isRecord(parsed)) regions = sanitizeRegions(parsed);
    } catch {
      regions = null;
    }
    // Regions with no story left to show (a hand-edited meta, say) would drop
    // the views and leave the next save with no header or footer at all.
    if (regions && !new PageRegions(regions).hasContent()) regions = null;
  }
  const body = doc.body;
  // The views only copy the stories; without readable regions they are all
  // that is left of the headers and footers, so they stay as text.
  if (regions) {
    for (const view of body.querySelectorAll("[data-penrook-region-view]")) view.remove();
  }
  // A file of ours keeps its white space as written; any other gets HTML's rules.
  sanitizeHtml(body, { collapse: pageMeta === null });
  trimBlankText(body);
  return { html: body.innerHTML, setup, title, regions };
}

/** A regions snapshot normalised, with every story's HTML sanitised (white space kept). */
export function sanitizeRegions(snapshot: unknown): RegionsSnapshot {
  const model = new PageRegions(snapshot);
  for (const story of model.stories.values()) {
    if (story.html === "") continue;
    const body = sanitizeHtml(parseInert(story.html).body, { collapse: false });
    // A story that shows nothing once cleaned is stored empty, as the model
    // stores it; its fields hold their stored numbers.
    story.html = storedFieldsHtml(storyHtml(body.innerHTML));
  }
  return model.snapshot();
}
