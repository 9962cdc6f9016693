// Page setup controls: the Layout menu's size, orientation and margin items
// and the side panel's Page box, and the one operation that applies a
// changed setup to the page view (also used when a document loads and by
// agents). The setup is not an undoable edit: a change marks the document
// unsaved instead.

import {
  DEFAULT_PAGE_SETUP,
  MARGIN_PRESETS,
  MARGIN_PRESET_KEYS,
  PAPER_SIZES,
  PAPER_SIZE_KEYS,
  pageGeometry,
  resolveMargins,
  type PageGeometry,
  type PageSetup,
} from "../editor/document/page_setup";

export const MARGINS_TOO_LARGE = "Leave at least 20 mm for the document text.";

export interface PageSetupElements {
  /** The Layout menu's containers for size and margin items, and the menu itself. */
  sizeItems: HTMLElement;
  marginItems: HTMLElement;
  layoutMenu: HTMLElement;
  sizeSelect: HTMLSelectElement;
  orientationSelect: HTMLSelectElement;
  marginsSelect: HTMLSelectElement;
}

export interface PageSetupTargets {
  /** Gives the page view its new geometry (regions first, then the editor). */
  applyGeometry(geometry: PageGeometry): void;
  showStatus(text: string): void;
  closeMenus(): void;
  /** Marks the document unsaved (the history's dirty flag). */
  markDirty(): void;
  /** Called after the setup changed and on dirtying changes (drafts, spacing panel). */
  changed?(dirty: boolean): void;
  /** Opens the page spacing panel (the margins select's "Custom" entry). */
  openSpacing(): void;
}

function menuItem(label: string, data: Record<string, string>): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "menu-item";
  button.setAttribute("role", "menuitemradio");
  button.setAttribute("aria-checked", "false");
  for (const [key, value] of Object.entries(data)) button.dataset[key] = value;
  const text = document.createElement("span");
  text.className = "menu-label";
  text.textContent = label;
  button.append(text);
  return button;
}

function option(value: string, label: string): HTMLOptionElement {
  const element = document.createElement("option");
  element.value = value;
  element.textContent = label;
  return element;
}

/** "{name}  ({width} × {height} mm)", with two spaces before the parenthesis. */
export function paperLabel(key: keyof typeof PAPER_SIZES): string {
  const paper = PAPER_SIZES[key];
  return `${paper.name}  (${paper.width} × ${paper.height} mm)`;
}

function sameGeometry(a: PageGeometry, b: PageGeometry): boolean {
  return (Object.keys(a) as (keyof PageGeometry)[]).every((key) => a[key] === b[key]);
}

export class PageSetupPanel {
  setup: PageSetup = { ...DEFAULT_PAGE_SETUP };
  // The geometry last given to the page view. A setup that derives the same
  // pixels (a spacing guide dragged by less than a pixel) lays nothing out again.
  private geometry: PageGeometry | null = null;

  constructor(
    private readonly elements: PageSetupElements,
    private readonly targets: PageSetupTargets,
  ) {
    const { sizeItems, marginItems, sizeSelect, marginsSelect, orientationSelect } = elements;
    for (const key of PAPER_SIZE_KEYS) {
      sizeItems.append(menuItem(paperLabel(key), { pageSize: key }));
      sizeSelect.append(option(key, paperLabel(key)));
    }
    for (const key of MARGIN_PRESET_KEYS) {
      marginItems.append(menuItem(MARGIN_PRESETS[key].name, { margins: key }));
      marginsSelect.append(option(key, MARGIN_PRESETS[key].name));
    }
    marginsSelect.append(option("custom", "Custom"));

    elements.layoutMenu.addEventListener("click", (event) => {
      const item = (event.target as Element).closest<HTMLElement>(
        "[data-page-size], [data-orientation], [data-margins]",
      );
      if (!item) return;
      const { pageSize, orientation, margins } = item.dataset;
      if (pageSize) this.apply({ size: pageSize as PageSetup["size"] });
      else if (orientation) this.apply({ orientation: orientation as PageSetup["orientation"] });
      else if (margins) this.apply({ margins: margins as PageSetup["margins"] });
    });
    sizeSelect.addEventListener("change", () =>
      this.apply({ size: sizeSelect.value as PageSetup["size"] }),
    );
    orientationSelect.addEventListener("change", () =>
      this.apply({ orientation: orientationSelect.value as PageSetup["orientation"] }),
    );
    marginsSelect.addEventListener("change", () => {
      if (marginsSelect.value === "custom") {
        // Custom margins are made in the spacing panel, not by picking the entry.
        this.sync();
        this.targets.openSpacing();
        return;
      }
      this.apply({ margins: marginsSelect.value as PageSetup["margins"] });
    });
  }

  /**
   * Applies `changes` over the current setup (or alone with `replace`). A
   * change by the user (`dirty`) with custom margins that leave too little
   * text area is refused with a message; a loaded document gets Normal
   * margins instead. Answers whether the setup was applied.
   */
  apply(changes: Partial<PageSetup>, dirty = true, replace = false): boolean {
    this.targets.closeMenus();
    const next: PageSetup = replace
      ? ({ ...DEFAULT_PAGE_SETUP, ...changes } as PageSetup)
      : { ...this.setup, ...changes };
    if (next.margins === "custom" && !resolveMargins(next).custom) {
      if (dirty) {
        this.targets.showStatus(MARGINS_TOO_LARGE);
        this.sync();
        return false;
      }
      next.margins = "normal";
      delete next.customMargins;
    }
    if (next.margins !== "custom") delete next.customMargins;
    this.setup = next;
    this.sync();
    const geometry = pageGeometry(next);
    if (!this.geometry || !sameGeometry(geometry, this.geometry)) {
      this.geometry = geometry;
      this.targets.applyGeometry(geometry);
    }
    if (dirty) this.targets.markDirty();
    this.targets.changed?.(dirty);
    return true;
  }

  /** Shows the current setup in the Layout menu's checks and the three selects. */
  sync(): void {
    const { layoutMenu, sizeSelect, orientationSelect, marginsSelect } = this.elements;
    const setup = this.setup;
    for (const item of layoutMenu.querySelectorAll<HTMLElement>("[data-page-size]")) {
      item.setAttribute("aria-checked", String(item.dataset.pageSize === setup.size));
    }
    for (const item of layoutMenu.querySelectorAll<HTMLElement>("[data-orientation]")) {
      item.setAttribute("aria-checked", String(item.dataset.orientation === setup.orientation));
    }
    for (const item of layoutMenu.querySelectorAll<HTMLElement>("[data-margins]")) {
      item.setAttribute("aria-checked", String(item.dataset.margins === setup.margins));
    }
    sizeSelect.value = setup.size;
    orientationSelect.value = setup.orientation;
    marginsSelect.value = setup.margins;
  }
}
