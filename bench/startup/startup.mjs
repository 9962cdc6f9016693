#!/usr/bin/env node
// Start-up time of the real application: from spawning the process to its
// main window's page having loaded (the load-finished trace line). Like a
// desktop session, one session bus serves every run, so bus services the
// toolkit starts on first use (accessibility) are already up after the
// warm-up run; each run gets a fresh home, so the engine's caches are cold.
//
//   node bench/startup/startup.mjs [--runs N]
import { launch, startBus, tempHome } from "../../tests/e2e/lib/app.mjs";

const at = process.argv.indexOf("--runs");
const runs = at >= 0 ? Number(process.argv[at + 1]) : 9;

async function startOnce(bus) {
  const { home, remove } = tempHome();
  const started = performance.now();
  const app = launch(["--new-window"], { bus: bus.address, home });
  try {
    await app.waitForError(/penrook: trace: page loaded main\n/, 60_000);
    return performance.now() - started;
  } finally {
    await app.stop();
    remove();
  }
}

const bus = await startBus();
const times = [];
try {
  await startOnce(bus);
  for (let i = 0; i < runs; i++) times.push(await startOnce(bus));
} finally {
  await bus.stop();
}
times.sort((a, b) => a - b);
const median = times[times.length >> 1];
console.log(
  `start-up to page loaded: median ${median.toFixed(0)} ms over ${runs} runs ` +
    `(min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)})`,
);
