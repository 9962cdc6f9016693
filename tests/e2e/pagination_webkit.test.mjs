// Pagination in the desktop engine: the same randomised comparison as the
// Chromium page tests (incremental passes, with edits made while layout is
// unsettled, against a full pass and against the algorithm run literally),
// run inside the real application's page in WebKitGTK. The harness bundle
// is built here and evaluated in the app's page through WebDriver.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { build } from "esbuild";

import { pageBuildOptions } from "../../page/build.mjs";
import { openApp } from "./lib/app_driver.mjs";

const REPO = new URL("../..", import.meta.url).pathname;

let app;
before(async () => {
  app = await openApp();
  const bundle = await build({
    ...pageBuildOptions(),
    entryPoints: [join(REPO, "tests/page/harness/entry.ts")],
    write: false,
  });
  // The driver runs scripts as the body of a function with parameters,
  // where a "use strict" directive is not allowed.
  await app.run(bundle.outputFiles[0].text.replace(/^\s*"use strict";/, ""));
  assert.equal(await app.run("return typeof window.__penrookTest;"), "object");
});
after(async () => {
  await app?.close();
});

// Seed, blocks of the random document, random edits: small enough for the
// driver's 30-second script limit.
const RUNS = [
  [11, 40, 16],
  [12, 60, 12],
  [13, 30, 20],
];

for (const [seed, blocks, steps] of RUNS) {
  test(`seed ${seed}: ${steps} random edits of ${blocks} blocks equal the literal algorithm`, async () => {
    // The app's own flow is #flow: the stacks under test get ids of their own.
    const results = await app.run(
      "return window.__penrookTest.paginationEdits.runEquivalence(...args);",
      seed,
      blocks,
      steps,
      "webkit-flow",
    );
    assert.ok(results.length > 0);
    for (const result of results) {
      const where = `step ${result.step} (${result.edit}, ${result.view}, ${result.unsettled} unsettled)`;
      assert.deepEqual(result.incremental, result.literal, `${where}: incremental`);
      assert.deepEqual(result.full, result.literal, `${where}: full pass`);
    }
  });
}

test("pages scrolled into view place first the units that reach into it", async () => {
  const results = await app.run(`
    const { paginationEdits } = window.__penrookTest;
    return paginationEdits.REVEAL_CASES.map((revealCase) => ({
      name: revealCase.name,
      ...paginationEdits.revealCase(revealCase, "webkit-flow", "webkit-literal"),
    }));
  `);
  assert.ok(results.length > 0);
  // Every case at once, so that a failure shows them all.
  const seen = results.map(({ name, pendingAfterUpdate, unitOffset, inView, misplaced, same }) => ({
    name,
    pendingAfterUpdate,
    unitOffset,
    unitsInView: inView > 1,
    misplaced,
    same,
  }));
  const wanted = results.map(({ name }) => ({
    name,
    pendingAfterUpdate: true,
    unitOffset: 0,
    unitsInView: true,
    misplaced: [],
    same: true,
  }));
  assert.deepEqual(seen, wanted);
});

test("the app's own editor settles a long document to the literal algorithm's pushes", async () => {
  const result = await app.run(`
    const { pagination, paginationEdits, paginationLiteral } = window.__penrookTest;
    const editor = window.__penrook.editor;
    const random = paginationEdits.seeded(21);
    editor.load(paginationEdits.randomDocument(random, 150, true), "Open");
    const pending = editor.paginator.pending;
    const pages = await editor.paginator.settled();
    const literal = pagination.buildBareStack("webkit-literal");
    const fixture = { flow: editor.flow, sheets: editor.paginator.sheets, stack: editor.paginator.stack, paginator: editor.paginator };
    const live = pagination.snapshot(fixture);
    const same = paginationEdits.literalSnapshot(fixture, literal);
    literal.stage.remove();
    return { pending, pages, live, same };
  `);
  assert.equal(result.pending, true);
  assert.ok(result.pages > 3);
  assert.deepEqual(result.live.rules, result.same.rules);
  assert.deepEqual(result.live.tops, result.same.tops);
  assert.equal(result.live.pages, result.same.pages);
});

test("every unit is drawn where the literal algorithm puts it, to the sub-pixel, on documents with floats, tables, pictures and breaks", async () => {
  const { PLACE_DOCUMENTS } = await import("../page/support/place_documents.mjs");
  const edits = [null, "insert a paragraph near the start", "add a float near the start"];
  const seen = [];
  for (const [name, html] of PLACE_DOCUMENTS) {
    for (const [extraTop, edit] of [[0, null], [57, null], ...edits.slice(1).map((e) => [0, e])]) {
      const result = await app.run(
        "return window.__penrookTest.paginationPlaces.compareWithLiteral(...args);",
        html,
        extraTop,
        edit,
        true,
      );
      assert.ok(result.pages > 1 && result.pushed > 0, `${name}: pages and pushes`);
      seen.push({
        name,
        extraTop,
        edit,
        mismatches: result.mismatches,
        pages: result.pages - result.literalPages,
      });
    }
  }
  assert.deepEqual(
    seen,
    seen.map(({ name, extraTop, edit }) => ({ name, extraTop, edit, mismatches: [], pages: 0 })),
  );
});

test("pushes drawn as translations put every unit where the literal algorithm does, to the sub-pixel", async () => {
  const { PLACE_DOCUMENTS } = await import("../page/support/place_documents.mjs");
  const cases = [];
  for (const [name, html, translates] of PLACE_DOCUMENTS) {
    cases.push([name, html, translates, 0, null, true], [name, html, translates, 57, null, true]);
  }
  const [, blocks] = PLACE_DOCUMENTS[0];
  for (const edit of ["insert a paragraph near the start", "remove a block near the start"])
    for (const settle of [true, false]) cases.push(["blocks", blocks, true, 0, edit, settle]);
  const seen = [];
  for (const [name, html, translates, extraTop, edit, settle] of cases) {
    const result = await app.run(
      "return window.__penrookTest.paginationPlaces.compareWithLiteral(...args);",
      html,
      extraTop,
      edit,
      settle,
      true,
    );
    seen.push({
      name,
      extraTop,
      edit,
      settle,
      mismatches: result.mismatches,
      translating: result.translating === translates ? "as expected" : result.refusal,
    });
  }
  assert.deepEqual(
    seen,
    seen.map((entry) => ({ ...entry, mismatches: [], translating: "as expected" })),
  );
});

test("a long document loaded with its later blocks waiting for layout ends every unit where the literal algorithm puts it", async () => {
  const { PLACE_DOCUMENTS } = await import("../page/support/place_documents.mjs");
  // Many short blocks between two copies of the document of every kind of
  // block: the literal algorithm's read after each push makes a long one
  // too slow here (the Chromium test also goes past 2^17 px).
  const [, blocks] = PLACE_DOCUMENTS[0];
  const lines = Array.from({ length: 500 }, (_, i) => `<p>Short line ${i}</p>`).join("");
  const html = blocks + lines + blocks;
  const result = await app.run(
    "return window.__penrookTest.paginationPlaces.compareDeferredWithLiteral(...args);",
    html,
  );
  assert.ok(result.waited > 400, `${result.waited} blocks waited`);
  assert.ok(result.pages > 30, `${result.pages} pages`);
  assert.deepEqual(
    {
      translating: result.translating,
      refusal: result.refusal,
      mismatches: result.mismatches,
      pages: result.pages - result.literalPages,
    },
    { translating: true, refusal: "", mismatches: [], pages: 0 },
  );
});

test("an agent acting on a long document just opened in the app sees all of it: every word, an edit at its end", async () => {
  const line = "words that fill a line of the page and wrap onto the next one ".repeat(3);
  const blocks = Array.from({ length: 3000 }, (_, i) => `<p>Paragraph ${i} ${line}</p>`);
  const html = blocks.join("");
  const words = html
    .replace(/<[^>]*>/g, " ")
    .split(/\s+/)
    .filter(Boolean).length;
  const result = await app.run(
    `return (async () => {
      const { editor, call } = window.__penrook;
      document.getElementById("stage").scrollTo(0, 0);
      editor.load(args[0], "Open");
      const deferred = editor.paginator.deferred;
      const found = await call("find", { query: "Paragraph 2998 " });
      const at = found.value.matches[0].end;
      await call("select", { start: at, end: at });
      const inserted = await call("insert_content", { text: "(agent) " });
      const paragraph = [...editor.flow.children].find((p) => p.textContent.startsWith("Paragraph 2998 "));
      return {
        deferred,
        ok: inserted.ok,
        words: inserted.summary.words,
        paragraph: paragraph.textContent.slice(0, 30),
        pages: inserted.summary.pages,
        settled: await editor.paginator.settled(),
      };
    })();`,
    html,
  );
  assert.deepEqual(result, {
    deferred: true,
    ok: true,
    words: words + 1,
    paragraph: "Paragraph 2998 (agent) words t",
    pages: result.settled,
    settled: result.settled,
  });
  assert.ok(result.settled > 100, `${result.settled} pages`);
});

test("at 150 % the app still draws a long document's pushes as translations, each unit where it is at 100 %", async () => {
  const line = "words that fill a line of the page and wrap onto the next one ".repeat(3);
  const html = Array.from({ length: 1500 }, (_, i) =>
    i % 40 === 7 ? `<h2>Heading ${i}</h2>` : `<p>Paragraph ${i} ${line}</p>`,
  ).join("");
  const result = await app.run(
    `return (async () => {
      const penrook = window.__penrook;
      const { editor } = penrook;
      const paginator = editor.paginator;
      const places = () => ({
        translating: paginator.translating,
        refusal: paginator.refusal,
        pages: paginator.pages,
        tops: paginator.units().map((unit) => paginator.topOf(unit.element)),
      });
      penrook.setZoom(1.5);
      // At the top, as opening a file starts.
      document.getElementById("stage").scrollTo(0, 0);
      editor.load(args[0], "Open");
      const deferred = paginator.deferred;
      await paginator.settled();
      const zoomed = places();
      penrook.setZoom(1);
      paginator.invalidate();
      paginator.finish();
      return { deferred, zoomed, unzoomed: places() };
    })();`,
    html,
  );
  assert.equal(result.deferred, true);
  assert.deepEqual(
    { translating: result.zoomed.translating, refusal: result.zoomed.refusal },
    { translating: true, refusal: "" },
  );
  assert.ok(result.zoomed.pages > 50, `${result.zoomed.pages} pages`);
  assert.deepEqual(result.zoomed, result.unzoomed);
});

test("keys typed while a long document's later blocks still wait land at the caret, and layout settles as a full pass places it", async () => {
  const line = "words that fill a line of the page and wrap onto the next one ".repeat(3);
  const html = Array.from({ length: 4000 }, (_, i) => `<p>Paragraph ${i} ${line}</p>`).join("");
  const deferred = await app.run(
    `const { editor } = window.__penrook;
    document.getElementById("stage").scrollTo(0, 0);
    editor.load(args[0], "Open");
    const text = editor.flow.children[1].firstChild;
    editor.flow.focus();
    getSelection().collapse(text, "Paragraph 1".length);
    return editor.paginator.deferred;`,
    html,
  );
  await app.typeText(" typed");
  const result = await app.run(
    `return (async () => {
      const { editor } = window.__penrook;
      const paginator = editor.paginator;
      const stillWaiting = paginator.deferred;
      const pages = await paginator.settled();
      const tops = paginator.units().map((unit) => paginator.topOf(unit.element));
      paginator.invalidate();
      paginator.finish();
      return {
        stillWaiting,
        second: editor.flow.children[1].textContent.slice(0, 20),
        marks: editor.flow.querySelectorAll("[data-penrook-later]").length,
        history: editor.history.states.length,
        settled: { pages, tops },
        fullPass: { pages: paginator.pages, tops: paginator.units().map((unit) => paginator.topOf(unit.element)) },
      };
    })();`,
  );
  assert.equal(deferred, true);
  assert.equal(result.stillWaiting, true, "typed while blocks still waited");
  assert.equal(result.second, "Paragraph 1 typed wo");
  assert.equal(result.marks, 0);
  assert.ok(result.history > 1);
  assert.ok(result.settled.pages > 150, `${result.settled.pages} pages`);
  assert.deepEqual(result.settled, result.fullPass);
});

test("undo in a long document replaces only the block it changes, and reads as the state it shows", async () => {
  const html = Array.from({ length: 3000 }, (_, i) => `<p>Paragraph ${i}</p>`).join("");
  const result = await app.run(
    `return (async () => {
      const { editor } = window.__penrook;
      document.getElementById("stage").scrollTo(0, 0);
      editor.load(args[0], "Open");
      await editor.paginator.settled();
      const before = [...editor.flow.children];
      editor.flow.focus();
      getSelection().collapse(editor.flow.children[1].firstChild, 3);
      document.execCommand("insertText", false, "x");
      editor.undo();
      const after = [...editor.flow.children];
      const pages = await editor.paginator.settled();
      editor.paginator.invalidate();
      return {
        same: editor.html === args[0],
        kept: after.filter((block, i) => block === before[i]).length,
        pages: pages === editor.paginator.finish(),
      };
    })();`,
    html,
  );
  assert.deepEqual(result, { same: true, kept: 2999, pages: true });
});
