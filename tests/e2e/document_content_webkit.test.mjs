// Headers and footers, inserted content and the saved HTML document in the
// desktop engine: the real application's page in WebKitGTK, driven through
// WebDriver with real key presses where the user would type.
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

test("typing in page 2's header shows on every page, as a step of the one history", async () => {
  await app.run(`
    const { editor, regions } = window.__penrook;
    regions.load(null);
    editor.load(Array.from({ length: 3 }, (_, i) => "<p>page " + (i + 1) + "</p>").join('<hr class="page-break">'));
    await editor.paginator.settled();
    regions.edit("header", 1);
  `);
  await app.typeText("Memo");
  const state = await app.run(`
    await new Promise((r) => setTimeout(r, 50));
    const { editor, regions } = window.__penrook;
    return {
      headers: [...document.querySelectorAll(".header-region .page-region-content")].map((c) => c.textContent),
      active: regions.activePage(),
      labels: editor.history.states.map((s) => s.label),
    };
  `);
  assert.deepEqual(state, {
    headers: ["Memo", "Memo", "Memo"],
    active: 1,
    labels: ["Open", "Typing"],
  });
  await app.pressKey(KEYS.ESCAPE);
  const after = await app.run(`
    const { editor, regions } = window.__penrook;
    return { active: regions.active, inBody: editor.rangeInFlow() !== null };
  `);
  assert.deepEqual(after, { active: null, inBody: true });
});

test("a tall header widens the top band in the desktop engine too", async () => {
  const top = await app.run(`
    const { editor, regions } = window.__penrook;
    regions.load({
      stories: { h: { kind: "header", html: '<p style="height:150px;margin:0">x</p>' } },
      sections: [{ headers: { default: "h" } }],
    });
    const grown = editor.paginator.geometry.top;
    regions.load(null);
    return [grown, editor.paginator.geometry.top];
  `);
  // 48 px header distance + 150 px of header + 8 px gap; back to the 96 px margin.
  assert.deepEqual(top, [206, 96]);
});

test("inserted HTML passes the sanitizer and runs nothing", async () => {
  const result = await app.run(`
    const { editor, commands } = window.__penrook;
    editor.load("<p>ab</p>");
    editor.caretTo(editor.flow.firstElementChild, true);
    commands.run("insert-content", {
      html: '<p onclick="window.__ran=1">x<img src="data:," onerror="window.__ran=2"><script>window.__ran=3</script></p>',
    }, "Agent insert");
    await new Promise((r) => setTimeout(r, 100));
    return { html: editor.html, ran: "__ran" in window, labels: editor.history.states.map((s) => s.label) };
  `);
  assert.equal(result.ran, false);
  assert.doesNotMatch(result.html, /onclick|onerror|script/);
  assert.match(result.html, /^<p>abx<img src="data:,"><\/p>/);
  assert.deepEqual(result.labels, ["Open", "Agent insert"]);
});

test("a saved HTML document opens back to the same document", async () => {
  const result = await app.run(`
    const handle = window.__penrook;
    handle.regions.load({
      stories: { h: { kind: "header", html: "<p>Head</p>" }, f: { kind: "footer", html: "<p>Foot</p>" } },
      sections: [{ headers: { default: "h" }, footers: { default: "f" } }],
    });
    handle.applyPageSetup({ size: "letter", orientation: "landscape", margins: "wide" });
    handle.editor.load('<h2>Title</h2><p>Two  spaces</p><table><tbody><tr><td>a</td></tr></tbody></table><p><br></p>');
    const before = { html: handle.editor.html, regions: handle.regions.snapshot(), setup: handle.pageSetup };
    const saved = handle.exportHtml("Report");
    handle.regions.load(null);
    handle.applyPageSetup({ size: "a4", orientation: "portrait", margins: "normal" });
    handle.editor.load("<p>other</p>");
    handle.openHtml(saved);
    const after = { html: handle.editor.html, regions: handle.regions.snapshot(), setup: handle.pageSetup };
    handle.regions.load(null);
    handle.applyPageSetup({ size: "a4", orientation: "portrait", margins: "normal" });
    return { before, after, head: saved.split("\\n").slice(0, 7) };
  `);
  assert.deepEqual(result.after, result.before);
  assert.equal(result.head[5], '<meta name="generator" content="Penrook 1.1.8 (19)">');
  assert.equal(result.head[6], '<meta name="penrook:page" content="letter landscape wide">');
});

test("styles the engine reads through escapes and comments lose position and white-space", async () => {
  const held = await app.run(`
    const handle = window.__penrook;
    const forbidden = () =>
      [...handle.editor.flow.querySelectorAll("*")].flatMap((element) => {
        const computed = getComputedStyle(element);
        return [
          computed.position === "static" ? "" : element.localName + " " + computed.position,
          computed.whiteSpace === "pre-wrap" ? "" : element.localName + " " + computed.whiteSpace,
          element.style.getPropertyValue("position") ? element.localName + " declares position" : "",
        ].filter(Boolean);
      });
    handle.editor.load("<p>ab</p>");
    handle.editor.caretTo(handle.editor.flow.firstElementChild, true);
    handle.commands.run("insert-content", {
      html: '<p>x<span style="posit\\\\ion: fixed; top: 0; white-sp\\\\61 ce: nowrap; color: red">y</span></p>',
    }, "Paste");
    const pasted = { found: forbidden(), html: handle.editor.html };
    handle.openHtml('<html><body><p style="/**/position: fixed !important; top: 0">y</p></body></html>');
    const opened = { found: forbidden(), html: handle.editor.html };
    return { pasted, opened };
  `);
  assert.deepEqual(held.pasted.found, []);
  assert.match(held.pasted.html, /^<p>abx<span style="top: 0; color: red;?">y<\/span><\/p>/);
  assert.deepEqual(held.opened.found, []);
  assert.match(held.opened.html, /^<p style="top: 0;?">y<\/p>$/);
});

test("a save writes no script address, handler or element that zero-width spaces hid", async () => {
  const written = await app.run(`
    const handle = window.__penrook;
    handle.editor.load(
      '<p><a href="\\u200bJava\\u200bScript:alert(1)" o\\u200bnclick="alert(2)">a</a>' +
        '<scr\\u200bipt>alert(3)</scr\\u200bipt>b\\u200b</p>',
    );
    const saved = handle.exportHtml("t");
    const body = new DOMParser().parseFromString(saved, "text/html").body;
    return {
      scripts: body.querySelectorAll("script").length,
      attributes: [...body.querySelectorAll("*")].flatMap((element) =>
        [...element.attributes].map((attribute) => attribute.name + "=" + attribute.value),
      ),
      text: body.textContent,
    };
  `);
  assert.equal(written.scripts, 0);
  assert.deepEqual(
    written.attributes.filter((a) => /^on|javascript/i.test(a.replace(/[\u200b]/g, ""))),
    [],
  );
  // The caret's zero-width space is gone; the would-be script stays as text.
  assert.equal(written.text.trim(), "aalert(3)b");
});
