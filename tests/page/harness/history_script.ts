// A history over a small in-page document model, driven by a script of
// steps, for the history tests. The model stands where the editor would:
// capture copies it, apply writes a state back into it. Time comes from a
// clock the script sets, so merge windows are exact without waiting.
//
// Each step's outcome is one line:
//   "Open() >Typing(abc)* | clean"
// the states oldest first as label(html) (long HTML as #length), ">" before
// the current one, "*" after the saved one, then the dirty flag. A step
// answering a boolean (undo, redo, jump) prefixes "true: " or "false: ".

import {
  EditHistory,
  type CapturedState,
  type CoalesceKey,
  type HistoryState,
  type SelectionScope,
} from "../../../page/editor/history/history";
import type { SelectionPath } from "../../../page/editor/document/selection_path";

const SHOWN_HTML = 40;
const START_TIME = 1_000_000;

export type HistoryStep =
  | { do: "reset"; label: string; html?: string }
  /** Change the document (html, or a generated one of `size` characters), then commit. */
  | {
      do: "edit";
      label: string;
      key?: CoalesceKey;
      html?: string;
      size?: number;
      regionsKey?: string;
      sel?: SelectionPath | null;
      at?: number;
    }
  | { do: "seal" }
  | { do: "undo" }
  | { do: "redo" }
  | { do: "jump"; to: number }
  | { do: "save"; position?: number }
  | { do: "markDirty" }
  | { do: "touch"; sel: SelectionPath | null; scope?: SelectionScope };

/** The document model with its history, clock and counters. */
export class HistoryModel {
  doc: CapturedState = {
    html: "",
    sel: null,
    plainText: false,
    plainSelection: null,
    regionsKey: "",
  };
  /** What the clock shows, ms since the epoch. */
  clock = START_TIME;
  /** Every state the history applied, in order. */
  applied: HistoryState[] = [];
  /** Calls of the history's change callback. */
  changes = 0;
  // Copies, never the model itself: the history keeps what it captured.
  readonly history = new EditHistory(
    () => ({ ...this.doc }),
    (state) => this.show(state),
    () => this.clock,
  );

  constructor() {
    this.history.onChange = () => this.changes++;
  }

  private show(state: HistoryState): void {
    this.applied.push(state);
    const { label: _label, coalesce: _coalesce, time: _time, ...doc } = state;
    this.doc = doc;
  }
}

function shownHtml(html: string): string {
  return html.length > SHOWN_HTML ? `#${html.length}` : html;
}

export function describeHistory(history: EditHistory): string {
  const states = history.states.map((state, i) => {
    const current = i === history.index ? ">" : "";
    const saved = state === history.saved ? "*" : "";
    return `${current}${state.label}(${shownHtml(state.html)})${saved}`;
  });
  return `${states.join(" ")} | ${history.dirty ? "dirty" : "clean"}`;
}

// Generated documents differ by their first character, so two of one size
// are still different documents.
let generated = 0;
function generatedHtml(size: number): string {
  generated++;
  return String.fromCharCode(97 + (generated % 26)) + "x".repeat(size - 1);
}

/** Runs one step on the model; answers its outcome line. */
export function runHistoryStep(model: HistoryModel, step: HistoryStep): string {
  const history = model.history;
  let answer: boolean | undefined;
  switch (step.do) {
    case "reset":
      model.doc.html = step.html ?? "";
      history.reset(step.label);
      break;
    case "edit":
      if (step.at !== undefined) model.clock = START_TIME + step.at;
      if (step.size !== undefined) model.doc.html = generatedHtml(step.size);
      if (step.html !== undefined) model.doc.html = step.html;
      if (step.regionsKey !== undefined) model.doc.regionsKey = step.regionsKey;
      if (step.sel !== undefined) model.doc.sel = step.sel;
      history.commit(step.label, step.key);
      break;
    case "seal":
      history.seal();
      break;
    case "undo":
      answer = history.undo();
      break;
    case "redo":
      answer = history.redo();
      break;
    case "jump":
      answer = history.jumpTo(step.to);
      break;
    case "save":
      history.markSaved(step.position === undefined ? undefined : history.states[step.position]);
      break;
    case "markDirty":
      history.markDirty();
      break;
    case "touch":
      history.touchSelection(step.sel, step.scope);
      break;
  }
  const line = describeHistory(history);
  return answer === undefined ? line : `${answer}: ${line}`;
}

/** Runs a script on a new model; answers the outcome line of every step. */
export function runHistoryScript(steps: readonly HistoryStep[]): string[] {
  const model = new HistoryModel();
  return steps.map((step) => runHistoryStep(model, step));
}
