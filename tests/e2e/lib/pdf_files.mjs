// Documents and PDF readers for the PDF export's tests and benchmark: a
// saved document of fixed pages with a header and footer on each, and what
// pdfinfo and pdftotext read from a PDF.
import { execFileSync } from "node:child_process";

function escapeAttribute(text) {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

/** The meta element of one header and one footer on every page. */
export function regionsMeta(header, footer) {
  const regions = {
    version: 1,
    evenAndOddHeaders: false,
    stories: {
      h: { kind: "header", html: `<p>${header}</p>`, partName: null },
      f: { kind: "footer", html: `<p>${footer}</p>`, partName: null },
    },
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: { default: "h", first: null, even: null },
        footers: { default: "f", first: null, even: null },
      },
    ],
  };
  return `<meta name="penrook:regions" content="${escapeAttribute(JSON.stringify(regions))}">`;
}

/** A saved document of `bodies.length` pages with one header and one footer on every page. */
export function pagedDocument(setup, bodies, header, footer) {
  const body = bodies.map((text) => `<p>${text}</p>`).join('<hr class="page-break">');
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    `<meta name="penrook:page" content="${setup}">${regionsMeta(header, footer)}` +
    `<title>Paged</title></head><body>${body}</body></html>`
  );
}

/** pdfinfo's fields of a file. */
export function pdfInfo(path) {
  const text = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  return Object.fromEntries(
    text
      .split("\n")
      .filter((line) => line.includes(":"))
      .map((line) => [line.slice(0, line.indexOf(":")), line.slice(line.indexOf(":") + 1).trim()]),
  );
}

/** Width and height of the first page in whole points. */
export function pageSize(info) {
  return info["Page size"]
    .match(/[\d.]+/g)
    .slice(0, 2)
    .map((n) => Math.round(Number(n)));
}

export function pageText(path, page) {
  return execFileSync("pdftotext", ["-layout", "-f", `${page}`, "-l", `${page}`, path, "-"], {
    encoding: "utf8",
  });
}

/** The lines of a page's text that hold anything, in order from the top. */
export function pageLines(path, page) {
  return pageText(path, page)
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && line !== "\f");
}

/** Each word of a page with the top left corner of its box, in points, in reading order. */
export function pageWords(path, page) {
  const xml = execFileSync("pdftotext", ["-bbox", "-f", `${page}`, "-l", `${page}`, path, "-"], {
    encoding: "utf8",
  });
  return [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)<\/word>/g)].map(
    ([, x, y, text]) => ({ text, x: Number(x), y: Number(y) }),
  );
}
