// The find and replace bar in the real app (WebKitGTK): Ctrl+F puts the
// focus in its field, typing counts the matches, F3 and Shift+F3 move
// among them, every match is marked with the engine's own highlights (and
// painted: the window's pixels under the matches show the marks' colours)
// while the document stays as it was, and Replace all is one history step
// that one undo takes back.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { inflateSync } from "node:zlib";

import { KEYS, openApp, runUntil } from "./lib/app_driver.mjs";

const F3 = "\uE033";

/** Decodes an 8-bit RGB or RGBA PNG (the engine's screenshots) into {width, height, pixel(x, y)}. */
function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits a channel");
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
      assert.equal(body[12], 0, "not interlaced");
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const predicted = [0, left, up, (left + up) >> 1, filter === 4 ? paeth() : 0][filter];
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    pixel: (x, y) => [
      ...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3),
    ],
  };
}

/** The commonest colour along a box's top inside edge, where no letter reaches. */
function backgroundOf(image, box) {
  const counts = new Map();
  const y = Math.round(box.top + 1);
  for (let x = Math.ceil(box.left + 1); x < Math.floor(box.right - 1); x++) {
    const key = image.pixel(x, y).join(",");
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const [colour] = [...counts].sort((a, b) => b[1] - a[1])[0];
  return colour.split(",").map(Number);
}

let app;

before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

const count = (expected) =>
  runUntil(
    app,
    `return document.getElementById("find-count").textContent;`,
    (text) => text === expected,
    `the count "${expected}"`,
  );

test("Ctrl+F, the count, F3, painted highlights and Replace all as one step", async () => {
  const html = await app.run(`
    const { editor } = window.__penrook;
    editor.load("<p>One cat, two cats.</p><p>A dog and a cat.</p>", "Open");
    editor.focus();
    await new Promise((r) => requestAnimationFrame(() => r()));
    return window.__penrook.serialize();
  `);
  await app.pressChord([KEYS.CONTROL, "f"]);
  assert.equal(await app.run(`return document.activeElement.id;`), "find-input");
  await app.typeText("cat");
  await count("1 of 3");
  const marks = await app.run(`
    const texts = (name) => [...(CSS.highlights.get(name) ?? [])].map((range) => range.toString());
    return { all: texts("penrook-find"), current: texts("penrook-find-current"),
             html: window.__penrook.serialize() };
  `);
  assert.deepEqual(marks, { all: ["cat", "cat", "cat"], current: ["cat"], html });

  // The marks are painted: the current match orange, the others yellow, other words on white.
  const boxes = await app.run(`
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    const [first, second] = [...CSS.highlights.get("penrook-find")];
    const flow = document.getElementById("flow");
    const dog = document.createRange();
    const text = flow.children[1].firstChild;
    dog.setStart(text, 2);
    dog.setEnd(text, 5);
    const box = (range) => { const r = range.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    return { current: box(first), other: box(second), plain: box(dog), ratio: devicePixelRatio };
  `);
  assert.equal(boxes.ratio, 1);
  const image = decodePng(await app.screenshot());
  const [current, other, plain] = [boxes.current, boxes.other, boxes.plain].map((box) =>
    backgroundOf(image, box),
  );
  const near = (colour, expected) =>
    colour.every((channel, i) => Math.abs(channel - expected[i]) <= 12);
  assert.ok(near(plain, [255, 255, 255]), `an unmatched word on white, not ${plain}`);
  assert.ok(near(current, [245, 159, 0]), `the current match orange, not ${current}`);
  // 55 % of the yellow over white.
  assert.ok(near(other, [255, 232, 165]), `another match yellow, not ${other}`);

  await app.pressKey(F3);
  await count("2 of 3");
  await app.pressChord([KEYS.SHIFT, F3]);
  await count("1 of 3");
  await app.pressChord([KEYS.SHIFT, F3]);
  await count("3 of 3");

  // Ctrl+H shows the replace field; with the focus in the find field it goes there.
  await app.pressChord([KEYS.CONTROL, "h"]);
  assert.equal(await app.run(`return document.activeElement.id;`), "replace-input");
  await app.typeText("bird");
  await app.click('[data-action="replace-all"]');
  await count("No results");
  const replaced = await app.run(`
    const { editor } = window.__penrook;
    return { text: editor.flow.innerText.trim(), labels: editor.history.states.map((s) => s.label),
             list: [...document.querySelectorAll("#history-list .history-item")].map((b) => b.textContent) };
  `);
  assert.deepEqual(replaced, {
    text: "One bird, two birds.\n\nA dog and a bird.",
    labels: ["Open", "Replace all"],
    list: ["Open", "Replace all"],
  });
  await app.pressChord([KEYS.CONTROL, "z"]);
  await runUntil(app, `return window.__penrook.serialize();`, (now) => now === html, "the undo");
  // Undo gave the document the focus; Escape there closes the bar too.
  await app.pressKey(KEYS.ESCAPE);
  assert.deepEqual(
    await app.run(`return { hidden: document.getElementById("find-bar").hidden,
                            focused: document.activeElement.id,
                            marks: CSS.highlights.size };`),
    { hidden: true, focused: "flow", marks: 0 },
  );
});
