// What the Word benchmarks share: their options, LibreOffice's text with
// its list labels taken out, and the figures they print.

/** The value after `name` on the command line, or `fallback`. */
export function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}

// A list paragraph's label as LibreOffice writes it at the start of the
// line, four spaces per level: a bullet, a number or letters with a dot or
// parenthesis, or a dotted number ("1.2").
const LABEL =
  /^(?: {4})+(?:[^\p{L}\p{N}\s]|\p{N}+(?:\.\p{N}+)*[.)]?|\p{L}{1,4}[.)]|\(\w{1,4}\))(?: |$)/u;

/** LibreOffice's plain text without the labels it writes before list paragraphs. */
export function unlabelled(text) {
  return text
    .split("\n")
    .map((line) => line.replace(LABEL, ""))
    .join("\n");
}

export function percent(share) {
  return `${(share * 100).toFixed(1)} %`;
}

export function median(values) {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
