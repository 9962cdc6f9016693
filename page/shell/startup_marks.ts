// Start-up marks: when each step of the page's start-up ended, in
// milliseconds since its navigation began. Imported first by page/main.ts,
// so that the first mark is taken as the bundle starts to run. Once the page
// is ready for typing the marks go to the desktop host, which writes them to
// its trace for start-up measurements.

const marks: Record<string, number> = { script: performance.now() };

/** Notes that the step `name` has just ended. */
export function mark(name: string): void {
  marks[name] = performance.now();
}

/** The marks so far, with the engine's own times for the page and its files. */
export function startupMarks(): Record<string, number> {
  const all: Record<string, number> = {};
  const navigation = performance.getEntriesByType("navigation")[0] as
    PerformanceNavigationTiming | undefined;
  if (navigation) {
    all.documentFetched = navigation.responseEnd;
    all.domInteractive = navigation.domInteractive;
  }
  for (const entry of performance.getEntriesByType("resource") as PerformanceResourceTiming[]) {
    const name = entry.name.slice(entry.name.lastIndexOf("/") + 1);
    if (name === "main.js" || name === "styles.css") all[`${name} fetched`] = entry.responseEnd;
  }
  Object.assign(all, marks);
  for (const key of Object.keys(all)) all[key] = Math.round(all[key]! * 10) / 10;
  return all;
}

/** Calls `then` once the next frame has been drawn. */
export function afterNextFrame(then: () => void): void {
  // A timer set during the frame's callbacks runs after its rendering.
  requestAnimationFrame(() => setTimeout(then, 0));
}
