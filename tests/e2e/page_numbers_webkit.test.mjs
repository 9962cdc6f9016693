// Page number fields in the desktop engine: the real application's page in
// WebKitGTK, a footer typed with real keys and given its fields through the
// Insert menu, each page showing its own numbers on screen and in the print
// copy, following a page added, and a field deleted whole by one Backspace.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { KEYS, openApp } from "./lib/app_driver.mjs";

let app;
before(async () => {
  app = await openApp();
  await app.run("while (!window.__penrook.regions) await new Promise((r) => setTimeout(r, 20));");
});
after(async () => {
  await app?.close();
});

async function insertFromMenu(action) {
  await app.click('#menubar .menu-button[data-mnemonic="i"]');
  await app.click(`.menu-item[data-action="${action}"]`);
}

/** Every page's footer text, in page order, and the print copy's. */
const SHOWN = `
  await new Promise((r) => setTimeout(r, 50));
  const { regions, session } = window.__penrook;
  regions.render();
  const footers = [...regions.views.values()]
    .filter((view) => view.kind === "footer")
    .sort((a, b) => a.page - b.page)
    .map((view) => view.content.textContent);
  session.printing.prepare();
  const printed = [...session.printing.copy.querySelectorAll(".printed-page")].map(
    (sheet) => sheet.querySelector("footer.printed-region")?.textContent ?? null,
  );
  session.printing.clear();
  return { footers, printed };
`;

const pagesOf = (count) => Array.from({ length: count }, (_, i) => `Page ${i + 1} of ${count}`);

test("a footer's Page X of Y shows each page's numbers on screen and in print", async () => {
  await app.run(`
    const { editor, regions } = window.__penrook;
    regions.load(null);
    editor.load(["one", "two", "three"].map((w) => "<p>" + w + "</p>").join('<hr class="page-break">'));
    await editor.paginator.settled();
    // On page 2, where a field's number changes beside the caret.
    regions.edit("footer", 1);
  `);
  await app.typeText("Page ");
  await insertFromMenu("insert-page-number");
  await app.typeText(" of ");
  await insertFromMenu("insert-page-count");
  await app.pressKey(KEYS.ESCAPE);
  assert.deepEqual(await app.run(SHOWN), { footers: pagesOf(3), printed: pagesOf(3) });
  const stored = await app.run(
    "return window.__penrook.regions.snapshot().stories['@footer-0-default'].html;",
  );
  assert.equal(
    stored,
    '<p>Page <span data-field="page">1</span> of <span data-field="pages">1</span></p>',
  );

  // A page added at the end: every page's count follows.
  await app.run(`
    const { editor } = window.__penrook;
    editor.caretTo(editor.flow.lastElementChild, true);
    editor.edit("Page break", () =>
      editor.flow.insertAdjacentHTML("beforeend", '<hr class="page-break"><p>four</p>'),
    );
    await editor.paginator.settled();
  `);
  assert.deepEqual(await app.run(SHOWN), { footers: pagesOf(4), printed: pagesOf(4) });
});

test("one Backspace after a field deletes the whole field", async () => {
  await app.run(`window.__penrook.regions.edit("footer", 2);`);
  await app.pressKey(KEYS.END);
  await app.pressKey(KEYS.BACKSPACE);
  const edited = await app.run(`
    await new Promise((r) => setTimeout(r, 50));
    const content = document.querySelector(".editing .page-region-content");
    return { text: content.textContent, fields: content.querySelectorAll("[data-field]").length };
  `);
  assert.deepEqual(edited, { text: "Page 3 of ", fields: 1 });
  await app.pressKey(KEYS.ESCAPE);
});
