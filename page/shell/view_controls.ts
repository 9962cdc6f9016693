// The View controls: page arrangement, zoom and the pointer size. Zoom
// scales the page stack (whose coordinates stay unzoomed) inside a box of
// the scaled size, so the stage scrolls over the zoomed pages; the
// paginator is told the arrangement and the width available in unzoomed
// pixels.

import type { Paginator } from "../editor/layout/paginator";
import type { Editor } from "../editor/state/editor";
import type { RegionEditor } from "../editor/view/region_editor";

export const ZOOM_STEPS: readonly number[] = [
  0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3,
];
export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 3;
/** Room kept around the pages when fitting them, in pixels. */
const FIT_MARGIN = 48;

export const ARRANGEMENTS = ["vertical", "horizontal", "grid"] as const;
export type Arrangement = (typeof ARRANGEMENTS)[number];
export const ARRANGEMENT_KEY = "penrook:page-view";
export const CURSOR_SCALE_KEY = "penrook:cursor-scale";

/** The zoom one step up from `zoom`. */
export function zoomStepUp(zoom: number): number {
  return ZOOM_STEPS.find((step) => step > zoom + 0.001) ?? MAX_ZOOM;
}

/** The zoom one step down from `zoom`. */
export function zoomStepDown(zoom: number): number {
  return [...ZOOM_STEPS].reverse().find((step) => step < zoom - 0.001) ?? MIN_ZOOM;
}

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

export function isArrangement(value: unknown): value is Arrangement {
  return typeof value === "string" && (ARRANGEMENTS as readonly string[]).includes(value);
}

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Without storage the choice lasts for this run only.
  }
}

// ---- Pointers -----------------------------------------------------------------

interface PointerShape {
  variable: string;
  hotX: number;
  hotY: number;
  fallback: string;
  hand: boolean;
  path: string;
}

const POINTERS: readonly PointerShape[] = [
  {
    variable: "--cursor-text",
    hotX: 16,
    hotY: 16,
    fallback: "text",
    hand: false,
    path: "M12 6h3l1 1 1-1h3M16 7v18M12 26h3l1-1 1 1h3",
  },
  {
    variable: "--cursor-column",
    hotX: 16,
    hotY: 16,
    fallback: "col-resize",
    hand: false,
    path: "M14 8v16M18 8v16M14 16H6m3-3-3 3 3 3M18 16h8m-3-3 3 3-3 3",
  },
  {
    variable: "--cursor-resize",
    hotX: 16,
    hotY: 16,
    fallback: "nwse-resize",
    hand: false,
    path: "M8 8l16 16M8 8h6M8 8v6M24 24h-6M24 24v-6",
  },
  {
    variable: "--cursor-grab",
    hotX: 15,
    hotY: 13,
    fallback: "grab",
    hand: true,
    path: "M10 16V9a1.6 1.6 0 0 1 3.2 0v5V6.5a1.6 1.6 0 0 1 3.2 0V14V7.5a1.6 1.6 0 0 1 3.2 0V14v-4a1.6 1.6 0 0 1 3.2 0v8c0 5-3 8-7.5 8S9 24 7.5 21l-2.3-4.5a1.5 1.5 0 0 1 2.6-1.5z",
  },
  {
    variable: "--cursor-grabbing",
    hotX: 15,
    hotY: 13,
    fallback: "grabbing",
    hand: true,
    path: "M10 15v-3a1.6 1.6 0 0 1 3.2 0v2-3.5a1.6 1.6 0 0 1 3.2 0V14v-3a1.6 1.6 0 0 1 3.2 0v3-2a1.6 1.6 0 0 1 3.2 0v6c0 5-3 8-7.5 8S9 23 8 20.5l-1-3a1.5 1.5 0 0 1 3-2.5z",
  },
];

/** The pointer as a CSS cursor value at `scale` (1, 2 or 3). */
export function pointerCursor(shape: PointerShape, scale: number): string {
  const size = 32 * scale;
  const strokes = shape.hand
    ? `<path d="${shape.path}" fill="#fff" stroke="#000" stroke-width="1.5" stroke-linejoin="round"/>`
    : `<path d="${shape.path}" fill="none" stroke="#fff" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>` +
      `<path d="${shape.path}" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>`;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 32 32">` +
    `${strokes}</svg>`;
  const url = `data:image/svg+xml,${encodeURIComponent(svg)}`;
  return `url("${url}") ${shape.hotX * scale} ${shape.hotY * scale}, ${shape.fallback}`;
}

/**
 * Publishes the five pointers at `scale` as style variables of the root. At
 * the normal size the system's own pointers serve: the desktop engine lays
 * the whole flow out again at every key event while a picture is the text
 * pointer (30 ms a keystroke at 100 pages), so only a user who asked for
 * larger pointers pays that.
 */
export function installPointers(scale: number): void {
  const root = document.documentElement.style;
  for (const shape of POINTERS) {
    if (scale === 1) root.removeProperty(shape.variable);
    else root.setProperty(shape.variable, pointerCursor(shape, scale));
  }
}

// ---- The controls -----------------------------------------------------------

export interface ViewElements {
  stage: HTMLElement;
  zoomBox: HTMLElement;
  stack: HTMLElement;
  slider: HTMLInputElement;
  label: HTMLElement;
  arrangementSelect: HTMLSelectElement;
  /** The View menu's arrangement items (`data-view`) and pointer items (`data-cursor-scale`). */
  menuRoot: HTMLElement;
}

export class ViewControls {
  zoom = 1;
  arrangement: Arrangement = "vertical";
  cursorScale = 1;
  private laying = false;

  constructor(
    private readonly editor: Editor,
    private readonly paginator: Paginator,
    private readonly regions: RegionEditor,
    private readonly elements: ViewElements,
    /** Re-renders what follows the page view (the spacing panel); optional. */
    private readonly afterLayout: () => void = () => {},
  ) {
    const { stage, slider, arrangementSelect } = elements;
    slider.addEventListener("input", () => this.setZoom(Number(slider.value) / 100));
    arrangementSelect.addEventListener("change", () =>
      this.setArrangement(arrangementSelect.value),
    );
    // Ctrl or Cmd with the wheel zooms instead of scrolling.
    stage.addEventListener(
      "wheel",
      (event) => {
        if (!event.ctrlKey && !event.metaKey) return;
        event.preventDefault();
        if (event.deltaY === 0) return;
        this.setZoom(event.deltaY < 0 ? this.zoom * 1.1 : this.zoom / 1.1);
      },
      { passive: false },
    );
    new ResizeObserver(() => this.relayout()).observe(stage);
    editor.on("layout", () => this.relayout());
    for (const item of elements.menuRoot.querySelectorAll<HTMLElement>("[data-view]")) {
      item.addEventListener("click", () => this.setArrangement(item.dataset.view ?? ""));
    }
    for (const item of elements.menuRoot.querySelectorAll<HTMLElement>("[data-cursor-scale]")) {
      item.addEventListener("click", () => this.setCursorScale(Number(item.dataset.cursorScale)));
    }
  }

  /** The stage's area for pages, in screen pixels. */
  available(): { width: number; height: number } {
    const stage = this.elements.stage;
    return {
      width: Math.max(1, stage.clientWidth - FIT_MARGIN),
      height: Math.max(1, stage.clientHeight - FIT_MARGIN),
    };
  }

  pageWidthFit(): number {
    const geometry = this.paginator.geometry;
    return geometry ? this.available().width / geometry.width : 1;
  }

  onePageFit(): number {
    const geometry = this.paginator.geometry;
    if (!geometry) return 1;
    return Math.min(this.pageWidthFit(), this.available().height / geometry.height);
  }

  zoomIn(): void {
    this.setZoom(zoomStepUp(this.zoom));
  }

  zoomOut(): void {
    this.setZoom(zoomStepDown(this.zoom));
  }

  /** Sets the zoom and keeps the document point at the stage's centre where it was. */
  setZoom(value: number): void {
    const z = clampZoom(Number.isFinite(value) ? value : 1);
    const stage = this.elements.stage;
    const stageBox = stage.getBoundingClientRect();
    const centreX = stageBox.left + stage.clientLeft + stage.clientWidth / 2;
    const centreY = stageBox.top + stage.clientTop + stage.clientHeight / 2;
    const before = this.elements.stack.getBoundingClientRect();
    const point = { x: (centreX - before.left) / this.zoom, y: (centreY - before.top) / this.zoom };
    const page = this.paginator.pageAtPoint(Math.max(0, point.x), Math.max(0, point.y));
    const oldPosition = this.paginator.pagePosition(page);

    this.zoom = z;
    this.editor.zoom = z;
    const editing = this.regions.editingEditor();
    if (editing !== this.editor) editing.zoom = z;
    this.relayout();

    const newPosition = this.paginator.pagePosition(page);
    const target = {
      x: point.x - oldPosition.x + newPosition.x,
      y: point.y - oldPosition.y + newPosition.y,
    };
    const after = this.elements.stack.getBoundingClientRect();
    stage.scrollLeft += after.left + target.x * z - centreX;
    stage.scrollTop += after.top + target.y * z - centreY;
    this.editor.placeImageFrame();
    const percent = Math.round(z * 100);
    this.elements.label.textContent = `${percent}%`;
    this.elements.slider.value = String(percent);
  }

  /** Lays the pages out for the arrangement and zoom, and sizes the zoom box. */
  relayout(): void {
    if (this.editor.plainText || this.laying) return;
    this.laying = true;
    try {
      this.paginator.setView(this.arrangement, this.available().width / this.zoom);
      this.regions.render();
      this.afterLayout();
      const stack = this.elements.stack;
      stack.style.transform = this.zoom === 1 ? "" : `scale(${this.zoom})`;
      const box = this.elements.zoomBox.style;
      box.width = `${stack.offsetWidth * this.zoom}px`;
      box.height = `${stack.offsetHeight * this.zoom}px`;
    } finally {
      this.laying = false;
    }
  }

  /** Arranges the pages; other values than the three arrangements are ignored. */
  setArrangement(value: string): void {
    if (!isArrangement(value)) return;
    const page = this.regions.activePage() ?? this.paginator.pageAt(this.editor.caretY());
    this.arrangement = value;
    this.relayout();
    this.editor.placeImageFrame();
    this.elements.arrangementSelect.value = value;
    for (const item of this.elements.menuRoot.querySelectorAll<HTMLElement>("[data-view]")) {
      item.setAttribute("aria-pressed", String(item.dataset.view === value));
    }
    store(ARRANGEMENT_KEY, value);
    const stage = this.elements.stage;
    const stageBox = stage.getBoundingClientRect();
    const stack = this.elements.stack.getBoundingClientRect();
    const position = this.paginator.pagePosition(page);
    // The page's corner goes to the corner of the stage's padding box, with the stage's own gap.
    const padding = getComputedStyle(stage);
    const left = stageBox.left + stage.clientLeft + Number.parseFloat(padding.paddingLeft);
    const top = stageBox.top + stage.clientTop + Number.parseFloat(padding.paddingTop);
    stage.scrollLeft += stack.left + position.x * this.zoom - left;
    stage.scrollTop += stack.top + position.y * this.zoom - top;
  }

  /** The arrangement stored by an earlier run (vertical when none). */
  storedArrangement(): Arrangement {
    const stored = readStored(ARRANGEMENT_KEY);
    return isArrangement(stored) ? stored : "vertical";
  }

  /** Regenerates the pointers at `scale` (1, 2 or 3; other values are ignored). */
  setCursorScale(scale: number, remember = true): void {
    if (![1, 2, 3].includes(scale)) return;
    this.cursorScale = scale;
    installPointers(scale);
    if (remember) store(CURSOR_SCALE_KEY, String(scale));
    for (const item of this.elements.menuRoot.querySelectorAll<HTMLElement>(
      "[data-cursor-scale]",
    )) {
      item.setAttribute("aria-checked", String(Number(item.dataset.cursorScale) === scale));
    }
  }

  /** The pointer size stored by an earlier run (1 when none or not 1, 2 or 3). */
  storedCursorScale(): number {
    const stored = Number(readStored(CURSOR_SCALE_KEY));
    return [1, 2, 3].includes(stored) ? stored : 1;
  }
}
