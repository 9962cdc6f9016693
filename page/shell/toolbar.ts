// The formatting toolbar: font and size lists, character and alignment
// buttons, the colour and highlight split buttons with their popover and
// pens, and the table and picture strips. Everything it changes goes
// through the editor's command table; after every selection or content
// change `refresh` shows the editing editor's state.

import type { CommandTable } from "../editor/commands/command_table";
import { imageWrap, type ImageWrap } from "../editor/commands/pictures";
import { columnGeometry } from "../editor/commands/tables";
import { FONT_SIZES } from "../editor/document/blocks";
import type { FormattingState } from "../editor/state/formatting_state";
import type { Editor } from "../editor/state/editor";
import { MERGED_CELLS } from "./actions";

export const FONT_FAMILIES: readonly string[] = [
  "Aptos",
  "Calibri",
  "Cambria",
  "Arial",
  "Georgia",
  "Garamond",
  "Times New Roman",
  "Segoe UI",
  "Verdana",
  "Tahoma",
  "Trebuchet MS",
  "Courier New",
  "Consolas",
];

export const FONT_PALETTE: readonly string[] = [
  "#000000",
  "#404040",
  "#595959",
  "#7f7f7f",
  "#a6a6a6",
  "#d9d9d9",
  "#f2f2f2",
  "#ffffff",
  "#c00000",
  "#ff0000",
  "#ffc000",
  "#ffff00",
  "#92d050",
  "#00b050",
  "#00b0f0",
  "#0070c0",
  "#002060",
  "#7030a0",
  "#0f4761",
  "#156082",
  "#e97132",
  "#196b24",
  "#0f9ed5",
  "#a02b93",
];

export const HIGHLIGHT_PALETTE: readonly string[] = [
  "#ffff00",
  "#00ff00",
  "#00ffff",
  "#ff00ff",
  "#0000ff",
  "#ff0000",
  "#000080",
  "#008080",
  "#008000",
  "#800080",
  "#800000",
  "#808000",
  "#808080",
  "#c0c0c0",
  "#000000",
];

export const COLUMN_TIP = "Width of the current column as a percentage of the table";

export type PopoverKind = "color" | "highlight";

export interface ToolbarElements {
  root: HTMLElement;
  fontSelect: HTMLSelectElement;
  sizeSelect: HTMLSelectElement;
  fontColor: HTMLButtonElement;
  fontColorBar: HTMLElement;
  highlight: HTMLButtonElement;
  highlightBar: HTMLElement;
  popover: HTMLElement;
  tableStrip: HTMLElement;
  pictureStrip: HTMLElement;
  columnField: HTMLInputElement;
}

/** Shows `value` in `select`, through a temporary first option when it is not listed. */
export function showSelectValue(select: HTMLSelectElement, value: string): void {
  for (const temp of select.querySelectorAll("option.temp")) temp.remove();
  if (value === "") {
    select.selectedIndex = -1;
    return;
  }
  if (![...select.options].some((option) => option.value === value)) {
    const temp = document.createElement("option");
    temp.className = "temp";
    temp.value = value;
    temp.textContent = value;
    select.prepend(temp);
  }
  select.value = value;
}

function roundDown(value: number): number {
  return Math.floor(value * 10 + 1e-9) / 10;
}

function roundUp(value: number): number {
  return Math.ceil(value * 10 - 1e-9) / 10;
}

export class Toolbar {
  fontPen = "#c00000";
  highlightPen: string | null = "#ffff00";
  popoverKind: PopoverKind | null = null;

  constructor(
    private readonly elements: ToolbarElements,
    private readonly commands: CommandTable,
    private readonly editing: () => Editor,
    private readonly focusDocument: () => void,
  ) {
    const { root, fontSelect, sizeSelect, fontColor, highlight, popover, columnField } = elements;
    for (const family of FONT_FAMILIES) fontSelect.append(new Option(family, family));
    for (const size of FONT_SIZES) sizeSelect.append(new Option(String(size), String(size)));
    fontSelect.addEventListener("change", () => {
      const family = fontSelect.value;
      this.commands.run("inline-style", "font-family", `"${family}"`, "Font");
      this.refresh();
    });
    sizeSelect.addEventListener("change", () => {
      this.commands.run("inline-style", "font-size", `${sizeSelect.value}pt`, "Font size");
      this.refresh();
    });
    fontColor.addEventListener("click", () => this.commands.run("font-color", this.fontPen));
    highlight.addEventListener("click", () => this.commands.run("highlight", this.highlightPen));
    for (const arrow of root.querySelectorAll<HTMLElement>("[data-popover]")) {
      arrow.addEventListener("click", () =>
        this.togglePopover(arrow.dataset.popover as PopoverKind, arrow),
      );
    }
    // Toolbar buttons leave the focus (and the selection) in the document.
    root.addEventListener("mousedown", (event) => {
      if ((event.target as Element).closest("button")) event.preventDefault();
    });
    popover.addEventListener("mousedown", (event) => {
      if ((event.target as Element).closest("button")) event.preventDefault();
    });
    for (const button of elements.pictureStrip.querySelectorAll<HTMLElement>("[data-wrap]")) {
      button.addEventListener("click", () => {
        this.commands.run("picture-wrap", button.dataset.wrap as ImageWrap);
        this.refresh();
      });
    }
    columnField.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        const value = Number.parseFloat(columnField.value);
        if (Number.isFinite(value)) this.commands.run("column-width", value);
        this.focusDocument();
        this.refresh();
      } else if (event.key === "Escape") {
        event.preventDefault();
        this.focusDocument();
        this.refresh();
      }
    });
    this.showPens();
  }

  /** Shows the editing editor's formatting state in the controls. */
  refresh(): void {
    const editor = this.editing();
    const state = editor.plainText ? null : editor.state();
    const { root, fontSelect, sizeSelect, tableStrip, pictureStrip } = this.elements;
    for (const button of root.querySelectorAll<HTMLElement>("[data-state]")) {
      const field = button.dataset.state as keyof FormattingState;
      const on = state ? state[field] === true : false;
      button.classList.toggle("active", on);
      button.setAttribute("aria-pressed", String(on));
    }
    for (const button of root.querySelectorAll<HTMLElement>("[data-align]")) {
      const on = state?.align === button.dataset.align;
      button.classList.toggle("active", on);
      button.setAttribute("aria-pressed", String(on));
    }
    if (document.activeElement !== fontSelect) showSelectValue(fontSelect, state?.fontFamily ?? "");
    if (document.activeElement !== sizeSelect) {
      showSelectValue(sizeSelect, state ? String(state.fontSize) : "");
    }
    tableStrip.hidden = !state?.table;
    pictureStrip.hidden = !state?.image;
    if (state?.table) this.refreshColumnField(editor);
    const wrap = state?.image && editor.image ? imageWrap(editor.image) : null;
    for (const button of pictureStrip.querySelectorAll<HTMLElement>("[data-wrap]")) {
      const on = button.dataset.wrap === wrap;
      button.classList.toggle("active", on);
      button.setAttribute("aria-pressed", String(on));
    }
  }

  private refreshColumnField(editor: Editor): void {
    const field = this.elements.columnField;
    const geometry = columnGeometry(editor);
    const equal = this.elements.tableStrip.querySelector<HTMLButtonElement>(
      '[data-action="columns-equal"]',
    );
    if (equal) equal.disabled = geometry === null;
    const label = field.closest("label") ?? field;
    if (!geometry || geometry.widths.length < 2) {
      field.disabled = true;
      field.value = geometry ? String(Math.round((geometry.widths[0] ?? 100) * 10) / 10) : "";
      field.min = geometry ? String(roundUp(geometry.min)) : "1";
      field.max = "100";
      if (!geometry) field.value = "";
      label.setAttribute("title", geometry ? COLUMN_TIP : MERGED_CELLS);
      field.title = label.getAttribute("title") ?? "";
      return;
    }
    const count = geometry.widths.length;
    field.disabled = false;
    if (document.activeElement !== field) {
      field.value = String(Math.round((geometry.widths[geometry.index] ?? 0) * 10) / 10);
    }
    field.min = String(roundUp(geometry.min));
    field.max = String(roundDown(100 - geometry.min * (count - 1)));
    label.setAttribute("title", COLUMN_TIP);
    field.title = COLUMN_TIP;
  }

  // ---- Colour popover -----------------------------------------------------

  private showPens(): void {
    this.elements.fontColorBar.style.background = this.fontPen;
    this.elements.highlightBar.style.background = this.highlightPen ?? "transparent";
  }

  closePopover(): void {
    this.popoverKind = null;
    this.elements.popover.hidden = true;
    this.elements.popover.replaceChildren();
  }

  togglePopover(kind: PopoverKind, arrow: HTMLElement): void {
    if (this.popoverKind === kind) {
      this.closePopover();
      return;
    }
    this.openPopover(kind, arrow);
  }

  openPopover(kind: PopoverKind, arrow: HTMLElement): void {
    const popover = this.elements.popover;
    popover.replaceChildren();
    this.popoverKind = kind;
    popover.dataset.kind = kind;
    const wide = document.createElement("button");
    wide.type = "button";
    wide.className = "swatch-wide";
    if (kind === "color") {
      wide.textContent = "Automatic";
      wide.style.setProperty("--swatch", "#000000");
      wide.addEventListener("click", () => this.choose(kind, "#000000"));
    } else {
      wide.textContent = "No colour";
      wide.style.setProperty("--swatch", "transparent");
      wide.addEventListener("click", () => this.choose(kind, null));
    }
    const grid = document.createElement("div");
    grid.className = "swatches";
    for (const color of kind === "color" ? FONT_PALETTE : HIGHLIGHT_PALETTE) {
      const swatch = document.createElement("button");
      swatch.type = "button";
      swatch.className = "swatch";
      swatch.title = color;
      swatch.setAttribute("aria-label", color);
      swatch.style.background = color;
      swatch.addEventListener("click", () => this.choose(kind, color));
      grid.append(swatch);
    }
    popover.append(wide, grid);
    if (kind === "color") {
      const custom = document.createElement("label");
      custom.className = "custom-color";
      const picker = document.createElement("input");
      picker.type = "color";
      picker.value = this.fontPen;
      picker.addEventListener("change", () => this.choose(kind, picker.value));
      custom.append(picker, document.createTextNode("Custom colour"));
      popover.append(custom);
    }
    popover.hidden = false;
    const split = arrow.closest(".split") ?? arrow;
    const box = split.getBoundingClientRect();
    popover.style.left = `${Math.max(0, Math.min(box.left, window.innerWidth - 240))}px`;
    popover.style.top = `${box.bottom + 4}px`;
  }

  /** A popover choice: it becomes the pen (except "No colour") and is applied. */
  choose(kind: PopoverKind, color: string | null): void {
    this.closePopover();
    if (kind === "color") {
      this.fontPen = color ?? "#000000";
      this.showPens();
      this.commands.run("font-color", this.fontPen);
    } else {
      if (color !== null) this.highlightPen = color;
      this.showPens();
      this.commands.run("highlight", color);
    }
  }
}
