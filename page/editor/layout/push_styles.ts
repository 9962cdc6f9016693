// Where pushes live: the page rule list, and the units themselves.
//
// The page rule list holds one rule per pushed unit, in unit order,
// "{selector} { margin-top: {margin}px !important; }", exactly the rules a
// full pass decides on. It is the record of pagination that everything else
// reads (tests, print, exports), and it is kept in a style sheet that is not
// applied to the page: in the desktop engine any change to a style sheet of
// the document, even one whose media never match, restyles the whole
// document, about a second for a 500-page document, and pagination changes
// rules on every edit that moves a page start.
//
// What moves a unit on the page is a held animation of its top margin to
// the same value (one keyframe, filled forwards, finished at once): it
// restyles that one element, is tied to the element rather than to its
// position (so inserting a paragraph renames every later rule but moves no
// push), never shows in the document's markup, its history or the clipboard,
// and disappears with the element. Animated values take precedence over
// every normal declaration, as the rule's important one does. An important
// top margin in the unit's own style attribute outranks both the rule and
// the animation, so such a unit is pushed in name only: its rule is listed,
// and it stays where its own margin puts it, as it would under the rule.

/** A page rule: a unit's top margin, with important priority. */
export function pageRuleText(selector: string, margin: number): string {
  return `${selector} { margin-top: ${margin}px !important; }`;
}

/** The keyframes that hold a top margin. */
function marginFrames(margin: number): Keyframe[] {
  const value = `${margin}px`;
  return [{ marginTop: value }, { marginTop: value }];
}

interface AppliedPush {
  /** The margin pushing the unit, or null while its animation rests without keyframes. */
  margin: number | null;
  animation: Animation | null;
  /** Pushed in name only: the unit's own important top margin outranks any push. */
  nominal: boolean;
}

/** A unit as the rule list names it, with its push (null: none). */
export interface NamedUnit {
  selector: string;
  margin: number | null;
}

export class PushStyles {
  private readonly applied = new Map<HTMLElement, AppliedPush>();
  /** What the rule list holds, one text per rule. */
  private texts: string[] = [];
  private writes = 0;

  /** `sheet` is the page rule list, applied to nothing. */
  constructor(readonly sheet: CSSStyleSheet) {}

  /** Rule list writes so far (inserted or deleted rules). */
  get ruleWrites(): number {
    return this.writes;
  }

  /** Pushes `element` with a top margin of `margin` px. */
  apply(element: HTMLElement, margin: number): void {
    const push = this.applied.get(element);
    if (element.style.getPropertyPriority("margin-top") === "important") {
      this.remove(element);
      const animation = this.applied.get(element)?.animation ?? null;
      this.applied.set(element, { margin, animation, nominal: true });
      return;
    }
    if (push?.animation) {
      if (push.margin === margin && !push.nominal) return;
      (push.animation.effect as KeyframeEffect).setKeyframes(marginFrames(margin));
      push.margin = margin;
      push.nominal = false;
      return;
    }
    const animation = element.animate(marginFrames(margin), { duration: 1, fill: "forwards" });
    animation.finish();
    this.applied.set(element, { margin, animation, nominal: false });
  }

  /**
   * Lets `element` take its own top margin again. Its animation stays, at
   * rest without keyframes, for the next push: cancelling an animation of
   * a block in the document costs the desktop engine a restyle of the whole
   * document (about 80 ms at 500 pages), emptying its keyframes restyles the
   * block. An element that left the document is let go altogether.
   */
  remove(element: HTMLElement): void {
    const push = this.applied.get(element);
    if (!push) return;
    if (!element.isConnected) {
      push.animation?.cancel();
      this.applied.delete(element);
      return;
    }
    if (push.margin === null) return;
    if (!push.nominal) (push.animation?.effect as KeyframeEffect | undefined)?.setKeyframes([]);
    push.margin = null;
    push.nominal = false;
  }

  /** Removes every push and every rule, and lets go of elements that left the document. */
  clear(): void {
    for (const element of [...this.applied.keys()]) this.remove(element);
    this.write([]);
  }

  /** Lets go of every animation (the paginator is going away). */
  dispose(): void {
    for (const push of this.applied.values()) push.animation?.cancel();
    this.applied.clear();
    this.write([]);
  }

  /** Makes the rule list hold exactly the rules of the pushed ones of `units`, in order. */
  writeRules(units: readonly NamedUnit[]): void {
    const texts: string[] = [];
    for (const unit of units) {
      if (unit.margin !== null) texts.push(pageRuleText(unit.selector, unit.margin));
    }
    this.write(texts);
  }

  private write(want: string[]): void {
    const sheet = this.sheet;
    const have = this.texts;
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
    this.texts = want;
  }
}
