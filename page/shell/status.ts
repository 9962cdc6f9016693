// The status bar: the caret's position, the word count and messages that
// fade. Every flow reports its outcome here with `showStatus`.

import type { Paginator } from "../editor/layout/paginator";
import type { Editor } from "../editor/state/editor";
import type { RegionEditor } from "../editor/view/region_editor";

/** How long a message stays before it fades, in milliseconds. */
export const MESSAGE_MS = 2500;
/** Quiet time after the last change before the words are counted again. */
export const WORD_COUNT_DELAY_MS = 250;

export class StatusBar {
  private fadeTimer = 0;
  private countTimer = 0;
  private readonly numbers = new Intl.NumberFormat();

  constructor(
    private readonly position: HTMLElement,
    private readonly words: HTMLElement,
    private readonly message: HTMLElement,
  ) {}

  /** Replaces the message at once; it fades 2.5 s later. */
  show(text: string): void {
    window.clearTimeout(this.fadeTimer);
    this.message.textContent = text;
    this.message.classList.remove("fading");
    this.message.dataset.shown = "true";
    this.fadeTimer = window.setTimeout(() => {
      this.message.classList.add("fading");
      delete this.message.dataset.shown;
    }, MESSAGE_MS);
  }

  /** Counts the words again once changes have paused. */
  scheduleWordCount(editor: Editor): void {
    window.clearTimeout(this.countTimer);
    this.countTimer = window.setTimeout(() => this.countWords(editor), WORD_COUNT_DELAY_MS);
  }

  countWords(editor: Editor): void {
    // Counting part of a long document just opened would lay out the rest at once: count once it is placed.
    if (editor.layoutDeferred && editor.paginator.settled) {
      this.words.textContent = "Counting words…";
      const count = (): void => this.scheduleWordCount(editor);
      editor.paginator.settled().then(count, count);
      return;
    }
    const count = editor.wordCount();
    this.words.textContent = `${this.numbers.format(count)} ${count === 1 ? "word" : "words"}`;
  }

  /**
   * "Page n of m" (with an ellipsis and aria-busy while layout still counts
   * pages in the background), or the line and column in plain text.
   */
  showPosition(editor: Editor, paginator: Paginator, regions: RegionEditor | null): void {
    const position = this.position;
    if (editor.plainText) {
      const input = editor.plainInput;
      const before = input ? input.value.slice(0, input.selectionStart) : "";
      const breaks = before.split("\n");
      const line = breaks.length;
      const column = (breaks.at(-1)?.length ?? 0) + 1;
      position.textContent = `Line ${line}, Column ${column}`;
      position.title = "";
      position.setAttribute("aria-busy", "false");
      return;
    }
    const page = (regions?.activePage() ?? paginator.pageAt(editor.caretY())) + 1;
    const counting = paginator.pending;
    position.textContent = `Page ${page} of ${paginator.pages}${counting ? "…" : ""}`;
    position.title = counting ? "Counting pages" : "";
    position.setAttribute("aria-busy", String(counting));
  }
}
