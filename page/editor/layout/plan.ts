// Planning a pass: which units changed since the last one, and matching
// the new list of units with the records after elements came and went.

import type { ChangeSet } from "./changes";
import { listUnits, type LayoutUnit } from "./units";
import {
  CHANGED_CONTENT,
  CHANGED_NEW,
  CHANGED_PLACE,
  NO_RULE,
  RULE_PENDING,
  RULE_PRESENT,
  blankRecord,
  unitMarkup,
  type PassContext,
  type PassPlan,
  type UnitRecord,
  type UnitRecords,
} from "./records";

/**
 * Takes in `changes`: matches the units with the records and takes out
 * the page rules that no longer name their unit. Answers what `place`
 * must do, or null when nothing changed. A record whose selector changed
 * (or a new one) has `viewStamp` -1 until the view is drawn again.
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
    return {
      flags: new Uint8Array(units.length).fill(CHANGED_NEW),
      splice: { at: 0, removed: Number.POSITIVE_INFINITY, added: units.length },
    };
  }
  if (changes.structural) return realign(state, context, changes);
  forgetOwnMargins(state, changes);
  const flags = markChanges(state, changes);
  return flags ? { flags, splice: null } : null;
}

/** Units whose attributes changed may have another margin of their own now. */
function forgetOwnMargins(state: UnitRecords, changes: ChangeSet): void {
  const forget = (element: Element): void => {
    const at = state.index.get(element);
    if (at !== undefined) state.records[at]!.ownMargin = Number.NaN;
  };
  for (const element of changes.restyledUnits) forget(element);
  for (const list of changes.dirtyLists) for (const item of list.children) forget(item);
}

/** Flags of a pass without structural changes; null when nothing changed. */
function markChanges(state: UnitRecords, changes: ChangeSet): Uint8Array | null {
  const flags = new Uint8Array(state.records.length);
  let any = false;
  const mark = (element: Element, flag: number): void => {
    const at = state.index.get(element);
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

  // Rules of removed units go; rules whose selector changes wait outside.
  let ruleAt = 0;
  for (let i = 0; i < m; i++) {
    const record = old[i]!;
    if (record.rule !== RULE_PRESENT) continue;
    const removed = i >= removedFrom && i < removedTo;
    const newIndex = i < removedFrom ? i : i - removedTo + n - suffix;
    if (removed || units[newIndex]!.selector !== record.selector) {
      context.rules.deleteNow(ruleAt);
      state.counts.ruleWrites++;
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

  state.records = records;
  state.reindex();
  forgetOwnMargins(state, changes);
  return { flags, splice: { at: prefix, removed: removedTo - removedFrom, added } };
}
