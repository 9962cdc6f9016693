// The Word referees: packages our writer makes, judged by readers that are
// not ours. In headless Chromium, documents made for the purpose and every
// Word file of the shared corpus that our import opens are written in full
// (the body, the page setup, the headers and footers) and the package is
// opened again. Then, for every package written:
//   - LibreOffice headless converts it to plain text (in batches), and that
//     text equals the text the editor shows of the document written, white
//     space and LibreOffice's list labels aside (texts.mjs);
//   - python-docx opens it and reads its paragraphs, tables and sections;
//   - our import of it gives back the same blocks, texts, lists, tables,
//     page setup and headers and footers as the document written.
// Each of these is one check per document. Corpus files whose first word
// of four letters or more can be replaced in place are also saved
// preservingly after that edit, and LibreOffice must read the saved file as
// the original with that one word changed. Corpus files our import refuses
// are listed with the reason and not counted: nothing was written for them.
// Prints one line per failure, a summary, and last "N passed, M failed".
// Usage: node tests/referees/run.mjs [--only SUBSTRING] [--keep DIR]
import { readFileSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { openRefereePage, refereeWordFile, within } from "./browser.mjs";
import { CORPUS, corpusFiles } from "./corpus.mjs";
import { libreOffice, pdfPageTexts, pythonDocxOpens, readersMissing } from "./readers.mjs";
import { firstDifference, libreOfficeComparable, squeeze } from "./texts.mjs";

/** The word a one-word edit writes (page.ts). */
const NEW_WORD = "Quokkas";

/** A list item's line of a summary, with the item's text. */
const LIST_ITEM = /^\s*(?:ul|ol)\b[^:]* \d+: (.*)$/;

function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}

/** The lines of `before` and `after` that differ, as a short report. */
function summaryDifference(before, after, limit = 6) {
  const lines = [];
  const length = Math.max(before.length, after.length);
  for (let i = 0; i < length && lines.length < limit; i++) {
    if (before[i] === after[i]) continue;
    lines.push(`      line ${i + 1}: ${JSON.stringify(before[i] ?? "(none)")}`);
    lines.push(`         again: ${JSON.stringify(after[i] ?? "(none)")}`);
    // Past the first difference, lines shifted by one say nothing more.
    if (before.length !== after.length) break;
  }
  return lines.join("\n");
}

async function main() {
  const only = option("--only");
  const keep = option("--keep");
  const results = { passed: 0, failed: 0 };
  const failures = [];
  const check = (document, what, ok, detail = "") => {
    if (ok) results.passed++;
    else {
      results.failed++;
      failures.push(`  ${document}: ${what}${detail ? `\n${detail}` : ""}`);
    }
  };

  const missing = readersMissing();
  if (missing.length > 0) {
    console.log(`The referees are not installed: ${missing.join(", ")} (run scripts/setup)`);
    console.log("0 passed, 1 failed");
    process.exitCode = 1;
    return;
  }

  const corpus = corpusFiles();
  if (corpus === null)
    console.log(`No Word corpus at ${CORPUS}: only the made documents are refereed`);
  const files = (corpus ?? []).filter((file) => !only || file.name.includes(only));

  const started = Date.now();
  const { page, faults, close } = await openRefereePage();
  const refereed = [];
  const refused = [];
  // Corpus files whose one-word edit was saved preservingly (or failed to be).
  const oneWord = [];
  try {
    const made = (await page.evaluate(() => window.__penrookReferee.madeNames())).filter(
      (name) => !only || `made: ${name}`.includes(only),
    );
    for (const name of made) {
      const outcome = await within(
        page.evaluate((name) => window.__penrookReferee.refereeMade(name), name),
        name,
      );
      refereed.push(
        outcome.timedOut
          ? { name: `made: ${name}`, timedOut: outcome.timedOut }
          : { ...outcome, name: `made: ${name}` },
      );
    }
    for (const file of files) {
      const data = readFileSync(file.path).toString("base64");
      const outcome = await refereeWordFile(page, file, data);
      if (outcome.timedOut) refereed.push({ name: file.name, timedOut: outcome.timedOut });
      else if (!outcome.before.ok) refused.push(`${file.name}: ${outcome.before.message}`);
      else {
        refereed.push(outcome);
        const saved = await within(
          page.evaluate((data) => window.__penrookReferee.saveOneWord(data), data),
          file.name,
        );
        if (saved.timedOut || !saved.ok || saved.data) oneWord.push({ file, saved });
      }
    }
  } finally {
    await close();
  }
  const pageSeconds = (Date.now() - started) / 1000;
  check(
    "the page",
    "runs without uncaught errors",
    faults.length === 0,
    faults.map((f) => `      ${f}`).join("\n"),
  );

  // Every package written, under numbered names.
  const folder = keep ? resolve(keep) : await mkdtemp(join(tmpdir(), "penrook-referees-"));
  await mkdir(folder, { recursive: true });
  const written = [];
  for (const [index, document] of refereed.entries()) {
    if (document.timedOut) {
      check(document.name, "written and opened again in time", false, `      ${document.timedOut}`);
      continue;
    }
    check(
      document.name,
      "written",
      document.written.ok,
      document.written.ok ? "" : `      ${document.written.message}`,
    );
    if (!document.written.ok) continue;
    const path = join(folder, `${String(index).padStart(3, "0")}.docx`);
    await writeFile(path, Buffer.from(document.written.data, "base64"));
    written.push({ document, name: document.name, path });
  }

  // A one-word edit saved in place: LibreOffice reads the original and the
  // saved file, which must differ in that word alone.
  const patched = [];
  for (const [index, { file, saved }] of oneWord.entries()) {
    const ok = !saved.timedOut && saved.ok;
    check(
      file.name,
      "a one-word edit saves in place",
      ok,
      ok ? "" : `      ${saved.timedOut ?? saved.message}`,
    );
    if (!ok) continue;
    const original = join(folder, `word-${index}-original.docx`);
    const edited = join(folder, `word-${index}-edited.docx`);
    await writeFile(edited, Buffer.from(saved.data, "base64"));
    await writeFile(original, readFileSync(file.path));
    patched.push({ name: file.name, word: saved.word, original, edited });
  }

  const readersStarted = Date.now();
  const office = await libreOffice();
  let texts;
  // Made documents that say what each printed page shows, printed by
  // LibreOffice with their fields laid out: name → page texts, or null.
  const printed = new Map();
  try {
    texts = await office.texts([
      ...written,
      ...patched.flatMap(({ name, original, edited }) => [
        { name: `${name} (original)`, path: original },
        { name: `${name} (one word)`, path: edited },
      ]),
    ]);
    const printing = written.filter(({ document }) => document.printedPages);
    const pdfs = await office.convertAll(printing, "pdf", "pdf");
    for (const { name } of printing) {
      const pdf = pdfs.get(name);
      printed.set(name, pdf?.ok ? await pdfPageTexts(pdf.path) : null);
    }
  } finally {
    await office.close();
  }
  for (const { document, name } of written) {
    if (!document.printedPages) continue;
    const pages = printed.get(name);
    const shown = (pages ?? []).map((text) => squeeze(text));
    const ok =
      pages !== null &&
      shown.length === document.printedPages.length &&
      document.printedPages.every((text, i) => shown[i].includes(text));
    check(
      name,
      `LibreOffice prints ${document.printedPages.map((text) => `"${text}"`).join(", ")}, one a page`,
      ok,
      ok ? "" : `      printed: ${pages === null ? "nothing" : JSON.stringify(shown)}`,
    );
  }
  for (const { name, word } of patched) {
    const before = texts.get(`${name} (original)`);
    const after = texts.get(`${name} (one word)`);
    const readable = before?.ok && after?.ok;
    check(
      name,
      "LibreOffice opens the one-word save",
      after?.ok,
      after?.ok ? "" : `      ${after?.message}`,
    );
    if (!readable) continue;
    const edited = squeeze(after.text);
    const difference = firstDifference(squeeze(before.text), edited.replace(NEW_WORD, word));
    check(
      name,
      `LibreOffice reads the one-word save as the original with ${NEW_WORD} for "${word}"`,
      edited.includes(NEW_WORD) && difference === null,
      difference
        ? `      at ${difference.at}: original ${difference.ours}\n      saved ${difference.theirs}`
        : "",
    );
  }
  const officeSeconds = (Date.now() - readersStarted) / 1000;
  const opened = await pythonDocxOpens(written.map((entry) => entry.path));

  for (const { document, name, path } of written) {
    const text = texts.get(name);
    check(name, "opens in LibreOffice", text?.ok, text?.ok ? "" : `      ${text?.message}`);
    if (text?.ok) {
      const ours = squeeze(document.before.text);
      const items = document.before.summary.flatMap((line) => LIST_ITEM.exec(line)?.[1] ?? []);
      const theirs = libreOfficeComparable(text.text, items);
      const difference = firstDifference(ours, theirs);
      check(
        name,
        "LibreOffice reads the text the editor shows",
        difference === null,
        difference
          ? `      at ${difference.at}: ours ${difference.ours}\n      LibreOffice ${difference.theirs}`
          : "",
      );
    }
    const problem = opened.get(path);
    check(name, "opens in python-docx", problem === null, `      ${problem}`);
    if (!document.after.ok) {
      check(name, "opens again in our import", false, `      ${document.after.message}`);
      continue;
    }
    const before = [...document.before.summary, `text: ${squeeze(document.before.text)}`];
    const after = [...document.after.summary, `text: ${squeeze(document.after.text)}`];
    const same = JSON.stringify(before) === JSON.stringify(after);
    check(
      name,
      "opened again, has the same structure and text",
      same,
      same ? "" : summaryDifference(before, after),
    );
  }
  if (!keep) await rm(folder, { recursive: true, force: true });

  const made = refereed.filter((document) => document.name.startsWith("made: ")).length;
  console.log(
    `Word referees: ${made} made documents and ${refereed.length - made} of ${files.length} corpus files ` +
      `written and read, ${patched.length} corpus files saved in place after a one-word edit, ` +
      `page ${pageSeconds.toFixed(0)} s, LibreOffice ${officeSeconds.toFixed(0)} s`,
  );
  if (refused.length > 0) {
    console.log(`Not refereed, our import refuses them (${refused.length}):`);
    for (const line of refused) console.log(`  ${line}`);
  }
  if (failures.length > 0) {
    console.log(`Failed (${failures.length}):`);
    for (const line of failures) console.log(line);
  }
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exitCode = results.failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.error(error);
  console.log("0 passed, 1 failed");
  process.exitCode = 1;
});
