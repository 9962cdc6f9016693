// The document's undo history: a list of whole-document snapshots, oldest
// first, each with the label the History panel shows, and the position of the
// current one. Undo, redo and jumping to a listed step all restore a snapshot
// through the owner's apply function.
//
// Invariants:
// - `index` is -1 only before the first `reset`; afterwards it points into
//   `states`, and states after it exist only until the next append.
// - `saved` is the state object that matches the file on disk. The document
//   is dirty when the current state is not that very object: identical
//   content reached by other edits still counts as a change, and undoing back
//   to the saved state makes the document clean again.
// - Consecutive edits with the same coalescing key merge into the last state
//   while the native core allows it (same key, not the saved state, at the
//   end, inside the merge window counted from the last merged change).
//   Sealing clears the key, so the next edit starts a new step.
// - After each append the oldest states are dropped while the native core
//   says the history is over its count and size budget; it never asks to go
//   below two states, so the current state survives.

import { canCoalesce, historyOverBudget } from "../../core";
import type { RegionKind } from "../document/page_regions";
import type { SelectionPath } from "../document/selection_path";

export type { RegionKind };

/** Keys under which consecutive history steps merge. */
export type CoalesceKey = "typing" | "delete" | "drag";

/** The header or footer area an auxiliary editor edits: story key, kind and page index. */
export interface SelectionScope {
  key: string;
  kind: RegionKind;
  page: number;
}

/** The selection inside a header or footer area that was being edited. */
export interface RegionSelection extends SelectionScope {
  sel: SelectionPath;
}

/** Selection start and end of the plain-text input. */
export interface PlainSelection {
  start: number;
  end: number;
}

/**
 * What the owner's capture function returns: the document without label,
 * key and time. The body editor fills the first four fields; the header and
 * footer editor adds the regions.
 */
export interface CapturedState {
  /** The body HTML (in plain-text mode, the text as paragraphs). */
  html: string;
  /** The body selection, or null. */
  sel: SelectionPath | null;
  plainText: boolean;
  plainSelection: PlainSelection | null;
  /** The headers and footers snapshot; its shape is the region editor's. */
  regions?: unknown;
  /** JSON text of `regions`: compared to detect changes and measured for the budget. */
  regionsKey?: string;
  /** Where the caret was when a header or footer was being edited, else null. */
  regionSelection?: RegionSelection | null;
}

export interface HistoryState extends CapturedState {
  /** The text the History panel shows. */
  label: string;
  /** The coalescing key, or null once sealed or when the step never merges. */
  coalesce: CoalesceKey | null;
  /** Milliseconds since the epoch of the last change merged into this state. */
  time: number;
}

export type CaptureState = () => CapturedState;
export type ApplyState = (state: HistoryState) => void;

// Characters are counted at two bytes each, as the engine stores them.
function estimatedBytes(state: HistoryState): number {
  return 2 * (state.html.length + (state.regionsKey?.length ?? 0));
}

export class EditHistory {
  /** All states, oldest first. */
  states: HistoryState[] = [];
  /** Position of the current state; -1 before the first reset. */
  index = -1;
  /** The state that matches the file on disk, or null. */
  saved: HistoryState | null = null;
  /** Called after every change of the list, the position or the saved marker. */
  onChange: (() => void) | null = null;

  /**
   * `capture` returns the document as it is now; `apply` shows a state.
   * Both are fields so that an owner can wrap them (the header and footer
   * editor adds the regions). `now` is the clock of step times.
   */
  constructor(
    public capture: CaptureState,
    public apply: ApplyState,
    public now: () => number = Date.now,
  ) {}

  /** The state at `index`, or null before the first reset. */
  get current(): HistoryState | null {
    return this.states[this.index] ?? null;
  }

  /** Whether the document differs from the saved state (by identity). */
  get dirty(): boolean {
    return this.current !== this.saved;
  }

  /** Starts over with one freshly captured state; it is current and saved. */
  reset(label: string): void {
    const state = this.stamp(this.capture(), label, null);
    this.states = [state];
    this.index = 0;
    this.saved = state;
    this.changed();
  }

  /**
   * Records the document's new state as a step labelled `label`. With a key,
   * the step may merge into the current one; a capture equal to the current
   * state (HTML, mode and regions) only updates its selection.
   */
  commit(label: string, key?: CoalesceKey | null): void {
    const captured = this.capture();
    const current = this.current;
    if (
      current &&
      captured.html === current.html &&
      captured.plainText === current.plainText &&
      captured.regionsKey === current.regionsKey
    ) {
      current.sel = captured.sel;
      current.regionSelection = captured.regionSelection ?? null;
      return;
    }

    const time = this.now();
    if (
      key &&
      current &&
      canCoalesce(
        current.coalesce === key,
        current === this.saved,
        this.index === this.states.length - 1,
        time - current.time,
      )
    ) {
      // The label and key of the step stay; its window restarts from now.
      const { label: stepLabel, coalesce } = current;
      Object.assign(current, captured);
      current.label = stepLabel;
      current.coalesce = coalesce;
      current.time = time;
      this.changed();
      return;
    }

    this.states.length = this.index + 1;
    this.states.push(this.stamp(captured, label, key ?? null, time));
    this.index = this.states.length - 1;
    try {
      this.trim();
    } finally {
      this.changed();
    }
  }

  /** Ends merging: the next commit starts a new step. */
  seal(): void {
    const current = this.current;
    if (current) current.coalesce = null;
  }

  /**
   * Stores where the selection is now in the current state, so undoing to it
   * later puts the caret back: in the body, or with `scope` in that header
   * or footer area.
   */
  touchSelection(sel: SelectionPath | null | undefined, scope?: SelectionScope | null): void {
    const current = this.current;
    if (!current || !sel) return;
    if (scope) {
      current.regionSelection = { key: scope.key, page: scope.page, kind: scope.kind, sel };
    } else {
      current.sel = sel;
      current.regionSelection = null;
    }
  }

  undo(): boolean {
    return this.jumpTo(this.index - 1);
  }

  redo(): boolean {
    return this.jumpTo(this.index + 1);
  }

  /** Shows the state at `position`; false for a position outside the list or the current one. */
  jumpTo(position: number): boolean {
    if (!Number.isInteger(position) || position < 0 || position >= this.states.length) return false;
    if (position === this.index) return false;
    this.index = position;
    this.apply(this.states[position]!);
    this.changed();
    return true;
  }

  canUndo(): boolean {
    return this.index > 0;
  }

  canRedo(): boolean {
    return this.index < this.states.length - 1;
  }

  /** Marks `state` (by default the current one) as the one on disk. */
  markSaved(state: HistoryState | null = this.current): void {
    this.saved = state;
    this.changed();
  }

  /** Forgets the saved state: the document counts as unsaved until the next save. */
  markDirty(): void {
    this.saved = null;
    this.changed();
  }

  private stamp(
    captured: CapturedState,
    label: string,
    coalesce: CoalesceKey | null,
    time = this.now(),
  ): HistoryState {
    return { ...captured, label, coalesce, time };
  }

  // Drops the oldest states while the core says the history is over budget.
  private trim(): void {
    let bytes = 0;
    for (const state of this.states) bytes += estimatedBytes(state);
    while (historyOverBudget(this.states.length, bytes)) {
      const dropped = this.states.shift()!;
      bytes -= estimatedBytes(dropped);
      this.index--;
      // Nothing can return to a dropped state; the document stays unsaved
      // until the next save, and the snapshot's memory is released.
      if (dropped === this.saved) this.saved = null;
    }
  }

  private changed(): void {
    this.onChange?.();
  }
}
