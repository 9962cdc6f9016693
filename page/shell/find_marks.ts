// Marks over found text that leave the document as it is: the engine's
// custom highlights (ranges on the text nodes, so they follow layout and
// zoom by themselves) where it has them, boxes drawn over the text
// otherwise. Only the matches on the pages in view (and one page either
// side) are marked, and the marks follow the view as it scrolls: WebKitGTK
// paints each line of text against every range of a highlight, so
// thousands of ranges would make every frame slow (a frame scrolled with
// 13,585 ranges took 192 ms there, 16 ms without). The plain-text view is
// a text area whose text no range can reach: a mirror over it, with the
// same text laid out the same way in transparent letters, carries its
// ranges.

/** The highlight names, styled in styles.css. */
export const ALL_MATCHES = "penrook-find";
export const CURRENT_MATCH = "penrook-find-current";

/** At most this many matches are marked at once, however many a view shows. */
export const MARKED_LIMIT = 20_000;

export interface MarkSource {
  /** The range of match `index`. */
  rangeAt(index: number): Range | null;
  /** The matches in and near the view, in order. */
  visible(): number[];
}

export interface MatchMarks {
  /** Marks the matches of `source` in view, and the current one. */
  show(source: MarkSource, current: number): void;
  setCurrent(current: number): void;
  clear(): void;
  /** Marks what is in view now, after a scroll or a change of layout. */
  refresh(): void;
}

function highlightsAvailable(): boolean {
  return typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight === "function";
}

/** The matches to mark: those in view, at most the limit. */
function shownOf(source: MarkSource): number[] {
  return source.visible().slice(0, MARKED_LIMIT);
}

function sameList(a: number[], b: number[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

class HighlightMarks implements MatchMarks {
  private source: MarkSource | null = null;
  private shown: number[] = [];

  show(source: MarkSource, current: number): void {
    this.source = source;
    this.shown = [];
    this.mark(true);
    this.setCurrent(current);
  }

  setCurrent(current: number): void {
    const range = current >= 0 ? this.source?.rangeAt(current) : null;
    if (!range) {
      CSS.highlights.delete(CURRENT_MATCH);
      return;
    }
    const highlight = new Highlight(range);
    highlight.priority = 1;
    CSS.highlights.set(CURRENT_MATCH, highlight);
  }

  clear(): void {
    this.source = null;
    this.shown = [];
    CSS.highlights.delete(ALL_MATCHES);
    CSS.highlights.delete(CURRENT_MATCH);
  }

  refresh(): void {
    this.mark(false);
  }

  private mark(always: boolean): void {
    const source = this.source;
    if (!source) return;
    const shown = shownOf(source);
    if (!always && sameList(shown, this.shown)) return;
    this.shown = shown;
    // Filled before it is registered, so the engine takes the ranges at once.
    const all = new Highlight();
    for (const index of shown) {
      const range = source.rangeAt(index);
      if (range) all.add(range);
    }
    CSS.highlights.set(ALL_MATCHES, all);
  }
}

/** Boxes over the text in a layer of `container` (which scrolls them with the text). */
class BoxMarks implements MatchMarks {
  private source: MarkSource | null = null;
  private current = -1;
  private readonly layers = new Map<HTMLElement, HTMLElement>();

  constructor(private readonly containerOf: (range: Range) => HTMLElement) {}

  show(source: MarkSource, current: number): void {
    this.source = source;
    this.current = current;
    this.draw();
  }

  setCurrent(current: number): void {
    this.current = current;
    this.draw();
  }

  clear(): void {
    this.source = null;
    for (const layer of this.layers.values()) layer.remove();
    this.layers.clear();
  }

  refresh(): void {
    this.draw();
  }

  private layer(container: HTMLElement): HTMLElement {
    let layer = this.layers.get(container);
    if (!layer) {
      layer = document.createElement("div");
      layer.className = "find-box-layer";
      layer.setAttribute("aria-hidden", "true");
      this.layers.set(container, layer);
    }
    if (layer.parentElement !== container) container.append(layer);
    return layer;
  }

  private draw(): void {
    const source = this.source;
    if (!source) return;
    for (const layer of this.layers.values()) layer.replaceChildren();
    const shown = shownOf(source);
    if (this.current >= 0 && !shown.includes(this.current)) shown.push(this.current);
    for (const index of shown) {
      const range = source.rangeAt(index);
      if (!range) continue;
      const container = this.containerOf(range);
      const layer = this.layer(container);
      const origin = container.getBoundingClientRect();
      for (const rect of range.getClientRects()) {
        if (rect.width === 0 && rect.height === 0) continue;
        const box = document.createElement("div");
        box.className = index === this.current ? "find-box current" : "find-box";
        box.style.cssText =
          `left:${rect.left - origin.left + container.scrollLeft}px;` +
          `top:${rect.top - origin.top + container.scrollTop}px;` +
          `width:${rect.width}px;height:${rect.height}px`;
        layer.append(box);
      }
    }
  }
}

/** The engine's highlights, or boxes in the container each range's text scrolls in. */
export function createMatchMarks(containerOf: (range: Range) => HTMLElement): MatchMarks {
  return highlightsAvailable() ? new HighlightMarks() : new BoxMarks(containerOf);
}

/** What the mirror copies from the text area, so its lines break where the area's do. */
const MIRRORED = [
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "line-height",
  "letter-spacing",
  "word-spacing",
  "tab-size",
  "white-space",
  "word-break",
  "overflow-wrap",
  "text-indent",
  "padding-top",
  "padding-right",
  "padding-bottom",
  "padding-left",
  "direction",
] as const;

/**
 * A transparent copy of a text area's text laid over it: ranges on its one
 * text node are the text area's offsets.
 */
export class TextMirror {
  readonly element: HTMLElement;
  readonly text: Text;

  constructor(private readonly input: HTMLTextAreaElement) {
    this.element = document.createElement("div");
    this.element.className = "find-mirror";
    this.element.setAttribute("aria-hidden", "true");
    this.text = document.createTextNode("");
    this.element.append(this.text);
    this.element.hidden = true;
    input.after(this.element);
    input.addEventListener("scroll", () => this.follow());
  }

  /** Shows the text area's text over it, laid out as the area lays it out. */
  show(): void {
    // A last empty line of the area has a height the mirror gives it too.
    this.text.data = `${this.input.value}\u200b`;
    this.element.hidden = false;
    this.place();
  }

  hide(): void {
    this.element.hidden = true;
    this.text.data = "";
  }

  place(): void {
    if (this.element.hidden) return;
    const input = this.input;
    const computed = getComputedStyle(input);
    const style = this.element.style;
    for (const name of MIRRORED) style.setProperty(name, computed.getPropertyValue(name));
    style.left = `${input.offsetLeft + input.clientLeft}px`;
    style.top = `${input.offsetTop + input.clientTop}px`;
    // The client box leaves out a scroll bar, as the area's lines do.
    style.width = `${input.clientWidth}px`;
    style.height = `${input.clientHeight}px`;
    this.follow();
  }

  range(start: number, end: number): Range {
    const range = document.createRange();
    range.setStart(this.text, Math.min(start, this.text.length));
    range.setEnd(this.text, Math.min(end, this.text.length));
    return range;
  }

  private follow(): void {
    this.element.scrollTop = this.input.scrollTop;
    this.element.scrollLeft = this.input.scrollLeft;
  }
}
