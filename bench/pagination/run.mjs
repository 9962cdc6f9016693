#!/usr/bin/env node
// Pagination benchmark: documents of 10, 100 and 500 pages (paragraphs,
// headings, lists, tables, page breaks) opened in the editor, a forced full
// pass, and keystrokes typed near the start and near the end, in Debian's
// Chromium. Prints a table of times and core calls.
//
//   node bench/pagination/run.mjs [--sizes 10,100,500] [--keys N] [--url URL]
//
// Without --url it serves the built page (PENROOK_PAGE_SERVER and
// PENROOK_PAGE_DIR, as for the page tests) and opens its index.html. With
// --url it opens that page instead, which must expose the editor as
// window.__penrook.editor. measure.mjs takes any Playwright page, so other
// drivers can reuse it.

import { openServedPage } from "../../tests/page/support/served_page.mjs";
import { benchPagination, formatTable } from "./measure.mjs";

const PAGE_TIMEOUT_MS = 1_800_000;

function option(name) {
  const at = process.argv.indexOf(name);
  return at < 0 ? undefined : process.argv[at + 1];
}

const sizes = (option("--sizes") ?? "10,100,500").split(",").map(Number);
const keystrokes = Number(option("--keys") ?? 21);
// Margin pushes everywhere, as the literal algorithm, instead of translations where they serve.
const margins = process.argv.includes("--margins");
if (sizes.some((size) => !(size > 0)) || !(keystrokes > 0)) {
  throw new Error("usage: run.mjs [--sizes 10,100,500] [--keys N] [--url URL]");
}

const url = option("--url");
const served = await openServedPage("index.html", {
  url,
  viewport: { width: 1280, height: 900 },
  timeout: PAGE_TIMEOUT_MS,
});
try {
  const { page } = served;
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  const results = await benchPagination(page, {
    sizes,
    keystrokes,
    log: (line) => console.error(line),
    margins,
  });
  console.log(`pagination (chromium, ${page.url()})`);
  console.log(formatTable(results));
} finally {
  await served.close();
}
