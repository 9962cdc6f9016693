// Word export speed: the full export (writeDocx of the body, the page setup
// and the headers and footers) of the generated report of about 400 pages
// (bench/webkit/generate_documents.mjs), timed in headless Chromium's page
// from the call to the package's bytes, beside LibreOffice headless
// converting the same document, as the application saves it in HTML, to
// .docx on the same machine.
//
// LibreOffice's figure is the wall time of one soffice process converting
// the file, and the same for a one-paragraph HTML file, whose time is
// mostly LibreOffice starting; their difference estimates the conversion
// alone. Each is the median of the runs (first the minimum and maximum).
// The real application's figure, the same export inside WebKitGTK, comes
// from bench/webkit/documents.mjs.
//
//   node bench/docx/speed.mjs [--pages 400] [--runs 5]
// Needs the built page, Chromium and LibreOffice (scripts/setup).
import { statSync } from "node:fs";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { openRefereePage } from "../../tests/referees/browser.mjs";
import { run, SOFFICE } from "../../tests/referees/readers.mjs";
import { generateHtmlFile } from "../webkit/generate_documents.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function describe(values) {
  return `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`;
}

/** Wall times of `runs` soffice conversions of `path` to .docx, each into a fresh folder. */
async function officeTimes(folder, path, runs) {
  const profile = `file://${join(folder, "profile")}`;
  const convert = async (outdir) => {
    const started = performance.now();
    const outcome = await run(
      SOFFICE,
      [
        `-env:UserInstallation=${profile}`,
        "--headless",
        "--norestore",
        "--convert-to",
        "docx:MS Word 2007 XML",
        "--outdir",
        outdir,
        path,
      ],
      { timeoutMs: 600_000, env: { ...process.env, HOME: folder } },
    );
    const milliseconds = performance.now() - started;
    if (outcome.code !== 0 || outcome.timedOut) {
      throw new Error(`soffice failed on ${path}: ${outcome.stderr.slice(-500)}`);
    }
    return milliseconds;
  };
  // The first start creates the profile, which later starts reuse.
  await convert(join(folder, "warm-up"));
  const times = [];
  let size = 0;
  for (let i = 0; i < runs; i++) {
    const outdir = join(folder, `run-${i}`);
    times.push(await convert(outdir));
    size = statSync(
      join(
        outdir,
        path
          .split("/")
          .pop()
          .replace(/\.html$/, ".docx"),
      ),
    ).size;
  }
  return { times, size };
}

async function main() {
  const pages = Number(option("--pages", "400"));
  const runs = Number(option("--runs", "5"));
  const folder = await mkdtemp(join(tmpdir(), "penrook-docx-speed-"));
  try {
    const source = generateHtmlFile(pages);
    const { page, close } = await openRefereePage({ timeout: 600_000 });
    let ours;
    try {
      // One more write than measured: the first compiles and warms the page's code.
      ours = await page.evaluate(
        ([html, times]) => window.__penrookReferee.timeWriting(html, times),
        [source, runs + 1],
      );
    } finally {
      await close();
    }
    if (!ours.ok) throw new Error(`writeDocx failed: ${ours.message}`);
    const written = ours.milliseconds.slice(1);

    const saved = join(folder, `report-${pages}.html`);
    await writeFile(saved, ours.saved);
    const tiny = join(folder, "one-paragraph.html");
    await writeFile(tiny, "<!doctype html><html><body><p>One paragraph.</p></body></html>\n");
    const office = await officeTimes(folder, saved, runs);
    const start = await officeTimes(folder, tiny, runs);
    const alone = office.times.map((time, i) => time - start.times[i]);

    const htmlKb = ((await readFile(saved)).length / 1024).toFixed(0);
    console.log(
      `Word export of the generated ${pages}-page report (${htmlKb} KB of HTML), ${runs} runs:`,
    );
    console.log(
      `  Penrook writeDocx, Chromium page time:   ${describe(written)}, ${(ours.bytes / 1024).toFixed(0)} KB`,
    );
    console.log(
      `  LibreOffice headless, HTML to .docx:      ${describe(office.times)} wall, ${(office.size / 1024).toFixed(0)} KB`,
    );
    console.log(`  LibreOffice on a one-paragraph file:     ${describe(start.times)} wall`);
    console.log(`  LibreOffice, conversion alone (estimate): ${describe(alone)}`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
