// What commands may do with an editor: the edit transaction, the selection
// and the caret queries. Commands are functions of this context, so the
// same command runs on the body editor and on a header or footer editor,
// and no command reaches into the editor's own state.

import type { InlineMark } from "../document/normal_form";
import type { CoalesceKey } from "../history/history";
import type { FormattingState } from "./formatting_state";

export interface EditorContext {
  readonly flow: HTMLElement;
  readonly plainInput: HTMLTextAreaElement | null;
  readonly plainText: boolean;
  /** True for header and footer editors. */
  readonly auxiliary: boolean;
  /** Pending inline styles; a command adds one and applies its marker (see normal_form.ts). */
  readonly marks: InlineMark[];
  /** The selected picture, if any. */
  readonly image: HTMLImageElement | null;
  /** The scale the pages are drawn at; screen distances divided by it are layout pixels. */
  readonly zoom: number;

  /** One history step: restore the selection, run `change`, normalise, commit. */
  edit<T>(label: string, change: () => T, coalesce?: CoalesceKey | null): T | undefined;
  /** Commits what changed outside a transaction (the plain-text input). */
  commit(label: string, coalesce?: CoalesceKey | null): void;
  /** Runs an engine editing command. */
  exec(command: string, value?: string | null, css?: boolean): boolean;
  undo(): boolean;
  redo(): boolean;

  focus(): void;
  select(range: Range): void;
  caretTo(element: Element | null | undefined, atEnd?: boolean): void;
  rangeInFlow(): Range | null;
  selectedBlocks(): HTMLElement[];
  elementAtCaret(): Element | null;
  /** The flow's child that holds the caret. */
  topBlock(): Node | null;
  cell(): HTMLTableCellElement | null;
  state(): FormattingState | null;
  /** The width of the text between the margins, in unzoomed pixels. */
  contentWidth(): number;

  /** Selects a picture and shows its frame. */
  showImage(image: HTMLImageElement): void;
  hideImage(): void;
  /** Puts the frame over the selected picture again after it changed size. */
  placeImageFrame(): void;
}
