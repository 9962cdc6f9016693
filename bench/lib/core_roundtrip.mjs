// The in-page measurement of synchronous native core calls, shared by the
// Chromium and WebKitGTK round-trip benchmarks so both measure the same loop.

/**
 * Runs in the page: calls mmToPx back to back and times batches of calls
 * (engines coarsen performance.now(), so single calls are not timed).
 */
export function measureInPage({ mmToPx, calls, batch, warmup }) {
  for (let i = 0; i < warmup; i++) mmToPx(i);
  const perCall = [];
  let checksum = 0;
  const start = performance.now();
  for (let done = 0; done < calls; done += batch) {
    const size = Math.min(batch, calls - done);
    const batchStart = performance.now();
    for (let i = 0; i < size; i++) checksum += mmToPx(done + i);
    perCall.push((performance.now() - batchStart) / size);
  }
  const totalMs = performance.now() - start;
  perCall.sort((a, b) => a - b);
  const middle = perCall.length >> 1;
  const medianMs =
    perCall.length % 2 ? perCall[middle] : (perCall[middle - 1] + perCall[middle]) / 2;
  return { totalMs, medianMs, checksum };
}

/** Checks every answer was read, and formats the result line. */
export function report(engine, { calls, batch }, result) {
  let expected = 0;
  for (let i = 0; i < calls; i++) expected += Math.floor((i * 96) / 25.4 + 0.5);
  if (result.checksum !== expected) {
    throw new Error(`wrong answers: checksum ${result.checksum}, expected ${expected}`);
  }
  const perSecond = Math.round((calls * 1000) / result.totalMs);
  const medianUs = (result.medianMs * 1000).toFixed(1);
  return `core round trip (${engine}): ${calls} calls, ${perSecond} calls/s, median ${medianUs} us per call (batches of ${batch})`;
}
