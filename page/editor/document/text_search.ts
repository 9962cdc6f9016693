// Finding text in the flow. The flow's text is its text nodes in document
// order, joined with nothing between them: the same offsets an agent's
// `select` takes. A match never crosses from one block into another, or
// over a line break, although the joined text runs on there; those places
// are the text's breaks, and they also end words for whole-word searches.
// Matching is the engine's regular expressions on the escaped query, with
// simple case folding when case does not matter, so that offsets in the
// folded text are offsets in the text.

import { isBlockElement } from "./blocks";

export interface SearchOptions {
  matchCase?: boolean;
  wholeWords?: boolean;
}

/** A match's offsets in the flow's joined text, end exclusive. */
export interface TextMatch {
  start: number;
  end: number;
}

/** The flow's text as a search reads it. */
export interface SearchText {
  text: string;
  nodes: Text[];
  /** Each node's offset in `text`. */
  starts: number[];
  /** Ascending offsets where one block or line ends and the next begins. */
  breaks: number[];
}

/** The closest block around `node` below `root`, or `root`. */
function blockOf(node: Node, root: Node): Node {
  for (let parent = node.parentNode; parent && parent !== root; parent = parent.parentNode) {
    if (isBlockElement(parent)) return parent;
  }
  return root;
}

export function searchText(root: HTMLElement): SearchText {
  const nodes: Text[] = [];
  const starts: number[] = [];
  const breaks: number[] = [];
  const parts: string[] = [];
  let length = 0;
  let lastBlock: Node | null = null;
  let lineBreak = false;
  const walker = root.ownerDocument.createTreeWalker(
    root,
    NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT,
  );
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.nodeName === "BR") lineBreak = true;
      continue;
    }
    const text = node as Text;
    const block = blockOf(text, root);
    if (nodes.length > 0 && (lineBreak || block !== lastBlock) && breaks.at(-1) !== length) {
      breaks.push(length);
    }
    lastBlock = block;
    lineBreak = false;
    nodes.push(text);
    starts.push(length);
    parts.push(text.data);
    length += text.length;
  }
  return { text: parts.join(""), nodes, starts, breaks };
}

const WORD_BEFORE = /[\p{L}\p{N}\p{M}_]$/u;
const WORD_AFTER = /^[\p{L}\p{N}\p{M}_]/u;

/** The first index of `sorted` whose value is at least `value`. */
function lowerBound(sorted: readonly number[], value: number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (sorted[middle] < value) low = middle + 1;
    else high = middle;
  }
  return low;
}

function crossesBreak(breaks: readonly number[], start: number, end: number): boolean {
  const at = lowerBound(breaks, start + 1);
  return at < breaks.length && breaks[at] < end;
}

function isBreak(breaks: readonly number[], offset: number): boolean {
  const at = lowerBound(breaks, offset);
  return at < breaks.length && breaks[at] === offset;
}

/** Whether no word runs on over `offset`: a break, an end of the text or a character that is no letter or digit. */
function wordEdge(text: string, breaks: readonly number[], offset: number, side: -1 | 1): boolean {
  if (offset === 0 || offset === text.length || isBreak(breaks, offset)) return true;
  // Two units each side cover a character beyond the 16-bit range.
  return side < 0
    ? !WORD_BEFORE.test(text.slice(Math.max(0, offset - 2), offset))
    : !WORD_AFTER.test(text.slice(offset, offset + 2));
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * Every match of `query` in `text`, in order, none overlapping another and
 * none crossing one of `breaks`. An empty query matches nothing.
 */
export function findMatches(
  text: string,
  breaks: readonly number[],
  query: string,
  { matchCase = false, wholeWords = false }: SearchOptions = {},
): TextMatch[] {
  if (query === "") return [];
  const pattern = new RegExp(escapeRegExp(query), matchCase ? "gu" : "giu");
  const matches: TextMatch[] = [];
  for (let found = pattern.exec(text); found; found = pattern.exec(text)) {
    const start = found.index;
    const end = start + found[0].length;
    const whole =
      !wholeWords || (wordEdge(text, breaks, start, -1) && wordEdge(text, breaks, end, 1));
    if (whole && !crossesBreak(breaks, start, end)) {
      matches.push({ start, end });
    } else {
      // Another match may start inside this one.
      pattern.lastIndex = start + 1;
    }
  }
  return matches;
}

/** The part of `text` around a match, within its block: up to `reach` characters each side. */
export function matchContext(
  text: string,
  breaks: readonly number[],
  match: TextMatch,
  reach = 30,
): { before: string; after: string } {
  const at = lowerBound(breaks, match.start + 1);
  const blockStart = at > 0 ? breaks[at - 1] : 0;
  const afterAt = lowerBound(breaks, match.end);
  const blockEnd = afterAt < breaks.length ? breaks[afterAt] : text.length;
  return {
    before: text.slice(Math.max(blockStart, match.start - reach), match.start),
    after: text.slice(match.end, Math.min(blockEnd, match.end + reach)),
  };
}

/**
 * The node and offset at `offset` of the joined text. Where one node ends and
 * the next begins, "end" answers the end of the earlier node (where a match
 * ends) and "start" the start of the later (where a match starts, so that
 * text put there takes the match's own formatting).
 */
export function pointAtOffset(
  search: SearchText,
  offset: number,
  side: "start" | "end",
): { node: Text; offset: number; index: number } | null {
  const { starts, nodes } = search;
  if (nodes.length === 0) return null;
  let at = lowerBound(starts, offset);
  if (at === starts.length || starts[at] > offset || (side === "end" && at > 0)) at -= 1;
  const index = Math.max(at, 0);
  const node = nodes[index];
  return { node, index, offset: Math.min(Math.max(offset - starts[index], 0), node.length) };
}
