// Spelling in the real application: the engine checks the editor's text in
// British English, and the window's context menu at a misspelled word
// offers its suggestions under our labels, with the clipboard items and
// nothing a browser would add. A chosen suggestion is one undo step. The
// pointer and keys are the display's own (xdotool); the test build lists
// each menu it shows in the file PENROOK_TEST_CONTEXT_MENU names.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { until } from "./lib/app.mjs";
import { editorWindow, openApp, typeAtFirstParagraphEnd } from "./lib/app_driver.mjs";

const folder = mkdtempSync(join(tmpdir(), "penrook-spelling-"));
const menuLog = join(folder, "menus.jsonl");
let app;
let window;

before(async () => {
  writeFileSync(menuLog, "");
  app = await openApp({ env: { PENROOK_TEST_CONTEXT_MENU: menuLog } });
  window = await editorWindow(app);
});
after(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
});

const menus = () =>
  readFileSync(menuLog, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line).items);

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

function xdotool(...args) {
  execFileSync("xdotool", args, { timeout: 10_000 });
}

/** Right-clicks the middle of the first `word` in the body; answers the menu the window shows. */
async function rightClickWord(word) {
  const box = await app.run(
    `const [word] = args;
     const walker = document.createTreeWalker(window.__penrook.editor.flow, NodeFilter.SHOW_TEXT);
     while (walker.nextNode()) {
       const text = walker.currentNode;
       const at = text.data.search(new RegExp("\\\\b" + word + "\\\\b"));
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(text, at);
       range.setEnd(text, at + word.length);
       const box = range.getBoundingClientRect();
       return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
     }
     return null;`,
    word,
  );
  assert.ok(box, `${word} in the body`);
  const info = execFileSync("xwininfo", ["-id", String(window)], { encoding: "utf8" });
  const left = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
  const top = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]);
  const shown = menus().length;
  xdotool(
    "mousemove",
    String(Math.round(left + box.x)),
    String(Math.round(top + box.y)),
    "click",
    "3",
  );
  await until(() => menus().length > shown, `the context menu at ${word}`);
  // The popup takes the keyboard once it is mapped.
  await pause(300);
  return menus().at(-1);
}

const guesses = (menu) =>
  menu.filter((item) => item.action === "spelling-guess").map((item) => item.label);

async function bodyText() {
  return app.run("return window.__penrook.editor.flow.textContent;");
}

test("British spelling is checked and the menu keeps suggestions, spelling and the clipboard", async () => {
  await app.run(`window.__penrook.editor.load("<p></p>");`);
  await typeAtFirstParagraphEnd(app, "I recieve the colour and the color ");

  const misspelled = await rightClickWord("recieve");
  xdotool("key", "Escape");
  assert.equal(guesses(misspelled)[0], "receive");
  assert.deepEqual(
    misspelled.filter((item) => item.action !== "spelling-guess"),
    [
      { action: "separator" },
      { action: "ignore-spelling", label: "Ignore spelling", enabled: true },
      { action: "learn-spelling", label: "Learn spelling", enabled: true },
      { action: "separator" },
      { action: "cut", label: "Cut", enabled: false },
      { action: "copy", label: "Copy", enabled: false },
      { action: "paste", label: "Paste", enabled: true },
      { action: "select-all", label: "Select all", enabled: true },
    ],
  );

  // "colour" is British; "color" is not.
  const british = await rightClickWord("colour");
  xdotool("key", "Escape");
  assert.deepEqual(guesses(british), []);
  assert.equal(british[0].action, "cut");
  const american = await rightClickWord("color");
  xdotool("key", "Escape");
  assert.ok(guesses(american).includes("colour"), JSON.stringify(american));
});

test("a chosen suggestion replaces the word as one step, kept apart from the typing after it", async () => {
  await app.run(`window.__penrook.editor.load("<p></p>");`);
  await typeAtFirstParagraphEnd(app, "I recieve it");
  await rightClickWord("recieve");
  xdotool("key", "Down", "Return");
  await until(async () => (await bodyText()) === "I receive it", "the suggestion in the text");
  await app.typeText("!");
  const labels = await app.run(
    "return window.__penrook.editor.history.states.map((s) => s.label);",
  );
  assert.deepEqual(labels, ["Open", "Typing", "Typing", "Typing"]);

  const undo = async () => {
    await app.run("window.__penrook.commands.run('undo');");
    return bodyText();
  };
  assert.match(await undo(), /^I receive ?it$/);
  assert.equal(await undo(), "I recieve it");
});

test("Ignore spelling stops marking the word", async () => {
  await app.run(`window.__penrook.editor.load("<p></p>");`);
  await typeAtFirstParagraphEnd(app, "a wurd here");
  const before = await rightClickWord("wurd");
  assert.ok(guesses(before).length > 0, JSON.stringify(before));
  // Down through the suggestions to the first enabled item after them.
  xdotool("key", ...Array(guesses(before).length + 1).fill("Down"), "Return");
  await pause(500);
  assert.deepEqual(guesses(await rightClickWord("wurd")), []);
  xdotool("key", "Escape");
  assert.equal(await bodyText(), "a wurd here");
});

/** Opens an HTML document declaring `lang` and waits until the host has set the checker. */
async function openDeclaring(lang, text) {
  await app.run(
    `const [lang, text] = args;
     const html = '<!DOCTYPE html><html lang="' + lang + '"><body><p>' + text + "</p></body></html>";
     await window.__penrook.session.openFile(new File([html], "declared.html"), null);
     // The host's answer comes after the command the page sent.
     await window.webkit.messageHandlers.penrook.postMessage(JSON.stringify({ command: "update_platform", args: {} }));`,
    lang,
    text,
  );
}

test("a document declaring American English is checked in it; one declaring a missing dictionary in British", async () => {
  await openDeclaring("en-US", "the colour and the color here");
  assert.ok(guesses(await rightClickWord("colour")).includes("color"));
  xdotool("key", "Escape");
  assert.deepEqual(guesses(await rightClickWord("color")), []);
  xdotool("key", "Escape");

  await openDeclaring("xx-YY", "the colour and the color here");
  assert.deepEqual(guesses(await rightClickWord("colour")), []);
  xdotool("key", "Escape");
  assert.ok(guesses(await rightClickWord("color")).includes("colour"));
  xdotool("key", "Escape");
});

test("the host answers the dictionary it took for a declared language", async () => {
  const took = async (language) =>
    (await app.invoke("set_spelling_language", { language })).answer?.language;
  assert.equal(await took("en-US"), "en_US");
  assert.equal(await took("en"), "en_GB");
  assert.equal(await took("de-DE"), "en_GB");
  assert.equal(await took(""), "en_GB");
  assert.match((await app.invoke("set_spelling_language", {})).error, /expected a string/);
});
