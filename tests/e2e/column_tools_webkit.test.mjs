// The column tools in the desktop engine with the real pointer: the X
// server's own pointer, moved and pressed by xdotool over the app's window,
// drags a column border and a column grip; the document an agent reads over
// MCP shows the new widths and the moved column.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { freePort } from "./lib/app.mjs";
import { openApp, runUntil } from "./lib/app_driver.mjs";
import { connectHttp, mustCall } from "./lib/mcp.mjs";
import { placeWindow, xdotool } from "./lib/pointer.mjs";

const TABLE =
  '<table style="table-layout: fixed;"><colgroup><col style="width: 25%;"><col style="width: 25%;">' +
  '<col style="width: 25%;"><col style="width: 25%;"></colgroup><tbody>' +
  "<tr><td>a0</td><td>a1</td><td>a2</td><td>a3</td></tr>" +
  "<tr><td>b0</td><td>b1</td><td>b2</td><td>b3</td></tr></tbody></table><p>after</p>";

let app;
let client;
/** Page coordinates to screen coordinates. */
let screen;

before(async () => {
  const port = await freePort();
  app = await openApp({ args: ["--new-window", `--mcp-http=${port}`] });
  await app.run("while (!window.__penrook.session) await new Promise((r) => setTimeout(r, 20));");
  screen = await placeWindow(app);
  client = await connectHttp(`http://127.0.0.1:${port}/mcp`);
});

after(async () => {
  await client?.close();
  await app?.close();
});

/** Loads the table as the agent would, and answers the first-row cells' page rectangles. */
async function loadTable() {
  await mustCall(client, "replace_document", { html: TABLE });
  return app.run(`
    const { editor } = window.__penrook;
    await editor.paginator.settled?.();
    const cell = editor.flow.querySelector("td");
    editor.caretTo(cell);
    editor.updateSelection();
    document.getElementById("stage").scrollTo(0, 0);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    return [...editor.flow.querySelector("table").rows[0].cells].map((c) => {
      const b = c.getBoundingClientRect();
      return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
    });`);
}

/** Presses at page point `from`, moves to `to` in steps and lets go. */
async function pointerDrag(from, to) {
  await xdotool("mousemove", ...screen(...from));
  await xdotool("mousedown", 1);
  for (let i = 1; i <= 5; i++) {
    const x = from[0] + ((to[0] - from[0]) * i) / 5;
    const y = from[1] + ((to[1] - from[1]) * i) / 5;
    await xdotool("mousemove", ...screen(x, y));
  }
  await xdotool("mouseup", 1);
}

function widthsOf(html) {
  return [...html.matchAll(/<col style="width: ([\d.]+)%;">/g)].map((match) => Number(match[1]));
}

async function historyLabels() {
  return (await mustCall(client, "get_state")).history.entries;
}

test("dragging a column border with the pointer resizes both columns, as one step", async () => {
  const cells = await loadTable();
  const before = await historyLabels();
  const middle = (cells[0].top + cells[0].bottom) / 2;
  const width = cells[3].right - cells[0].left;
  // The border between the first two columns, 20 % of the table to the right.
  await pointerDrag([cells[0].right - 1, middle], [cells[0].right - 1 + width * 0.2, middle]);
  const { html } = await mustCall(client, "get_document");
  const widths = widthsOf(html);
  assert.equal(widths.length, 4, html);
  assert.ok(Math.abs(widths[0] - 45) < 1.5, `first column ${widths[0]}`);
  assert.ok(Math.abs(widths[1] - 5) < 1.5, `second column ${widths[1]}`);
  assert.deepEqual(widths.slice(2), [25, 25]);
  assert.deepEqual(await historyLabels(), [...before, "Resize column"]);
});

test("dragging column 1's grip to the slot before column 3 moves it there", async () => {
  const cells = await loadTable();
  const before = await historyLabels();
  const grip = await runUntil(
    app,
    `const grip = document.querySelectorAll("#table-column-controls .column-grip")[1];
     if (!grip || grip.offsetParent === null) return null;
     const b = grip.getBoundingClientRect();
     return [(b.left + b.right) / 2, (b.top + b.bottom) / 2];`,
    () => true,
    "the grips",
  );
  // Right of the third cell's middle, left of the fourth's: slot 3.
  const x = (cells[2].right + (cells[3].left + cells[3].right) / 2) / 2;
  await pointerDrag(grip, [x, (cells[0].top + cells[0].bottom) / 2]);
  const { html } = await mustCall(client, "get_document");
  const order = [...html.matchAll(/<td>(\w+)<\/td>/g)].map((match) => match[1]);
  assert.deepEqual(order, ["a0", "a2", "a1", "a3", "b0", "b2", "b1", "b3"]);
  assert.deepEqual(await historyLabels(), [...before, "Move column"]);
});
