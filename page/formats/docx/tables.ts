// Word tables as HTML tables. Column widths come from the table grid, as a
// column group on a fixed layout, and the table is narrower than the text
// only when its grid is; horizontal spans are the cells' grid spans, and
// vertical merges grow the row span of the cell that starts them. Borders
// are all or nothing. What a table's cells contain is converted as blocks,
// with the table style's formats layered under every paragraph.

import type { ImportContext } from "./context";
import { LIST_ITEM_PROPERTIES, readStyle, setStyle, styleText } from "./context";
import { moveChildren } from "./paragraphs";
import type { Inherited } from "./styles";
import {
  childNamed,
  childrenNamed,
  elementChildren,
  hexColour,
  numberAttr,
  attr,
  twipsAttr,
  val,
} from "./xml";

/** Converts the block content of a Word element into an HTML target. */
export type BlockConverter = (parent: Element, context: ImportContext, target: Node) => void;

/** The borders element of the nearest table style up a chain that has one. */
const STYLE_BORDERS: Inherited<{ borders?: Element }> = {
  own: (style) => {
    const borders = childNamed(style.tblPr, "tblBorders");
    return borders ? { borders } : {};
  },
};

/**
 * Whether a table shows no borders: its own borders when they name any
 * side, else `styleBorders`, those of the most specific style of its chain
 * that has some; borderless when every side named is "nil" or "none", or
 * none are named.
 */
export function isBorderless(table: Element, styleBorders: Element | null): boolean {
  const own = childNamed(childNamed(table, "tblPr"), "tblBorders");
  const borders = own && own.firstElementChild ? own : styleBorders;
  if (!borders) return true;
  return elementChildren(borders).every((side) => {
    const value = val(side);
    return value === "nil" || value === "none";
  });
}

/** The children of `parent` named `name`, with those inside content controls, in order. */
function withControls(parent: Element, name: string): Element[] {
  const found: Element[] = [];
  for (const child of elementChildren(parent)) {
    if (child.localName === name) found.push(child);
    else if (child.localName === "sdt") {
      const content = childNamed(child, "sdtContent");
      if (content) for (const inner of childrenNamed(content, name)) found.push(inner);
    }
  }
  return found;
}

function round(value: number, decimals: number): number {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
}

/**
 * A `w:tbl` as a `table`. `convertBlocks` converts each cell's content;
 * while it runs the context carries the table style's formats, and the
 * outer table's again afterwards.
 */
export function convertTable(
  wordTable: Element,
  context: ImportContext,
  convertBlocks: BlockConverter,
): HTMLTableElement {
  const { doc, styles } = context;
  const table = doc.createElement("table");

  const tblGrid = childNamed(wordTable, "tblGrid");
  const grid = (tblGrid ? childrenNamed(tblGrid, "gridCol") : []).map((column) =>
    Math.max(0, twipsAttr(column, "w") ?? 0),
  );
  const total = grid.reduce((sum, width) => sum + width, 0);
  if (grid.length > 0 && total > 0) {
    const group = doc.createElement("colgroup");
    for (const width of grid) {
      const col = doc.createElement("col");
      col.setAttribute("style", `width: ${round((width / total) * 100, 2)}%`);
      group.append(col);
    }
    table.append(group);
    const css: [string, string][] = [["table-layout", "fixed"]];
    if (total < 0.95 * context.contentWidth) {
      css.push(["width", `${round((total / context.contentWidth) * 100, 1)}%`]);
    }
    setStyle(table, css);
  }

  const tblStyle = childNamed(childNamed(wordTable, "tblPr"), "tblStyle");
  const styleId = tblStyle ? (val(tblStyle) ?? "") : styles.defaultTable;
  const borderless = isBorderless(
    wordTable,
    styles.inherited(STYLE_BORDERS, styleId).borders ?? null,
  );
  const outer = context.table;
  context.table = styles.stacked(styleId);
  context.depth++;

  const body = doc.createElement("tbody");
  // The cell that starts a vertical merge, per grid column.
  const origins = new Map<number, HTMLTableCellElement>();
  for (const row of withControls(wordTable, "tr")) {
    const tr = doc.createElement("tr");
    let column = numberAttr(childNamed(childNamed(row, "trPr"), "gridBefore"), "val") ?? 0;
    for (const cell of withControls(row, "tc")) {
      const tcPr = childNamed(cell, "tcPr");
      const span = Math.max(1, numberAttr(childNamed(tcPr, "gridSpan"), "val") ?? 1);
      const vMerge = childNamed(tcPr, "vMerge");
      const merge = vMerge ? (val(vMerge) ?? "continue") : null;
      const origin = origins.get(column);
      if (merge === "continue" && origin) {
        origin.rowSpan += 1;
        column += span;
        continue;
      }
      const td = doc.createElement("td");
      if (span > 1) td.colSpan = span;
      const css: [string, string][] = [];
      const fill = hexColour(attr(childNamed(tcPr, "shd"), "fill"));
      if (fill !== null) css.push(["background-color", fill]);
      if (borderless) css.push(["border-style", "none"]);
      convertBlocks(cell, context, td);
      foldLoneParagraph(td, css);
      if (css.length > 0) td.setAttribute("style", styleText(css));
      if (merge === "restart") origins.set(column, td);
      else origins.delete(column);
      tr.append(td);
      column += span;
    }
    body.append(tr);
  }
  table.append(body);

  context.depth--;
  context.table = outer;
  return table;
}

/**
 * A cell holding one plain paragraph holds its content directly, taking
 * over the paragraph's properties, when they are all ones a cell can carry
 * for it.
 */
function foldLoneParagraph(td: HTMLTableCellElement, css: [string, string][]): void {
  const only = td.firstElementChild;
  if (td.childElementCount !== 1 || !only || only.localName !== "p") return;
  if (Array.from(only.attributes).some((attribute) => attribute.name !== "style")) return;
  const declarations = readStyle(only);
  if (!declarations.every(([name]) => LIST_ITEM_PROPERTIES.has(name))) return;
  css.push(...declarations);
  moveChildren(only, td);
  only.remove();
}
