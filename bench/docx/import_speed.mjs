// Word import throughput: the editor's Word reader (`readDocx`, the package
// to the body, page setup and headers and footers) beside mammoth's
// docx-to-HTML conversion, on the same files in the same page, in headless
// Chromium (the application's page) and in the real application (WebKitGTK
// under the test display, driven through WebKitWebDriver).
//
// The files are every Word file of the shared corpus both readers open,
// and the generated report of about 400 pages
// (bench/webkit/generate_documents.mjs). Each file is read `--runs` times
// by each reader, the two alternating, and its fastest time counts (the
// figure least disturbed by collection and other work on the machine).
// Throughput is the files' bytes over the sum of those times.
//
//   node bench/docx/import_speed.mjs [--runs 3] [--only SUBSTRING] [--engines chromium,webkit]
// Needs the built page and application, Chromium, the test display (DISPLAY)
// for WebKitGTK, and the shared corpus (PENROOK_CORPUS or ../shared/corpus).
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

import { corpusFiles, CORPUS } from "../../tests/referees/corpus.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { generateDocxFile } from "../webkit/generate_documents.mjs";
import { openEditorPage } from "./editor_page.mjs";
import { option } from "./words.mjs";

const require = createRequire(import.meta.url);
const MAMMOTH = readFileSync(require.resolve("mammoth/mammoth.browser.min.js"), "utf8");
const REPORT = "generated report (400 pages)";

/**
 * Runs in the page: reads one file `runs` times with each reader and
 * answers each reader's fastest time, or the reason it failed.
 */
async function timeReaders(data, runs) {
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const readers = {
    ours: () => window.__penrook.readDocx(bytes.slice()),
    mammoth: () => window.mammoth.convertToHtml({ arrayBuffer: bytes.slice().buffer }),
  };
  const answer = {};
  for (let i = 0; i < runs; i++) {
    for (const [name, read] of Object.entries(readers)) {
      if (answer[name]?.error) continue;
      const started = performance.now();
      try {
        await read();
        const ms = performance.now() - started;
        answer[name] = { ms: Math.min(answer[name]?.ms ?? Infinity, ms) };
      } catch (error) {
        answer[name] = { error: String(error?.message ?? error).slice(0, 200) };
      }
    }
  }
  return answer;
}

/** Each file's times in one engine; `run(script, ...args)` evaluates a function body there. */
async function timeAll(run, files, runs) {
  await run(`${MAMMOTH}\n;return typeof window.mammoth;`);
  const body = `return (${timeReaders.toString()})(...args);`;
  const rows = [];
  for (const file of files) {
    const times = await run(body, file.bytes.toString("base64"), runs);
    rows.push({ name: file.name, size: file.bytes.length, ...times });
  }
  return rows;
}

function mbPerSecond(bytes, ms) {
  return (bytes / 1e6 / (ms / 1000)).toFixed(2);
}

function report(engine, rows) {
  const both = rows.filter((row) => row.ours?.ms !== undefined && row.mammoth?.ms !== undefined);
  const sum = (list, pick) => list.reduce((total, row) => total + pick(row), 0);
  const corpus = both.filter((row) => row.name !== REPORT);
  const bytes = sum(corpus, (row) => row.size);
  const ours = sum(corpus, (row) => row.ours.ms);
  const theirs = sum(corpus, (row) => row.mammoth.ms);
  console.log(
    `\n${engine}: ${corpus.length} corpus files both read, ${(bytes / 1e6).toFixed(1)} MB`,
  );
  console.log(
    `  readDocx ${mbPerSecond(bytes, ours)} MB/s (${ours.toFixed(0)} ms), ` +
      `mammoth ${mbPerSecond(bytes, theirs)} MB/s (${theirs.toFixed(0)} ms): ` +
      `${(theirs / ours).toFixed(2)} × mammoth`,
  );
  const generated = rows.find((row) => row.name === REPORT);
  if (generated?.ours?.ms !== undefined) {
    console.log(
      `  ${REPORT}, ${(generated.size / 1e6).toFixed(2)} MB: readDocx ${generated.ours.ms.toFixed(0)} ms, ` +
        `mammoth ${generated.mammoth?.ms?.toFixed(0) ?? generated.mammoth?.error} ms`,
    );
  }
  const failed = rows.filter((row) => row.ours?.error || row.mammoth?.error);
  for (const row of failed) {
    console.log(
      `  not compared: ${row.name}: ` +
        [
          row.ours?.error && `ours: ${row.ours.error}`,
          row.mammoth?.error && `mammoth: ${row.mammoth.error}`,
        ]
          .filter(Boolean)
          .join("; "),
    );
  }
  const slowest = [...both].sort((a, b) => b.ours.ms / b.mammoth.ms - a.ours.ms / a.mammoth.ms);
  console.log("  slowest beside mammoth (ours ms / mammoth ms):");
  for (const row of slowest.slice(0, 8)) {
    console.log(
      `    ${row.ours.ms.toFixed(1).padStart(8)} / ${row.mammoth.ms.toFixed(1).padEnd(8)} ${row.name}`,
    );
  }
}

async function main() {
  const runs = Number(option("--runs", "3"));
  const only = option("--only");
  const engines = option("--engines", "chromium,webkit").split(",");
  const found = (corpusFiles() ?? []).filter((file) => !only || file.name.includes(only));
  if (found.length === 0) throw new Error(`no Word files at ${CORPUS}`);
  const files = found.map((file) => ({ name: file.name, bytes: readFileSync(file.path) }));
  files.push({ name: REPORT, bytes: Buffer.from(generateDocxFile(400)) });

  if (engines.includes("chromium")) {
    const editor = await openEditorPage({ timeout: 600_000, bypassCSP: true });
    try {
      const page = editor.page();
      const run = (script, ...args) =>
        page.evaluate(
          ([script, args]) => new Function("args", `return (async () => { ${script} })();`)(args),
          [script, args],
        );
      report("Chromium", await timeAll(run, files, runs));
    } finally {
      await editor.close();
    }
  }
  if (engines.includes("webkit")) {
    const app = await openApp();
    try {
      await app.run(
        "while (!window.__penrook?.readDocx) await new Promise((r) => setTimeout(r, 20));",
      );
      report(
        "WebKitGTK (the application)",
        await timeAll((script, ...args) => app.run(script, ...args), files, runs),
      );
    } finally {
      await app.close();
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
