// The editor's event listeners: the plain-text input, the flow, and the
// document- and window-level ones that `dispose` cancels. Listeners only run
// commands (through the command table) and the editor's transactions.

import { CommandTable } from "../commands/command_table";
import { ImageResize } from "../commands/pictures";
import type { CoalesceKey } from "../history/history";
import type { Editor } from "../state/editor";
import { bindClipboard } from "./clipboard";
import { keepReplacementsApart } from "./replacements";

// ---- Input events as history steps -----------------------------------------
//
// An input event of the engine becomes a history step with a label for the
// History panel and a key under which consecutive steps may merge.
export interface InputStep {
  label: string;
  coalesce: CoalesceKey | null;
}

const TYPING_TYPES: ReadonlySet<string> = new Set([
  "insertReplacementText",
  "insertCompositionText",
  "insertParagraph",
  "insertLineBreak",
]);

/** The label and coalescing key of an input event's `inputType` (missing means unknown). */
export function inputStep(inputType: string | null | undefined): InputStep {
  const type = inputType ?? "";
  if (type.startsWith("insertText") || TYPING_TYPES.has(type)) {
    return { label: "Typing", coalesce: "typing" };
  }
  if (type === "deleteByCut") return { label: "Cut", coalesce: null };
  if (type === "deleteByDrag" || type === "insertFromDrop")
    return { label: "Move", coalesce: "drag" };
  if (type.startsWith("delete")) return { label: "Delete", coalesce: "delete" };
  if (type === "insertFromPaste") return { label: "Paste", coalesce: null };
  if (type.startsWith("format")) return { label: "Format", coalesce: null };
  return { label: "Edit", coalesce: null };
}

/** Keys that move the caret; pressing one seals the history so typing after it starts a new step. */
export function isSealingKey(key: string): boolean {
  return (
    key.startsWith("Arrow") ||
    key.startsWith("Home") ||
    key.startsWith("End") ||
    key.startsWith("Page")
  );
}

// ---- Listeners ----------------------------------------------------------------

function interceptHistoryInput(commands: CommandTable, target: HTMLElement): void {
  target.addEventListener("beforeinput", (event) => {
    if (event.inputType === "historyUndo") {
      event.preventDefault();
      commands.run("undo");
    } else if (event.inputType === "historyRedo") {
      event.preventDefault();
      commands.run("redo");
    }
  });
}

function isPlainTab(event: KeyboardEvent): boolean {
  return event.key === "Tab" && !event.ctrlKey && !event.metaKey && !event.altKey;
}

function bindPlainInput(editor: Editor, commands: CommandTable, input: HTMLTextAreaElement): void {
  interceptHistoryInput(commands, input);
  input.addEventListener("input", (event) => {
    const step = inputStep((event as InputEvent).inputType);
    editor.commit(step.label, step.coalesce);
  });
  keepReplacementsApart(editor, input);
  const selectionChanged = (): void => {
    const state = editor.history.current;
    if (state) state.plainSelection = { start: input.selectionStart, end: input.selectionEnd };
    editor.emit("selection");
  };
  input.addEventListener("select", selectionChanged);
  input.addEventListener("selectionchange", selectionChanged);
  input.addEventListener("click", () => {
    editor.history.seal();
    editor.emit("selection");
  });
  input.addEventListener("keyup", () => editor.emit("selection"));
  input.addEventListener("keydown", (event) => {
    if (isPlainTab(event)) {
      event.preventDefault();
      commands.run("insert-text", "\t", "Tab");
    } else if (isSealingKey(event.key)) {
      editor.history.seal();
    }
  });
}

/** Keys that take the caret to the document's end. */
function reachesEnd(event: KeyboardEvent): boolean {
  if (event.key === "End") return event.ctrlKey || event.metaKey;
  return event.key === "ArrowDown" && event.metaKey;
}

function onFlowKeyDown(editor: Editor, commands: CommandTable, event: KeyboardEvent): void {
  // The engine moves the caret and scrolls to it by its layout: the whole
  // document's, placed, rather than the part laid out so far.
  if (editor.layoutDeferred && reachesEnd(event)) editor.paginator.finish?.();
  if (isPlainTab(event)) {
    event.preventDefault();
    if (editor.cell()) commands.run(event.shiftKey ? "previous-cell" : "next-cell");
    // Arrives as an "insertText" input event, so it merges with typing.
    else if (!event.shiftKey) editor.exec("insertText", "\t");
    return;
  }
  if ((event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === "v") {
    editor.plainPaste = true;
    return;
  }
  if (isSealingKey(event.key)) editor.history.seal();
}

function onFlowMouseDown(editor: Editor, commands: CommandTable, event: MouseEvent): void {
  const picture = event.target instanceof HTMLImageElement ? event.target : null;
  if (event.button === 0 && !picture) editor.selectingText = true;
  editor.history.seal();
  if (event.button === 0 && picture) {
    event.preventDefault();
    commands.run("select-picture", picture);
  } else {
    editor.hideImage();
  }
}

function bindFlow(editor: Editor, commands: CommandTable, flow: HTMLElement): void {
  interceptHistoryInput(commands, flow);
  flow.addEventListener("input", (event) => {
    if (editor.suppress > 0) return;
    editor.normalize();
    const step = inputStep((event as InputEvent).inputType);
    editor.commit(step.label, step.coalesce);
  });
  keepReplacementsApart(editor, flow);
  bindClipboard(editor, commands, flow);
  flow.addEventListener("dragstart", () => {
    editor.finishTextSelection();
    editor.dragging = true;
  });
  flow.addEventListener("dragend", () => {
    editor.dragging = false;
  });
  flow.addEventListener("keydown", (event) => onFlowKeyDown(editor, commands, event));
  flow.addEventListener("mousedown", (event) => onFlowMouseDown(editor, commands, event));
  // A picture's height is known only once it has loaded, and it moves the
  // blocks after it; load events do not bubble, hence the capture phase.
  flow.addEventListener("load", () => editor.relayout(), true);
}

function bindDocument(editor: Editor, signal: AbortSignal): void {
  document.addEventListener(
    "selectionchange",
    () => {
      if (!editor.rangeInFlow()) return;
      editor.rememberSelection();
      if (!editor.selectingText) editor.updateSelection();
    },
    { signal },
  );
  document.addEventListener("mouseup", () => editor.finishTextSelection(), { signal });
  window.addEventListener("blur", () => editor.finishTextSelection(), { signal });
}

/**
 * Resizes the selected picture by the frame's handle: a press on the handle
 * starts it, pointer moves follow with the pointer captured (so the gesture
 * continues outside the handle) and the release makes it one history step.
 */
export function resizeImage(editor: Editor, event: PointerEvent): void {
  const handle = event.currentTarget;
  if (event.button !== 0 || !(handle instanceof Element)) return;
  const resize = ImageResize.start(editor, event.clientX);
  if (!resize) return;
  event.preventDefault();
  const pointer = event.pointerId;
  handle.setPointerCapture(pointer);
  const gesture = new AbortController();
  const options = { signal: gesture.signal };
  const end = (): void => {
    gesture.abort();
    if (handle.hasPointerCapture(pointer)) handle.releasePointerCapture(pointer);
    resize.finish();
  };
  handle.addEventListener(
    "pointermove",
    (move) => {
      if ((move as PointerEvent).pointerId === pointer) resize.move((move as PointerEvent).clientX);
    },
    options,
  );
  // A cancelled pointer ends the gesture as well: the picture already has the
  // size shown, and the history must hold it.
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) {
    handle.addEventListener(
      type,
      (up) => {
        if ((up as PointerEvent).pointerId === pointer) end();
      },
      options,
    );
  }
}

function bindPictureFrame(editor: Editor, signal: AbortSignal): void {
  const handle = editor.overlay.querySelector(".handle");
  handle?.addEventListener("pointerdown", (event) => resizeImage(editor, event as PointerEvent), {
    signal,
  });
}

/** Installs every listener of `editor`. */
export function bindEditor(editor: Editor): void {
  // The editor's own events act on that editor, whichever one is being edited.
  const commands = new CommandTable(() => editor);
  if (editor.plainInput) bindPlainInput(editor, commands, editor.plainInput);
  bindFlow(editor, commands, editor.flow);
  bindDocument(editor, editor.bindings.signal);
  // Header and footer editors draw no frame; the body's frame is the body's.
  if (!editor.auxiliary) bindPictureFrame(editor, editor.bindings.signal);
}
