// Generated documents for the pagination benchmark: paragraphs of varied
// length, headings, lists (some nested), tables and page breaks, in the
// document HTML the editor holds. Seeded, so every run measures the same
// documents. About 13 blocks fill an A4 page at Normal margins.

const WORDS = (
  "the of and to in is that for it as with was on be by at this from have or " +
  "an they which one you were all we can her has there been if more when will " +
  "would who so no pagination layout paragraph document margin table column"
).split(" ");

export const BLOCKS_PER_PAGE = 13;

/** A small seeded generator (mulberry32). */
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function words(random, count) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(WORDS[Math.floor(random() * WORDS.length)]);
  const text = out.join(" ");
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function between(random, low, high) {
  return low + Math.floor(random() * (high - low + 1));
}

function list(random) {
  const tag = random() < 0.6 ? "ul" : "ol";
  let items = "";
  for (let i = between(random, 3, 6); i > 0; i--) {
    const nested =
      random() < 0.15 ? `<ul><li>${words(random, 5)}</li><li>${words(random, 7)}</li></ul>` : "";
    items += `<li>${words(random, between(random, 4, 24))}${nested}</li>`;
  }
  return `<${tag}>${items}</${tag}>`;
}

function table(random) {
  let rows = "<tr><th>Item</th><th>Amount</th><th>Note</th></tr>";
  for (let r = between(random, 3, 5); r > 0; r--) {
    rows += `<tr><td>${words(random, 2)}</td><td>${between(random, 1, 9999)}</td><td>${words(random, between(random, 2, 12))}</td></tr>`;
  }
  return `<table><tbody>${rows}</tbody></table>`;
}

/**
 * A document of about `pages` pages: the first and last blocks are plain
 * paragraphs, where the benchmark types.
 */
export function generateDocument(pages, seed = 4) {
  const random = seeded(seed + pages);
  const blocks = Math.max(4, Math.round(pages * BLOCKS_PER_PAGE));
  const parts = [`<p class="title">Benchmark document of ${pages} pages</p>`];
  for (let i = 1; i < blocks - 1; i++) {
    const roll = random();
    if (i % (BLOCKS_PER_PAGE * 25) === 0) parts.push('<hr class="page-break">');
    else if (roll < 0.08) {
      const level = between(random, 1, 3);
      parts.push(`<h${level}>${words(random, between(random, 2, 7))}</h${level}>`);
    } else if (roll < 0.16) parts.push(list(random));
    else if (roll < 0.22) parts.push(table(random));
    else parts.push(`<p>${words(random, between(random, 8, 70))}</p>`);
  }
  parts.push(`<p>${words(random, 30)}</p>`);
  return parts.join("");
}
