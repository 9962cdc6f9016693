// Placing units: exactly what a full pass does, from each changed unit on
// until the layout after it is proven unchanged (see records.ts), stopping
// wherever the caller says its time or its reach is up.

import { FLOAT_CANDIDATES, exactFlowTop, layoutSignature, marginKeepsLayout } from "./exact_layout";
import { isPageBreak, topOf } from "./units";
import {
  CHANGED_CONTENT,
  CHANGED_NEW,
  CHANGED_PLACE,
  FIRST_STRETCH,
  LONGEST_STRETCH,
  sameExactTop,
  sameLayout,
  type PassContext,
  type UnitRecord,
  type UnitRecords,
} from "./records";

/**
 * Whether to leave unit `index` for later: asked before every unit, with
 * the index at which the unit's run started (`index` itself when a run
 * would start there).
 */
export type LeaveFor = (index: number, runStart: number) => boolean;

/**
 * Places units from each flagged one on until the layout after them is
 * known to stand. A unit that `leave` leaves for later keeps its flags on
 * its record as pending; a run cut there also marks it as moved (what comes
 * before it changed); placing goes on at the next flagged unit. Units may
 * be placed after a pending one: their places are then as good as the
 * layout above them, and the run from the pending unit, which goes on until
 * a unit provably stands, places them again where needed.
 */
export function placeUnits(
  state: UnitRecords,
  context: PassContext,
  flags: Uint8Array,
  leave: LeaveFor,
): void {
  const records = state.records;
  const n = records.length;
  const { flow, rules, memo, pitch, contentHeight } = context;

  // Units ahead are measured in their natural layout: their pushes are
  // taken out first, after a push in the same batch of writes as the push.
  // Pushes of units a run does not reach go back.
  let clearedFrom = 0;
  let clearedUntil = 0;
  const takeOutThrough = (from: number, end: number): void => {
    for (let u = Math.max(from, clearedUntil); u < Math.min(end, n); u++) {
      const ahead = records[u]!;
      if (ahead.margin !== null) rules.remove(ahead.element);
    }
    clearedUntil = Math.max(clearedUntil, end);
  };
  const putBackFrom = (from: number): void => {
    for (let u = Math.max(from, clearedFrom); u < Math.min(clearedUntil, n); u++) {
      const record = records[u]!;
      if (record.margin !== null) rules.apply(record.element, record.margin);
    }
    clearedUntil = Math.min(clearedUntil, from);
  };

  // The lowest float bottom of the units before `reachedUntil`.
  let reachBefore = Number.NEGATIVE_INFINITY;
  let reachedUntil = 0;

  let next = 0;
  for (;;) {
    while (next < n && flags[next] === 0) next++;
    if (next >= n) return;
    if (leave(next, next)) {
      records[next]!.pending |= flags[next]!;
      next++;
      continue;
    }
    clearedFrom = next;
    clearedUntil = next;
    let forced = next > 0 ? records[next - 1]!.forcedAfter : -1;
    let unchanged = true;
    // Floats of earlier units, placed by this call or by one that stopped
    // before this run, may reach into it.
    for (; reachedUntil < next; reachedUntil++)
      reachBefore = Math.max(reachBefore, records[reachedUntil]!.floatBottom);
    let floatReach = reachBefore;
    // Past its first unit a run measures units ahead a stretch at a time
    // and asks the core once which of them is the first to move: units
    // [scanFrom, stillUntil) stay, with their tops and heights in `scan`,
    // and the unit at `stillUntil` moves unless the stretch ended there.
    let scan = new Float64Array(0);
    let scanFrom = next;
    let stillUntil = next;
    let scanEnd = next;
    let stretch = next === state.resumeAt ? state.resumeStretch : FIRST_STRETCH;
    let lastPush = next;
    let j = next;
    let cut = false;
    for (; j < n; j++) {
      if (j > next && leave(j, next)) {
        // The units before it moved; it has not been placed after them.
        // Those measured ahead stay without their pushes (putting them back
        // would cost the next slice a layout) and wait to be placed too.
        for (let u = j; u < Math.min(clearedUntil, n); u++) {
          const ahead = records[u]!;
          ahead.margin = null;
          ahead.pending |= flags[u]! | CHANGED_PLACE;
        }
        records[j]!.pending |= flags[j]! | CHANGED_PLACE;
        clearedUntil = j;
        // The run resumes here, expecting pushes as far apart as here.
        state.resumeAt = j;
        state.resumeStretch = stretch;
        cut = true;
        break;
      }
      const flag = flags[j]!;
      const record = records[j]!;
      const before = flag & CHANGED_NEW ? null : { ...record };
      if (j > next && (j > stillUntil || j >= scanEnd)) {
        const end = Math.min(n, j + stretch);
        takeOutThrough(j, end);
        scan = new Float64Array(3 * (end - j));
        for (let u = j; u < end; u++) {
          const element = records[u]!.element;
          scan[3 * (u - j)] = topOf(flow, element);
          scan[3 * (u - j) + 1] = element.offsetHeight;
          scan[3 * (u - j) + 2] = isPageBreak(element) ? 1 : 0;
        }
        scanFrom = j;
        scanEnd = end;
        stillUntil = j + memo.pageScan(pitch, contentHeight, forced, scan);
        stretch = Math.min(LONGEST_STRETCH, stretch * 2);
      }
      if (j < stillUntil) {
        const at = 3 * (j - scanFrom);
        keepUnit(state, context, record, forced, scan[at]!, scan[at + 1]!);
      } else {
        const index = j;
        const onPush =
          j > next
            ? () => {
                // Expect the next push about as far on as this one came after the last.
                stretch = Math.max(
                  FIRST_STRETCH,
                  Math.min(LONGEST_STRETCH, 2 * (index - lastPush)),
                );
                lastPush = index;
                takeOutThrough(index + 1, index + 1 + stretch);
              }
            : null;
        placeUnit(state, context, record, forced, onPush);
      }
      forced = record.forcedAfter;
      floatReach = Math.max(floatReach, record.floatBottom);
      if (flag & (CHANGED_NEW | CHANGED_PLACE)) unchanged = false;
      else if (flag & CHANGED_CONTENT)
        unchanged = unchanged && before !== null && sameLayout(before, record);
      if (before && unchanged) break;
      if (
        before &&
        flag === 0 &&
        sameExactTop(before, record) &&
        before.forcedAfter === record.forcedAfter &&
        record.top >= floatReach
      ) {
        break;
      }
    }
    // Units measured ahead that the run did not place get their pushes back.
    if (!cut) putBackFrom(j + 1);
    next = j + 1;
  }
}

/** A unit that stays where it was measured, at `top` with offset height `height`. */
function keepUnit(
  state: UnitRecords,
  context: PassContext,
  record: UnitRecord,
  forced: number,
  top: number,
  height: number,
): void {
  state.counts.unitsPlaced++;
  record.margin = null;
  record.naturalTop = top;
  record.height = height;
  record.forcedBefore = forced;
  record.signature = layoutSignature(record.element);
  record.target = -1;
  finishUnit(context, record, top, height);
}

/**
 * One unit, exactly as the full pass places it. `onPush` is told right
 * after a push is first written.
 */
function placeUnit(
  state: UnitRecords,
  context: PassContext,
  record: UnitRecord,
  forced: number,
  onPush: (() => void) | null,
): void {
  const { flow, rules, memo, pitch, contentHeight } = context;
  const element = record.element;
  state.counts.unitsPlaced++;
  // Measured in its natural layout, as in a pass that starts without pushes.
  if (record.margin !== null) rules.remove(element);
  record.margin = null;

  let top = topOf(flow, element);
  const height = element.offsetHeight;
  record.naturalTop = top;
  record.height = height;
  record.forcedBefore = forced;
  record.signature = layoutSignature(element);
  const target = memo.moveTarget(top, height, pitch, contentHeight, forced);
  record.target = target;
  let viewHeight = height;
  if (target >= 0) {
    const view = element.ownerDocument.defaultView!;
    const natural = Number.parseFloat(view.getComputedStyle(element).marginTop);
    let margin = Number.isFinite(natural) ? natural : 0;
    // Read while the layout is clean.
    const shortfall = combinedShortfall(element, margin);
    const fraction = shortfall > 0 ? subPixelFraction(flow, element, top) : 0;
    rules.apply(element, margin);
    onPush?.();
    // A push of the block's own margin leaves it where it was measured;
    // when that is certain (see marginKeepsLayout) its first check needs
    // no layout.
    let known = marginKeepsLayout(margin) ? top : Number.NaN;
    // Margins that combine with a neighbour's can make a correction fall short.
    for (let attempt = 0; attempt < 3; attempt++) {
      const now = Number.isNaN(known) ? topOf(flow, element) : known;
      known = Number.NaN;
      if (Math.abs(now - target) <= 0.5) break;
      margin += target - now;
      rules.apply(element, margin);
      // The check after the first correction is guessed and the second
      // correction made at once. On a whole-pixel target the second move is
      // whole pixels too, so the unit lands exactly on its target if and only
      // if the check would have seen the guess; otherwise the first
      // correction is checked after all.
      if (attempt > 0 || !Number.isInteger(target)) continue;
      const guess = Math.round(target - shortfall + fraction);
      if (Math.abs(guess - target) <= 0.5) continue;
      const step = target - guess;
      rules.apply(element, margin + step);
      state.counts.checksGuessed++;
      const seen = topOf(flow, element);
      if (seen === target) {
        margin += step;
        attempt++;
        known = seen;
      } else {
        state.counts.guessesMissed++;
        rules.apply(element, margin);
      }
    }
    top = topOf(flow, element);
    viewHeight = element.offsetHeight;
    record.margin = margin;
  }
  finishUnit(context, record, top, viewHeight);
}

/**
 * By how much a push's first correction is expected to fall short: a top
 * margin combines with the bottom margin of the block before it, so while
 * the unit's own margin (`margin`) is below that one, raising it moves the
 * unit only by what it rises above that one. A guess, 0 when there is none.
 */
function combinedShortfall(element: HTMLElement, margin: number): number {
  const before = element.previousElementSibling;
  if (!(before instanceof HTMLElement) || margin < 0) return 0;
  const view = element.ownerDocument.defaultView!;
  const bottom = Number.parseFloat(view.getComputedStyle(before).marginBottom);
  return Number.isFinite(bottom) && bottom > margin ? bottom - margin : 0;
}

/**
 * How far the unit's exact top lies from `top`, its offset top (which
 * rounds): from client rectangles, which far down a long flow keep only a
 * few bits of the fraction; enough for a guess.
 */
function subPixelFraction(flow: HTMLElement, element: HTMLElement, top: number): number {
  const box = element.getBoundingClientRect();
  const flowBox = flow.getBoundingClientRect();
  const zoom = flow.offsetWidth > 0 ? flowBox.width / flow.offsetWidth : 0;
  if (!(zoom > 0)) return 0;
  const fraction = (box.top - flowBox.top) / zoom - top;
  return Math.abs(fraction) <= 0.5 ? fraction : 0;
}

/** Lowest offset bottom of a float in or of the unit, with room for rounding; -Infinity without. */
function floatBottom(flow: HTMLElement, element: HTMLElement): number {
  let bottom = Number.NEGATIVE_INFINITY;
  const view = element.ownerDocument.defaultView!;
  for (const candidate of [element, ...element.querySelectorAll<HTMLElement>(FLOAT_CANDIDATES)]) {
    if (view.getComputedStyle(candidate).getPropertyValue("float") === "none") continue;
    bottom = Math.max(bottom, topOf(flow, candidate) + candidate.offsetHeight + 2);
  }
  return bottom;
}

/** What every placed unit records last: where it ended, its break page, floats and exact top. */
function finishUnit(
  context: PassContext,
  record: UnitRecord,
  top: number,
  viewHeight: number,
): void {
  const { flow, pitch } = context;
  const element = record.element;
  record.top = top;
  record.viewHeight = viewHeight;
  record.forcedAfter = isPageBreak(element) ? Math.floor(top / pitch) : -1;
  record.floatBottom = floatBottom(flow, element);
  record.exactTop = exactFlowTop(
    element,
    context.referenceSheet(Math.floor(top / pitch)),
    context.translated,
  );
  record.viewStamp = -1;
}

/**
 * Measures exact tops that are not known yet, for units whose top lies
 * within `from`..`to` (flow coordinates), so that later passes can stop
 * there. Reads only.
 */
export function refreshExactTops(
  state: UnitRecords,
  context: PassContext,
  from: number,
  to: number,
  limit: number,
): void {
  const records = state.records;
  let low = 0;
  let high = records.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (records[middle]!.top < from) low = middle + 1;
    else high = middle;
  }
  let measured = 0;
  for (let i = low; i < records.length && measured < limit; i++) {
    const record = records[i]!;
    if (record.top > to) break;
    if (Number.isFinite(record.exactTop)) continue;
    measured++;
    record.exactTop = exactFlowTop(
      record.element,
      context.referenceSheet(Math.floor(record.top / context.pitch)),
      context.translated,
    );
  }
}
