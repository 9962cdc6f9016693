// Word files opened in the desktop engine: a sample of the shared corpus
// (headers and footers, first and even pages, lists, tables, pictures)
// opened in the real application's page in WebKitGTK, as the page's debug
// handle opens them until File Open does.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { libreOffice, SOFFICE } from "../referees/readers.mjs";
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

// A long real file comes out at about the referee's length: LibreOffice's
// PDF of it, counted by pdfinfo, against our pages once layout has settled.
const LONG = "poi/bug65649.docx";
const noOffice = existsSync(SOFFICE) ? false : `LibreOffice is not at ${SOFFICE}`;

test(`${LONG} has LibreOffice's page count within 10 %`, { skip: skip || noOffice }, async () => {
  const office = await libreOffice();
  let theirs;
  try {
    const converted = await office.convertAll(
      [{ name: LONG, path: join(WORD, LONG) }],
      "pdf:writer_pdf_Export",
      "pdf",
    );
    const pdf = converted.get(LONG);
    assert.ok(pdf?.ok, `LibreOffice converted ${LONG}: ${pdf?.message}`);
    const info = execFileSync("pdfinfo", [pdf.path], { encoding: "utf8" });
    theirs = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
  } finally {
    await office.close();
  }
  const ours = await app.run(
    `const handle = window.__penrook;
     const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
     await handle.openDocx(bytes);
     return handle.editor.paginator.settled();`,
    readFileSync(join(WORD, LONG)).toString("base64"),
  );
  assert.ok(theirs > 100, `LibreOffice's ${theirs} pages`);
  assert.ok(
    Math.abs(ours - theirs) <= 0.1 * theirs,
    `our ${ours} pages against LibreOffice's ${theirs}`,
  );
});
