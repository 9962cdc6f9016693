// The one table of named editor commands. Menus, the toolbar, shortcuts and
// agent operations all run an action through it, so each action exists once.
// A command is a function of the editing editor's context (the body, or the
// header or footer being edited) and answers whether it applied; commands
// that read files first answer once they have.

import type { EditorContext } from "../state/context";
import type { FieldKind } from "../document/fields";
import { insertField } from "./fields";
import type { Alignment } from "./formatting";
import * as formatting from "./formatting";
import { insertContent, type InsertContent } from "./insertion";
import * as pictures from "./pictures";
import { replaceText, type ReplaceWhich } from "./replace";
import type { SearchOptions } from "../document/text_search";
import type { ImageWrap } from "./pictures";
import * as tables from "./tables";
import type { TableAction } from "./tables";

export type Command = (editor: EditorContext, ...args: never[]) => boolean | Promise<boolean>;

/** A command that goes through an edit transaction applies unless the editor shows plain text. */
function rich(run: (editor: EditorContext) => void): (editor: EditorContext) => boolean {
  return (editor) => {
    if (editor.plainText) return false;
    run(editor);
    return true;
  };
}

function toggle(command: string, label: string): (editor: EditorContext) => boolean {
  return rich((editor) => formatting.toggle(editor, command, label));
}

function align(value: Alignment): (editor: EditorContext) => boolean {
  return rich((editor) => formatting.align(editor, value));
}

function tableAction(action: TableAction): (editor: EditorContext) => boolean {
  return (editor) => tables.tableAction(editor, action);
}

export const COMMANDS = {
  undo: (editor: EditorContext) => editor.undo(),
  redo: (editor: EditorContext) => editor.redo(),
  bold: toggle("bold", "Bold"),
  italic: toggle("italic", "Italic"),
  underline: toggle("underline", "Underline"),
  strike: toggle("strikeThrough", "Strikethrough"),
  superscript: toggle("superscript", "Superscript"),
  subscript: toggle("subscript", "Subscript"),
  "grow-font": rich((editor) => formatting.stepFontSize(editor, 1)),
  "shrink-font": rich((editor) => formatting.stepFontSize(editor, -1)),
  "clear-format": rich((editor) => formatting.clearFormatting(editor)),
  "align-left": align("left"),
  "align-center": align("center"),
  "align-right": align("right"),
  "align-justify": align("justify"),
  /** One CSS property on the selection, with its history label (font family and size lists). */
  "inline-style": (editor: EditorContext, property: string, value: string, label: string) =>
    rich((target) => formatting.setInlineStyle(target, property, value, label))(editor),
  /** Font colour; null is automatic. */
  "font-color": (editor: EditorContext, color: string | null) =>
    rich((target) => formatting.setColor(target, color))(editor),
  /** Highlight; null removes it. */
  highlight: (editor: EditorContext, color: string | null) =>
    rich((target) => formatting.setHighlight(target, color))(editor),
  /** Text at the selection as one step labelled `label` (also in the plain-text view). */
  "insert-text": (editor: EditorContext, text: string, label: string) => {
    insertContent(editor, { text }, label);
    return true;
  },
  /** Pasted, dropped or agent content (HTML and/or text) at the selection as one step. */
  "insert-content": (editor: EditorContext, content: InsertContent, label: string) => {
    insertContent(editor, content, label);
    return true;
  },
  /** Found text replaced, all of it or one match, as one step; false when nothing matched. */
  "replace-text": (
    editor: EditorContext,
    query: string,
    replacement: string,
    options: SearchOptions,
    which: ReplaceWhich,
    label: string,
  ) => replaceText(editor, query, replacement, options, which, label) > 0,
  /** A page number ("page") or page count ("pages") field at the caret; false outside a header or footer. */
  "insert-field": (editor: EditorContext, kind: FieldKind) => insertField(editor, kind),
  "next-cell": (editor: EditorContext) => tables.moveCell(editor, 1),
  "previous-cell": (editor: EditorContext) => tables.moveCell(editor, -1),
  /** A table of empty cells at the caret, with the caret in its first cell. */
  "insert-table": (editor: EditorContext, rows: number, columns: number) =>
    tables.insertTable(editor, rows, columns),
  // Row and column actions on the caret's table: false when the caret is not in one.
  "row-above": tableAction("row-above"),
  "row-below": tableAction("row-below"),
  "col-left": tableAction("col-left"),
  "col-right": tableAction("col-right"),
  "row-delete": tableAction("row-delete"),
  "col-delete": tableAction("col-delete"),
  "table-delete": tableAction("table-delete"),
  /** The caret column's width in percent of the table; false without column widths. */
  "column-width": (editor: EditorContext, percent: number) =>
    tables.setColumnWidth(editor, percent),
  /** Equal widths for the caret's table; false without column widths. */
  "columns-equal": (editor: EditorContext) => tables.equalColumnWidths(editor),
  "move-column": (editor: EditorContext, table: HTMLTableElement, from: number, to: number) =>
    tables.moveTableColumn(editor, table, from, to),
  /** Picture files at the selection as one step; resolves once they are read and inserted. */
  "insert-pictures": (editor: EditorContext, files: Iterable<Blob>, label?: string) =>
    pictures.insertImages(editor, files, label),
  "select-picture": (editor: EditorContext, image: HTMLImageElement) =>
    pictures.selectImage(editor, image),
  /** The selected picture inline or floated; false without one. */
  "picture-wrap": (editor: EditorContext, mode: ImageWrap) => pictures.setImageWrap(editor, mode),
  "picture-reset": (editor: EditorContext) => pictures.resetImageSize(editor),
} satisfies Record<string, Command>;

export type CommandName = keyof typeof COMMANDS;

/** The arguments a command takes after the editor. */
export type CommandArgs<Name extends CommandName> =
  Parameters<(typeof COMMANDS)[Name]> extends [EditorContext, ...infer Rest] ? Rest : never;

/** Runs commands on whichever editor is being edited. */
export class CommandTable {
  constructor(private readonly target: () => EditorContext) {}

  has(name: string): name is CommandName {
    return Object.hasOwn(COMMANDS, name);
  }

  /** Runs `name` on the editing editor; an unknown name is a programming error. */
  run<Name extends CommandName>(
    name: Name,
    ...args: CommandArgs<Name>
  ): ReturnType<(typeof COMMANDS)[Name]> {
    if (!this.has(name)) throw new Error(`Unknown editor command: ${String(name)}`);
    const command = COMMANDS[name] as (
      editor: EditorContext,
      ...rest: unknown[]
    ) => ReturnType<(typeof COMMANDS)[Name]>;
    return command(this.target(), ...args);
  }
}
