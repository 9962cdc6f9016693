// Documents in which pages scrolled into view must place a unit that
// background layout has not reached: one that starts above the view and
// ends in it, and the first unit left to the background when the view
// starts above it. Each unit would cross the bottom of its page where it
// was left. Plain data, read by the Chromium spec and, through the harness,
// by the desktop engine's test.

export interface RevealCase {
  name: string;
  html: string;
  /** The unit is the first from the top of this page on that crosses the bottom of its page as it stands. */
  fromPage: number;
  /** The view starts this far below the unit's top. */
  lead: number;
}

export const REVEAL_CASES: RevealCase[] = [
  {
    name: "a paragraph reaching into view from above",
    html: `<p style="margin:0;height:100px">x</p>`.repeat(100),
    fromPage: 3,
    lead: 50,
  },
  {
    name: "a list item reaching into view from above",
    html: `<ul>${`<li style="margin:0;height:100px">x</li>`.repeat(100)}</ul>`,
    fromPage: 3,
    lead: 50,
  },
  {
    name: "the first unit left to the background, below the top of the view",
    html: `<p style="margin:0;height:900px">x</p>${`<p style="margin:0;height:300px">x</p>`.repeat(20)}`,
    fromPage: 0,
    lead: -100,
  },
];
