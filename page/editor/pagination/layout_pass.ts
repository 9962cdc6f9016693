// Paginating the flow: pushing units to page starts with generated rules,
// done incrementally with the results of a full pass.
//
// The full pass measures every unit in order, in its natural layout after
// the pushes of the units before it, asks the core where it must start and
// pushes it with a rule "{selector} { margin-top: …px !important; }" (then
// corrects up to three times, since margins may combine). Each unit's result
// depends only on the units before it, the page break it follows, its own
// content, and nothing after it.
//
// Records. `records[i]` describes unit i as the last pass left it: its
// element and selector; what it measured (natural top and height, the break
// page it followed, the core's target); the margin of its rule (null for
// none); its final top and height; the break page it leaves; its exact top
// (sub-pixel, or NaN when not known) and layout signature (see
// exact_layout.ts). Invariants between passes:
//  - the page rule list holds exactly one rule per record whose margin is not
//    null, in unit order, each naming the unit's current selector;
//  - every record is what a full pass over the current flow would record,
//    except for the exact tops and signatures, which describe the layout
//    when the unit was last measured (still valid: the unit has not moved
//    since, to the sub-pixel).
//
// An incremental pass takes the mutations since the last pass (changes.ts),
// matches the new list of units with the records (the same element, or for
// a replaced element the same markup, in the same order from either end),
// and deletes the rules of removed units and of units whose selector
// changed (kept as "pending"). Then, from the first changed unit, it does
// exactly what a full pass does, unit by unit, until it can prove that the
// unit just placed sits exactly where it sat in the last pass with nothing
// changed after it: then the rest of the flow lays out as it did, and the
// records and rules of the units after it stand (pending rules go back, with
// their new selectors). It resumes at the next changed unit, if any. Proofs:
//  - nothing moved: every changed unit so far has the same signature and the
//    same measurements and push as before (typing that does not change a
//    paragraph's height ends here, after one unit);
//  - the unit is unchanged, its exact top equals the recorded one, it has a
//    height (so margins do not combine through it), it leaves the same break
//    page, and no float from the units placed in this pass reaches below it.
// A height change by a fraction of a pixel moves every later block by that
// fraction, and their offsets may round differently: such a pass goes on to
// the end, as a full pass would.
//
// Layouts and core calls. Every read after a write costs the engine a layout
// of the flow, the bulk of a pass's time, and every core call a round trip.
// Units whose rule from the last pass is still in place must be measured
// without it. Once a run goes on past its first unit, it measures a stretch
// of units ahead in one layout and asks the core's `page_scan` once which
// of them is the first that `page_target` would move (the stretch grows
// while nothing moves and, after a push, is sized from the distance between
// the last pushes); the units before it stay where they were measured, as
// unit-by-unit questions would have found. Each push takes out the rules of
// the next stretch in its own batch of writes. A push's first check after
// writing the block's own margin is skipped when that margin provably keeps
// the block in place. Rules are written through `PageRules` (page_rules.ts):
// onto the units themselves while the pass runs, and into the page rule
// list once at its end.

import { CoreMemo } from "./core_memo";
import {
  FLOAT_SELECTOR,
  SAME_TOP_TOLERANCE,
  exactFlowTop,
  layoutSignature,
  marginKeepsLayout,
  type ReferenceSheet,
} from "./exact_layout";
import type { ChangeSet } from "./changes";
import { PageRules } from "./page_rules";
import { isPageBreak, listUnits, topOf, type LayoutUnit } from "./units";

const NO_RULE = 0;
/** The unit's rule is in the page rule list. */
const RULE_PRESENT = 1;
/** The unit's rule was taken out before the pass; it goes back unless the unit is placed again. */
const RULE_PENDING = 2;

/** The unit's content or attributes changed. */
const CHANGED_CONTENT = 1;
/** The unit is new: no record describes it. */
const CHANGED_NEW = 2;
/** Something that is no unit, or a removed unit, before it changed. */
const CHANGED_PLACE = 4;

/** Units measured ahead at first, and at most, per question to the core. */
const FIRST_STRETCH = 8;
const LONGEST_STRETCH = 256;

export interface UnitRecord {
  element: HTMLElement;
  selector: string;
  naturalTop: number;
  height: number;
  forcedBefore: number;
  target: number;
  /** Margin written into the unit's page rule, or null when it has none. */
  margin: number | null;
  /**
   * The unit's own computed top margin, read when it was last pushed, when
   * a rule of that value lays it out as its own margin does; else NaN.
   * Forgotten when the unit's attributes change.
   */
  ownMargin: number;
  rule: number;
  top: number;
  /** Offset height after the unit's push (pixel snapping depends on the top). */
  viewHeight: number;
  forcedAfter: number;
  exactTop: number;
  signature: string | null;
  /**
   * Lowest offset bottom of a float inside the unit, with a margin for the
   * rounding of offsets through a translated unit; -Infinity without floats.
   */
  floatBottom: number;
  /** View rendering: the view stamp the cached values belong to, the page and the rule text. */
  viewStamp: number;
  viewPage: number;
  viewRule: string;
  viewBottom: number;
}

/** What the pass needs of its paginator. */
export interface PassContext {
  flow: HTMLElement;
  rules: PageRules;
  memo: CoreMemo;
  pitch: number;
  contentHeight: number;
  /** A placed sheet to measure exact tops against, or null. */
  referenceSheet(index: number): ReferenceSheet | null;
  /** Whether view rules translate units (side-by-side arrangements). */
  translated: boolean;
}

/** How the list of units changed: at `at`, `removed` old units gave way to `added` new ones. */
export interface UnitSplice {
  at: number;
  removed: number;
  added: number;
}

/** What a pass will do: the change flags of the units and how their list changed. */
export interface PassPlan {
  flags: Uint8Array;
  /** Null when the units are the same elements in the same places. */
  splice: UnitSplice | null;
}

/** Work counters, cumulative. */
export interface PassCounts {
  passes: number;
  fullPasses: number;
  unitsPlaced: number;
  ruleWrites: number;
}

function blankRecord(unit: LayoutUnit): UnitRecord {
  return {
    element: unit.element,
    selector: unit.selector,
    naturalTop: 0,
    height: 0,
    forcedBefore: -1,
    target: -1,
    margin: null,
    ownMargin: Number.NaN,
    rule: NO_RULE,
    top: 0,
    viewHeight: 0,
    forcedAfter: -1,
    exactTop: Number.NaN,
    signature: null,
    floatBottom: Number.NEGATIVE_INFINITY,
    viewStamp: -1,
    viewPage: 0,
    viewRule: "",
    viewBottom: 0,
  };
}

/** Markup that decides a unit's own layout: a list item's list start tag and the item. */
function unitMarkup(element: Element): string {
  const list = element.tagName === "LI" ? element.parentElement : null;
  const listTag = list ? (list.cloneNode(false) as Element).outerHTML : "";
  return listTag + element.outerHTML;
}

/** Two placements of the same unit that leave the flow after it exactly as it was. */
function sameLayout(before: UnitRecord, after: UnitRecord): boolean {
  return (
    before.signature !== null &&
    before.signature === after.signature &&
    before.naturalTop === after.naturalTop &&
    before.height === after.height &&
    before.forcedBefore === after.forcedBefore &&
    before.target === after.target &&
    before.margin === after.margin &&
    before.top === after.top &&
    before.viewHeight === after.viewHeight &&
    before.forcedAfter === after.forcedAfter
  );
}

function sameExactTop(before: UnitRecord, after: UnitRecord): boolean {
  return (
    Number.isFinite(before.exactTop) &&
    Number.isFinite(after.exactTop) &&
    Math.abs(before.exactTop - after.exactTop) < SAME_TOP_TOLERANCE
  );
}

/** What stands for a unit's rule while it is taken out: its own margin, when known. */
function ownMarginRule(record: UnitRecord): number | null {
  return Number.isFinite(record.ownMargin) ? record.ownMargin : null;
}

export class PageLayout {
  records: UnitRecord[] = [];
  readonly counts: PassCounts = { passes: 0, fullPasses: 0, unitsPlaced: 0, ruleWrites: 0 };
  private readonly index = new Map<Element, number>();

  isUnit(element: Element): boolean {
    return this.index.has(element);
  }

  /** The largest unit bottom: top after its push plus its height before. */
  maxBottom(): number {
    let bottom = 0;
    for (const record of this.records) bottom = Math.max(bottom, record.top + record.height);
    return bottom;
  }

  /** The break page left by the last unit. */
  lastForced(): number {
    const last = this.records[this.records.length - 1];
    return last ? last.forcedAfter : -1;
  }

  /** Forgets every record and rule: the next pass is a full one. */
  reset(rules: PageRules): void {
    rules.clear();
    this.records = [];
    this.index.clear();
  }

  /**
   * Takes in `changes`: matches the units with the records and takes out
   * the page rules that no longer name their unit. Answers what `place`
   * must do, or null when nothing changed. A record whose selector changed
   * (or a new one) has `viewStamp` -1 until the view is drawn again.
   */
  plan(context: PassContext, changes: ChangeSet): PassPlan | null {
    this.counts.passes++;
    if (changes.full) {
      this.counts.fullPasses++;
      this.reset(context.rules);
      const units = listUnits(context.flow);
      this.records = units.map(blankRecord);
      this.reindex();
      return {
        flags: new Uint8Array(units.length).fill(CHANGED_NEW),
        splice: { at: 0, removed: Number.POSITIVE_INFINITY, added: units.length },
      };
    }
    if (changes.structural) return this.realign(context, changes);
    this.forgetOwnMargins(changes);
    const flags = this.markChanges(changes);
    return flags ? { flags, splice: null } : null;
  }

  private reindex(): void {
    this.index.clear();
    this.records.forEach((record, i) => this.index.set(record.element, i));
  }

  /** Units whose attributes changed may have another margin of their own now. */
  private forgetOwnMargins(changes: ChangeSet): void {
    const forget = (element: Element): void => {
      const at = this.index.get(element);
      if (at !== undefined) this.records[at]!.ownMargin = Number.NaN;
    };
    for (const element of changes.restyledUnits) forget(element);
    for (const list of changes.dirtyLists) for (const item of list.children) forget(item);
  }

  /** Flags of a pass without structural changes; null when nothing changed. */
  private markChanges(changes: ChangeSet): Uint8Array | null {
    const flags = new Uint8Array(this.records.length);
    let any = false;
    const mark = (element: Element, flag: number): void => {
      const at = this.index.get(element);
      if (at === undefined) return;
      flags[at]! |= flag;
      any = true;
    };
    for (const element of changes.dirtyUnits) mark(element, CHANGED_CONTENT);
    for (const element of changes.shiftedUnits) mark(element, CHANGED_PLACE);
    for (const list of changes.dirtyLists) {
      for (const item of list.children) mark(item, CHANGED_CONTENT);
    }
    return any ? flags : null;
  }

  /**
   * Matches the flow's units with the records after elements were added or
   * removed, takes out the rules that no longer name their unit, and
   * returns the change flags of the new units.
   */
  private realign(context: PassContext, changes: ChangeSet): PassPlan {
    const units = listUnits(context.flow);
    const old = this.records;
    const present = new Set<Element>(units.map((unit) => unit.element));
    const n = units.length;
    const m = old.length;
    const markupOf = new Map<Element, string>();
    const markup = (element: Element): string => {
      let text = markupOf.get(element);
      if (text === undefined) {
        text = unitMarkup(element);
        markupOf.set(element, text);
      }
      return text;
    };
    // A record stands for a new unit when it is the same element, or when a
    // replaced element was taken out and one with the same markup came in.
    const matches = (unit: LayoutUnit, record: UnitRecord): boolean =>
      unit.element === record.element ||
      (!present.has(record.element) &&
        !this.index.has(unit.element) &&
        markup(unit.element) === markup(record.element));

    let prefix = 0;
    while (prefix < n && prefix < m && matches(units[prefix]!, old[prefix]!)) prefix++;
    let suffix = 0;
    while (
      suffix < n - prefix &&
      suffix < m - prefix &&
      matches(units[n - 1 - suffix]!, old[m - 1 - suffix]!)
    ) {
      suffix++;
    }
    const removedFrom = prefix;
    const removedTo = m - suffix;
    const added = n - suffix - prefix;

    // Rules of removed units go; rules whose selector changes wait outside.
    let ruleAt = 0;
    for (let i = 0; i < m; i++) {
      const record = old[i]!;
      if (record.rule !== RULE_PRESENT) continue;
      const removed = i >= removedFrom && i < removedTo;
      const newIndex = i < removedFrom ? i : i - removedTo + n - suffix;
      if (removed || units[newIndex]!.selector !== record.selector) {
        context.rules.deleteNow(ruleAt);
        this.counts.ruleWrites++;
        record.rule = removed ? NO_RULE : RULE_PENDING;
      } else {
        ruleAt++;
      }
    }

    const flags = new Uint8Array(n);
    const records: UnitRecord[] = new Array<UnitRecord>(n);
    for (let j = 0; j < n; j++) {
      const unit = units[j]!;
      const record = j < prefix ? old[j] : j >= n - suffix ? old[j - n + m] : undefined;
      if (!record) {
        records[j] = blankRecord(unit);
        flags[j] = CHANGED_NEW;
        continue;
      }
      let flag = 0;
      if (changes.dirtyUnits.has(record.element) || changes.dirtyUnits.has(unit.element))
        flag |= CHANGED_CONTENT;
      if (record.element !== unit.element && unit.element.querySelector("img"))
        flag |= CHANGED_CONTENT;
      if (unit.element.parentElement && changes.dirtyLists.has(unit.element.parentElement))
        flag |= CHANGED_CONTENT;
      if (changes.shiftedUnits.has(unit.element)) flag |= CHANGED_PLACE;
      if (record.selector !== unit.selector) record.viewStamp = -1;
      record.element = unit.element;
      record.selector = unit.selector;
      records[j] = record;
      flags[j] = flag;
    }
    if (removedTo > removedFrom && added === 0 && prefix < n) flags[prefix]! |= CHANGED_PLACE;

    this.records = records;
    this.reindex();
    this.forgetOwnMargins(changes);
    return { flags, splice: { at: prefix, removed: removedTo - removedFrom, added } };
  }

  /** Places units from each changed one on until the layout after them is known to stand. */
  place(context: PassContext, flags: Uint8Array): void {
    const records = this.records;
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
          this.counts.ruleWrites++;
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
        this.counts.ruleWrites++;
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
          this.keepUnit(context, record, forced, scan[at]!, scan[at + 1]!);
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
          ruleIndex = this.placeUnit(context, record, forced, ruleIndex, onPush);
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
  private keepUnit(
    context: PassContext,
    record: UnitRecord,
    forced: number,
    top: number,
    height: number,
  ): void {
    this.counts.unitsPlaced++;
    record.rule = NO_RULE;
    record.margin = null;
    record.naturalTop = top;
    record.height = height;
    record.forcedBefore = forced;
    record.signature = layoutSignature(record.element);
    record.target = -1;
    this.finishUnit(context, record, top, height);
  }

  /**
   * One unit, exactly as the full pass places it; returns the next rule
   * index. `onPush` is told, right after a push's rule is written, the rule
   * index that follows it.
   */
  private placeUnit(
    context: PassContext,
    record: UnitRecord,
    forced: number,
    ruleIndex: number,
    onPush: ((sheetIndex: number) => void) | null,
  ): number {
    const { flow, rules, memo, pitch, contentHeight } = context;
    const element = record.element;
    this.counts.unitsPlaced++;
    if (record.rule === RULE_PRESENT) {
      // Measured in its natural layout, as in a pass that starts without rules.
      rules.takeOut(ruleIndex, element, ownMarginRule(record));
      this.counts.ruleWrites++;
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
      this.counts.ruleWrites++;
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
        this.counts.ruleWrites++;
      }
      top = topOf(flow, element);
      viewHeight = element.offsetHeight;
      record.margin = margin;
      record.rule = RULE_PRESENT;
      ruleIndex++;
    }
    this.finishUnit(context, record, top, viewHeight);
    return ruleIndex;
  }

  /** What every placed unit records last: where it ended, its break page, floats and exact top. */
  private finishUnit(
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
      record.floatBottom = Math.max(
        record.floatBottom,
        topOf(flow, float) + float.offsetHeight + 2,
      );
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
  refreshExactTops(context: PassContext, from: number, to: number, limit: number): void {
    const records = this.records;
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
}
