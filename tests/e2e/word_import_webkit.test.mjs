// Word files opened in the desktop engine: a sample of the shared corpus
// (headers and footers, first and even pages, lists, tables, pictures)
// opened in the real application's page in WebKitGTK, as the page's debug
// handle opens them until File Open does.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { openApp } from "./lib/app_driver.mjs";

const REPO = new URL("../..", import.meta.url).pathname;
const CORPUS = process.env.PENROOK_CORPUS ?? resolve(REPO, "../shared/corpus");
const WORD = join(CORPUS, "docx");

// Small files, each showing something the import must carry over.
const SAMPLE = [
  ["poi/DiffFirstPageHeadFoot.docx", { regions: true }],
  ["docx-rs/first_even_header.docx", { regions: true }],
  ["python-docx/hdr-header-footer.docx", { regions: true }],
  ["pandoc/lists_restarting.docx", { select: "ol" }],
  ["pandoc/table_header_rowspan.docx", { select: "table" }],
  ["docx-rs/table_merged.docx", { select: "table" }],
  ["pandoc/inline_images.docx", { select: 'img[src^="data:image/"]' }],
];

const skip = existsSync(WORD) ? false : `the shared corpus is not at ${WORD}`;

let app;
before(async () => {
  if (skip) return;
  app = await openApp();
  await app.run("while (!window.__penrook.openDocx) await new Promise((r) => setTimeout(r, 20));");
});
after(async () => {
  await app?.close();
});

for (const [name, expect] of SAMPLE) {
  test(`${name} opens, paginates and runs nothing`, { skip }, async () => {
    const bytes = readFileSync(join(WORD, name)).toString("base64");
    const result = await app.run(
      `
      const [data, selector] = args;
      const handle = window.__penrook;
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      await handle.openDocx(bytes);
      const pages = await handle.editor.paginator.settled();
      await new Promise((r) => setTimeout(r, 100));
      const flow = handle.editor.flow;
      return {
        pages,
        text: flow.textContent.trim().length,
        found: selector ? flow.querySelector(selector) !== null : true,
        regions: handle.regions.state.hasContent(),
        shownRegions: [...document.querySelectorAll(".page-region-content")].some((c) => c.textContent.trim() !== ""),
        handlers: document.querySelectorAll("#flow [onclick], #flow [onerror], #flow [onload], #flow script").length,
        labels: handle.editor.history.states.map((s) => s.label),
        source: handle.wordSource !== null,
      };
    `,
      bytes,
      expect.select ?? null,
    );
    assert.ok(result.pages >= 1);
    assert.equal(result.found, true, `${name}: ${expect.select} in the body`);
    assert.equal(result.handlers, 0);
    assert.deepEqual(result.labels, ["Open"]);
    assert.equal(result.source, true);
    if (expect.regions) {
      assert.equal(result.regions, true, `${name}: headers or footers read`);
      assert.equal(result.shownRegions, true, `${name}: headers or footers shown`);
    }
  });
}
