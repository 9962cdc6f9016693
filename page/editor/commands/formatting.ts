// Character and paragraph formatting commands. Every command is one edit
// transaction with its own label and never merges with other steps.
//
// Toggles and pending-style wrappers run with the engine's CSS styling off
// (they make b, i, u, strike, sup, sub and font elements); colour and
// highlight run with it on (spans with color / background-color).

import { FONT_SIZES } from "../document/blocks";
import type { EditorContext } from "../state/context";
import { MARK_PREFIX, type InlineMark } from "../document/normal_form";

export type Alignment = "left" | "center" | "right" | "justify";

/** Size used when there is no formatting state to step from. */
const DEFAULT_FONT_SIZE = 11;

function removeStyleProperty(element: HTMLElement, property: string): void {
  element.style.removeProperty(property);
  if ((element.getAttribute("style") ?? "").trim() === "") element.removeAttribute("style");
}

/** Bold, italic, underline, strike-through, superscript or subscript: the engine turns it on or off. */
export function toggle(editor: EditorContext, command: string, label: string): void {
  editor.edit(label, () => editor.exec(command, null, false));
}

// The pending-style wrapper rides on the engine's font command, which also
// strips every rival font face in the selection: family styles and <font
// face>. For any other property those are parked in data attributes the
// engine leaves alone (it copies them when it splits an element), and put
// back afterwards.
const PARKED_FAMILY = "data-parked-family";
const PARKED_FACE = "data-parked-face";

function parkFontFamilies(blocks: readonly HTMLElement[]): void {
  // Only the blocks the selection touches: the command changes nothing
  // else, and attributes changed elsewhere would be layout work for nothing.
  for (const block of blocks) {
    for (const element of block.querySelectorAll<HTMLElement>("[style]")) {
      const family = element.style.getPropertyValue("font-family");
      if (!family) continue;
      element.setAttribute(PARKED_FAMILY, family);
      removeStyleProperty(element, "font-family");
    }
    for (const font of block.querySelectorAll("font[face]")) {
      const face = font.getAttribute("face") ?? "";
      if (face.startsWith(MARK_PREFIX)) continue;
      font.setAttribute(PARKED_FACE, face);
      font.removeAttribute("face");
    }
  }
}

function restoreFontFamilies(flow: HTMLElement): void {
  for (const element of flow.querySelectorAll<HTMLElement>(`[${PARKED_FAMILY}]`)) {
    element.style.setProperty("font-family", element.getAttribute(PARKED_FAMILY));
    element.removeAttribute(PARKED_FAMILY);
  }
  for (const font of flow.querySelectorAll(`[${PARKED_FACE}]`)) {
    font.setAttribute("face", font.getAttribute(PARKED_FACE) ?? "");
    font.removeAttribute(PARKED_FACE);
  }
}

// At a collapsed caret the engine keeps one font face for the text typed
// next, and restoring the selection for the next command drops it. So the
// wrapper last armed at a caret is remembered with the caret's place; a
// style armed at the same place again carries the earlier one's (a family,
// then a size, both apply to what is typed).
const armedAtCaret = new WeakMap<EditorContext, { mark: InlineMark; node: Node; offset: number }>();

function nextMark(editor: EditorContext, property: string, value: string): InlineMark {
  const range = editor.rangeInFlow();
  const armed = armedAtCaret.get(editor);
  armedAtCaret.delete(editor);
  if (!range?.collapsed) return [[property, value]];
  const earlier =
    armed && armed.node === range.startContainer && armed.offset === range.startOffset
      ? armed.mark.filter(([name]) => name !== property)
      : [];
  const mark: InlineMark = [...earlier, [property, value]];
  armedAtCaret.set(editor, { mark, node: range.startContainer, offset: range.startOffset });
  return mark;
}

/** Inside an edit transaction: one CSS property on the selection as a pending-style wrapper. */
function styleSelection(editor: EditorContext, property: string, value: string): void {
  const index = editor.marks.push(nextMark(editor, property, value)) - 1;
  const keepFamilies = property !== "font-family";
  if (keepFamilies) parkFontFamilies(editor.selectedBlocks());
  try {
    editor.exec("fontName", `${MARK_PREFIX}${index}`, false);
  } finally {
    if (keepFamilies) restoreFontFamilies(editor.flow);
  }
}

/** Applies one CSS property to the selection (or to what is typed next at a collapsed caret). */
export function setInlineStyle(
  editor: EditorContext,
  property: string,
  value: string,
  label: string,
): void {
  editor.edit(label, () => styleSelection(editor, property, value));
}

/** The next size up (+1) or down (−1) from `current` points. */
export function nextFontSize(current: number, direction: 1 | -1): number {
  if (direction > 0) return FONT_SIZES.find((size) => size > current) ?? current + 10;
  return [...FONT_SIZES].reverse().find((size) => size < current) ?? Math.max(1, current - 1);
}

/** Grows or shrinks the selection's text by one size step. */
export function stepFontSize(editor: EditorContext, direction: 1 | -1): void {
  // The size is read inside the transaction, which has put the user's
  // selection back: focus may be on a toolbar or another input meanwhile.
  editor.edit(direction > 0 ? "Grow font" : "Shrink font", () => {
    const size = nextFontSize(editor.state()?.fontSize ?? DEFAULT_FONT_SIZE, direction);
    styleSelection(editor, "font-size", `${size}pt`);
  });
}

/** Font colour; none is automatic black. */
export function setColor(editor: EditorContext, color: string | null): void {
  editor.edit("Font colour", () => editor.exec("foreColor", color ?? "#000000", true));
}

/** Highlight; none removes it without leaving transparent backgrounds behind. */
export function setHighlight(editor: EditorContext, color: string | null): void {
  editor.edit("Highlight", () => {
    editor.exec("hiliteColor", color ?? "transparent", true);
    if (color) return;
    for (const element of editor.flow.querySelectorAll<HTMLElement>("[style]")) {
      const style = element.getAttribute("style") ?? "";
      if (
        style.includes("background-color: transparent") ||
        element.style.getPropertyValue("background-color") === "transparent"
      ) {
        removeStyleProperty(element, "background-color");
      }
    }
  });
}

/** Removes character formatting from the selection; alignment stays. */
export function clearFormatting(editor: EditorContext): void {
  editor.edit("Clear formatting", () => {
    // The engine also strips the inline style of a block whose whole text is
    // selected, alignment included; alignment is paragraph formatting.
    const alignments = editor
      .selectedBlocks()
      .map((block) => [block, block.style.getPropertyValue("text-align")] as const);
    editor.exec("removeFormat", null, false);
    for (const [block, alignment] of alignments) {
      if (alignment) block.style.setProperty("text-align", alignment);
      else if ((block.getAttribute("style") ?? "").trim() === "") block.removeAttribute("style");
    }
  });
}

/** Aligns the selected blocks; left is the default and so removes the style. */
export function align(editor: EditorContext, value: Alignment): void {
  editor.edit("Align", () => {
    for (const block of editor.selectedBlocks()) {
      if (value === "left") removeStyleProperty(block, "text-align");
      else block.style.setProperty("text-align", value);
    }
  });
}
