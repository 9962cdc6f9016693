// Planning a pass: which units changed since the last one, and matching
// the new list of units with the records after elements came and went.

import type { ChangeSet } from "./changes";
import { listUnits, type LayoutUnit } from "./units";
import {
  CHANGED_CONTENT,
  CHANGED_NEW,
  CHANGED_PLACE,
  blankRecord,
  unitMarkup,
  type PassContext,
  type PassPlan,
  type UnitRecord,
  type UnitRecords,
} from "./records";

/**
 * Takes in `changes`: matches the units with the records and removes the
 * pushes of units that are gone. Answers what `place` must do (the changes
 * and the flags still pending from a pass that stopped early), or null
 * when there is nothing to do. A record whose selector changed (or a new
 * one) has `viewStamp` -1 until the view is drawn again.
 */
export function planPass(
  state: UnitRecords,
  context: PassContext,
  changes: ChangeSet,
): PassPlan | null {
  state.counts.passes++;
  if (changes.full) {
    state.counts.fullPasses++;
    state.reset(context.rules);
    const units = listUnits(context.flow);
    state.records = units.map(blankRecord);
    state.reindex();
    const flags = new Uint8Array(units.length).fill(CHANGED_NEW);
    return {
      flags,
      changed: flags,
      splice: { at: 0, removed: Number.POSITIVE_INFINITY, added: units.length },
    };
  }
  const plan = changes.structural
    ? realign(state, context, changes)
    : { flags: markChanges(state, changes), changed: new Uint8Array(0), splice: null };
  plan.changed = plan.flags.slice();
  return takePending(state, plan.flags) || plan.splice ? plan : null;
}

/** Adds the flags left pending to `flags` and clears them; answers whether any flag is set. */
function takePending(state: UnitRecords, flags: Uint8Array): boolean {
  let any = false;
  state.records.forEach((record, i) => {
    flags[i]! |= record.pending;
    record.pending = 0;
    if (flags[i] !== 0) any = true;
  });
  return any;
}

/** Flags of a pass without structural changes. */
function markChanges(state: UnitRecords, changes: ChangeSet): Uint8Array {
  const flags = new Uint8Array(state.records.length);
  const mark = (element: Element, flag: number): void => {
    const at = state.index.get(element);
    if (at !== undefined) flags[at]! |= flag;
  };
  for (const element of changes.dirtyUnits) mark(element, CHANGED_CONTENT);
  for (const element of changes.shiftedUnits) mark(element, CHANGED_PLACE);
  for (const list of changes.dirtyLists) {
    for (const item of list.children) mark(item, CHANGED_CONTENT);
  }
  return flags;
}

/**
 * Matches the flow's units with the records after elements were added or
 * removed, keeps every push on the element of its record, and returns the
 * change flags of the new units.
 */
function realign(state: UnitRecords, context: PassContext, changes: ChangeSet): PassPlan {
  const units = listUnits(context.flow);
  const old = state.records;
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
      !state.index.has(unit.element) &&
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

  // Pushes belong to elements: those of removed units go (an element may
  // have moved elsewhere in the flow), and a replaced element's push goes
  // to the element that took its place.
  const pushes = context.rules;
  for (let i = removedFrom; i < removedTo; i++) pushes.remove(old[i]!.element);

  const flags = new Uint8Array(n);
  const records: UnitRecord[] = new Array<UnitRecord>(n);
  for (let j = 0; j < n; j++) {
    const unit = units[j]!;
    const record = j < prefix ? old[j] : j >= n - suffix ? old[j - n + m] : undefined;
    if (!record) {
      pushes.remove(unit.element);
      records[j] = blankRecord(unit);
      flags[j] = CHANGED_NEW;
      continue;
    }
    if (record.element !== unit.element) {
      pushes.remove(record.element);
      if (record.margin !== null) pushes.apply(unit.element, record.margin);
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

  state.records = records;
  state.reindex();
  return { flags, changed: flags, splice: { at: prefix, removed: removedTo - removedFrom, added } };
}
