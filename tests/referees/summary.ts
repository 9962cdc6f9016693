// What a round trip must keep, as lines of text that two documents can be
// compared by: the blocks in order with their tags and texts, list items
// with their depth and whether their list is ordered, tables with their
// shape (rows, and each cell's spans) and their cells' blocks, the breaks,
// the pictures, and every header and footer slot with its story's text.
// Formatting is not summarised: the writer's and the reader's mappings of
// it are tested where they are written; here independent readers and the
// round trip check that nothing is lost or reordered.
import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import {
  DEFAULT_PAGE_SETUP,
  headerFooterDistances,
  orientedPaper,
  resolveMargins,
  type PageSetup,
} from "../../page/editor/document/page_setup";

const HEADINGS = new Set(["h1", "h2", "h3", "h4", "h5", "h6"]);
const LISTS = new Set(["ul", "ol"]);
/** Elements that hold blocks of their own rather than being one. */
const CONTAINERS = new Set(["div", "section", "article", "main", "header", "footer", "aside"]);
const BLOCKS = new Set([
  "p",
  "pre",
  "blockquote",
  "ul",
  "ol",
  "li",
  "table",
  "hr",
  "figure",
  "figcaption",
  "dl",
  "dt",
  "dd",
  "address",
  "nav",
  ...HEADINGS,
  ...CONTAINERS,
]);

/** White space runs as one space, trimmed; no-break and zero-width spaces too. */
export function squeeze(text: string): string {
  return text
    .replace(/[\u200b\ufeff]/g, "")
    .replace(/[\s\u00a0]+/g, " ")
    .trim();
}

function isBlock(node: Node): node is Element {
  return node instanceof Element && BLOCKS.has(node.localName);
}

/**
 * The character formatting a text node shows, as letters: b(old), i(talic),
 * u(nderlined), s(truck), sup and sub. Read from the engine's computed
 * style, so that a bold span, a b element and a bold style are the same;
 * nothing for a node outside the live page. Decorations and vertical
 * alignment are not inherited in computed style, so they are looked for on
 * the ancestors up to the block.
 */
function marksOf(node: Text): string {
  const parent = node.parentElement;
  if (!parent || !node.isConnected) return "";
  const style = getComputedStyle(parent);
  const marks = new Set<string>();
  if (Number(style.fontWeight) >= 600) marks.add("b");
  if (style.fontStyle !== "normal") marks.add("i");
  for (let element: Element | null = parent; element; element = element.parentElement) {
    // A link's own underline is the stylesheet's; the link itself is summarised apart.
    if (element.localName === "a") continue;
    const own = getComputedStyle(element);
    if (own.textDecorationLine.includes("underline")) marks.add("u");
    if (own.textDecorationLine.includes("line-through")) marks.add("s");
    if (own.verticalAlign === "super") marks.add("sup");
    if (own.verticalAlign === "sub") marks.add("sub");
    if (BLOCKS.has(element.localName) || element.localName === "td" || element.localName === "th") {
      break;
    }
  }
  return ["b", "i", "u", "s", "sup", "sub"].filter((mark) => marks.has(mark)).join("");
}

/**
 * The text of `nodes` as shown: each picture as "[picture]", each kept
 * link's target after its text, every block, cell or break a space, and a
 * run of formatted text between ⟪marks: and ⟫. White space at a run's ends
 * stands outside it, where Word's runs and HTML's elements may put it
 * either way.
 */
function inlineText(nodes: Iterable<Node>): string {
  let text = "";
  let open = "";
  const mark = (marks: string): void => {
    if (marks === open) return;
    if (open) text += "⟫";
    if (marks) text += `⟪${marks}:`;
    open = marks;
  };
  const walk = (node: Node): void => {
    if (node.nodeType === Node.TEXT_NODE) {
      const data = (node as Text).data;
      // White space alone keeps the run it is in.
      if (/[^\s\u00a0\u200b]/.test(data)) mark(marksOf(node as Text));
      text += data;
    } else if (node instanceof Element) {
      if (node.localName === "img") text += " [picture] ";
      const link = node.localName === "a" ? node.getAttribute("href") : null;
      // Links the writer keeps: those of the web, mail and file transfer.
      if (link !== null && /^(https?|mailto|ftp):/i.test(link)) {
        for (const child of node.childNodes) walk(child);
        text += ` [link ${link}] `;
        return;
      }
      const apart = BLOCKS.has(node.localName) || ["br", "td", "th", "tr"].includes(node.localName);
      if (apart) text += " ";
      for (const child of node.childNodes) walk(child);
      if (apart) text += " ";
    }
  };
  for (const node of nodes) walk(node);
  mark("");
  return squeeze(
    squeeze(text)
      .replace(/⟪([a-z]+):\s+/g, " ⟪$1:")
      .replace(/\s+⟫/g, "⟫ ")
      .replace(/⟪[a-z]+:⟫/g, ""),
  );
}

function ruleName(rule: Element): string {
  if (rule.classList.contains("section-break")) return "section break";
  if (rule.classList.contains("page-break")) return "page break";
  return "rule";
}

function blockName(element: Element): string {
  const special = ["title", "subtitle"].find((name) => element.classList.contains(name));
  if (special) return `${element.localName}.${special}`;
  // Preformatted text is a paragraph in a monospaced font in Word, and reads back as one.
  return element.localName === "pre" ? "p" : element.localName;
}

/**
 * The lines of `container`'s blocks. Loose inline content between blocks
 * counts as a paragraph, as the writer writes it.
 */
function blockLines(container: Element, indent: string, lines: string[]): void {
  let loose: Node[] = [];
  const flush = (): void => {
    const text = inlineText(loose);
    if (text !== "") lines.push(`${indent}p: ${text}`);
    loose = [];
  };
  for (const child of container.childNodes) {
    if (!isBlock(child)) {
      loose.push(child);
      continue;
    }
    flush();
    blockLine(child, indent, lines);
  }
  flush();
}

function blockLine(element: Element, indent: string, lines: string[]): void {
  const name = element.localName;
  if (name === "hr") lines.push(`${indent}${ruleName(element)}`);
  else if (LISTS.has(name)) listLines(element, 0, indent, lines);
  else if (name === "table") tableLines(element as HTMLTableElement, indent, lines);
  else if (Array.from(element.childNodes).some(isBlock)) blockLines(element, indent, lines);
  else lines.push(`${indent}${blockName(element)}: ${inlineText(element.childNodes)}`);
}

/**
 * Each item as "ol 1: text" (ordered, depth from 0), nested lists one
 * deeper. An item's later blocks are Word paragraphs and tables without a
 * number, which read back as blocks after the list: they are listed so,
 * and the round trip compares what the format carries.
 */
function listLines(list: Element, depth: number, indent: string, lines: string[]): void {
  const type = list.getAttribute("type");
  const start = list.localName === "ol" ? Number(list.getAttribute("start") ?? "1") : 1;
  const kind = `${list.localName}${type ? ` ${type}` : ""}${start !== 1 ? ` from ${start}` : ""}`;
  for (const child of list.children) {
    if (LISTS.has(child.localName)) {
      listLines(child, depth, indent, lines);
      continue;
    }
    if (child.localName !== "li") {
      blockLine(child, indent, lines);
      continue;
    }
    // The item's own text: its loose content, else its first block's.
    const nodes = Array.from(child.childNodes);
    const firstBlock = nodes.findIndex(isBlock);
    const lead = firstBlock < 0 ? nodes : nodes.slice(0, firstBlock);
    const rest = firstBlock < 0 ? [] : (nodes.slice(firstBlock).filter(isBlock) as Element[]);
    let text = inlineText(lead);
    if (text === "" && rest.length > 0 && !LISTS.has(rest[0].localName)) {
      const [first] = rest.splice(0, 1);
      text = first.localName === "table" ? "" : inlineText(first.childNodes);
      if (first.localName === "table") rest.unshift(first);
    }
    lines.push(`${indent}${kind} ${depth}: ${text}`);
    for (const element of rest) {
      if (LISTS.has(element.localName)) listLines(element, depth + 1, indent, lines);
      else blockLine(element, indent, lines);
    }
  }
}

/**
 * "table 3 rows: 1 1 2x1 | …" (each cell's colspan×rowspan, 1 for a plain
 * cell), then each cell's blocks. Cells are taken from the table's grid as
 * HTML lays it out, and a row shorter than the longest is filled with
 * empty cells: Word's rows are whole, and a short row is written so.
 */
function tableLines(table: HTMLTableElement, indent: string, lines: string[]): void {
  const rows = Array.from(table.rows);
  const grid: (HTMLTableCellElement | null)[][] = rows.map(() => []);
  rows.forEach((row, r) => {
    let column = 0;
    for (const cell of row.cells) {
      while (grid[r][column] !== undefined) column++;
      const across = Math.max(1, cell.colSpan);
      const down = Math.max(1, cell.rowSpan);
      for (let dr = 0; dr < down && r + dr < rows.length; dr++) {
        for (let dc = 0; dc < across; dc++)
          grid[r + dr][column + dc] = dr === 0 && dc === 0 ? cell : null;
      }
      column += across;
    }
  });
  const width = Math.max(1, ...grid.map((slots) => slots.length));
  const shape: string[] = [];
  const cells: string[] = [];
  grid.forEach((slots, r) => {
    const described: string[] = [];
    let index = 0;
    for (let c = 0; c < width; c++) {
      const slot = slots[c];
      if (slot === null) continue;
      const inner: string[] = [];
      if (slot !== undefined) {
        blockLines(slot, "", inner);
        const spans = Math.min(slot.rowSpan, rows.length - r);
        described.push(
          slot.colSpan > 1 || spans > 1 ? `${slot.colSpan}x${Math.max(1, spans)}` : "1",
        );
      } else described.push("1");
      cells.push(`${indent}  cell ${r},${index++}:`);
      // An empty cell and a cell with one empty paragraph look the same.
      for (const line of inner) if (!/^p: ?$/.test(line)) cells.push(`${indent}    ${line}`);
    }
    shape.push(described.join(" "));
  });
  lines.push(`${indent}table ${rows.length} rows: ${shape.join(" | ")}`, ...cells);
}

/** The summary lines of a body: the live flow, whose formatting is read as shown. */
export function bodySummary(body: Element): string[] {
  const lines: string[] = [];
  blockLines(body, "", lines);
  // A document is never without a paragraph: an empty one is no content.
  return lines.filter((line) => line !== "p: ");
}

/** The text of a story, its blocks apart. */
export function storyText(html: string): string {
  return inlineText([new DOMParser().parseFromString(html, "text/html").body]);
}

/**
 * One line per header and footer slot of each of the body's `count`
 * sections, with its story's text. Sections past the last the regions
 * list take that last one's headers and footers, as on the pages.
 */
export function regionsSummary(
  regions: RegionsSnapshot | null | undefined,
  count: number,
): string[] {
  if (!regions || regions.sections.length === 0) return [];
  const lines: string[] = [];
  if (regions.evenAndOddHeaders) lines.push("even and odd headers");
  for (let index = 0; index < count; index++) {
    const section = regions.sections[Math.min(index, regions.sections.length - 1)];
    // Word's page numbers start at 1 at the least; the writer writes a start of 0 as 1.
    const start = section.pageNumbering.start;
    const flags = [
      section.differentFirstPage ? "different first page" : "",
      start !== null ? `numbering from ${Math.max(1, Number(start) || 1)}` : "",
    ].filter(Boolean);
    lines.push(`section ${index}${flags.length ? ` (${flags.join(", ")})` : ""}`);
    for (const [kind, slots] of [
      ["header", section.headers],
      ["footer", section.footers],
    ] as const) {
      for (const variant of ["default", "first", "even"] as const) {
        const key = slots[variant];
        const story = key ? regions.stories[key] : undefined;
        const text = story ? storyText(story.html) : "";
        if (text !== "") lines.push(`  ${kind} ${variant}: ${text}`);
      }
    }
  }
  // Sections whose headers and footers show nothing say nothing more than none.
  return lines.some((line) => line.startsWith("  ") || !line.startsWith("section")) ? lines : [];
}

/**
 * The page as it lays out, to a tenth of a millimetre (Word keeps twips):
 * paper, orientation, margins and header and footer distances.
 */
export function setupSummary(setup: PageSetup | null | undefined): string {
  const used = setup ?? DEFAULT_PAGE_SETUP;
  const paper = orientedPaper(used);
  const margins = resolveMargins(used);
  const distances = headerFooterDistances(used);
  const mm = (value: number): string => value.toFixed(1);
  return (
    `setup: ${mm(paper.width)}×${mm(paper.height)}` +
    `${used.orientation === "landscape" ? " landscape" : ""}, ` +
    `margins ${[margins.t, margins.r, margins.b, margins.l].map(mm).join(" ")}, ` +
    `header ${mm(distances.header)}, footer ${mm(distances.footer)}`
  );
}
