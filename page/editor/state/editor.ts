// The document body's editor. The flow (one contenteditable element) is the
// document: the engine edits it directly, and this class turns every change
// into one labelled step of the edit history, keeps the flow in its normal
// form, remembers the selection across focus changes and switches between
// the word-processor view and a plain-text view.
//
// The core imports no command, binding or view: commands receive it as an
// `EditorContext`, and the composition root (editor/body_editor.ts) gives it
// its paginator and picture frame and installs its bindings.
//
// Re-entrancy: while an editor command runs (`suppress` > 0) the input events
// fired by the engine's own editing commands are ignored, so one command is
// exactly one history step; the command commits once at its end.

import { textToHtml } from "../../formats/document_html";
import { EMPTY_DOCUMENT } from "../document/blocks";
import { FlowHtml } from "../document/flow_html";
import { needsNormalizing, normalizeFlow, type InlineMark } from "../document/normal_form";
import type { PageGeometry } from "../document/page_setup";
import { countWords, htmlToPlainText } from "../document/plain_text";
import type { SelectionPath } from "../document/selection_path";
import {
  blocksInRange,
  elementAtRange,
  restoreSelectionPath,
  takeSelectionPath,
  topBlockOfRange,
} from "../document/selection";
import {
  EditHistory,
  type CapturedState,
  type CoalesceKey,
  type HistoryState,
  type SelectionScope,
} from "../history/history";
import type { EditorContext } from "./context";
import { formattingState, type FormattingState } from "./formatting_state";

export type EditorEvent = "change" | "selection" | "layout" | "mode";

/** What an editor needs of its paginator (the body's is the full `Paginator`). */
export interface EditorPaginator {
  readonly geometry: PageGeometry | null;
  readonly stack: HTMLElement;
  update(): number;
  flowYAtPoint(x: number, y: number): number;
  setGeometry?(geometry: PageGeometry): void;
  /** Whether layout is still being completed in the background. */
  readonly pending?: boolean;
  /** Resolves with the page count once layout has settled. */
  settled?(): Promise<number>;
  /** The flow's content was just replaced: lay out its first pages first. */
  deferLayout?(): void;
  /** Whether blocks still wait for the engine's layout (see `deferLayout`). */
  readonly deferred?: boolean;
  /** Lets the engine lay out the blocks still waiting. */
  revealWaiting?(): void;
  /** Lays out everything now, background work included. */
  finish?(): number;
}

/** Where the selected picture's frame is drawn (the view layer's; none for auxiliary editors). */
export interface PictureFrame {
  /** Puts the frame over the selected picture. */
  place(): void;
}

export interface EditorCoreOptions {
  /** The editable element. */
  flow: HTMLElement;
  /** The picture frame, with a child of class "handle". */
  overlay: HTMLElement;
  /** The multi-line plain-text input; without it there is no plain-text mode. */
  plainInput?: HTMLTextAreaElement | null;
  paginator: EditorPaginator;
  /** Draws the picture frame; without it the frame is only hidden, never placed. */
  frame?: PictureFrame;
  history?: EditHistory;
  /** True for header and footer editors. */
  auxiliary?: boolean;
  /** For auxiliary editors: the area being edited. */
  selectionScope?: SelectionScope | null;
}

/** Anchor and focus of the last selection seen in the flow. */
export interface SelectionEnds {
  anchorNode: Node;
  anchorOffset: number;
  focusNode: Node;
  focusOffset: number;
}

function clampOffset(node: Node, offset: number): number {
  const length = node.nodeType === Node.TEXT_NODE ? (node as Text).length : node.childNodes.length;
  return Math.min(offset, length);
}

export class Editor implements EditorContext {
  readonly flow: HTMLElement;
  readonly plainInput: HTMLTextAreaElement | null;
  plainText = false;
  readonly overlay: HTMLElement;
  zoom = 1;
  suppress = 0;
  savedRange: Range | null = null;
  savedDirection: SelectionEnds | null = null;
  plainPaste = false;
  dragging = false;
  selectingText = false;
  image: HTMLImageElement | null = null;
  readonly marks: InlineMark[] = [];
  readonly listeners = new Map<EditorEvent, Array<() => void>>();
  readonly auxiliary: boolean;
  readonly selectionScope: SelectionScope | null;
  readonly bindings = new AbortController();
  readonly paginator: EditorPaginator;
  readonly history: EditHistory;
  frame: PictureFrame | null;
  private readonly flowHtml: FlowHtml;

  constructor(options: EditorCoreOptions) {
    this.flow = options.flow;
    this.flowHtml = new FlowHtml(this.flow);
    this.plainInput = options.plainInput ?? null;
    this.overlay = options.overlay;
    this.auxiliary = options.auxiliary ?? false;
    this.selectionScope = options.selectionScope ?? null;
    this.flow.contentEditable = "true";
    this.flow.spellcheck = true;
    this.flow.lang = "en-GB";
    this.paginator = options.paginator;
    this.frame = options.frame ?? null;
    this.history =
      options.history ??
      new EditHistory(
        () => this.capture(),
        (state) => this.restore(state),
      );
    // Enter makes paragraphs, not divs.
    document.execCommand("defaultParagraphSeparator", false, "p");
  }

  // ---- Serialised views -------------------------------------------------

  /** The document HTML (in plain-text mode, the text as paragraphs). */
  get html(): string {
    if (this.plainText && this.plainInput) return textToHtml(this.plainInput.value);
    return this.flowHtml.read();
  }

  /** The document as plain text. */
  get text(): string {
    if (this.plainText && this.plainInput) return this.plainInput.value;
    return htmlToPlainText(this.flow.innerHTML);
  }

  /** The body's part of a history state. */
  capture(): CapturedState {
    const input = this.plainInput;
    return {
      html: this.html,
      sel: takeSelectionPath(this.flow),
      plainText: this.plainText,
      plainSelection: input ? { start: input.selectionStart, end: input.selectionEnd } : null,
    };
  }

  // ---- Events -----------------------------------------------------------

  on(event: EditorEvent, callback: () => void): void {
    const list = this.listeners.get(event);
    if (list) list.push(callback);
    else this.listeners.set(event, [callback]);
  }

  emit(event: EditorEvent): void {
    for (const callback of [...(this.listeners.get(event) ?? [])]) callback();
  }

  // ---- Documents and history states ---------------------------------------

  /** Replaces the document and starts a new history with one step labelled `label`. */
  load(html: string, label = "Open"): void {
    this.hideImage();
    if (this.plainText && this.plainInput) this.plainInput.value = htmlToPlainText(html);
    this.flow.innerHTML = html || EMPTY_DOCUMENT;
    this.normalize();
    if (!this.plainText) this.paginator.deferLayout?.();
    this.relayout();
    if (this.plainText && this.plainInput) {
      this.plainInput.focus({ preventScroll: true });
      this.plainInput.setSelectionRange(0, 0);
    } else {
      this.caretTo(this.flow.firstElementChild);
    }
    this.history.reset(label);
    this.emit("change");
  }

  /** Shows a history state (the history's apply function). */
  restore(state: HistoryState): void {
    this.hideImage();
    if (state.plainText !== this.plainText) this.setPlainText(state.plainText, state.html);
    else if (this.plainText && this.plainInput) this.plainInput.value = htmlToPlainText(state.html);
    // New blocks go in where they belong, among blocks still waiting for layout or not.
    this.paginator.revealWaiting?.();
    // Only the blocks that differ: the rest keep their layout.
    this.flowHtml.write(state.html);
    this.relayout();
    if (this.plainText && this.plainInput) {
      this.plainInput.focus({ preventScroll: true });
      const range = state.plainSelection;
      this.plainInput.setSelectionRange(range?.start ?? 0, range?.end ?? 0);
    } else {
      this.flow.focus({ preventScroll: true });
      restoreSelectionPath(this.flow, state.sel);
      this.rememberSelection();
    }
    this.emit("change");
  }

  /** Switches between the word-processor view and the plain-text view. */
  setPlainText(on: boolean, html: string = this.html): void {
    if (on && !this.plainInput) return;
    const changed = on !== this.plainText;
    if (on && this.plainInput) this.plainInput.value = htmlToPlainText(html);
    else this.flow.innerHTML = html;
    this.plainText = on;
    if (changed) this.emit("mode");
  }

  setGeometry(geometry: PageGeometry): void {
    this.paginator.setGeometry?.(geometry);
    this.relayout();
  }

  relayout(): void {
    if (!this.plainText) {
      if (this.paginator.geometry) this.paginator.update();
      this.placeImageFrame();
    }
    this.emit("layout");
  }

  undo(): boolean {
    return this.history.undo();
  }

  redo(): boolean {
    return this.history.redo();
  }

  // ---- Changing the document -------------------------------------------

  /**
   * One editor command as one history step: restore the user's selection,
   * run `change` with the engine's input events ignored, normalise, commit.
   * Does nothing in plain-text mode. A failure in `change` commits nothing.
   */
  edit<T>(label: string, change: () => T, coalesce: CoalesceKey | null = null): T | undefined {
    if (this.plainText) return undefined;
    // A command may act anywhere: the engine edits only what it has laid out.
    this.paginator.revealWaiting?.();
    this.focus();
    this.suppress++;
    let result: T;
    try {
      result = change();
    } finally {
      this.suppress--;
    }
    this.normalize();
    this.commit(label, coalesce);
    return result;
  }

  commit(label: string, coalesce: CoalesceKey | null = null): void {
    this.history.commit(label, coalesce);
    this.relayout();
    this.emit("change");
  }

  /** Runs an engine editing command with CSS styling on or off; answers the command's result. */
  exec(command: string, value: string | null = null, css = false): boolean {
    document.execCommand("styleWithCSS", false, String(css));
    return document.execCommand(command, false, value ?? undefined);
  }

  normalize(): void {
    if (!needsNormalizing(this.flow)) return;
    this.keepSelection(() => normalizeFlow(this.flow, this.marks));
  }

  // ---- Selection ----------------------------------------------------------

  /** The selection's first range when it lies in the flow (never in plain-text mode). */
  rangeInFlow(): Range | null {
    if (this.plainText) return null;
    const selection = document.getSelection();
    if (!selection || selection.rangeCount === 0) return null;
    const range = selection.getRangeAt(0);
    return this.flow.contains(range.commonAncestorContainer) ? range : null;
  }

  select(range: Range): void {
    const selection = document.getSelection();
    if (!selection) return;
    selection.removeAllRanges();
    selection.addRange(range);
    this.rememberSelection();
  }

  rememberSelection(): void {
    const range = this.rangeInFlow();
    const selection = document.getSelection();
    if (!range || !selection?.anchorNode || !selection.focusNode) return;
    this.savedRange = range.cloneRange();
    this.savedDirection = {
      anchorNode: selection.anchorNode,
      anchorOffset: selection.anchorOffset,
      focusNode: selection.focusNode,
      focusOffset: selection.focusOffset,
    };
  }

  /** Collapses the selection to the start (or end) of `element`'s contents. */
  caretTo(element: Element | null | undefined, atEnd = false): void {
    if (!element) return;
    const range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(!atEnd);
    this.select(range);
  }

  /** Gives the editing surface focus with the selection the user last made there. */
  focus(): void {
    if (this.plainText && this.plainInput) {
      this.plainInput.focus({ preventScroll: true });
      return;
    }
    if (this.rangeInFlow()) this.rememberSelection();
    this.flow.focus({ preventScroll: true });
    const ends = this.savedDirection;
    const selection = document.getSelection();
    if (
      ends &&
      selection &&
      this.flow.contains(ends.anchorNode) &&
      this.flow.contains(ends.focusNode)
    ) {
      selection.setBaseAndExtent(
        ends.anchorNode,
        clampOffset(ends.anchorNode, ends.anchorOffset),
        ends.focusNode,
        clampOffset(ends.focusNode, ends.focusOffset),
      );
      this.rememberSelection();
    } else if (this.savedRange && this.flow.contains(this.savedRange.commonAncestorContainer)) {
      this.select(this.savedRange);
    } else {
      this.caretTo(this.flow.lastElementChild, true);
    }
  }

  /** Runs `change` and puts the selection back where it was in the text. */
  keepSelection(change: () => void): void {
    const snapshot = takeSelectionPath(this.flow);
    try {
      change();
    } finally {
      restoreSelectionPath(this.flow, snapshot);
    }
  }

  selectionPath(): SelectionPath | null {
    return takeSelectionPath(this.flow);
  }

  selectedBlocks(): HTMLElement[] {
    const range = this.rangeInFlow();
    return range ? blocksInRange(this.flow, range) : [];
  }

  topBlock(): Node | null {
    const range = this.rangeInFlow();
    return range ? topBlockOfRange(this.flow, range) : null;
  }

  elementAtCaret(): Element | null {
    const range = this.rangeInFlow();
    return range ? elementAtRange(this.flow, range) : null;
  }

  /** The table cell around the caret. */
  cell(): HTMLTableCellElement | null {
    const cell = this.elementAtCaret()?.closest<HTMLTableCellElement>("td, th") ?? null;
    return cell && this.flow.contains(cell) ? cell : null;
  }

  /** Takes note of a selection change in the flow. */
  updateSelection(): void {
    const range = this.rangeInFlow();
    if (!range) return;
    this.rememberSelection();
    if (this.image && (range.collapsed || !range.intersectsNode(this.image))) this.hideImage();
    if (this.suppress === 0) {
      this.history.touchSelection(takeSelectionPath(this.flow), this.selectionScope);
    }
    this.emit("selection");
  }

  /** Reports a pointer text selection once, when it ends. */
  finishTextSelection(): void {
    if (!this.selectingText) return;
    this.selectingText = false;
    this.updateSelection();
  }

  // ---- Queries ------------------------------------------------------------

  /** The caret's y in flow coordinates (0 when the selection is not in the flow). */
  caretY(): number {
    const range = this.rangeInFlow();
    if (!range) return 0;
    const box = range.getClientRects()[0] ?? this.elementAtCaret()?.getBoundingClientRect();
    if (!box) return 0;
    const stack = this.paginator.stack.getBoundingClientRect();
    return this.paginator.flowYAtPoint(
      (box.left - stack.left) / this.zoom,
      (box.top - stack.top) / this.zoom,
    );
  }

  /** The text width between the margins (the flow's own width without page geometry). */
  contentWidth(): number {
    return this.paginator.geometry?.contentWidth ?? this.flow.clientWidth;
  }

  /** Whether part of a long document just opened waits for layout (its rendered text is not all there). */
  get layoutDeferred(): boolean {
    return this.paginator.deferred ?? false;
  }

  /** The words as rendered; blocks waiting for layout are laid out for it (see `layoutDeferred`). */
  wordCount(): number {
    if (this.plainText && this.plainInput) return countWords(this.plainInput.value);
    this.paginator.revealWaiting?.();
    return countWords(this.flow.innerText);
  }

  state(): FormattingState | null {
    return formattingState(this);
  }

  dispose(): void {
    this.bindings.abort();
    this.flowHtml.dispose();
  }

  // ---- The selected picture ------------------------------------------------

  /** Selects the picture node itself and shows its frame. */
  showImage(image: HTMLImageElement): void {
    this.flow.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNode(image);
    const selection = document.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    this.rememberSelection();
    this.image = image;
    this.placeImageFrame();
  }

  /** Hides the frame and forgets the selected picture. */
  hideImage(): void {
    this.image = null;
    this.overlay.hidden = true;
  }

  /** Puts the frame over the selected picture, or hides it when there is none in the flow. */
  placeImageFrame(): void {
    if (!this.image || !this.flow.contains(this.image)) this.hideImage();
    else this.frame?.place();
  }
}
