// The document as plain text: paragraphs become lines, an empty paragraph an
// empty line, table rows lines and their cells tab-separated. Used by the
// plain-text view, text files and the clipboard's text.

// A child of one of these ends its line, and so does the child before one.
const LINE_TAGS: ReadonlySet<string> = new Set([
  "P",
  "DIV",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "BLOCKQUOTE",
  "PRE",
  "LI",
  "TR",
  "TABLE",
  "UL",
  "OL",
  "SECTION",
]);

const CELL_TAGS: ReadonlySet<string> = new Set(["TD", "TH"]);

function holdsOnlyBreak(node: Node): boolean {
  return node.childNodes.length === 1 && node.firstChild?.nodeName === "BR";
}

function textOf(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return (node as Text).data;
  if (!(node instanceof Element)) return "";
  if (node.tagName === "BR") return "\n";
  let text = "";
  for (let child = node.firstChild; child; child = child.nextSibling) {
    // A paragraph holding only a line break is an empty line, not two.
    if (!holdsOnlyBreak(child)) text += textOf(child);
    const next = child.nextSibling;
    if (!next) continue;
    if (LINE_TAGS.has(child.nodeName) || LINE_TAGS.has(next.nodeName)) text += "\n";
    else if (CELL_TAGS.has(child.nodeName)) text += "\t";
  }
  return text;
}

/** The text of an HTML body, without scripts and styles. */
export function htmlToPlainText(html: string): string {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  for (const element of parsed.body.querySelectorAll("script, style")) element.remove();
  return textOf(parsed.body);
}

/** Runs of non-white-space characters. */
export function countWords(text: string): number {
  return text.match(/\S+/g)?.length ?? 0;
}
