// Documents on which the paginator must end every unit where the literal
// algorithm does: blocks of every kind with page breaks, pictures, a
// paragraph longer than a page, margins that combine with or outrank a push,
// and floats, one of whose paragraphs is pushed across a page break. Each
// says whether the paginator may draw its pushes as translations (not with
// floats). Shared by the Chromium specs and the desktop engine's tests.

const WORDS = "page layout margin table picture float column paragraph the of and to in".split(" ");

function text(seed, count) {
  let out = [];
  for (let i = 0; i < count; i++)
    out.push(WORDS[(seed * 7 + i * 3 + ((i * i) % 5)) % WORDS.length]);
  return out.join(" ");
}

/** A picture of a fixed size that needs no loading. */
export function picture(width, height, style = "") {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}"><rect width="100%" height="100%" fill="#8ac"/></svg>`;
  const src = `data:image/svg+xml,${encodeURIComponent(svg)}`;
  const attribute = style ? ` style="${style}"` : "";
  return `<img src="${src}" width="${width}" height="${height}"${attribute}>`;
}

function blocks(seed, count) {
  const parts = [];
  for (let i = 0; i < count; i++) {
    const kind = (seed + i * 5) % 11;
    if (kind === 0) parts.push(`<h${1 + (i % 3)}>${text(i, 4)}</h${1 + (i % 3)}>`);
    else if (kind === 1)
      parts.push(
        `<ul><li>${text(i, 9)}</li><li>${text(i + 1, 30)}<ul><li>${text(i, 5)}</li></ul></li><li>${text(i + 2, 14)}</li></ul>`,
      );
    else if (kind === 2)
      parts.push(
        `<table><tbody>${[0, 1, 2, 3].map((r) => `<tr><td>${text(r, 2)}</td><td>${text(i + r, 3 + r * 4)}</td></tr>`).join("")}</tbody></table>`,
      );
    else if (kind === 3) parts.push(`<ol><li>${text(i, 12)}</li><li>${text(i, 40)}</li></ol>`);
    else parts.push(`<p>${text(i, 10 + ((i * 37) % 90))}</p>`);
    if (i % 29 === 28) parts.push('<hr class="page-break">');
  }
  return parts.join("");
}

/** @type {[name: string, html: string, translates: boolean][]} */
export const PLACE_DOCUMENTS = [
  ["blocks, lists, tables and page breaks", blocks(3, 120), true],
  [
    "pictures in the text",
    [0, 1, 2, 3, 4, 5, 6, 7, 8]
      .map(
        (i) => `<p>${text(i, 30)}</p><p>${picture(180 + i * 20, 120 + i * 45)} ${text(i, 8)}</p>`,
      )
      .join(""),
    true,
  ],
  [
    "a paragraph longer than a page",
    `<p>${text(1, 40)}</p><p>${text(2, 1400)}</p><p>${text(3, 20)}</p><hr class="page-break"><p>${text(4, 1500)}</p>${blocks(5, 20)}`,
    true,
  ],
  [
    "margins that combine with a push, and one that outranks it",
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]
      .map(
        (i) =>
          `<p style="margin-bottom: ${20 + i * 7}px">${text(i, 60)}</p><p style="margin-top: ${i % 3 === 0 ? "30px !important" : `${5 + i}px`}">${text(i, 45)}</p>`,
      )
      .join(""),
    true,
  ],
  [
    "pictures floated left and right, one pushed across a page break",
    // A paragraph filling most of the first page, then one whose float
    // reaches past it into the next paragraph and which crosses the page
    // bottom: pushed, the next paragraph wraps beside the float on page 2.
    `<p style="height: 850px">${text(0, 20)}</p><p>${picture(150, 300, "float: left")}${text(1, 60)}</p><p>${text(2, 120)}</p>` +
      [0, 1, 2, 3, 4, 5, 6, 7]
        .map(
          (i) =>
            `<p>${picture(150, 120 + i * 30, `float: ${i % 2 ? "right" : "left"}`)}${text(i, 50 + i * 15)}</p><p>${text(i, 40)}</p>`,
        )
        .join(""),
    false,
  ],
];
