// What changed in the flow since the last pass, from the DOM's own mutation
// records: which units had their content or attributes changed, whether the
// list of units may have changed, and which units were moved by something
// that is not a unit (a text node or an empty list directly in the flow).
// Layout changes that are no DOM mutation are reported by `invalidate`
// (a picture finishing loading marks its unit; fonts finishing loading and
// new geometry ask for a full pass).

import { isListElement, isTopLevelList, unitElementOf } from "./units";

export interface ChangeSet {
  /** Everything must be measured again. */
  full: boolean;
  /** Elements were added to or removed from the flow or a top-level list. */
  structural: boolean;
  /** Unit elements whose content, attributes or loading state changed. */
  dirtyUnits: Set<Element>;
  /** Top-level lists whose own attributes changed: all their items are dirty. */
  dirtyLists: Set<Element>;
  /** Units that something before them, other than a unit, may have moved. */
  shiftedUnits: Set<Element>;
}

/** Whether nothing changed since the last pass. */
export function isEmptyChange(changes: ChangeSet): boolean {
  return (
    !changes.full &&
    !changes.structural &&
    changes.dirtyUnits.size === 0 &&
    changes.dirtyLists.size === 0 &&
    changes.shiftedUnits.size === 0
  );
}

export class ChangeTracker {
  private readonly observer: MutationObserver;
  private pending: MutationRecord[] = [];
  private fullRequested = true;
  private readonly invalidated = new Set<Node>();

  constructor(private readonly flow: HTMLElement) {
    this.observer = new MutationObserver((records) => {
      for (const record of records) this.pending.push(record);
    });
    this.observer.observe(flow, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
  }

  /** The next pass measures every unit. */
  requestFull(): void {
    this.fullRequested = true;
  }

  /**
   * Runs `write`, whose mutations of the flow are the paginator's own (the
   * shifts it draws units with) and no change of the document.
   */
  ownWrites(write: () => void): void {
    for (const record of this.observer.takeRecords()) this.pending.push(record);
    try {
      write();
    } finally {
      this.observer.takeRecords();
    }
  }

  /** The unit holding `node` may have changed its layout without a DOM mutation. */
  invalidate(node: Node): void {
    this.invalidated.add(node);
  }

  dispose(): void {
    this.observer.disconnect();
    this.pending = [];
  }

  /**
   * Takes every change since the last call. `knownUnit` tells whether an
   * element was a unit in the last pass, so that changes inside units that
   * have since been taken out of the flow are still attributed to them.
   */
  take(knownUnit: (element: Element) => boolean): ChangeSet {
    const records = this.pending;
    for (const record of this.observer.takeRecords()) records.push(record);
    this.pending = [];
    const changes: ChangeSet = {
      full: this.fullRequested,
      structural: false,
      dirtyUnits: new Set(),
      dirtyLists: new Set(),
      shiftedUnits: new Set(),
    };
    this.fullRequested = false;
    const invalidated = [...this.invalidated];
    this.invalidated.clear();
    if (changes.full) return changes;

    for (const node of invalidated) this.markUnitOf(node, knownUnit, changes);
    for (const record of records) {
      this.note(record, knownUnit, changes);
      if (changes.full) break;
    }
    return changes;
  }

  private markUnitOf(
    node: Node,
    knownUnit: (element: Element) => boolean,
    changes: ChangeSet,
  ): void {
    for (let up: Node | null = node; up && up !== this.flow; up = up.parentNode) {
      if (up instanceof Element && knownUnit(up)) {
        changes.dirtyUnits.add(up);
        return;
      }
    }
    const unit = unitElementOf(this.flow, node);
    if (unit) changes.dirtyUnits.add(unit);
  }

  private note(
    record: MutationRecord,
    knownUnit: (element: Element) => boolean,
    changes: ChangeSet,
  ): void {
    const flow = this.flow;
    const target = record.target;
    if (target === flow) {
      if (record.type !== "childList") {
        // The flow's own attributes (language, class, style) may change every block.
        changes.full = true;
        return;
      }
      changes.structural = true;
      this.noteLayoutOnlyNodes(flow, record, changes);
      return;
    }
    if (isTopLevelList(flow, target)) {
      if (record.type === "childList") {
        changes.structural = true;
        this.noteLayoutOnlyNodes(target, record, changes);
      } else if (record.type === "attributes") {
        changes.dirtyLists.add(target);
        if (!target.firstElementChild) this.shiftAfter(flow, target.nextSibling, changes);
      }
      return;
    }
    if (record.type === "characterData") {
      const parent = target.parentNode;
      if (parent === flow || isTopLevelList(flow, parent)) {
        this.shiftAfter(parent, target.nextSibling, changes);
        return;
      }
    }
    this.markUnitOf(target, knownUnit, changes);
  }

  /** Whether a node directly in `parent` takes room without being a unit (text, an empty list). */
  private isLayoutOnly(parent: Node, node: Node): boolean {
    if (!(node instanceof Element)) return node.nodeType === Node.TEXT_NODE;
    return parent === this.flow && isListElement(node) && !node.firstElementChild;
  }

  /**
   * Units are matched with the records by the pass itself; what it cannot
   * see are nodes that are no units but move the units after them. Added
   * ones still in place mark the unit after them; removed ones mark the
   * unit after the gap they left. When that gap is no longer known (the
   * whole content was replaced), every unit is measured again.
   */
  private noteLayoutOnlyNodes(parent: Node, record: MutationRecord, changes: ChangeSet): void {
    for (const node of record.addedNodes) {
      if (node.parentNode === parent && this.isLayoutOnly(parent, node))
        this.shiftAfter(parent, node, changes);
    }
    let removed = false;
    for (const node of record.removedNodes) if (this.isLayoutOnly(parent, node)) removed = true;
    if (!removed) return;
    const next = record.nextSibling;
    if (next ? next.parentNode === parent : record.addedNodes.length === 0)
      this.shiftAfter(parent, next, changes);
    else changes.full = true;
  }

  /**
   * Marks the first unit at or after `reference` among the children of
   * `parent` (the flow or a top-level list); null means the end of `parent`.
   */
  private shiftAfter(parent: Node, reference: Node | null, changes: ChangeSet): void {
    const flow = this.flow;
    if (reference && reference.parentNode !== parent) {
      // The place was itself moved away since: measure everything.
      changes.full = true;
      return;
    }
    let node: Node | null = reference;
    let level: Node = parent;
    for (;;) {
      while (node && !(node instanceof Element)) node = node.nextSibling;
      if (node instanceof HTMLElement) {
        if (level === flow && isListElement(node)) {
          const item = node.firstElementChild;
          if (item) {
            changes.shiftedUnits.add(item);
            return;
          }
          node = node.nextSibling;
          continue;
        }
        changes.shiftedUnits.add(node);
        return;
      }
      if (node) {
        node = node.nextSibling;
        continue;
      }
      if (level === flow) return;
      // Past the end of a list: go on after the list in the flow.
      node = level.nextSibling;
      level = flow;
    }
  }
}
