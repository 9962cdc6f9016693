// The action table: every menu item, toolbar button and shortcut names one
// of these actions by its `data-action`. Each action calls the editor's
// command table or another module's operation; none does the work itself.
// Actions act on the editing editor: the body, or the header or footer
// being edited.

import type { CommandName, CommandTable } from "../editor/commands/command_table";
import type { Paginator } from "../editor/layout/paginator";
import type { Editor } from "../editor/state/editor";
import type { RegionEditor } from "../editor/view/region_editor";
import { TABLE_ACTIONS } from "../editor/commands/tables";
import type { DocumentSession } from "../session/types";
import type { ViewControls } from "./view_controls";

export type Action = () => void;
export type ActionTable = ReadonlyMap<string, Action>;

/** Actions that do nothing while the document is plain text. */
export const RICH_ONLY: ReadonlySet<string> = new Set([
  "bold",
  "italic",
  "underline",
  "strike",
  "superscript",
  "subscript",
  "grow-font",
  "shrink-font",
  "clear-format",
  "align-left",
  "align-center",
  "align-right",
  "align-justify",
  "insert-picture",
  "insert-table",
  "edit-header",
  "edit-footer",
  "insert-page-number",
  "insert-page-count",
  "page-spacing",
  "picture-reset",
  "columns-equal",
  "row-above",
  "row-below",
  "col-left",
  "col-right",
  "row-delete",
  "col-delete",
  "table-delete",
]);

/** The find and replace bar's operations. */
export interface FindActions {
  open(replace: boolean): void;
  next(step: 1 | -1): void;
  replaceCurrent(): void;
  replaceAll(): void;
  close(): void;
}

/** Table actions that need the caret in a table. */
export const TABLE_ITEMS = [...TABLE_ACTIONS, "columns-equal"] as const;

/** Field items, enabled while a header or footer is edited. */
export const FIELD_ITEMS = ["insert-page-number", "insert-page-count"] as const;

export const NOT_IN_TABLE = "Put the caret in a table first";
export const NOT_IN_REGION = "Page numbers go in a header or footer";
export const MERGED_CELLS = "Column sizing is available in tables without merged cells";

export interface ActionTargets {
  commands: CommandTable;
  body: Editor;
  regions: RegionEditor;
  paginator: Paginator;
  view: ViewControls;
  /** The document session, once it exists. */
  session(): DocumentSession | null;
  showStatus(text: string): void;
  closePopover(): void;
  /** Shows the Insert table dialog. */
  openInsertTable(): void;
  /** Opens the hidden picture chooser. */
  choosePictures(): void;
  /** Shows a dialog of the page by id. */
  showDialog(id: string): void;
  /** The exit attempt (desktop only). */
  exit(): void;
  /** Shortcut labels in the platform's spelling ("Ctrl+V" or "⌘V"). */
  shortcutLabel(label: string): string;
  /** Operations of other modules; missing ones are not available yet. */
  openSpacing?(): void;
  aiHelp?(): void;
  checkUpdates?(): void;
  tipCorvane?(): void;
  /** The find and replace bar. */
  find?: FindActions;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Reads the system clipboard for menu paste: HTML and text, or a picture found before any HTML. */
async function readClipboard(
  plain: boolean,
): Promise<{ html: string; text: string; picture: File | null }> {
  const clipboard = navigator.clipboard;
  if (typeof clipboard.read !== "function") {
    return { html: "", text: await clipboard.readText(), picture: null };
  }
  const items = await clipboard.read();
  let html = "";
  let text = "";
  for (const item of items) {
    if (!plain && html === "" && item.types.includes("text/html")) {
      html = await (await item.getType("text/html")).text();
    }
    if (text === "" && item.types.includes("text/plain")) {
      text = await (await item.getType("text/plain")).text();
    }
    const image = item.types.find((type) => type.startsWith("image/"));
    if (!plain && html === "" && image) {
      const blob = await item.getType(image);
      return { html: "", text: "", picture: new File([blob], "pasted", { type: image }) };
    }
  }
  return { html, text, picture: null };
}

export function createActionTable(targets: ActionTargets): ActionTable {
  const { commands, regions, view } = targets;
  const editing = (): Editor => regions.editingEditor();

  const session = (run: (session: DocumentSession) => Promise<unknown>): Action => {
    return () => {
      const current = targets.session();
      if (!current) return;
      run(current).catch((error: unknown) => targets.showStatus(errorText(error)));
    };
  };

  const command = (name: CommandName): Action => {
    return () => void (commands.run as (name: CommandName) => unknown)(name);
  };

  const engine = (name: string): Action => {
    return () => {
      editing().focus();
      document.execCommand(name);
    };
  };

  const tableAction = (name: CommandName): Action => {
    return () => {
      if ((commands.run as (name: CommandName) => boolean)(name)) return;
      if (!editing().cell()) targets.showStatus(NOT_IN_TABLE);
    };
  };

  const regionAction = (kind: "header" | "footer"): Action => {
    return () => {
      const page = regions.activePage() ?? targets.paginator.pageAt(targets.body.caretY());
      regions.edit(kind, page);
    };
  };

  const field = (kind: "page" | "pages"): Action => {
    return () => {
      if (!commands.run("insert-field", kind)) targets.showStatus(NOT_IN_REGION);
    };
  };

  const paste = (plainAsked: boolean): Action => {
    return () => {
      const editor = editing();
      const plain = plainAsked || editor.plainText;
      editor.focus();
      readClipboard(plain).then(
        async ({ html, text, picture }) => {
          if (picture) await commands.run("insert-pictures", [picture], "Paste");
          else commands.run("insert-content", plain ? { text } : { html, text }, "Paste");
        },
        () => {
          const shortcut = targets.shortcutLabel(plain ? "Ctrl+Shift+V" : "Ctrl+V");
          targets.showStatus(`The browser blocks menu paste here — use ${shortcut}`);
        },
      );
    };
  };

  const optional = (run: (() => void) | undefined): Action => {
    return () => run?.();
  };

  const find = (run: (bar: FindActions) => void): Action => {
    return () => {
      if (targets.find) run(targets.find);
    };
  };

  const actions = new Map<string, Action>([
    ["new", session((s) => s.newDocument())],
    ["open", session((s) => s.openWithPicker())],
    ["save", session((s) => s.saveDocument(false))],
    ["save-as", session((s) => s.saveDocument(true))],
    ["exit", () => targets.exit()],
    ["print", session((s) => s.print())],
    ["export-pdf", session((s) => s.exportPdf())],
    ["undo", command("undo")],
    ["redo", command("redo")],
    ["cut", engine("cut")],
    ["copy", engine("copy")],
    ["select-all", engine("selectAll")],
    ["find", find((bar) => bar.open(false))],
    ["replace", find((bar) => bar.open(true))],
    ["find-next", find((bar) => bar.next(1))],
    ["find-previous", find((bar) => bar.next(-1))],
    ["replace-current", find((bar) => bar.replaceCurrent())],
    ["replace-all", find((bar) => bar.replaceAll())],
    ["find-close", find((bar) => bar.close())],
    ["paste", paste(false)],
    ["paste-plain", paste(true)],
    ["insert-picture", () => targets.choosePictures()],
    [
      "insert-table",
      () => {
        targets.closePopover();
        targets.openInsertTable();
      },
    ],
    ["edit-header", regionAction("header")],
    ["edit-footer", regionAction("footer")],
    ["insert-page-number", field("page")],
    ["insert-page-count", field("pages")],
    ["page-spacing", optional(targets.openSpacing)],
    ["bold", command("bold")],
    ["italic", command("italic")],
    ["underline", command("underline")],
    ["strike", command("strike")],
    ["superscript", command("superscript")],
    ["subscript", command("subscript")],
    ["grow-font", command("grow-font")],
    ["shrink-font", command("shrink-font")],
    ["clear-format", command("clear-format")],
    ["align-left", command("align-left")],
    ["align-center", command("align-center")],
    ["align-right", command("align-right")],
    ["align-justify", command("align-justify")],
    ["picture-reset", command("picture-reset")],
    [
      "columns-equal",
      () => {
        if (commands.run("columns-equal")) return;
        targets.showStatus(editing().cell() ? MERGED_CELLS : NOT_IN_TABLE);
      },
    ],
    ["row-above", tableAction("row-above")],
    ["row-below", tableAction("row-below")],
    ["col-left", tableAction("col-left")],
    ["col-right", tableAction("col-right")],
    ["row-delete", tableAction("row-delete")],
    ["col-delete", tableAction("col-delete")],
    ["table-delete", tableAction("table-delete")],
    ["zoom-in", () => view.zoomIn()],
    ["zoom-out", () => view.zoomOut()],
    ["zoom-100", () => view.setZoom(1)],
    ["zoom-width", () => view.setZoom(view.pageWidthFit())],
    ["zoom-page", () => view.setZoom(view.onePageFit())],
    ["ai-help", optional(targets.aiHelp)],
    ["check-updates", optional(targets.checkUpdates)],
    ["tip-corvane", optional(targets.tipCorvane)],
    ["revision-history", () => targets.showDialog("revision-history-dialog")],
    ["about", () => targets.showDialog("about-dialog")],
  ]);
  return actions;
}

/**
 * Runs `name` unless the document is plain text and the action is
 * rich-only; answers whether it ran. Unknown names do nothing.
 */
export function runAction(actions: ActionTable, body: Editor, name: string): boolean {
  const action = actions.get(name);
  if (!action) return false;
  if (body.plainText && RICH_ONLY.has(name)) return false;
  action();
  return true;
}
