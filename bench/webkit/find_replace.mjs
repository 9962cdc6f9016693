#!/usr/bin/env node
// Finding and replacing in a long document in the real application
// (WebKitGTK under the test display): a generated HTML document of about
// 500 pages is loaded, then, timed inside the page:
//  - find: every match of a common word through the agents' `find`
//    (the search of the whole body, not the reply's trip to the host);
//  - replace all: `replace_text` of a word with about 10,000 matches, as
//    one history step, until the step is committed (layout follows in the
//    background and is timed apart, until the paginator has settled);
//  - the find bar: a common word typed into it with real key events, from
//    the last key down until the matches in view are highlighted and a
//    frame has been painted (its pause after typing included, and apart
//    from it the search itself, and the search after an edit of the
//    document, which reads the text anew); a frame scrolled one page down with the
//    bar's marks, with every match in one highlight and with none; and
//    about 5,000 matches searched, then all their ranges made and
//    highlighted at once until painted.
// Median (min–max) of the runs.
//
//   node bench/webkit/find_replace.mjs [--runs N] [--pages 500]
import { generateHtmlFile } from "./generate_documents.mjs";
import { KEYS, openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { numberOption, spread } from "../lib/figures.mjs";

const COMMON = "the";

const runs = numberOption("--runs", 5);
const pages = numberOption("--pages", 500);

const html = generateHtmlFile(pages);
const app = await openApp();
try {
  const results = {
    find: [],
    found: 0,
    replace: [],
    replaced: 0,
    settle: [],
    steps: [],
    bar: {},
  };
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
  // The find bar's runs come after every replace: the ranges its runs make
  // stay live in the document until collected, and each one makes every
  // later change of the text dearer.
  for (let run = 0; run < runs; run++) {
    // The find bar, on the document as it was opened.
    await app.run(
      `const call = (name, values) => window.__penrook.call(name, values);
       await call("open_document", { name: "long.html", text: args[0], discard_changes: true });
       await window.__penrook.editor.paginator.settled();
       window.__penrook.findBar.close();
       document.getElementById("stage").scrollTop = 0;`,
      html,
    );
    await app.pressChord([KEYS.CONTROL, "f"]);
    await app.pressChord([KEYS.CONTROL, "a"]);
    await app.pressKey(KEYS.BACKSPACE);
    await app.run(`
      const field = document.getElementById("find-input");
      window.__findTimes = [];
      field.addEventListener("keydown", () => window.__findTimes.push(performance.now()));`);
    await app.typeText(COMMON);
    const bar = await app.run(
      `const { findBar } = window.__penrook;
       const frames = (n) => new Promise((r) => { const step = () => (n-- > 0 ? requestAnimationFrame(step) : r()); step(); });
       while (findBar.waiting) await new Promise((r) => setTimeout(r, 5));
       await frames(2);
       const shown = performance.now() - window.__findTimes.at(-1);
       const count = document.getElementById("find-count").textContent;
       const marked = CSS.highlights.get("penrook-find").size;
       // The search alone, as the pause after typing runs it.
       let started = performance.now();
       findBar.search(true);
       const search = performance.now() - started;
       // The search again after an edit of the document, which reads its text anew.
       findBar.cache.clear();
       started = performance.now();
       findBar.search(false);
       const again = performance.now() - started;
       // A frame scrolled one page down: with the bar's marks (which follow
       // the view), with every match in one highlight, and with none.
       const stage = document.getElementById("stage");
       const page = document.querySelector("#sheets .sheet").getBoundingClientRect().height;
       const scrollFrame = async () => {
         stage.scrollTop = 0;
         const times = [];
         for (let i = 0; i < 8; i++) {
           await frames(1);
           started = performance.now();
           stage.scrollTop += page;
           await frames(1);
           times.push(performance.now() - started);
         }
         times.sort((a, b) => a - b);
         return times[4];
       };
       const following = await scrollFrame();
       const total = findBar.matches.length;
       const all = new Highlight();
       for (let i = 0; i < total; i++) all.add(findBar.rangeOf(i));
       findBar.close(false);
       CSS.highlights.set("penrook-find", all);
       const everyRange = await scrollFrame();
       CSS.highlights.clear();
       const none = await scrollFrame();
       // About 5,000 matches: a word of the text near that count, searched,
       // then all of its ranges made and highlighted at once.
       const words = (window.__penrook.editor.flow.textContent.match(/\\p{L}+/gu) ?? []).reduce(
         (counts, word) => counts.set(word, (counts.get(word) ?? 0) + 1), new Map());
       let target = "";
       let best = Infinity;
       for (const [word, n] of words) {
         if (word.length > 4 && Math.abs(n - 5000) < best) { best = Math.abs(n - 5000); target = word; }
       }
       stage.scrollTop = 0;
       findBar.open(false);
       const field = document.getElementById("find-input");
       field.value = target;
       started = performance.now();
       findBar.search(true);
       const fiveSearch = performance.now() - started;
       const five = findBar.matches.length;
       started = performance.now();
       const many = new Highlight();
       for (let i = 0; i < five; i++) many.add(findBar.rangeOf(i));
       CSS.highlights.set("penrook-five", many);
       const ranges = performance.now() - started;
       await frames(2);
       const painted = performance.now() - started;
       CSS.highlights.delete("penrook-five");
       findBar.close(false);
       return { shown, count, search, again, marked, following, everyRange, none, fiveSearch, ranges,
                painted, five };`,
    );
    for (const [key, value] of Object.entries(bar)) (results.bar[key] ??= []).push(value);
    console.error(`find bar ${run + 1}/${runs}: ${JSON.stringify(bar)}`);
  }
  console.log(
    `WebKitGTK, the real application; ${results.pages} pages; ms, median (min–max) of ${runs} runs`,
  );
  console.log(`find "the" (whole words, ${results.found} matches): ${spread(results.find)} ms`);
  console.log(
    `replace all (${results.replaced} matches, ${[...new Set(results.steps)].join("/")} history step): ` +
      `${spread(results.replace)} ms; layout settled after ${spread(results.settle)} ms`,
  );
  const bar = results.bar;
  console.log(
    `find bar, "${COMMON}" typed (${bar.count.at(-1)}, ${bar.marked.at(-1)} in view highlighted): ` +
      `painted ${spread(bar.shown)} ms after the last key (a pause of 120 ms included), ` +
      `the search alone ${spread(bar.search)} ms, after an edit of the document ` +
      `${spread(bar.again)} ms`,
  );
  console.log(
    `a frame scrolled one page down: ${spread(bar.following)} ms with the bar's marks, ` +
      `${spread(bar.everyRange)} ms with all ${bar.count.at(-1).split(" of ")[1]} matches in one ` +
      `highlight, ${spread(bar.none)} ms with none`,
  );
  console.log(
    `${bar.five.at(-1)} matches: searched in ${spread(bar.fiveSearch)} ms; all their ranges made ` +
      `and highlighted in ${spread(bar.ranges)} ms, painted after ${spread(bar.painted)} ms`,
  );
} finally {
  await app.close();
}
