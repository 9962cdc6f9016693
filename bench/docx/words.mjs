// What the Word benchmarks share: their options, LibreOffice's text with
// its list labels taken out, and the figures they print.
import { squeeze } from "../../tests/referees/texts.mjs";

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

const COMPARED = 30;
// The most words and characters a label spans: "override 10." is one.
const LABEL_WORDS = 3;
const LABEL_CHARS = 16;
// A label on a line of its own indentation: a heading's outline number.
const BARE_LABEL = /^[\p{L}\p{N}]{1,4}(?:\.[\p{L}\p{N}]{1,4})*[.)]?$/u;

/** Whether LibreOffice's rest of a line is the text of the editor's item. */
function beginsItem(rest, item) {
  if (item.length < COMPARED) return rest === item;
  return rest.slice(0, COMPARED) === item.slice(0, COMPARED);
}

/**
 * LibreOffice's plain text without the labels it writes before list
 * paragraphs, told by the editor's own list items: `items` are their texts
 * in document order. A line that is the next item's text after at most
 * three words of label, whatever their form ("A.b.i", a level's own text
 * such as "override 10.", a heading's outline number written without
 * indentation), loses those words; every other line loses what
 * `unlabelled` takes from it.
 */
export function unlabelledItems(text, items) {
  let next = 0;
  return text
    .split("\n")
    .map((line) => {
      if (next < items.length) {
        const item = squeeze(items[next]);
        const indented = /^ {4}/.test(line);
        const words = squeeze(line)
          .split(" ")
          .filter((word) => word !== "");
        for (let count = 0; count <= Math.min(LABEL_WORDS, words.length); count++) {
          const label = words.slice(0, count).join(" ");
          if (label.length > LABEL_CHARS) break;
          if (count > 0 && !indented && (count > 1 || !BARE_LABEL.test(label))) break;
          const rest = words.slice(count).join(" ");
          if (beginsItem(rest, item)) {
            next++;
            return rest;
          }
        }
      }
      return line.replace(LABEL, "");
    })
    .join("\n");
}

/**
 * A text with the characters of symbol fonts folded to one form: a `w:sym`
 * code LibreOffice keeps as written, in the private use area
 * (U+F020-U+F0FF), the editor gives as the font's own code
 * (U+0020-U+00FF), as Word reads it; both texts are folded alike, so text
 * written in the private use area itself still compares as it is.
 */
export function symbolCodes(text) {
  return text.replace(/[\uf020-\uf0ff]/g, (code) =>
    String.fromCharCode(code.charCodeAt(0) - 0xf000),
  );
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
