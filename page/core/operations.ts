// One thin wrapper per native core operation of layout and history. Lengths
// are CSS pixels and page indexes count from 0; the core owns the constants
// (96 px per inch, the 24 px page gap, the merge window, the history budget).

import { callCore, callCoreNumber } from "./call";

/** Millimetres to whole CSS pixels, rounded half up. */
export function mmToPx(mm: number): number {
  return callCoreNumber("mm_to_px", [mm]);
}

/**
 * Where a top-level block must start in the flow, or -1 when it stays.
 * `breakPage` is the page of a preceding page-break rule, else -1.
 */
export function pageTarget(
  top: number,
  height: number,
  pitch: number,
  contentHeight: number,
  breakPage: number,
): number {
  return callCoreNumber("page_target", [top, height, pitch, contentHeight, breakPage]);
}

/**
 * The index of the first of `count` units that `pageTarget` would move, or
 * `count` when none moves. `units` holds each unit's top, height and break
 * flag (1 for a page break, else 0) as little-endian 64-bit floats;
 * `breakPage` applies to the first unit, and each later one takes the break
 * page its predecessor leaves.
 */
export function pageScan(
  pitch: number,
  contentHeight: number,
  breakPage: number,
  units: Uint8Array,
): number {
  const answer = callCore("page_scan", [pitch, contentHeight, breakPage], [units]);
  return new DataView(answer.buffer, answer.byteOffset, answer.byteLength).getFloat64(0, true);
}

/** Pages of a flow whose lowest block ends at `bottom`. */
export function pageCount(bottom: number, pitch: number, breakPage: number): number {
  return callCoreNumber("page_count", [bottom, pitch, breakPage]);
}

/** The page at flow offset `y`, clamped to the document's pages. */
export function corePageAt(y: number, pitch: number, pages: number): number {
  return callCoreNumber("page_at", [y, pitch, pages]);
}

/** Pages per row; arrangement 0 vertical, 1 horizontal, 2 grid. */
export function viewColumns(
  pages: number,
  arrangement: number,
  availableWidth: number,
  pageWidth: number,
): number {
  return callCoreNumber("view_columns", [pages, arrangement, availableWidth, pageWidth]);
}

/** Left edge of page `index` in the page view. */
export function viewX(index: number, columns: number, pageWidth: number): number {
  return callCoreNumber("view_x", [index, columns, pageWidth]);
}

/** Top edge of page `index` in the page view. */
export function viewY(index: number, columns: number, pageHeight: number): number {
  return callCoreNumber("view_y", [index, columns, pageHeight]);
}

/** The page under the point (x, y) of the page view. */
export function viewPageAt(
  x: number,
  y: number,
  columns: number,
  pageWidth: number,
  pageHeight: number,
  pages: number,
): number {
  return callCoreNumber("view_page_at", [x, y, columns, pageWidth, pageHeight, pages]);
}

/** Whether the history must drop its oldest step. */
export function historyOverBudget(steps: number, bytes: number): boolean {
  return callCoreNumber("history_over_budget", [steps, bytes]) !== 0;
}

/** Whether a new edit may merge into the current history step. */
export function canCoalesce(
  sameKind: boolean,
  currentIsSaved: boolean,
  atEnd: boolean,
  elapsedMs: number,
): boolean {
  return callCoreNumber("can_coalesce", [sameKind, currentIsSaved, atEnd, elapsedMs]) !== 0;
}
