#!/usr/bin/env node
// How long an agent waits for the real application (WebKitGTK, `--mcp`,
// driven by the official SDK client over standard streams) to answer the
// calls that change a long document at once:
//  - replace_document with a generated document of about N pages (the
//    pagination benchmark's documents: 500 pages ≈ 1.3 MB of HTML);
//  - insert_content of about 1 MB of HTML at the start of the 500-page one.
// Each reply carries the page count; the benchmark checks it against the
// count once nothing is left to lay out (a get_state a second later).
// Times are from the call to its reply, in the client, median (min–max).
//
//   node bench/webkit/agent_replies.mjs [--runs 5] [--sizes 500,2000] [--insert-mb 1]
import { generateDocument } from "../pagination/documents.mjs";
import { numberOption, spread } from "../lib/figures.mjs";
import { connectStdio, mustCall } from "../../tests/e2e/lib/mcp.mjs";

const runs = numberOption("--runs", 5);
const at = process.argv.indexOf("--sizes");
const sizes = (at < 0 ? "500,2000" : process.argv[at + 1]).split(",").map(Number);
const insertMb = numberOption("--insert-mb", 1);

/** Milliseconds a call takes from the client's side, and its reply. */
async function timed(client, name, args) {
  const start = performance.now();
  const value = await mustCall(client, name, args);
  return { ms: performance.now() - start, value };
}

/** The page count once layout has certainly settled. */
async function settledPages(client) {
  await new Promise((done) => setTimeout(done, 1000));
  return (await mustCall(client, "get_state")).document.pages;
}

const app = await connectStdio();
const rows = [];
try {
  const { client } = app;
  for (const size of sizes) {
    const html = generateDocument(size);
    const times = [];
    let right = true;
    let pages = 0;
    for (let run = 0; run < runs; run++) {
      // From a short document each time, as an agent replacing what a user had.
      await mustCall(client, "replace_document", { html: "<p>Short.</p>" });
      const { ms, value } = await timed(client, "replace_document", { html });
      times.push(ms);
      pages = value.document.pages;
      right &&= pages === (await settledPages(client));
    }
    rows.push([
      `replace_document, ${(html.length / 1e6).toFixed(1)} MB (${pages} pages)`,
      spread(times, 0),
      right ? "yes" : "no",
    ]);
  }
  // About `insertMb` MB of the generated text, inserted at the start of the 500-page document.
  const base = generateDocument(500);
  const piece = generateDocument(100);
  const inserted = piece.repeat(Math.max(1, Math.round((insertMb * 1e6) / piece.length)));
  const times = [];
  let right = true;
  let pages = 0;
  for (let run = 0; run < runs; run++) {
    await mustCall(client, "replace_document", { html: base });
    await settledPages(client);
    await mustCall(client, "select", { start: 0 });
    const { ms, value } = await timed(client, "insert_content", { html: inserted });
    times.push(ms);
    pages = value.document.pages;
    right &&= pages === (await settledPages(client));
  }
  rows.push([
    `insert_content, ${(inserted.length / 1e6).toFixed(2)} MB at the start of 500 pages (${pages} pages after)`,
    spread(times, 0),
    right ? "yes" : "no",
  ]);
} finally {
  await app.close();
}
console.log(`Agent replies in the real application (median (min–max) of ${runs} runs, ms):`);
console.log("| call | reply ms | page count right |");
console.log("| --- | --- | --- |");
for (const row of rows) console.log(`| ${row.join(" | ")} |`);
