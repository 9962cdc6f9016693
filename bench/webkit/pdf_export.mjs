#!/usr/bin/env node
// A long document to PDF in the real application (WebKitGTK under the test
// display, driven by the MCP SDK client over stdio): a generated HTML
// document of about 100 pages (as the editor lays it out) with a header and footer on every page is
// opened, saved once as the editor's own HTML, then exported with
// `export_pdf` (layout settled, the print copy built, the engine printing it
// to a file, the file checked and put in place), timed from the call to its
// answer. LibreOffice headless then converts the same saved HTML to PDF on
// the same machine (`soffice --headless --convert-to pdf`, a profile of its
// own, made by one untimed conversion first). Median (min–max) of the runs.
//
//   node bench/webkit/pdf_export.mjs [--runs N] [--pages 100]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { generateHtmlFile } from "./generate_documents.mjs";
import { connectStdio, mustCall } from "../../tests/e2e/lib/mcp.mjs";
import { pdfInfo, regionsMeta } from "../../tests/e2e/lib/pdf_files.mjs";
import { numberOption, spread } from "../lib/figures.mjs";

const runs = numberOption("--runs", 5);
const pages = numberOption("--pages", 100);
const STEP_TIMEOUT_MS = 600_000;

const folder = mkdtempSync(join(tmpdir(), "penrook-pdf-bench-"));
const source = join(folder, "long.html");
const saved = join(folder, "saved.html");
/** The generated document of about `size` pages (as the generator counts them), with the header and footer. */
function writeSource(size) {
  writeFileSync(
    source,
    generateHtmlFile(size).replace(
      '<meta charset="utf-8">',
      `<meta charset="utf-8">\n${regionsMeta("Benchmark report", "Penrook PDF export")}`,
    ),
  );
}

const rows = [];
const session = await connectStdio();
try {
  // The generator's pages are not quite the editor's: once measured, the
  // document is made again so that the editor lays out about `pages`.
  writeSource(pages);
  let opened = await mustCall(session.client, "open_document", { path: source });
  writeSource(Math.round((pages * pages) / opened.document.pages));
  opened = await mustCall(session.client, "open_document", { path: source });
  await mustCall(session.client, "save_document", { path: saved });
  const target = join(folder, "penrook.pdf");
  const times = [];
  let result;
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    result = await mustCall(session.client, "export_pdf", { path: target, overwrite: true });
    times.push(performance.now() - started);
  }
  rows.push([
    "Penrook export_pdf",
    opened.document.pages,
    pdfInfo(target).Pages,
    `${Math.round(result.bytes / 1024)} KiB`,
    spread(times, 0),
  ]);
} finally {
  await session.close();
}

try {
  const out = join(folder, "lo");
  const convert = () =>
    execFileSync(
      "soffice",
      [
        `-env:UserInstallation=file://${folder}/lo-profile`,
        "--headless",
        "--convert-to",
        "pdf",
        "--outdir",
        out,
        saved,
      ],
      { stdio: "ignore", timeout: STEP_TIMEOUT_MS },
    );
  convert(); // makes the profile
  const times = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    convert();
    times.push(performance.now() - started);
  }
  const pdf = join(out, "saved.pdf");
  rows.push([
    "LibreOffice headless, the saved HTML",
    "",
    pdfInfo(pdf).Pages,
    `${Math.round(statSync(pdf).size / 1024)} KiB`,
    spread(times, 0),
  ]);
} catch (error) {
  console.error(`LibreOffice could not convert: ${error.message}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}

console.log(
  `A ${pages}-page HTML document with a header and footer to PDF; ms from the call, ` +
    `median (min–max) of ${runs} runs`,
);
const header = ["converter", "editor pages", "PDF pages", "size", "ms"];
const widths = header.map((title, i) =>
  Math.max(title.length, ...rows.map((row) => String(row[i]).length)),
);
for (const row of [header, ...rows]) {
  console.log(row.map((cell, i) => String(cell).padEnd(widths[i])).join("  "));
}
