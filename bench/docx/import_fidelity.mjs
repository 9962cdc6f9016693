// Word import fidelity: how close each Word file of the shared corpus comes,
// once opened in the editor, to what LibreOffice shows of it. For every file
// LibreOffice opens and reads words from, two figures:
//  - words: the share of LibreOffice's words (as a multiset, without the
//    labels it writes before the paragraphs the editor shows as list items,
//    symbol fonts' characters in one form) that the editor's text holds
//    after opening, the text `get_document` answers;
//  - pages: the editor's page count once background layout has settled,
//    beside the page count of LibreOffice's PDF of the same file.
// The editor is the application's own page (index.html) in headless
// Chromium, the file opened by the agents' `open_document`, so that the
// paginator lays out real pages. Each file has a time limit; a file past it
// counts as 0 words and no pages, and the page is opened afresh.
//
// With --engine webkit the editor is the application itself (WebKitGTK
// under the test display, DISPLAY), driven through WebKitWebDriver.
//
//   node bench/docx/import_fidelity.mjs [--only SUBSTRING] [--worst 20] [--table PATH] [--engine chromium|webkit]
// Writes a table per file (default build/word-fidelity.tsv). Needs the
// built page and page server, Chromium, LibreOffice and the shared corpus
// (PENROOK_CORPUS or ../shared/corpus).
import { readFileSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";

import { REPO, within } from "../../tests/referees/browser.mjs";
import { CORPUS, corpusFiles } from "../../tests/referees/corpus.mjs";
import { libreOffice, readersMissing } from "../../tests/referees/readers.mjs";
import { wordCounts, wordOverlap } from "../../tests/referees/texts.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { openEditorPage } from "./editor_page.mjs";
import { leftOut } from "./left_out.mjs";
import { median, option, percent, symbolCodes, unlabelled, unlabelledItems } from "./words.mjs";

const PER_FILE_MS = 60_000;

/** The number of pages of a PDF LibreOffice wrote: its page tree's largest /Count. */
export function pdfPageCount(bytes) {
  const text = bytes.toString("latin1");
  let count = null;
  for (const match of text.matchAll(/\/Type\s*\/Pages\b[^>]*?\/Count\s+(\d+)/g)) {
    count = Math.max(count ?? 0, Number(match[1]));
  }
  for (const match of text.matchAll(/\/Count\s+(\d+)[^>]*?\/Type\s*\/Pages\b/g)) {
    count = Math.max(count ?? 0, Number(match[1]));
  }
  return count;
}

/**
 * The editor in `engine`: "chromium" (the app's page in headless Chromium)
 * or "webkit" (the application itself under the test display). Answers
 * {evaluate(fn, arg), fresh(), close()}, `fn` running in the page.
 */
async function openEngine(engine) {
  if (engine === "chromium") {
    const editor = await openEngine(engine);
    return {
      evaluate: (fn, arg) => editor.page().evaluate(fn, arg),
      fresh: () => editor.fresh(),
      close: () => editor.close(),
    };
  }
  const app = await openApp();
  const ready = () =>
    app.run("while (!window.__penrook?.call) await new Promise((r) => setTimeout(r, 20));");
  await ready();
  return {
    evaluate: (fn, arg) => app.run(`return (${fn})(args[0]);`, arg),
    fresh: async () => {
      await app.reload();
      await ready();
    },
    close: () => app.close(),
  };
}

/** Opens a Word file as an agent does; answers {pages, text} or {message}. */
function openInEditor(editor, file) {
  const data = readFileSync(file.path).toString("base64");
  return editor.evaluate(
    async ([name, data]) => {
      const call = window.__penrook.call;
      const opened = await call("open_document", {
        name,
        docx_base64: data,
        discard_changes: true,
      });
      if (!opened.ok) return { message: opened.error };
      const shown = await call("get_document");
      if (!shown.ok) return { message: shown.error };
      // Each list item's own text, its sub-lists left out, in document order.
      const items = Array.from(document.querySelectorAll("#flow li"), (item) => {
        const own = item.cloneNode(true);
        for (const list of own.querySelectorAll("ul, ol")) list.remove();
        return own.textContent ?? "";
      });
      return { pages: shown.summary.pages, text: shown.value.text, items };
    },
    [file.name.replace(/^.*\//, ""), data],
  );
}

async function main() {
  const missing = readersMissing();
  if (missing.length > 0) throw new Error(`not installed: ${missing.join(", ")}`);
  const only = option("--only");
  const worst = Number(option("--worst", "20"));
  const engine = option("--engine", "chromium");
  if (!["chromium", "webkit"].includes(engine)) throw new Error(`unknown engine ${engine}`);
  const tablePath = option("--table", join(REPO, "build/word-fidelity.tsv"));
  const files = (corpusFiles() ?? []).filter((file) => !only || file.name.includes(only));
  if (files.length === 0) throw new Error(`no Word files at ${CORPUS}`);

  const started = Date.now();
  const office = await libreOffice();
  const theirs = new Map();
  try {
    const texts = await office.texts(files);
    const pdfs = await office.convertAll(files, "pdf:writer_pdf_Export", "pdf");
    for (const file of files) {
      const text = texts.get(file.name);
      const pdf = pdfs.get(file.name);
      // Files LibreOffice cannot read, or reads no words from, are left out.
      if (!text?.ok) continue;
      const pages = pdf?.ok ? pdfPageCount(await readFile(pdf.path)) : null;
      if (wordCounts(unlabelled(text.text)).size > 0) {
        theirs.set(file.name, { text: text.text, pages });
      }
    }
  } finally {
    await office.close();
  }
  const officeSeconds = (Date.now() - started) / 1000;

  const rows = [];
  const editor = await openEngine(engine);
  try {
    for (const file of files) {
      const reference = theirs.get(file.name);
      if (!reference) continue;
      const fileStart = Date.now();
      let outcome;
      try {
        outcome = await within(openInEditor(editor, file), file.name, PER_FILE_MS);
      } catch (error) {
        outcome = { message: error instanceof Error ? error.message : String(error) };
      }
      if (outcome.timedOut) {
        outcome = { message: outcome.timedOut };
        await editor.fresh();
      }
      const opened = outcome.message === undefined;
      // LibreOffice's list labels go by the items the editor shows.
      const words = wordCounts(
        unlabelledItems(symbolCodes(reference.text), opened ? outcome.items.map(symbolCodes) : []),
      );
      rows.push({
        name: file.name,
        words: opened ? wordOverlap(words, wordCounts(symbolCodes(outcome.text))) : 0,
        wordCount: [...words.values()].reduce((sum, count) => sum + count, 0),
        ours: opened ? outcome.pages : null,
        theirs: reference.pages,
        ms: Date.now() - fileStart,
        note: outcome.message ?? "",
        leftOut: leftOut(file.path, readFileSync(file.path)),
      });
    }
  } finally {
    await editor.close();
  }
  const pageSeconds = (Date.now() - started) / 1000 - officeSeconds;

  await mkdir(dirname(tablePath), { recursive: true });
  await writeFile(
    tablePath,
    ["file\twords\tlibreoffice words\tour pages\tlibreoffice pages\tms\tnote\tleft out"]
      .concat(
        rows.map((row) =>
          [
            row.name,
            row.words.toFixed(4),
            row.wordCount,
            row.ours ?? "",
            row.theirs ?? "",
            row.ms,
            row.note,
            row.leftOut.join("; "),
          ].join("\t"),
        ),
      )
      .join("\n") + "\n",
  );

  const shares = rows.map((row) => row.words);
  const paged = rows.filter((row) => row.ours !== null && row.theirs !== null && row.theirs > 0);
  const equal = paged.filter((row) => row.ours === row.theirs).length;
  const near = paged.filter((row) => Math.abs(row.ours - row.theirs) <= 0.1 * row.theirs).length;
  const share = (count, total) => `${count} of ${total} (${percent(count / Math.max(1, total))})`;
  console.log(
    `Word import (${engine}) over ${rows.length} corpus files LibreOffice opens (${files.length} files; ` +
      `LibreOffice ${officeSeconds.toFixed(0)} s, editor ${pageSeconds.toFixed(0)} s)`,
  );
  console.log(
    `  words of LibreOffice's the editor shows: median ${percent(median(shares))}, ` +
      `worst ${percent(Math.min(...shares))}, >= 95 % in ${share(shares.filter((s) => s >= 0.95).length, rows.length)}`,
  );
  console.log(`  page count equal to LibreOffice's PDF: ${share(equal, paged.length)}`);
  console.log(`  page count within 10 %: ${share(near, paged.length)}`);
  console.log(`  table: ${tablePath}`);
  console.log(`Worst ${worst} by words (words; our pages / LibreOffice's):`);
  const sorted = [...rows].sort((a, b) => a.words - b.words || a.name.localeCompare(b.name));
  for (const row of sorted.slice(0, worst)) {
    const pages = `${row.ours ?? "-"}/${row.theirs ?? "-"}`;
    console.log(
      `  ${percent(row.words).padStart(8)}  ${pages.padStart(9)}  ${row.name}${row.note ? `  ${row.note}` : ""}`,
    );
  }
  const apart = (row) => Math.abs(row.ours - row.theirs) / row.theirs;
  console.log(`Worst ${worst} by page count (our pages / LibreOffice's):`);
  for (const row of [...paged].sort((a, b) => apart(b) - apart(a)).slice(0, worst)) {
    console.log(`  ${`${row.ours}/${row.theirs}`.padStart(9)}  ${row.name}`);
  }
  // Every file outside a target, with what the editor leaves out of it.
  const outside = rows.filter(
    (row) =>
      row.words < 0.95 ||
      (row.ours !== null && row.theirs > 0 && Math.abs(row.ours - row.theirs) > 0.1 * row.theirs),
  );
  const explained = outside.filter((row) => row.leftOut.length > 0).length;
  console.log(
    `Outside a target: ${outside.length} files, ${explained} of them with content the editor ` +
      "leaves out or lays out by its own rules:",
  );
  for (const row of outside.sort((a, b) => a.name.localeCompare(b.name))) {
    const pages = `${row.ours ?? "-"}/${row.theirs ?? "-"}`;
    console.log(
      `  ${percent(row.words).padStart(8)}  ${pages.padStart(9)}  ${row.name}: ${row.leftOut.join("; ") || "-"}`,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
