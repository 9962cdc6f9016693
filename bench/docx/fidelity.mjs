// Word fidelity: how much of each Word file of the shared corpus survives
// opening it and writing it again in full (the body, the page setup, the
// headers and footers), as LibreOffice reads it. For every file, the words
// LibreOffice reads from the original are compared, as a multiset, with
// the words it reads from our re-export: the share of the original's words
// (with repeats) the re-export still has. A file passes at 95 %. Files our
// import refuses count as 0 %, since nothing is written for them; files
// LibreOffice itself cannot read, or reads no words from, are left out and
// listed.
//
// The same comparison of the original with the text the editor shows after
// opening it ("import") tells a loss in the import from one in the writer.
// List labels, which LibreOffice writes into its text and our writer
// numbers its own way, are taken out of both texts alike.
//
//   node bench/docx/fidelity.mjs [--only SUBSTRING] [--worst 20]
// Needs the built page (build/page/dist and build/tools/penrook_page_server),
// Chromium, LibreOffice and the shared corpus (PENROOK_CORPUS or
// ../shared/corpus); scripts/setup installs them.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { openRefereePage, refereeWordFile } from "../../tests/referees/browser.mjs";
import { CORPUS, corpusFiles } from "../../tests/referees/corpus.mjs";
import { libreOffice, readersMissing } from "../../tests/referees/readers.mjs";
import { wordCounts, wordOverlap } from "../../tests/referees/texts.mjs";
import { option, percent, unlabelled } from "./words.mjs";

const PASS = 0.95;

async function main() {
  const missing = readersMissing();
  if (missing.length > 0) throw new Error(`not installed: ${missing.join(", ")}`);
  const only = option("--only");
  const worst = Number(option("--worst", "20"));
  const files = (corpusFiles() ?? []).filter((file) => !only || file.name.includes(only));
  if (files.length === 0) throw new Error(`no Word files at ${CORPUS}`);

  const folder = await mkdtemp(join(tmpdir(), "penrook-fidelity-"));
  const exports = [];
  const refused = new Map();
  const shown = new Map();
  const started = Date.now();
  const { page, close } = await openRefereePage();
  try {
    for (const [index, file] of files.entries()) {
      const outcome = await refereeWordFile(page, file);
      if (outcome.timedOut) refused.set(file.name, outcome.timedOut);
      else if (!outcome.before.ok) refused.set(file.name, `import: ${outcome.before.message}`);
      else if (!outcome.written.ok) refused.set(file.name, `writer: ${outcome.written.message}`);
      else {
        shown.set(file.name, outcome.before.text);
        const path = join(folder, `${index}.docx`);
        await writeFile(path, Buffer.from(outcome.written.data, "base64"));
        exports.push({ name: file.name, path });
      }
    }
  } finally {
    await close();
  }
  const pageSeconds = (Date.now() - started) / 1000;

  const office = await libreOffice();
  let originals;
  let exported;
  try {
    originals = await office.texts(files);
    exported = await office.texts(exports);
  } finally {
    await office.close();
    await rm(folder, { recursive: true, force: true });
  }
  const officeSeconds = (Date.now() - started) / 1000 - pageSeconds;

  const rows = [];
  const left = [];
  for (const file of files) {
    const original = originals.get(file.name);
    if (!original?.ok) {
      left.push(`${file.name}: LibreOffice cannot read the original (${original?.message})`);
      continue;
    }
    const reference = wordCounts(unlabelled(original.text));
    if (reference.size === 0) {
      left.push(`${file.name}: LibreOffice reads no words from the original`);
      continue;
    }
    if (refused.has(file.name)) {
      rows.push({ name: file.name, kept: 0, imported: 0, note: refused.get(file.name) });
      continue;
    }
    const again = exported.get(file.name);
    const imported = wordOverlap(reference, wordCounts(shown.get(file.name)));
    if (!again?.ok) {
      rows.push({ name: file.name, kept: 0, imported, note: `LibreOffice: ${again?.message}` });
      continue;
    }
    rows.push({
      name: file.name,
      kept: wordOverlap(reference, wordCounts(unlabelled(again.text))),
      imported,
      note: "",
    });
  }

  const passing = rows.filter((row) => row.kept >= PASS).length;
  const importPassing = rows.filter((row) => row.imported >= PASS).length;
  const mean = rows.reduce((sum, row) => sum + row.kept, 0) / Math.max(1, rows.length);
  console.log(
    `Word fidelity over ${rows.length} corpus files LibreOffice reads words from ` +
      `(${files.length} files, ${left.length} left out, ${refused.size} not written):`,
  );
  console.log(
    `  re-export keeps >= 95 % of the original's words: ${passing} of ${rows.length} ` +
      `(${percent(passing / Math.max(1, rows.length))}); mean share kept ${percent(mean)}`,
  );
  console.log(
    `  the editor's text after opening already has >= 95 %: ${importPassing} of ${rows.length} ` +
      `(${percent(importPassing / Math.max(1, rows.length))})`,
  );
  console.log(`  page ${pageSeconds.toFixed(0)} s, LibreOffice ${officeSeconds.toFixed(0)} s`);
  console.log(`Worst ${worst} (share kept by the re-export; by the editor's text after opening):`);
  const sorted = [...rows].sort((a, b) => a.kept - b.kept || a.name.localeCompare(b.name));
  for (const row of sorted.slice(0, worst)) {
    const note = row.note ? `  ${row.note}` : "";
    console.log(
      `  ${percent(row.kept).padStart(8)}  ${percent(row.imported).padStart(8)}  ${row.name}${note}`,
    );
  }
  // Where the writer itself loses words: the re-export keeps less than the editor showed.
  const writerLosses = sorted.filter((row) => row.kept < row.imported - 0.0005);
  console.log(
    `Re-exports with fewer of the original's words than the editor showed: ${writerLosses.length}`,
  );
  for (const row of writerLosses) {
    console.log(
      `  ${percent(row.kept).padStart(8)}  ${percent(row.imported).padStart(8)}  ${row.name}${row.note ? `  ${row.note}` : ""}`,
    );
  }
  if (left.length > 0) {
    console.log(`Left out (${left.length}):`);
    for (const line of left) console.log(`  ${line}`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
