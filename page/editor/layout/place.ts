// Placing units: exactly what a full pass does, from each changed unit on
// until the layout after it is proven unchanged (see records.ts).

import { FLOAT_SELECTOR, exactFlowTop, layoutSignature, marginKeepsLayout } from "./exact_layout";
import { isPageBreak, topOf } from "./units";
import {
  CHANGED_CONTENT,
  CHANGED_NEW,
  CHANGED_PLACE,
  FIRST_STRETCH,
  LONGEST_STRETCH,
  NO_RULE,
  RULE_PENDING,
  RULE_PRESENT,
  ownMarginRule,
  sameExactTop,
  sameLayout,
  type PassContext,
  type UnitRecord,
  type UnitRecords,
} from "./records";

/** Places units from each changed one on until the layout after them is known to stand. */
export function placeUnits(state: UnitRecords, context: PassContext, flags: Uint8Array): void {
  const records = state.records;
  const n = records.length;
  const { flow, rules, memo, pitch, contentHeight } = context;
  let ruleIndex = 0;
  let accounted = 0;

  // Walks over units known to stand, putting pending rules back.
  const standUntil = (end: number): void => {
    for (let j = accounted; j < end; j++) {
      const record = records[j]!;
      if (record.rule === RULE_PENDING) {
        rules.insert(ruleIndex, record.selector, record.element, record.margin!);
        state.counts.ruleWrites++;
        record.rule = RULE_PRESENT;
      }
      if (record.rule === RULE_PRESENT) ruleIndex++;
    }
    accounted = Math.max(accounted, end);
  };

  // Units ahead are measured in their natural layout: their rules from the
  // last pass are taken out first, after a push in the same batch of
  // writes as the push. Rules of units the run does not reach go back as
  // pending. `sheetIndex` is the rule index of the first unit from `from`.
  let clearedUntil = 0;
  const takeOutThrough = (from: number, end: number, sheetIndex: number): void => {
    for (let u = Math.max(from, clearedUntil); u < Math.min(end, n); u++) {
      const ahead = records[u]!;
      if (ahead.rule !== RULE_PRESENT) continue;
      // The rules between are gone: the next one in the list is this unit's.
      rules.takeOut(sheetIndex, ahead.element, ownMarginRule(ahead));
      state.counts.ruleWrites++;
      ahead.rule = RULE_PENDING;
    }
    clearedUntil = Math.max(clearedUntil, end);
  };

  let next = 0;
  for (;;) {
    while (next < n && flags[next] === 0) next++;
    if (next >= n) break;
    standUntil(next);
    clearedUntil = next;
    let forced = next > 0 ? records[next - 1]!.forcedAfter : -1;
    let unchanged = true;
    let floatReach = Number.NEGATIVE_INFINITY;
    // Past its first unit a run measures units ahead a stretch at a time
    // and asks the core once which of them is the first to move: units
    // [scanFrom, stillUntil) stay, with their tops and heights in `scan`,
    // and the unit at `stillUntil` moves unless the stretch ended there.
    let scan = new Float64Array(0);
    let scanFrom = next;
    let stillUntil = next;
    let scanEnd = next;
    let stretch = FIRST_STRETCH;
    let lastPush = next;
    let j = next;
    for (; j < n; j++) {
      const flag = flags[j]!;
      const record = records[j]!;
      const before = flag & CHANGED_NEW ? null : { ...record };
      if (j > next && (j > stillUntil || j >= scanEnd)) {
        const end = Math.min(n, j + stretch);
        takeOutThrough(j, end, ruleIndex);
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
            ? (sheetIndex: number) => {
                // Expect the next push about as far on as this one came after the last.
                stretch = Math.max(
                  FIRST_STRETCH,
                  Math.min(LONGEST_STRETCH, 2 * (index - lastPush)),
                );
                lastPush = index;
                takeOutThrough(index + 1, index + 1 + stretch, sheetIndex);
              }
            : null;
        ruleIndex = placeUnit(state, context, record, forced, ruleIndex, onPush);
      }
      accounted = j + 1;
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
    next = j + 1;
  }
  standUntil(n);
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
  record.rule = NO_RULE;
  record.margin = null;
  record.naturalTop = top;
  record.height = height;
  record.forcedBefore = forced;
  record.signature = layoutSignature(record.element);
  record.target = -1;
  finishUnit(state, context, record, top, height);
}

/**
 * One unit, exactly as the full pass places it; returns the next rule
 * index. `onPush` is told, right after a push's rule is written, the rule
 * index that follows it.
 */
function placeUnit(
  state: UnitRecords,
  context: PassContext,
  record: UnitRecord,
  forced: number,
  ruleIndex: number,
  onPush: ((sheetIndex: number) => void) | null,
): number {
  const { flow, rules, memo, pitch, contentHeight } = context;
  const element = record.element;
  state.counts.unitsPlaced++;
  if (record.rule === RULE_PRESENT) {
    // Measured in its natural layout, as in a pass that starts without rules.
    rules.takeOut(ruleIndex, element, ownMarginRule(record));
    state.counts.ruleWrites++;
  }
  record.rule = NO_RULE;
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
    record.ownMargin = marginKeepsLayout(margin) ? margin : Number.NaN;
    rules.insert(ruleIndex, record.selector, element, margin);
    state.counts.ruleWrites++;
    onPush?.(ruleIndex + 1);
    // A rule of the block's own margin leaves it where it was measured;
    // when that is certain (see marginKeepsLayout) its first check needs
    // no layout.
    let known = marginKeepsLayout(margin) ? top : Number.NaN;
    // Margins that combine with a neighbour's can make a correction fall short.
    for (let attempt = 0; attempt < 3; attempt++) {
      const now = Number.isNaN(known) ? topOf(flow, element) : known;
      known = Number.NaN;
      if (Math.abs(now - target) <= 0.5) break;
      margin += target - now;
      rules.setMargin(ruleIndex, element, margin);
      state.counts.ruleWrites++;
    }
    top = topOf(flow, element);
    viewHeight = element.offsetHeight;
    record.margin = margin;
    record.rule = RULE_PRESENT;
    ruleIndex++;
  }
  finishUnit(state, context, record, top, viewHeight);
  return ruleIndex;
}

/** What every placed unit records last: where it ended, its break page, floats and exact top. */
function finishUnit(
  state: UnitRecords,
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
  record.floatBottom = Number.NEGATIVE_INFINITY;
  for (const float of element.querySelectorAll<HTMLElement>(FLOAT_SELECTOR)) {
    record.floatBottom = Math.max(record.floatBottom, topOf(flow, float) + float.offsetHeight + 2);
  }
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
