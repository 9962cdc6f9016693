// The formatting state at the caret that toolbars, menus and agents read.

/** What the state is read from: the editor's caret queries. */
export interface CaretQueries {
  readonly flow: HTMLElement;
  readonly image: HTMLImageElement | null;
  elementAtCaret(): Element | null;
  selectedBlocks(): HTMLElement[];
}

/** The formatting at the caret. */
export interface FormattingState {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  superscript: boolean;
  subscript: boolean;
  align: string;
  /** Points, to the nearest half point. */
  fontSize: number;
  fontFamily: string;
  table: boolean;
  image: boolean;
}

function commandState(command: string): boolean {
  try {
    return document.queryCommandState(command);
  } catch {
    return false;
  }
}

function alignmentOf(block: Element | undefined): string {
  if (!block) return "left";
  const value = getComputedStyle(block).textAlign;
  if (value === "start") return "left";
  if (value === "end") return "right";
  return value;
}

/** The formatting at the caret, or null when the selection is not in the flow. */
export function formattingState(editor: CaretQueries): FormattingState | null {
  const element = editor.elementAtCaret();
  if (!element) return null;
  const computed = getComputedStyle(element);
  const cell = element.closest("td, th");
  return {
    bold: commandState("bold"),
    italic: commandState("italic"),
    underline: commandState("underline"),
    strike: commandState("strikeThrough"),
    superscript: commandState("superscript"),
    subscript: commandState("subscript"),
    align: alignmentOf(editor.selectedBlocks()[0]),
    fontSize: Math.round(Number.parseFloat(computed.fontSize) * 0.75 * 2) / 2,
    fontFamily: (computed.fontFamily.split(",")[0] ?? "").replace(/["']/g, "").trim(),
    table: cell !== null && editor.flow.contains(cell),
    image: editor.image !== null,
  };
}
