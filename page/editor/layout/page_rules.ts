// The page rules as a pass writes them.
//
// WebKit restyles the whole document after any change to a style sheet that
// is already in use (inserting, deleting or editing a rule, replacing a
// sheet's text, removing a style element): about 70 ms for a 100-page
// document. Even a new style element costs it a walk over the document that
// matches ":nth-child" against every element, which grows with the square
// of the number of blocks (60 ms at 500 pages). A pass writes a rule, then
// reads the layout, many times over; so while it runs, each write goes
// straight onto the unit as an important inline top margin, which outranks
// the page rules and restyles that one element. `settle` then writes the
// outcome into the page rule list in one batch and gives every touched unit
// its style attribute back exactly as it was, which costs one restyle for
// the whole pass. A unit that carries an important inline top margin of its
// own, which the page rules never override, is written with a small style
// element of its own instead, appended after the page rules (same selector
// and importance, later, so it wins).
//
// Taking a rule out (to measure a unit in its natural layout) is written the
// same way, as the unit's own margin, when that margin is known and writing
// it provably lays the block out as its own margin does; otherwise the rule
// really goes, together with whatever stood in for it during the pass.
//
// The style attribute writes are mutations of the flow: `takeTouched` lists
// the units whose attribute was written and put back, for observers to tell
// those records from the document's own changes.
//
// `texts` is the rule list the pass has decided on, one rule per pushed
// unit in unit order; `sheetTexts` mirrors what the page rule list holds.

/** A page rule: a unit's top margin, with important priority. */
function pageRuleText(selector: string, margin: number): string {
  return `${selector} { margin-top: ${margin}px !important; }`;
}

export class PageRules {
  /** The rules decided on, in unit order. */
  private texts: string[] = [];
  private selectors: string[] = [];
  /** What the page rule list holds. */
  private sheetTexts: string[] = [];
  private sheetSelectors: string[] = [];
  private readonly scratch = new Map<string, HTMLStyleElement[]>();
  /** Units written inline during the pass, with their style attribute before it (null: none). */
  private readonly inline = new Map<HTMLElement, string | null>();
  /** Units whose style attribute was written and put back, until taken. */
  private touched = new Set<Element>();

  constructor(private readonly sheetOf: () => CSSStyleSheet) {}

  get sheet(): CSSStyleSheet {
    return this.sheetOf();
  }

  /** Forgets every rule, at once. */
  clear(): void {
    this.dropScratch();
    this.restoreInline();
    const sheet = this.sheet;
    while (sheet.cssRules.length > 0) sheet.deleteRule(sheet.cssRules.length - 1);
    this.texts = [];
    this.selectors = [];
    this.sheetTexts = [];
    this.sheetSelectors = [];
  }

  /**
   * Deletes rule `index` from the page rule list at once, between passes
   * (its selector no longer names its unit).
   */
  deleteNow(index: number): void {
    const selector = this.selectors[index]!;
    this.remove(index);
    this.deleteFromSheet(selector, null);
  }

  /** Adds the rule of pushed unit `element`, named by `selector`, at `index`. */
  insert(index: number, selector: string, element: HTMLElement, margin: number): void {
    this.texts.splice(index, 0, pageRuleText(selector, margin));
    this.selectors.splice(index, 0, selector);
    this.override(selector, element, margin);
  }

  /** Changes the margin of rule `index`, the rule of unit `element`. */
  setMargin(index: number, element: HTMLElement, margin: number): void {
    const selector = this.selectors[index]!;
    this.texts[index] = pageRuleText(selector, margin);
    this.override(selector, element, margin);
  }

  /**
   * Takes out rule `index`, the rule of unit `element`. `ownMargin` is the
   * unit's own computed top margin when it is known to lay the block out
   * exactly as the cascade without the rule does, else null.
   */
  takeOut(index: number, element: HTMLElement, ownMargin: number | null): void {
    const selector = this.selectors[index]!;
    this.remove(index);
    if (ownMargin !== null) this.override(selector, element, ownMargin);
    else this.deleteFromSheet(selector, element);
  }

  /** Makes the page rule list hold exactly the rules decided on and drops the scratch elements. */
  settle(): void {
    const sheet = this.sheet;
    const want = this.texts;
    const have = this.sheetTexts;
    let prefix = 0;
    while (prefix < want.length && prefix < have.length && want[prefix] === have[prefix]) prefix++;
    let suffix = 0;
    while (
      suffix < want.length - prefix &&
      suffix < have.length - prefix &&
      want[want.length - 1 - suffix] === have[have.length - 1 - suffix]
    ) {
      suffix++;
    }
    for (let i = have.length - suffix - 1; i >= prefix; i--) sheet.deleteRule(i);
    for (let i = prefix; i < want.length - suffix; i++) sheet.insertRule(want[i]!, i);
    this.sheetTexts = [...want];
    this.sheetSelectors = [...this.selectors];
    this.dropScratch();
    this.restoreInline();
  }

  private remove(index: number): void {
    this.texts.splice(index, 1);
    this.selectors.splice(index, 1);
  }

  /** Makes `margin` the unit's top margin until the pass settles. */
  private override(selector: string, element: HTMLElement, margin: number): void {
    let original = this.inline.get(element);
    if (original === undefined) {
      if (element.style.getPropertyPriority("margin-top") === "important") {
        this.addScratch(selector, margin);
        return;
      }
      original = element.getAttribute("style");
      this.inline.set(element, original);
    }
    // Written as attribute text: a Chromium element whose inline style was
    // set through CSSOM can get an empty style attribute back after its
    // attribute is removed. The empty declaration after an original
    // without a closing ";" is valid.
    element.setAttribute("style", `${original ?? ""};margin-top: ${margin}px !important`);
  }

  /** The units whose style attribute was written and put back since the last call. */
  takeTouched(): Set<Element> {
    const touched = this.touched;
    this.touched = new Set();
    return touched;
  }

  private restoreInline(): void {
    for (const element of [...this.inline.keys()]) this.putBack(element);
  }

  /** Gives a unit written inline its style attribute back as it was. */
  private putBack(element: HTMLElement): void {
    const original = this.inline.get(element);
    if (original === undefined) return;
    if (original === null) element.removeAttribute("style");
    else element.setAttribute("style", original);
    this.inline.delete(element);
    this.touched.add(element);
  }

  private addScratch(selector: string, margin: number): void {
    const document = this.sheet.ownerNode?.ownerDocument ?? window.document;
    const style = document.createElement("style");
    style.dataset.penrookRules = "pass";
    style.textContent = pageRuleText(selector, margin);
    (document.head ?? document.documentElement).append(style);
    const list = this.scratch.get(selector);
    if (list) list.push(style);
    else this.scratch.set(selector, [style]);
  }

  private deleteFromSheet(selector: string, element: HTMLElement | null): void {
    if (element) this.putBack(element);
    const at = this.sheetSelectors.indexOf(selector);
    if (at >= 0) {
      this.sheet.deleteRule(at);
      this.sheetTexts.splice(at, 1);
      this.sheetSelectors.splice(at, 1);
    }
    for (const style of this.scratch.get(selector) ?? []) style.remove();
    this.scratch.delete(selector);
  }

  private dropScratch(): void {
    for (const list of this.scratch.values()) for (const style of list) style.remove();
    this.scratch.clear();
  }
}
