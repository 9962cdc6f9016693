#!/usr/bin/env node
// Dragging a column border of a long table in the real application
// (WebKitGTK under the test display), with the X server's own pointer: a
// table of 200 rows and 4 columns whose cells hold 12 words each (they wrap),
// spanning several pages, then the border between its first two columns dragged
// 200 px right and back in small steps (xdotool, one motion every 8 ms).
// Measured inside the page during the drag:
//  - frame: the longest gap between two animation frames (a frame within
//    16.7 ms keeps up with a 60 Hz display), the median gap, and how many
//    gaps were longer than 16.7 ms;
//  - handling: the longest time from a pointer move reaching the page to the
//    end of its handling, which includes the layout of the new widths;
//  - the number of pointer moves handled and of frames drawn.
// Median (min–max) of the runs.
//
//   DISPLAY=:N node bench/webkit/column_drag.mjs [--runs N] [--rows 200] [--words 12]
import { openApp } from "../../tests/e2e/lib/app_driver.mjs";
import { placeWindow, xdotool } from "../../tests/e2e/lib/pointer.mjs";
import { numberOption, spread } from "../lib/figures.mjs";

const runs = numberOption("--runs", 5);
const rows = numberOption("--rows", 200);
const words = numberOption("--words", 12);

const TEXT = "A few words that wrap inside a narrow column of the table and go on"
  .split(" ")
  .slice(0, words)
  .join(" ");
const row = (i) => `<tr>${[0, 1, 2, 3].map((c) => `<td>${i}.${c} ${TEXT}</td>`).join("")}</tr>`;
const html = `<p>Before the table.</p><table><tbody>${Array.from({ length: rows }, (_, i) =>
  row(i),
).join("")}</tbody></table><p>After the table.</p>`;

const app = await openApp();
try {
  await app.run("while (!window.__penrook.session) await new Promise((r) => setTimeout(r, 20));");
  const screen = await placeWindow(app);
  const results = {
    frame: [],
    medianFrame: [],
    long: [],
    handling: [],
    moves: [],
    frames: [],
    steps: [],
  };
  for (let run = 0; run < runs; run++) {
    const start = await app.run(
      `const { editor } = window.__penrook;
       editor.load(args[0], "Open");
       await editor.paginator.settled?.();
       // The table's first row a little below the stage's top.
       const stage = document.getElementById("stage");
       stage.scrollTo(0, 0);
       const first = editor.flow.querySelector("td");
       stage.scrollTop = first.getBoundingClientRect().top - stage.getBoundingClientRect().top - 150;
       await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)));
       const cell = first.getBoundingClientRect();
       // Frame gaps and pointer-move handling from the press on.
       const probe = { frames: [], handling: [], pressed: false, last: 0, moveStart: 0 };
       window.__dragProbe = probe;
       const frame = (time) => {
         if (probe.pressed && probe.last) probe.frames.push(time - probe.last);
         probe.last = time;
         if (!probe.done) requestAnimationFrame(frame);
       };
       requestAnimationFrame(frame);
       window.addEventListener("pointerdown", () => { probe.pressed = true; }, true);
       window.addEventListener("pointermove", () => { probe.moveStart = performance.now(); }, true);
       window.addEventListener("pointermove", () => {
         if (probe.pressed) probe.handling.push(performance.now() - probe.moveStart);
       });
       return { x: cell.right - 1, y: (cell.top + cell.bottom) / 2, pages: editor.paginator.pages,
                steps: editor.history.states.length };`,
      html,
    );
    const [x, y] = screen(start.x, start.y);
    await xdotool("mousemove", x, y);
    // One xdotool process makes the whole drag, so the motions come at an even pace.
    const motions = [];
    for (let i = 1; i <= 50; i++) motions.push("mousemove", x + i * 4, y, "sleep", "0.008");
    for (let i = 49; i >= 0; i--) motions.push("mousemove", x + i * 4, y, "sleep", "0.008");
    await xdotool("mousedown", 1, ...motions, "mouseup", 1);
    const figures = await app.run(
      `
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
      const probe = window.__dragProbe;
      probe.done = true;
      const { editor } = window.__penrook;
      const sorted = [...probe.frames].sort((a, b) => a - b);
      return { frame: Math.max(...probe.frames), frames: probe.frames.length,
               medianFrame: sorted[Math.floor(sorted.length / 2)],
               long: probe.frames.filter((gap) => gap > 16.7).length,
               handling: Math.max(...probe.handling), moves: probe.handling.length,
               steps: editor.history.states.length - args[0],
               last: editor.history.states.at(-1).label };`,
      start.steps,
    );
    results.frame.push(figures.frame);
    results.medianFrame.push(figures.medianFrame);
    results.long.push(figures.long);
    results.handling.push(figures.handling);
    results.moves.push(figures.moves);
    results.frames.push(figures.frames);
    results.steps.push(`${figures.steps} "${figures.last}"`);
    results.pages = start.pages;
    console.error(`run ${run + 1}/${runs}: ${JSON.stringify(figures)}`);
  }
  console.log(
    `WebKitGTK, the real application; a ${rows}-row table of ${words}-word cells over ` +
      `${results.pages} pages; ` +
      `ms, median (min–max) of ${runs} runs`,
  );
  console.log(`longest frame during the drag: ${spread(results.frame)} ms`);
  console.log(`median frame: ${spread(results.medianFrame)} ms`);
  console.log(`frames longer than 16.7 ms: ${spread(results.long)}`);
  console.log(`longest pointer-move handling: ${spread(results.handling)} ms`);
  console.log(
    `pointer moves handled: ${spread(results.moves)}; frames: ${spread(results.frames)}; ` +
      `history: ${[...new Set(results.steps)].join(", ")}`,
  );
} finally {
  await app.close();
}
