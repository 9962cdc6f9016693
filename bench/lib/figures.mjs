// What the benchmarks share: numeric options of their command line and the
// way they print a set of timings.

/** The number after `name` on the command line, or `fallback`. */
export function numberOption(name, fallback) {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : Number(process.argv[at + 1]);
}

/** "median (min–max)" of `values`, with `digits` decimals. */
export function spread(values, digits = 1) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted[Math.floor(sorted.length / 2)];
  return `${middle.toFixed(digits)} (${sorted[0].toFixed(digits)}–${sorted.at(-1).toFixed(digits)})`;
}
