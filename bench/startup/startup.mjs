#!/usr/bin/env node
// Start-up time of the real application: from spawning the process to its
// main window's page having loaded (the load-finished trace line), each run
// with a fresh session bus and home, under the current display.
//
//   node bench/startup/startup.mjs [--runs N]
import { launch, startBus, tempHome } from "../../tests/e2e/lib/app.mjs";

const at = process.argv.indexOf("--runs");
const runs = at >= 0 ? Number(process.argv[at + 1]) : 9;

const times = [];
for (let i = 0; i < runs; i++) {
  const bus = await startBus();
  const { home, remove } = tempHome();
  const started = performance.now();
  const app = launch([], { bus: bus.address, home });
  try {
    await app.waitForError(/penrook: trace: page loaded main\n/, 60_000);
    times.push(performance.now() - started);
  } finally {
    await app.stop();
    await bus.stop();
    remove();
  }
}
times.sort((a, b) => a - b);
const median = times[times.length >> 1];
console.log(
  `start-up to page loaded: median ${median.toFixed(0)} ms over ${runs} runs ` +
    `(min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)})`,
);
