// Dialogs of the page: mnemonics (Alt+letter acts on the topmost modal
// dialog), the close buttons, the Insert table dialog and the static
// Revision History and About dialogs.

import { underlineMnemonic, mnemonicKey } from "./menus";

export const TABLE_COLUMNS = { min: 1, max: 20, fallback: 3 } as const;
export const TABLE_ROWS = { min: 1, max: 200, fallback: 3 } as const;

/** A dialog field's number: an integer, 3 when it is not one, within its range. */
export function tableFieldValue(
  text: string,
  range: { min: number; max: number; fallback: number },
): number {
  const parsed = Number.parseInt(text, 10);
  const value = Number.isNaN(parsed) ? range.fallback : parsed;
  return Math.min(range.max, Math.max(range.min, value));
}

/** The control a mnemonic element stands for: a label's control, else itself. */
function controlOf(element: HTMLElement): HTMLElement {
  if (element instanceof HTMLLabelElement) return element.control ?? element;
  return element;
}

/** Marks the mnemonics of `dialog`'s elements: shortcut attribute and underlined letter. */
export function prepareDialogMnemonics(dialog: HTMLElement): void {
  for (const element of dialog.querySelectorAll<HTMLElement>("[data-mnemonic]")) {
    if (element.dataset.mnemonicReady) continue;
    element.dataset.mnemonicReady = "true";
    const letter = element.dataset.mnemonic ?? "";
    controlOf(element).setAttribute("aria-keyshortcuts", `Alt+${letter.toUpperCase()}`);
    if (element instanceof HTMLLabelElement) {
      // The label's own words become a caption span, so the control stays apart.
      const own = [...element.childNodes].filter(
        (node) => node.nodeType === Node.TEXT_NODE && (node.textContent ?? "").trim() !== "",
      );
      const holder = own.find((node) =>
        (node.textContent ?? "").toLowerCase().includes(letter.toLowerCase()),
      );
      if (holder) {
        const caption = document.createElement("span");
        caption.className = "dialog-caption";
        caption.textContent = (holder.textContent ?? "").trim();
        holder.replaceWith(caption);
        underlineMnemonic(caption, letter);
        continue;
      }
    }
    underlineMnemonic(element, letter);
  }
}

function topmostDialog(): HTMLDialogElement | null {
  const open = [...document.querySelectorAll<HTMLDialogElement>("dialog[open]")];
  return open.at(-1) ?? null;
}

/** Alt+letter in a dialog: focus the element with that mnemonic, and press it if it is a button. */
export function installDialogMnemonics(): void {
  window.addEventListener(
    "keydown",
    (event) => {
      if (!event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return;
      const dialog = topmostDialog();
      if (!dialog) return;
      prepareDialogMnemonics(dialog);
      const letter = mnemonicKey(event);
      if (!letter) return;
      for (const element of dialog.querySelectorAll<HTMLElement>("[data-mnemonic]")) {
        if ((element.dataset.mnemonic ?? "").toLowerCase() !== letter) continue;
        if (element.getClientRects().length === 0) continue;
        const control = controlOf(element);
        if ((control as HTMLButtonElement).disabled) continue;
        event.preventDefault();
        event.stopPropagation();
        control.focus();
        if (
          control instanceof HTMLButtonElement ||
          (control instanceof HTMLInputElement && ["checkbox", "radio"].includes(control.type))
        ) {
          control.click();
        } else if (control instanceof HTMLInputElement) {
          control.select();
        }
        return;
      }
    },
    { capture: true },
  );
}

/**
 * Shows `dialog` as a modal unless it is open. Closing hands focus back to
 * what had it at opening; given the document, the engine would put a caret
 * of its own there before the editor restores the user's, so nothing keeps
 * the focus while the dialog is open.
 */
export function openModal(dialog: HTMLDialogElement): void {
  if (dialog.open) return;
  (document.activeElement as HTMLElement | null)?.blur();
  dialog.showModal();
}

/** Every `[data-close]` button closes its dialog. */
export function wireCloseButtons(root: ParentNode): void {
  root.addEventListener("click", (event) => {
    const button = (event.target as Element).closest?.("[data-close]");
    button?.closest("dialog")?.close();
  });
}

/** Fills `[data-build-info]` elements with the version and build time. */
export function fillBuildInfo(root: ParentNode, version: string, built: string): void {
  for (const element of root.querySelectorAll<HTMLElement>("[data-build-info]")) {
    element.textContent = `Version ${version}. Built ${built}`;
  }
}

export interface InsertTableDialogElements {
  dialog: HTMLDialogElement;
  form: HTMLFormElement;
  columns: HTMLInputElement;
  rows: HTMLInputElement;
  insert: HTMLButtonElement;
}

/**
 * The Insert table dialog: Insert (also Enter) reads both fields, closes
 * and inserts; closing returns focus to the document.
 */
export class InsertTableDialog {
  constructor(
    private readonly elements: InsertTableDialogElements,
    insert: (rows: number, columns: number) => void,
    focusDocument: () => void,
  ) {
    const { dialog, form, columns, rows } = elements;
    prepareDialogMnemonics(dialog);
    // The page's policy allows no form submission, so Insert and Enter act directly.
    form.addEventListener("submit", (event) => event.preventDefault());
    const submit = (): void => {
      const columnCount = tableFieldValue(columns.value, TABLE_COLUMNS);
      const rowCount = tableFieldValue(rows.value, TABLE_ROWS);
      dialog.close();
      insert(rowCount, columnCount);
    };
    elements.insert.addEventListener("click", submit);
    dialog.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" || event.isComposing) return;
      const target = event.target as HTMLElement;
      // Enter on another button presses that button.
      if (target instanceof HTMLButtonElement && target !== elements.insert) return;
      event.preventDefault();
      submit();
    });
    dialog.addEventListener("close", () => focusDocument());
  }

  show(): void {
    const { dialog, columns } = this.elements;
    openModal(dialog);
    columns.focus();
    columns.select();
  }
}
