// Comparing texts: LibreOffice's plain text of a package against the text
// the editor shows. Both have white space of their own (LibreOffice ends
// every paragraph with a line, the editor separates table cells by tabs), so
// every run of white space counts as one space. One rule is LibreOffice's
// alone, and is undone here explicitly: its text filter writes each list
// paragraph's label, indented four spaces per level, while the editor draws
// labels outside its text.

/** Runs of white space (no-break space included) as one space, zero-width ones gone, trimmed. */
export function squeeze(text) {
  return text
    .replace(/[\u200b\ufeff]/g, "")
    .replace(/[\s\u00a0]+/g, " ")
    .trim();
}

// The labels our writer's numbering gives: the three bullets of its levels
// and "%n." in decimal, letters or roman numerals. LibreOffice also draws a
// level's bullet "o" as "◦" in some fonts.
const LIST_LABEL = /^((?: {4})+)(?:[•o▪◦]|\d+\.|[a-zA-Z]+\.)(?: |$)/;
const COMPARED = 30;
/** What a summary adds to an item's text: its pictures, its links' targets, its formatting. */
const MARKS = /\[(?:picture|link [^\]]*)\]/g;
const FORMATTING = /⟪[a-z]+:|⟫/g;

/**
 * LibreOffice's text with the labels of list paragraphs taken out. A line
 * indented like a list paragraph also starts a paragraph's next line after
 * a line break ("    ratio." ends a sentence), so a label is taken out
 * only from the line that begins the next list item the editor shows:
 * `items` are those items' texts in document order.
 */
export function withoutListLabels(text, items) {
  let next = 0;
  return text
    .split("\n")
    .map((line) => {
      if (next >= items.length) return line;
      const label = LIST_LABEL.exec(line);
      if (!label) return line;
      const rest = squeeze(line.slice(label[0].length));
      const item = squeeze(items[next].replace(MARKS, " ").replace(FORMATTING, ""));
      const shared = Math.min(COMPARED, rest.length, item.length);
      const begins = shared > 0 ? rest.slice(0, shared) === item.slice(0, shared) : rest === item;
      if (!begins) return line;
      next++;
      return line.slice(label[0].length);
    })
    .join("\n");
}

/** LibreOffice's text of a package we wrote, as comparable with the editor's. */
export function libreOfficeComparable(text, items) {
  return squeeze(withoutListLabels(text, items));
}

/**
 * Where two squeezed texts first differ: the offset and some context of
 * each, for a report. Null when equal.
 */
export function firstDifference(ours, theirs, context = 50) {
  if (ours === theirs) return null;
  let at = 0;
  while (at < ours.length && at < theirs.length && ours[at] === theirs[at]) at++;
  const around = (text) => JSON.stringify(text.slice(Math.max(0, at - context), at + context));
  return { at, ours: around(ours), theirs: around(theirs) };
}

/** Words as a multiset: a Map from word to its count. */
export function wordCounts(text) {
  const counts = new Map();
  for (const word of squeeze(text).split(" ")) {
    if (word !== "") counts.set(word, (counts.get(word) ?? 0) + 1);
  }
  return counts;
}

/** The share of `reference`'s words (with repeats) that `candidate` has too; 1 for no words. */
export function wordOverlap(reference, candidate) {
  let total = 0;
  let kept = 0;
  for (const [word, count] of reference) {
    total += count;
    kept += Math.min(count, candidate.get(word) ?? 0);
  }
  return total === 0 ? 1 : kept / total;
}
