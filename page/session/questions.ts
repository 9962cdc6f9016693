// The session's questions as modal dialogs: built when asked, removed when
// answered. Each resolves with the value of the button chosen; Escape and
// closing answer the cancel value. The default button has focus, so Enter
// answers it.

export interface DialogButton<T> {
  label: string;
  value: T;
  /** The letter Alt chooses it by (underlined by the menus' dialog wiring). */
  mnemonic?: string;
  default?: boolean;
}

export interface DialogSpec<T> {
  title: string;
  /** Paragraphs of the message. */
  message: readonly string[];
  buttons: readonly DialogButton<T>[];
  /** The answer of Escape. */
  cancel: T;
}

/** Shows a modal dialog and answers the chosen button's value. */
export function askDialog<T>(spec: DialogSpec<T>): Promise<T> {
  const dialog = document.createElement("dialog");
  dialog.className = "app-dialog";
  const title = document.createElement("h2");
  title.className = "app-dialog-title";
  title.id = `app-dialog-title-${++dialogCount}`;
  title.textContent = spec.title;
  dialog.setAttribute("aria-labelledby", title.id);
  dialog.append(title);
  for (const paragraph of spec.message) {
    const p = document.createElement("p");
    p.className = "app-dialog-message";
    p.textContent = paragraph;
    dialog.append(p);
  }
  const row = document.createElement("div");
  row.className = "app-dialog-buttons";
  let focused: HTMLButtonElement | null = null;
  const buttons = spec.buttons.map((button) => {
    const element = document.createElement("button");
    element.type = "button";
    element.textContent = button.label;
    if (button.mnemonic) element.dataset.mnemonic = button.mnemonic;
    if (button.default) {
      element.classList.add("default");
      element.autofocus = true;
      focused = element;
    }
    row.append(element);
    return { element, value: button.value };
  });
  dialog.append(row);

  return new Promise<T>((resolve) => {
    let answered = false;
    const answer = (value: T): void => {
      if (answered) return;
      answered = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(value);
    };
    for (const { element, value } of buttons) {
      element.addEventListener("click", () => answer(value));
    }
    // Escape: the engine's cancel; answered here so the dialog never lingers.
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      answer(spec.cancel);
    });
    dialog.addEventListener("close", () => answer(spec.cancel));
    document.body.append(dialog);
    dialog.showModal();
    (focused as HTMLButtonElement | null)?.focus();
  });
}

let dialogCount = 0;

export const DISCARD_MESSAGE = "Save this document before continuing, or discard its changes.";
export const EXIT_MESSAGE = "Save this document before exiting, or discard its changes.";

export type DiscardAnswer = "cancel" | "discard" | "save";

/** The unsaved-work question. */
export function askDiscard(message: string): Promise<DiscardAnswer> {
  return askDialog<DiscardAnswer>({
    title: "Save your changes?",
    message: [message],
    buttons: [
      { label: "Cancel", value: "cancel", mnemonic: "c", default: true },
      { label: "Discard changes", value: "discard", mnemonic: "d" },
      { label: "Save", value: "save", mnemonic: "s" },
    ],
    cancel: "cancel",
  });
}

/** The plain-text question: true only for "Switch to plain text". */
export function askTextConversion(): Promise<boolean> {
  return askDialog<boolean>({
    title: "Switch to plain text?",
    message: [
      "Plain text keeps the document body as text. Formatting, pictures, tables, headers and footers will be removed. Your original file stays unchanged until you save.",
    ],
    buttons: [
      { label: "Cancel", value: false, mnemonic: "c", default: true },
      { label: "Switch to plain text", value: true, mnemonic: "p" },
    ],
    cancel: false,
  });
}

/** The line under the conversion question: what the Word file holds that may be lost. */
export function conversionFeaturesLine(features: readonly string[]): string {
  return features.length > 0
    ? `This document contains: ${features.join(", ")}.`
    : "Some original Word formatting or metadata may be lost.";
}

/** Whether to save an opened Word document as a simpler, converted file. */
export function askWordConversion(features: readonly string[]): Promise<boolean> {
  return askDialog<boolean>({
    title: "Save a converted document?",
    message: [
      "This edit or file format cannot yet preserve all of the original Word document. " +
        "Saving will create a simpler document from what Penrook can display. " +
        "Some content, formatting or page layout may be lost. " +
        "Choose a separate file to keep the original.",
      conversionFeaturesLine(features),
    ],
    buttons: [
      { label: "Cancel", value: false, mnemonic: "c", default: true },
      { label: "Save converted file", value: true, mnemonic: "s" },
    ],
    cancel: false,
  });
}
