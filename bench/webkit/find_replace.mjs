#!/usr/bin/env node
// Finding and replacing in a long document in the real application
// (WebKitGTK under the test display): a generated HTML document of about
// 500 pages is loaded, then, timed inside the page:
//  - find: every match of a common word through the agents' `find`
//    (the search of the whole body, not the reply's trip to the host);
//  - replace all: `replace_text` of a word with about 10,000 matches, as
//    one history step, until the step is committed (layout follows in the
//    background and is timed apart, until the paginator has settled).
// Median (min–max) of the runs.
//
//   node bench/webkit/find_replace.mjs [--runs N] [--pages 500]
import { generateHtmlFile } from "./generate_documents.mjs";
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : Number(process.argv[at + 1]);
}
const runs = option("--runs", 5);
const pages = option("--pages", 500);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted[Math.floor(sorted.length / 2)];
  return `${middle.toFixed(1)} (${sorted[0].toFixed(1)}–${sorted.at(-1).toFixed(1)})`;
}

const html = generateHtmlFile(pages);
const app = await openApp();
try {
  const results = { find: [], found: 0, replace: [], replaced: 0, settle: [], steps: [] };
  for (let run = 0; run < runs; run++) {
    const figures = await app.run(
      `
      const { editor } = window.__penrook;
      const call = (name, values) => window.__penrook.call(name, values);
      await call("open_document", { name: "long.html", text: args[0], discard_changes: true });
      await editor.paginator.settled();
      // The commonest word of the generated text, and a word with about 10,000 matches.
      const count = async (query) =>
        (await call("find", { query, whole_words: true, match_case: true, limit: 1 })).value.total;
      let started = performance.now();
      const found = await call("find", { query: "the", whole_words: true, limit: 1 });
      const find = performance.now() - started;
      const words = (editor.flow.textContent.match(/\\p{L}+/gu) ?? []).reduce(
        (counts, word) => counts.set(word, (counts.get(word) ?? 0) + 1), new Map());
      let target = "";
      let best = Infinity;
      for (const [word, n] of words) {
        if (word.length > 3 && Math.abs(n - 10000) < best) { best = Math.abs(n - 10000); target = word; }
      }
      const matches = (await call("find", { query: target, whole_words: true, match_case: true, limit: 1 })).value.total;
      const before = editor.history.states.length;
      // The command the agents' replace_text and the find bar run, alone: its
      // reply waits for layout to settle, which is timed apart.
      started = performance.now();
      window.__penrook.commands.run("replace-text", target, target.toUpperCase(),
        { matchCase: true, wholeWords: true }, "all", "Replace all");
      const replace = performance.now() - started;
      const replaced = matches - (await count(target));
      await editor.paginator.settled();
      const settle = performance.now() - started;
      return { find, found: found.value.total, replace, replaced, matches,
               settle, steps: editor.history.states.length - before, pages: editor.paginator.pages };
      `,
      html,
    );
    results.find.push(figures.find);
    results.replace.push(figures.replace);
    results.settle.push(figures.settle);
    results.found = figures.found;
    results.replaced = figures.replaced;
    results.steps.push(figures.steps);
    results.pages = figures.pages;
    console.error(`run ${run + 1}/${runs}: ${JSON.stringify(figures)}`);
  }
  console.log(
    `WebKitGTK, the real application; ${results.pages} pages; ms, median (min–max) of ${runs} runs`,
  );
  console.log(`find "the" (whole words, ${results.found} matches): ${median(results.find)} ms`);
  console.log(
    `replace all (${results.replaced} matches, ${[...new Set(results.steps)].join("/")} history step): ` +
      `${median(results.replace)} ms; layout settled after ${median(results.settle)} ms`,
  );
} finally {
  await app.close();
}
