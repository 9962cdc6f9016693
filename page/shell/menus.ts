// The menu bar: opening and closing menus, their keyboard handling and
// mnemonics, the Recent submenu of the File menu, and running the action of
// any clicked `data-action` element. Menus are all closed or exactly one is
// open; the Recent panel is open only inside the open File menu.

import type { Editor } from "../editor/state/editor";
import { FIELD_ITEMS, TABLE_ITEMS } from "./actions";

/** Delay before the Recent panel closes after the pointer left it, ms. */
export const RECENT_CLOSE_MS = 150;

export interface MenuTargets {
  /** The editor menus act on (body, or header or footer being edited). */
  editing(): Editor;
  /** Rebuilds the Recent list element (the recent files module's). */
  renderRecentList(list: HTMLElement): void | Promise<void>;
  closePopover(): void;
  /** Gives the document surface focus back. */
  focusDocument(): void;
  /** Runs an action by name (plain-text rules included). */
  run(action: string): void;
}

function isDialogOpen(): boolean {
  return document.querySelector("dialog[open]") !== null;
}

function isShown(element: Element): boolean {
  return element.getClientRects().length > 0 && !(element as HTMLElement).hidden;
}

function isEnabled(element: Element): boolean {
  return !(element as HTMLButtonElement).disabled && isShown(element);
}

/** The letter of an Alt+letter key, whatever character the layout makes with Alt. */
export function mnemonicKey(event: KeyboardEvent): string {
  const match = /^(?:Key([A-Z])|Digit(\d))$/.exec(event.code);
  if (match) return (match[1] ?? match[2] ?? "").toLowerCase();
  return event.key.length === 1 ? event.key.toLowerCase() : "";
}

/**
 * Arrow keys, Home and End among `count` items, with wrap-around; `at` is
 * the focused item's index, or -1 when none has focus.
 */
function moveInList(key: string, at: number, count: number, move: (index: number) => void): void {
  if (key === "ArrowDown") move(at + 1);
  else if (key === "ArrowUp") move(at < 0 ? count - 1 : at - 1);
  else if (key === "Home") move(0);
  else if (key === "End") move(count - 1);
}

/** Places the Recent panel beside its trigger, on the side with room. */
export function placeRecentPanel(
  trigger: DOMRect,
  panel: { width: number; height: number },
  window: { width: number; height: number },
): {
  left: number;
  top: number;
  minWidth: number;
  maxWidth: number;
  maxHeight: number;
  openLeft: boolean;
} {
  const right = window.width - trigger.right - 12;
  const left = trigger.left - 12;
  const openLeft = right < 360 && left > right;
  const space = openLeft ? left : right;
  const minWidth = Math.min(560, space);
  const maxWidth = Math.min(720, space);
  const width = Math.min(Math.max(panel.width, minWidth), maxWidth);
  const x = openLeft ? trigger.left - width + 1 : trigger.right - 1;
  const top = Math.max(12, Math.min(trigger.top - 4, window.height - panel.height - 12));
  return { left: x, top, minWidth, maxWidth, maxHeight: window.height - 24, openLeft };
}

export class MenuBar {
  readonly menus: HTMLElement[];
  private open: HTMLElement | null = null;
  private recentOpen = false;
  private recentCloseTimer = 0;
  private returningFocus = false;

  constructor(
    readonly root: HTMLElement,
    private readonly fileMenu: HTMLElement,
    private readonly recent: {
      container: HTMLElement;
      trigger: HTMLElement;
      panel: HTMLElement;
      list: HTMLElement;
    },
    private readonly targets: MenuTargets,
  ) {
    this.menus = [...root.querySelectorAll<HTMLElement>(".menu")];
    for (const menu of this.menus) {
      const button = this.button(menu);
      const letter = button.dataset.mnemonic ?? "";
      button.setAttribute("aria-haspopup", "menu");
      button.setAttribute("aria-expanded", "false");
      button.setAttribute("aria-keyshortcuts", `Alt+${letter.toUpperCase()}`);
      underlineMnemonic(button, letter);
      for (const item of menu.querySelectorAll<HTMLElement>(".menu-item[data-mnemonic]")) {
        const label = item.querySelector(".menu-label") ?? item;
        underlineMnemonic(label as HTMLElement, item.dataset.mnemonic ?? "");
      }
      button.addEventListener("click", (event) => {
        event.stopPropagation();
        if (this.open === menu) {
          this.closeAll();
          return;
        }
        this.openMenu(menu);
        // Opened from the keyboard: go to the first item as a desktop menu does.
        if (event.detail === 0) this.focusFirst(menu);
      });
      button.addEventListener("keydown", (event) => {
        if (event.key === "ArrowDown" && this.open !== menu && menu !== fileMenu) {
          event.preventDefault();
          this.openMenu(menu);
          this.focusFirst(menu);
        }
      });
      menu.addEventListener("pointerenter", () => {
        if (this.open && this.open !== menu) this.openMenu(menu);
      });
    }
    // Mnemonic letters show while Alt is held, as in desktop menus.
    const showMnemonics = (on: boolean): void => {
      document.body.classList.toggle("show-mnemonics", on);
    };
    window.addEventListener("keydown", (event) => showMnemonics(event.key === "Alt"));
    window.addEventListener("keyup", () => showMnemonics(false));
    window.addEventListener("blur", () => showMnemonics(false));
    // Before every other key handler: menus come first, shortcuts after.
    window.addEventListener("keydown", (event) => this.onKey(event), { capture: true });
    window.addEventListener("click", () => this.closeAll());
    fileMenu.addEventListener("keydown", (event) => this.onFileKey(event));
    fileMenu.addEventListener("focusout", (event) => {
      const next = event.relatedTarget;
      // Only while the File menu is the open one: moving to another menu keeps that open.
      if (this.open !== fileMenu) return;
      if (!(next instanceof Node) || !fileMenu.contains(next)) this.closeAll();
    });
    this.wireRecent();
    window.addEventListener("resize", () => {
      if (this.recentOpen) this.placeRecent();
    });
  }

  get openMenuElement(): HTMLElement | null {
    return this.open;
  }

  button(menu: HTMLElement): HTMLElement {
    return menu.querySelector<HTMLElement>(".menu-button")!;
  }

  visibleMenus(): HTMLElement[] {
    return this.menus.filter(isShown);
  }

  /** Closes every menu and the Recent panel. */
  closeAll(): void {
    this.closeRecent();
    for (const menu of this.menus) {
      menu.classList.remove("open");
      this.button(menu).setAttribute("aria-expanded", "false");
    }
    this.open = null;
  }

  openMenu(menu: HTMLElement): void {
    this.closeAll();
    this.refreshItems();
    menu.classList.add("open");
    this.button(menu).setAttribute("aria-expanded", "true");
    this.open = menu;
  }

  /**
   * Table items are enabled only with the caret in a table, field items only
   * while a header or footer is edited; the Recent list is rebuilt.
   */
  refreshItems(): void {
    const editing = this.targets.editing();
    const inTable = editing.state()?.table ?? false;
    const enable = (names: readonly string[], on: boolean): void => {
      for (const name of names) {
        for (const item of this.root.querySelectorAll<HTMLButtonElement>(
          `.menu-list [data-action="${name}"]`,
        )) {
          item.disabled = !on;
        }
      }
    };
    enable(TABLE_ITEMS, inTable);
    enable(FIELD_ITEMS, editing.auxiliary);
    void this.targets.renderRecentList(this.recent.list);
  }

  /** The menu's enabled, visible items outside the Recent panel. */
  items(menu: HTMLElement): HTMLElement[] {
    return [...menu.querySelectorAll<HTMLElement>(".menu-list .menu-item")].filter(
      (item) => !this.recent.panel.contains(item) && isEnabled(item),
    );
  }

  focusFirst(menu: HTMLElement): void {
    this.items(menu)[0]?.focus();
  }

  private onKey(event: KeyboardEvent): void {
    if (event.defaultPrevented || event.isComposing || event.ctrlKey || event.metaKey) return;
    if (isDialogOpen()) return;
    if (event.altKey) {
      const letter = mnemonicKey(event);
      const menu = this.visibleMenus().find((m) => this.button(m).dataset.mnemonic === letter);
      if (letter && menu) {
        event.preventDefault();
        this.closeAll();
        this.openMenu(menu);
        this.focusFirst(menu);
        return;
      }
    }
    const menu = this.open;
    const target = event.target instanceof Node ? event.target : null;
    if (!menu || (target && this.recent.panel.contains(target))) return;
    if (
      target === this.recent.trigger &&
      ["ArrowDown", "ArrowRight", "Enter", " ", "Escape", "ArrowLeft"].includes(event.key)
    ) {
      return;
    }
    const items = this.items(menu);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (index: number): void => {
      event.preventDefault();
      items[(index + items.length) % items.length]?.focus();
    };
    const letter = event.altKey ? "" : mnemonicKey(event);
    const byLetter = letter ? items.find((item) => item.dataset.mnemonic === letter) : undefined;
    if (byLetter) {
      event.preventDefault();
      byLetter.focus();
      byLetter.click();
      return;
    }
    switch (event.key) {
      case "Escape":
        event.preventDefault();
        this.closeAll();
        this.button(menu).focus();
        return;
      case "Tab":
        event.preventDefault();
        this.closeAll();
        this.targets.focusDocument();
        return;
      case "ArrowLeft":
      case "ArrowRight": {
        event.preventDefault();
        const visible = this.visibleMenus();
        const step = event.key === "ArrowRight" ? 1 : -1;
        const next = visible[(visible.indexOf(menu) + step + visible.length) % visible.length];
        if (next) {
          this.openMenu(next);
          this.focusFirst(next);
        }
        return;
      }
      default:
        moveInList(event.key, at, items.length, move);
        return;
    }
  }

  /** The File menu's own keys, for what the menu bar left alone. */
  private onFileKey(event: KeyboardEvent): void {
    if (event.defaultPrevented || event.isComposing || isDialogOpen()) return;
    if (event.key === "Escape") {
      event.preventDefault();
      this.closeAll();
      this.button(this.fileMenu).focus();
      return;
    }
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    if (this.open !== this.fileMenu) this.openMenu(this.fileMenu);
    this.closeRecent();
    const items = this.items(this.fileMenu);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const down = event.key === "ArrowDown";
    const index = at < 0 ? (down ? 0 : items.length - 1) : at + (down ? 1 : -1);
    items[(index + items.length) % items.length]?.focus();
  }

  // ---- Recent submenu --------------------------------------------------------

  private wireRecent(): void {
    const { container, trigger, panel } = this.recent;
    container.addEventListener("pointerenter", () => {
      window.clearTimeout(this.recentCloseTimer);
      this.openRecent();
    });
    container.addEventListener("pointerleave", () => {
      window.clearTimeout(this.recentCloseTimer);
      this.recentCloseTimer = window.setTimeout(() => this.closeRecent(), RECENT_CLOSE_MS);
    });
    trigger.addEventListener("focus", () => {
      if (this.returningFocus) this.returningFocus = false;
      else this.openRecent();
    });
    trigger.addEventListener("click", (event) => {
      event.stopPropagation();
      this.openRecent();
    });
    // A click in the panel that is not on an entry keeps the menu open.
    panel.addEventListener("click", (event) => {
      if (!(event.target as Element).closest("button")) event.stopPropagation();
    });
    container.addEventListener("keydown", (event) => this.onRecentKey(event));
  }

  recentItems(): HTMLElement[] {
    return [...this.recent.panel.querySelectorAll<HTMLElement>("button, [role=menuitem]")].filter(
      isEnabled,
    );
  }

  get isRecentOpen(): boolean {
    return this.recentOpen;
  }

  openRecent(): Promise<void> {
    if (this.open !== this.fileMenu) return Promise.resolve();
    this.recentOpen = true;
    this.recent.trigger.setAttribute("aria-expanded", "true");
    this.recent.panel.hidden = false;
    this.placeRecent();
    return Promise.resolve(this.targets.renderRecentList(this.recent.list)).then(() => {
      if (this.recentOpen) this.placeRecent();
    });
  }

  closeRecent(): void {
    window.clearTimeout(this.recentCloseTimer);
    if (!this.recentOpen && this.recent.panel.hidden) return;
    this.recentOpen = false;
    this.recent.trigger.setAttribute("aria-expanded", "false");
    this.recent.panel.hidden = true;
  }

  private placeRecent(): void {
    const panel = this.recent.panel;
    const placed = placeRecentPanel(
      this.recent.trigger.getBoundingClientRect(),
      { width: panel.offsetWidth, height: panel.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    const style = panel.style;
    style.minWidth = `${placed.minWidth}px`;
    style.maxWidth = `${placed.maxWidth}px`;
    style.maxHeight = `${placed.maxHeight}px`;
    // Width limits first, then the place from the width they give.
    const again = placeRecentPanel(
      this.recent.trigger.getBoundingClientRect(),
      { width: panel.offsetWidth, height: panel.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    style.left = `${again.left}px`;
    style.top = `${again.top}px`;
    panel.classList.toggle("opens-left", again.openLeft);
  }

  private onRecentKey(event: KeyboardEvent): void {
    if (event.defaultPrevented || event.isComposing) return;
    const { trigger, panel } = this.recent;
    const onTrigger = event.target === trigger;
    const inPanel = event.target instanceof Node && panel.contains(event.target);
    const openAndFocus = (): void => {
      const items = this.recentItems();
      // With nothing to choose, the key moves on in the File menu.
      if (items.length === 0 && event.key === "ArrowDown") {
        void this.openRecent();
        return;
      }
      event.preventDefault();
      void this.openRecent().then(() => this.recentItems()[0]?.focus());
    };
    if (
      event.key === "ArrowRight" ||
      (onTrigger && ["ArrowDown", "Enter", " "].includes(event.key))
    ) {
      if (onTrigger || !inPanel) openAndFocus();
      return;
    }
    if (!inPanel) {
      if (onTrigger && (event.key === "ArrowLeft" || event.key === "Escape") && this.recentOpen) {
        event.preventDefault();
        this.closeRecent();
      }
      return;
    }
    const items = this.recentItems();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (index: number): void => {
      event.preventDefault();
      items[(index + items.length) % items.length]?.focus();
    };
    switch (event.key) {
      case "Enter":
      case " ":
        event.preventDefault();
        (document.activeElement as HTMLElement | null)?.click();
        return;
      case "ArrowLeft":
      case "Escape":
        event.preventDefault();
        this.closeRecent();
        this.returningFocus = true;
        trigger.focus();
        return;
      default:
        moveInList(event.key, at, items.length, move);
        return;
    }
  }
}

/** Wraps the first occurrence of `letter` in `element`'s own text in an underline. */
export function underlineMnemonic(element: HTMLElement, letter: string): void {
  if (!letter) return;
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (node.parentElement?.closest("kbd, u")) continue;
    const at = node.data.toLowerCase().indexOf(letter.toLowerCase());
    if (at < 0) continue;
    const rest = node.splitText(at);
    rest.splitText(1);
    const underline = document.createElement("u");
    underline.className = "mnemonic";
    rest.replaceWith(underline);
    underline.append(rest);
    return;
  }
}
