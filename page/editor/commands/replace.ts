// Replacing found text. All the chosen matches change in one edit
// transaction, the last first, so that the offsets of those before stay
// true. A match that spans several text nodes (a word half bold) keeps the
// replacement in the node where it starts, with that node's formatting, and
// loses the rest of its text from the others.

import {
  findMatches,
  pointAtOffset,
  searchText,
  type SearchOptions,
  type SearchText,
  type TextMatch,
} from "../document/text_search";
import type { EditorContext } from "../state/context";

/** Which matches to replace: all of them, or the one at this index (0 is the first). */
export type ReplaceWhich = "all" | number;

function chosen(matches: TextMatch[], which: ReplaceWhich): TextMatch[] {
  if (which === "all") return matches;
  return which >= 0 && which < matches.length ? [matches[which]] : [];
}

function replaceInFlow(search: SearchText, match: TextMatch, replacement: string): void {
  const from = pointAtOffset(search, match.start, "start");
  const to = pointAtOffset(search, match.end, "end");
  if (!from || !to) return;
  if (from.node === to.node) {
    from.node.replaceData(from.offset, to.offset - from.offset, replacement);
    return;
  }
  from.node.replaceData(from.offset, from.node.length - from.offset, replacement);
  for (let at = from.index + 1; at < to.index; at++) search.nodes[at].data = "";
  to.node.deleteData(0, to.offset);
}

/** `text` with the matches (in order) replaced, and where `offset` lands in it. */
function replacedValue(
  text: string,
  matches: TextMatch[],
  replacement: string,
  offsets: number[],
): { value: string; offsets: number[] } {
  const parts: string[] = [];
  let from = 0;
  for (const match of matches) {
    parts.push(text.slice(from, match.start), replacement);
    from = match.end;
  }
  parts.push(text.slice(from));
  const moved = offsets.map((offset) => {
    let shift = 0;
    for (const match of matches) {
      if (match.end <= offset) shift += replacement.length - (match.end - match.start);
      else if (match.start < offset) return match.start + shift + replacement.length;
      else break;
    }
    return offset + shift;
  });
  return { value: parts.join(""), offsets: moved };
}

/**
 * Replaces the chosen matches of `query` with `replacement` as one history
 * step labelled `label`; answers how many it replaced (0: no step).
 */
export function replaceText(
  editor: EditorContext,
  query: string,
  replacement: string,
  options: SearchOptions,
  which: ReplaceWhich,
  label: string,
): number {
  const input = editor.plainInput;
  if (editor.plainText && input) {
    const matches = chosen(findMatches(input.value, [], query, options), which);
    if (matches.length === 0) return 0;
    const { value, offsets } = replacedValue(input.value, matches, replacement, [
      input.selectionStart,
      input.selectionEnd,
    ]);
    input.value = value;
    input.setSelectionRange(offsets[0], offsets[1]);
    editor.commit(label);
    return matches.length;
  }
  const search = searchText(editor.flow);
  const matches = chosen(findMatches(search.text, search.breaks, query, options), which);
  if (matches.length === 0) return 0;
  // The transaction only gives the flow the focus and its selection back,
  // which leaves every text node as the search found it.
  const replaced = editor.edit(label, () => replaceMatches(search, matches, replacement));
  return replaced ?? 0;
}

function replaceMatches(search: SearchText, matches: TextMatch[], replacement: string): number {
  for (let at = matches.length - 1; at >= 0; at--) replaceInFlow(search, matches[at], replacement);
  return matches.length;
}

/**
 * Replaces the chosen matches in `root` outside any transaction (a header
 * or footer story's detached copy, whose change the caller commits with
 * the body's); answers how many it replaced.
 */
export function replaceInElement(
  root: HTMLElement,
  query: string,
  replacement: string,
  options: SearchOptions,
  which: ReplaceWhich,
): number {
  const search = searchText(root);
  const matches = chosen(findMatches(search.text, search.breaks, query, options), which);
  return replaceMatches(search, matches, replacement);
}
