// Paginating the flow: pushing units to page starts, done incrementally,
// in slices, with the results of a full pass. This file holds the records
// of the last placement of each unit; plan.ts matches them with the flow
// after a change, place.ts places units, push_styles.ts applies pushes and
// writes the page rule list.
//
// The full pass measures every unit in order, in its natural layout after
// the pushes of the units before it, asks the core where it must start and
// pushes it to a top margin (then corrects up to three times, since margins
// may combine). Each unit's result depends only on the units before it, the
// page break it follows, its own content, and nothing after it.
//
// Records. `records[i]` describes unit i as it was last placed: its element
// and selector; what it measured (natural top and height, the break page it
// followed, the core's target); the margin of its push (null for none); its
// final top and height; the break page it leaves; its exact top (sub-pixel,
// or NaN when not known) and layout signature (see exact_layout.ts); and the
// change flags still to be worked off (`pending`). Invariants between
// slices of work:
//  - every record's push is applied to its element (push_styles.ts), and the
//    page rule list holds one rule per pushed record, in unit order, named by
//    the unit's current selector;
//  - the records of units before the first one with pending flags are what
//    a full pass over the current flow would record (except for exact tops
//    and signatures, which describe the layout when the unit was last
//    measured: still valid, since the unit has not moved since);
//  - from there on, the records are those of an earlier full-pass layout,
//    in which every unit after a pending one sat where its record says.
//
// An incremental pass takes the mutations since the last pass (changes.ts),
// matches the new list of units with the records (the same element, or for
// a replaced element the same markup, in the same order from either end),
// and removes the pushes of removed units. Then, from the first changed or
// pending unit, it does exactly what a full pass does, unit by unit, until
// it can prove that the unit just placed sits exactly where it sat when its
// record was made, with nothing changed after it: then the rest of the flow
// lays out as recorded. It resumes at the next changed unit, if any. Proofs:
//  - nothing moved: every changed unit so far has the same signature and the
//    same measurements and push as before (typing that does not change a
//    paragraph's height ends here, after one unit);
//  - the unit is unchanged, its exact top equals the recorded one, it has a
//    height (so margins do not combine through it), it leaves the same break
//    page, and no float from the units placed in this pass reaches below it.
// A height change by a fraction of a pixel moves every later block by that
// fraction, and their offsets may round differently: such a pass goes on to
// the end, as a full pass would. A pass may stop before any unit (the
// visible pages are done, or a slice's time is up); the flags from there on
// stay on the records as pending, and the next slice resumes there.
//
// Layouts and core calls. Every read after a write costs the engine a layout
// of the flow, the bulk of a pass's time, and every core call a round trip.
// Units whose push from the last pass is still applied must be measured
// without it. Once a run goes on past its first unit, it measures a stretch
// of units ahead in one layout and asks the core's `page_scan` once which
// of them is the first that `page_target` would move (the stretch grows
// while nothing moves and, after a push, is sized from the distance between
// the last pushes, the size a run resumed after a cut starts with); the
// units before it stay where they were measured, as unit-by-unit questions
// would have found. Each push takes out the pushes of the next stretch in
// its own batch of writes. A push's first check after writing the block's
// own margin is skipped when that margin provably keeps the block in place.
// When the block's top margin combines with a larger one above it, the
// first correction falls short by the difference: the check after it is
// guessed and the second correction written at once; one layout then
// proves the guess (see place.ts) or sends the push back to checking every
// step.

import { SAME_TOP_TOLERANCE, type ReferenceSheet } from "./exact_layout";
import type { CoreMemo } from "./core_memo";
import type { PushStyles } from "./push_styles";
import type { LayoutUnit } from "./units";

/** The unit's content or attributes changed. */
export const CHANGED_CONTENT = 1;
/** The unit is new: no record describes it. */
export const CHANGED_NEW = 2;
/** Something that is no unit, or a removed unit, before it changed. */
export const CHANGED_PLACE = 4;

/** Units measured ahead at first, and at most, per question to the core. */
export const FIRST_STRETCH = 8;
export const LONGEST_STRETCH = 256;

export interface UnitRecord {
  element: HTMLElement;
  selector: string;
  naturalTop: number;
  height: number;
  forcedBefore: number;
  target: number;
  /** Margin of the unit's push, or null when it has none. */
  margin: number | null;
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
  /** Change flags not yet worked off: the pass that should have placed the unit stopped before it. */
  pending: number;
}

/** What the pass needs of its paginator. */
export interface PassContext {
  flow: HTMLElement;
  rules: PushStyles;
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
  /** What changed and what was left pending, per unit. */
  flags: Uint8Array;
  /** What changed since the last pass, per unit. */
  changed: Uint8Array;
  /** Null when the units are the same elements in the same places. */
  splice: UnitSplice | null;
}

/** Work counters, cumulative. */
export interface PassCounts {
  passes: number;
  fullPasses: number;
  unitsPlaced: number;
  /** Pushes whose check after the first correction was guessed, and guesses that were wrong. */
  checksGuessed: number;
  guessesMissed: number;
}

export function blankRecord(unit: LayoutUnit): UnitRecord {
  return {
    element: unit.element,
    selector: unit.selector,
    naturalTop: 0,
    height: 0,
    forcedBefore: -1,
    target: -1,
    margin: null,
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
    pending: 0,
  };
}

/** Markup that decides a unit's own layout: a list item's list start tag and the item. */
export function unitMarkup(element: Element): string {
  const list = element.tagName === "LI" ? element.parentElement : null;
  const listTag = list ? (list.cloneNode(false) as Element).outerHTML : "";
  return listTag + element.outerHTML;
}

/** Two placements of the same unit that leave the flow after it exactly as it was. */
export function sameLayout(before: UnitRecord, after: UnitRecord): boolean {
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

export function sameExactTop(before: UnitRecord, after: UnitRecord): boolean {
  return (
    Number.isFinite(before.exactTop) &&
    Number.isFinite(after.exactTop) &&
    Math.abs(before.exactTop - after.exactTop) < SAME_TOP_TOLERANCE
  );
}

/** The records of the last pass, with an index from element to record. */
export class UnitRecords {
  records: UnitRecord[] = [];
  readonly counts: PassCounts = {
    passes: 0,
    fullPasses: 0,
    unitsPlaced: 0,
    checksGuessed: 0,
    guessesMissed: 0,
  };
  readonly index = new Map<Element, number>();
  /**
   * Where the last run was cut, and the stretch it measured ahead with: a
   * run that resumes there starts with that stretch instead of finding the
   * distance between pushes again.
   */
  resumeAt = -1;
  resumeStretch = FIRST_STRETCH;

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

  /** Whether some unit still waits to be placed. */
  get pending(): boolean {
    return this.firstPending() < this.records.length;
  }

  /** Index of the first record with pending flags (the record count when none). */
  firstPending(): number {
    const records = this.records;
    let i = 0;
    while (i < records.length && records[i]!.pending === 0) i++;
    return i;
  }

  /** Forgets every record and push: the next pass is a full one. */
  reset(rules: PushStyles): void {
    rules.clear();
    this.records = [];
    this.index.clear();
  }

  reindex(): void {
    this.index.clear();
    this.records.forEach((record, i) => this.index.set(record.element, i));
  }
}
