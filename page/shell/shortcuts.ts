// Keyboard shortcuts: a fixed table from keys to actions, and F3 and
// Shift+F3 for the next and previous found match. Cut, copy, paste
// and select all stay with the web engine except on Apple platforms, where
// the document's Meta shortcuts run the actions. The desktop application
// takes a few keys more, which a browser keeps for its own windows.

export const BASE_SHORTCUTS: Readonly<Record<string, string>> = {
  s: "save",
  o: "open",
  p: "print",
  z: "undo",
  y: "redo",
  b: "bold",
  i: "italic",
  u: "underline",
  "]": "grow-font",
  "[": "shrink-font",
  " ": "clear-format",
  l: "align-left",
  e: "align-center",
  r: "align-right",
  j: "align-justify",
  f: "find",
  h: "replace",
};

const SHIFTED: Readonly<Record<string, string>> = { s: "save-as", z: "redo" };

/** Keys only the desktop application takes (a browser's Ctrl+N opens a window). */
export const DESKTOP_SHORTCUTS: Readonly<Record<string, string>> = { n: "new" };

/** Actions that run wherever the focus is; the others only in the document. */
export const ANYWHERE: ReadonlySet<string> = new Set([
  "new",
  "save",
  "save-as",
  "open",
  "print",
  "undo",
  "redo",
  "find",
  "replace",
  "find-next",
  "find-previous",
]);

const APPLE_DOCUMENT_KEYS: Readonly<Record<string, string>> = {
  x: "cut",
  c: "copy",
  v: "paste",
  a: "select-all",
};

export interface ShortcutKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  isComposing?: boolean;
}

/**
 * The action of a key press, or null: F3 alone or with Shift; otherwise
 * Ctrl (or Cmd) without Alt; with Shift only Save as and Redo; the physical Equal key is subscript, with
 * Shift superscript, whatever character it makes. The desktop keys count
 * only in the desktop application.
 */
export function shortcutAction(event: ShortcutKey, desktop = false): string | null {
  if (event.key === "F3" && !(event.ctrlKey || event.metaKey || event.altKey)) {
    return event.shiftKey ? "find-previous" : "find-next";
  }
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.isComposing) return null;
  if (event.code === "Equal") return event.shiftKey ? "superscript" : "subscript";
  const key = event.key.toLowerCase();
  if (event.shiftKey) return SHIFTED[key] ?? null;
  return BASE_SHORTCUTS[key] ?? (desktop ? DESKTOP_SHORTCUTS[key] : undefined) ?? null;
}

/** Shows the desktop keys beside their menu items, as the other items show theirs. */
export function showDesktopShortcutLabels(root: ParentNode): void {
  for (const [key, action] of Object.entries(DESKTOP_SHORTCUTS)) {
    const item = root.querySelector<HTMLElement>(`.menu-item[data-action="${action}"]`);
    if (!item || item.querySelector("kbd")) continue;
    const label = document.createElement("kbd");
    label.textContent = `Ctrl+${key.toUpperCase()}`;
    item.append(label);
  }
}

/** On Apple platforms, the document's own Cmd keys for the clipboard actions. */
export function appleDocumentAction(event: ShortcutKey): string | null {
  if (!event.metaKey || event.ctrlKey || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (event.shiftKey) return key === "v" ? "paste-plain" : null;
  return APPLE_DOCUMENT_KEYS[key] ?? null;
}

export function isApplePlatform(): boolean {
  const platform =
    (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform ??
    navigator.platform;
  return /mac|iphone|ipad|ipod/i.test(platform);
}

/** A label written with Ctrl in the platform's spelling. */
export function platformLabel(label: string, apple: boolean): string {
  if (!apple) return label;
  return label.replaceAll("Ctrl+Shift+", "⇧⌘").replaceAll("Ctrl+", "⌘");
}

/** Rewrites the page's shortcut labels for Apple platforms. */
export function rewriteShortcutLabels(root: ParentNode): void {
  for (const element of root.querySelectorAll<HTMLElement>("kbd, [data-shortcut-label]")) {
    element.textContent = platformLabel(element.textContent ?? "", true);
  }
  for (const attribute of ["data-tip", "title", "aria-label"]) {
    for (const element of root.querySelectorAll<HTMLElement>(`[${attribute}]`)) {
      const value = element.getAttribute(attribute) ?? "";
      if (value.includes("Ctrl+")) element.setAttribute(attribute, platformLabel(value, true));
    }
  }
}

export interface ShortcutTargets {
  run(action: string): void;
  /** Whether `target` is the editing editor's surface or the plain-text input. */
  inDocument(target: EventTarget | null): boolean;
  closeMenusAndPopover(): void;
  apple: boolean;
  /** In the desktop application, which takes the desktop keys too. */
  desktop: boolean;
}

/** Installs the window's shortcut handler (after the menu bar's). */
export function installShortcuts(targets: ShortcutTargets): void {
  window.addEventListener("keydown", (event) => {
    if (event.key === "Escape") targets.closeMenusAndPopover();
    if (event.defaultPrevented) return;
    if (document.querySelector("dialog[open]")) return;
    const inDocument = targets.inDocument(document.activeElement);
    if (targets.apple && inDocument) {
      const clipboard = appleDocumentAction(event);
      if (clipboard) {
        event.preventDefault();
        targets.run(clipboard);
        return;
      }
    }
    const action = shortcutAction(event, targets.desktop);
    if (!action) return;
    if (!ANYWHERE.has(action) && !inDocument) return;
    event.preventDefault();
    targets.run(action);
  });
}
