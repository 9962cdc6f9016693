// The History box of the side panel, the undo and redo controls, and the
// document title with its unsaved marker (also in the window title).

import type { EditHistory } from "../editor/history/history";

export class HistoryPanel {
  constructor(
    private readonly list: HTMLElement,
    private readonly history: EditHistory,
    private readonly titleElement: HTMLElement,
    /** The document's name, "" when it has none. */
    private readonly documentName: () => string,
  ) {
    list.addEventListener("click", (event) => {
      const item = (event.target as Element).closest<HTMLElement>("[data-index]");
      if (!item) return;
      this.history.jumpTo(Number(item.dataset.index));
    });
    // History items leave the focus in the document.
    list.addEventListener("mousedown", (event) => event.preventDefault());
  }

  /** Rebuilds the list, enables undo and redo, and refreshes the title. */
  refresh(): void {
    const history = this.history;
    const items = history.states.map((state, index) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "history-item";
      button.dataset.index = String(index);
      button.textContent = state.label;
      if (index === history.index) {
        button.classList.add("current");
        button.setAttribute("aria-current", "step");
      } else if (index > history.index) {
        button.classList.add("future");
      }
      item.append(button);
      return item;
    });
    this.list.replaceChildren(...items);
    this.list.querySelector(".current")?.scrollIntoView({ block: "nearest" });
    for (const control of document.querySelectorAll<HTMLButtonElement>('[data-action="undo"]')) {
      control.disabled = !history.canUndo();
    }
    for (const control of document.querySelectorAll<HTMLButtonElement>('[data-action="redo"]')) {
      control.disabled = !history.canRedo();
    }
    this.refreshTitle();
  }

  /** "Name •" in the title area and "• Name — Penrook" as the window title. */
  refreshTitle(): void {
    const name = this.documentName() || "Untitled";
    const dirty = this.history.dirty;
    this.titleElement.textContent = dirty ? `${name} •` : name;
    this.titleElement.title = name;
    document.title = `${dirty ? "• " : ""}${name} — Penrook`;
  }
}
