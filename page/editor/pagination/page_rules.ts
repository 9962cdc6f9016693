// The page rules as a pass writes them.
//
// WebKit restyles the whole document after any change to a style sheet that
// is already in use (inserting, deleting or editing a rule, replacing a
// sheet's text, removing a style element), about 70 ms for a 100-page
// document, but after a style element is added it restyles only what the
// new rules match. A pass writes a rule, then reads the layout, many times
// over; so while it runs, each write becomes a small style element of its
// own, appended after the page rules: it names the same unit with the same
// importance and comes later, so it wins the cascade. `settle` then writes
// the outcome into the page rule list in one batch and drops the scratch
// elements, which costs one restyle for the whole pass.
//
// Taking a rule out (to measure a unit in its natural layout) is written the
// same way, as a rule of the unit's own margin, when that margin is known
// and a rule of it provably lays the block out as its own margin does;
// otherwise the rule really goes, together with the scratch rules naming
// the unit.
//
// `texts` is the rule list the pass has decided on, one rule per pushed
// unit in unit order; `sheetTexts` mirrors what the page rule list holds.

/** A page rule: a unit's top margin, with important priority. */
export function pageRuleText(selector: string, margin: number): string {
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
  private scratchCount = 0;
  /** Writes into the page rule list (inserted, deleted), for the stats. */
  writes = 0;

  constructor(private readonly sheetOf: () => CSSStyleSheet) {}

  get sheet(): CSSStyleSheet {
    return this.sheetOf();
  }

  /** The number of rules decided on. */
  get length(): number {
    return this.texts.length;
  }

  /** Forgets every rule, at once. */
  clear(): void {
    this.dropScratch();
    const sheet = this.sheet;
    while (sheet.cssRules.length > 0) {
      sheet.deleteRule(sheet.cssRules.length - 1);
      this.writes++;
    }
    this.texts = [];
    this.selectors = [];
    this.sheetTexts = [];
    this.sheetSelectors = [];
  }

  /**
   * Deletes rule `index` from the page rule list at once (its selector no
   * longer names its unit, so no scratch rule may stand for it either).
   */
  deleteNow(index: number): void {
    const selector = this.selectors[index]!;
    this.texts.splice(index, 1);
    this.selectors.splice(index, 1);
    this.deleteFromSheet(selector);
  }

  /** Adds the rule of a pushed unit at `index`. */
  insert(index: number, selector: string, margin: number): void {
    this.texts.splice(index, 0, pageRuleText(selector, margin));
    this.selectors.splice(index, 0, selector);
    this.addScratch(selector, margin);
  }

  /** Changes the margin of rule `index`. */
  setMargin(index: number, margin: number): void {
    const selector = this.selectors[index]!;
    this.texts[index] = pageRuleText(selector, margin);
    this.addScratch(selector, margin);
  }

  /**
   * Takes rule `index` out. `ownMargin` is the unit's own computed top
   * margin when it is known to lay the block out exactly as the cascade
   * without the rule does, else null.
   */
  takeOut(index: number, ownMargin: number | null): void {
    const selector = this.selectors[index]!;
    this.texts.splice(index, 1);
    this.selectors.splice(index, 1);
    if (ownMargin !== null) this.addScratch(selector, ownMargin);
    else this.deleteFromSheet(selector);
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
    for (let i = have.length - suffix - 1; i >= prefix; i--) {
      sheet.deleteRule(i);
      this.writes++;
    }
    for (let i = prefix; i < want.length - suffix; i++) {
      sheet.insertRule(want[i]!, i);
      this.writes++;
    }
    this.sheetTexts = [...want];
    this.sheetSelectors = [...this.selectors];
    this.dropScratch();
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
    this.scratchCount++;
  }

  private deleteFromSheet(selector: string): void {
    const at = this.sheetSelectors.indexOf(selector);
    if (at >= 0) {
      this.sheet.deleteRule(at);
      this.writes++;
      this.sheetTexts.splice(at, 1);
      this.sheetSelectors.splice(at, 1);
    }
    for (const style of this.scratch.get(selector) ?? []) style.remove();
    this.scratch.delete(selector);
  }

  private dropScratch(): void {
    if (this.scratchCount === 0) return;
    for (const list of this.scratch.values()) for (const style of list) style.remove();
    this.scratch.clear();
    this.scratchCount = 0;
  }
}
