// Random documents and random edits for the pagination equivalence test:
// one stack is paginated incrementally after every edit, a copy of its flow
// from scratch by a fresh paginator, and the two results are compared.
// Every random choice comes from a seeded generator, so a failing seed
// replays exactly; each edit draws its numbers from a generator seeded per
// step, so it can be applied to any flow with the same content.

import {
  buildBareStack,
  buildStack,
  describeStack,
  freshSnapshot,
  removeStack,
  snapshot,
  unitsInView,
  type MisplacedUnit,
  type PaginationFixture,
  type PaginationSnapshot,
} from "./pagination_fixture";
import { paginateLiterally } from "./pagination_literal";
import type { RevealCase } from "./reveal_cases";

export { REVEAL_CASES } from "./reveal_cases";

export type Random = () => number;

/** A small seeded generator (mulberry32). */
export function seeded(seed: number): Random {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS =
  "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore".split(
    " ",
  );

function pick<T>(random: Random, items: readonly T[]): T {
  return items[Math.floor(random() * items.length)]!;
}

function int(random: Random, low: number, high: number): number {
  return low + Math.floor(random() * (high - low + 1));
}

function words(random: Random, count: number): string {
  const out: string[] = [];
  for (let i = 0; i < count; i++) out.push(pick(random, WORDS));
  return out.join(" ");
}

function listHtml(random: Random): string {
  const tag = random() < 0.5 ? "ul" : "ol";
  let items = "";
  for (let i = int(random, 2, 6); i > 0; i--) {
    const nested =
      random() < 0.2 ? `<ul><li>${words(random, 4)}</li><li>${words(random, 6)}</li></ul>` : "";
    items += `<li>${words(random, int(random, 2, 30))}${nested}</li>`;
  }
  return `<${tag}>${items}</${tag}>`;
}

function tableHtml(random: Random): string {
  const columns = int(random, 2, 3);
  let rows = "";
  for (let r = int(random, 2, 6); r > 0; r--) {
    let cells = "";
    for (let c = 0; c < columns; c++) cells += `<td>${words(random, int(random, 1, 12))}</td>`;
    rows += `<tr>${cells}</tr>`;
  }
  return `<table><tbody>${rows}</tbody></table>`;
}

/** A picture of a given size, drawn at once (no loading to wait for). */
function pictureHtml(random: Random, align: string): string {
  const width = int(random, 20, 200);
  const height = int(random, 20, 300);
  const svg = `<svg xmlns='http://www.w3.org/2000/svg' width='${width}' height='${height}'></svg>`;
  const attribute = align ? ` align="${align}"` : "";
  return `<img${attribute} width="${width}" height="${height}" src="data:image/svg+xml,${encodeURIComponent(svg)}">`;
}

/** Blocks where proofs that later blocks stand are weakest: floats, pictures, odd styles. */
function awkwardHtml(random: Random): string {
  const text = words(random, int(random, 3, 40));
  switch (int(random, 0, 6)) {
    case 0:
      return `<p style="float: ${pick(random, ["left", "right"])}; width: ${int(random, 20, 60)}%">${text}</p>`;
    case 1:
      return `<p>${pictureHtml(random, pick(random, ["left", "right"]))}${text}</p>`;
    case 2:
      return `<table align="${pick(random, ["left", "right"])}"><tbody><tr><td>${text}</td></tr></tbody></table>`;
    case 3:
      return `<p style="margin-top: ${int(random, 0, 30)}px !important">${text}</p>`;
    case 4:
      // Unclosed string, comment and url( in a style attribute.
      return `<p style="${pick(random, ["font-family:'Segoe UI", "color: red; /* open", "background: url(x"])}">${text}</p>`;
    case 5:
      return `<p>${pictureHtml(random, "")}</p>`;
    default:
      return `<p style="margin: ${int(random, 0, 20)}px 0 ${int(random, 0, 20)}px">${text}</p>`;
  }
}

function blockHtml(random: Random, awkward: boolean): string {
  if (awkward && random() < 0.08) return awkwardHtml(random);
  const roll = random();
  if (roll < 0.6) return `<p>${words(random, int(random, 1, 70))}</p>`;
  if (roll < 0.68) {
    const level = int(random, 1, 3);
    return `<h${level}>${words(random, int(random, 1, 8))}</h${level}>`;
  }
  if (roll < 0.78) return listHtml(random);
  if (roll < 0.86) return tableHtml(random);
  if (roll < 0.9) return '<hr class="page-break">';
  if (roll < 0.94) return "<p><br></p>";
  if (roll < 0.97) return `<blockquote>${words(random, int(random, 3, 20))}</blockquote>`;
  return "<hr>";
}

/** A random document of about `blocks` blocks; `awkward` adds floats, pictures and odd styles. */
export function randomDocument(random: Random, blocks: number, awkward = false): string {
  let html = "";
  for (let i = 0; i < blocks; i++) html += blockHtml(random, awkward);
  return html;
}

function textNodes(root: Node): Text[] {
  const walker = root.ownerDocument!.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

function unitsOf(flow: HTMLElement): HTMLElement[] {
  const units: HTMLElement[] = [];
  for (const child of Array.from(flow.children) as HTMLElement[]) {
    if (child.tagName === "UL" || child.tagName === "OL")
      units.push(...(Array.from(child.children) as HTMLElement[]));
    else units.push(child);
  }
  return units;
}

function childAt(flow: HTMLElement, random: Random): HTMLElement | null {
  const children = Array.from(flow.children) as HTMLElement[];
  return children.length ? pick(random, children) : null;
}

/** One edit: a name and what it does to a flow. */
type Edit = [string, (flow: HTMLElement, random: Random, past: string[]) => void];

const EDITS: Edit[] = [
  [
    "type a character",
    (flow, random) => {
      const texts = textNodes(flow);
      if (!texts.length) return;
      const text = pick(random, texts);
      text.insertData(int(random, 0, text.length), pick(random, ["x", " ", "w"]));
    },
  ],
  [
    "type words",
    (flow, random) => {
      const texts = textNodes(flow);
      if (!texts.length) return;
      pick(random, texts).appendData(` ${words(random, int(random, 1, 25))}`);
    },
  ],
  [
    "delete characters",
    (flow, random) => {
      const texts = textNodes(flow);
      if (!texts.length) return;
      const text = pick(random, texts);
      const at = int(random, 0, text.length);
      text.deleteData(at, int(random, 1, 40));
    },
  ],
  [
    "insert a paragraph",
    (flow, random) => {
      const html = `<p>${words(random, int(random, 1, 60))}</p>`;
      const at = childAt(flow, random);
      if (at) at.insertAdjacentHTML(random() < 0.5 ? "beforebegin" : "afterend", html);
      else flow.insertAdjacentHTML("beforeend", html);
    },
  ],
  [
    "split a paragraph",
    (flow, random) => {
      const paragraphs = Array.from(flow.querySelectorAll(":scope > p"));
      if (!paragraphs.length) return;
      const paragraph = pick(random, paragraphs);
      const text = paragraph.textContent ?? "";
      const at = int(random, 0, text.length);
      const second = paragraph.ownerDocument.createElement("p");
      second.textContent = text.slice(at);
      if (!second.textContent) second.innerHTML = "<br>";
      paragraph.textContent = text.slice(0, at);
      if (!paragraph.textContent) paragraph.innerHTML = "<br>";
      paragraph.after(second);
    },
  ],
  [
    "delete a block",
    (flow, random) => {
      if (flow.children.length > 1) childAt(flow, random)?.remove();
    },
  ],
  [
    "join two paragraphs",
    (flow, random) => {
      const paragraphs = Array.from(flow.querySelectorAll(":scope > p + p"));
      if (!paragraphs.length) return;
      const paragraph = pick(random, paragraphs);
      paragraph.previousElementSibling!.append(...Array.from(paragraph.childNodes));
      paragraph.remove();
    },
  ],
  [
    "add a page break",
    (flow, random) => {
      childAt(flow, random)?.insertAdjacentHTML(
        random() < 0.5 ? "beforebegin" : "afterend",
        '<hr class="page-break">',
      );
    },
  ],
  [
    "remove a page break",
    (flow, random) => {
      const breaks = Array.from(flow.querySelectorAll(":scope > hr.page-break"));
      if (breaks.length && flow.children.length > 1) pick(random, breaks).remove();
    },
  ],
  [
    "add a list item",
    (flow, random) => {
      const lists = Array.from(flow.querySelectorAll(":scope > ul, :scope > ol"));
      if (!lists.length) return;
      const list = pick(random, lists);
      const item = list.ownerDocument.createElement("li");
      item.textContent = words(random, int(random, 1, 30));
      const items = Array.from(list.children);
      list.insertBefore(item, items.length ? pick(random, items) : null);
    },
  ],
  [
    "remove a list item",
    (flow, random) => {
      const items = Array.from(flow.querySelectorAll(":scope > ul > li, :scope > ol > li"));
      if (items.length) pick(random, items).remove();
    },
  ],
  [
    "insert a list",
    (flow, random) => {
      childAt(flow, random)?.insertAdjacentHTML("afterend", listHtml(random));
    },
  ],
  [
    "add a table row",
    (flow, random) => {
      const rows = Array.from(flow.querySelectorAll(":scope > table tr"));
      if (!rows.length) return;
      const row = pick(random, rows);
      const copy = row.cloneNode(true) as HTMLElement;
      for (const cell of Array.from(copy.children))
        cell.textContent = words(random, int(random, 1, 15));
      row.after(copy);
    },
  ],
  [
    "remove a table row",
    (flow, random) => {
      const rows = Array.from(flow.querySelectorAll(":scope > table tr"));
      if (rows.length > 1) pick(random, rows).remove();
    },
  ],
  [
    "insert a table",
    (flow, random) => {
      childAt(flow, random)?.insertAdjacentHTML("beforebegin", tableHtml(random));
    },
  ],
  [
    "turn a paragraph into a heading",
    (flow, random) => {
      const paragraphs = Array.from(flow.querySelectorAll(":scope > p"));
      if (!paragraphs.length) return;
      const paragraph = pick(random, paragraphs);
      const heading = paragraph.ownerDocument.createElement(`h${int(random, 1, 3)}`);
      heading.append(...Array.from(paragraph.childNodes));
      paragraph.replaceWith(heading);
    },
  ],
  [
    "space a block",
    (flow, random) => {
      const units = unitsOf(flow);
      if (!units.length) return;
      const unit = pick(random, units);
      if (unit.hasAttribute("style")) unit.removeAttribute("style");
      else unit.style.marginTop = `${int(random, 1, 40)}pt`;
    },
  ],
  [
    "restore earlier markup",
    (flow, random, past) => {
      if (past.length) flow.innerHTML = pick(random, past);
    },
  ],
  [
    "add an empty paragraph",
    (flow, random) => {
      childAt(flow, random)?.insertAdjacentHTML("afterend", "<p><br></p>");
    },
  ],
  [
    "put loose text between blocks",
    (flow, random) => {
      const at = childAt(flow, random);
      at?.after(flow.ownerDocument.createTextNode(words(random, int(random, 1, 20))));
    },
  ],
  [
    "space a list",
    (flow, random) => {
      const lists = Array.from(flow.querySelectorAll<HTMLElement>(":scope > ul, :scope > ol"));
      if (!lists.length) return;
      const list = pick(random, lists);
      if (list.hasAttribute("style")) list.removeAttribute("style");
      else list.style.margin = `${int(random, 0, 30)}pt 0 ${int(random, 0, 30)}pt`;
    },
  ],
  [
    "move a block",
    (flow, random) => {
      const block = childAt(flow, random);
      const to = childAt(flow, random);
      if (block && to && block !== to) to.before(block);
    },
  ],
  [
    "make a paragraph a title",
    (flow, random) => {
      const paragraphs = Array.from(flow.querySelectorAll(":scope > p"));
      if (paragraphs.length) pick(random, paragraphs).classList.toggle("title");
    },
  ],
  [
    "insert an awkward block",
    (flow, random) => {
      const html = awkwardHtml(random);
      const at = childAt(flow, random);
      if (at) at.insertAdjacentHTML(random() < 0.5 ? "beforebegin" : "afterend", html);
      else flow.insertAdjacentHTML("beforeend", html);
    },
  ],
  [
    "float or align something",
    (flow, random) => {
      const candidates = Array.from(flow.querySelectorAll<HTMLElement>(":scope > p, img, table"));
      if (!candidates.length) return;
      const element = pick(random, candidates);
      if (element.tagName === "P") element.style.float = pick(random, ["left", "right", "none"]);
      else element.setAttribute("align", pick(random, ["left", "right", "center"]));
    },
  ],
  [
    "add an empty list",
    (flow, random) => {
      childAt(flow, random)?.insertAdjacentHTML("afterend", "<ul></ul>");
    },
  ],
];

export interface StepResult {
  step: number;
  /** Edits since the last comparison, each made while layout had not settled. */
  unsettled: number;
  edit: string;
  view: string;
  /** The live paginator after its incremental pass. */
  incremental: PaginationSnapshot;
  /** A paginator's full pass over a copy. */
  full: PaginationSnapshot;
  /** The algorithm run literally over a copy. */
  literal: PaginationSnapshot;
  placed: number;
}

/** Runs the literal algorithm over a copy of `fixture`'s flow in the bare stack `literal`. */
export function literalSnapshot(
  fixture: PaginationFixture,
  literal: PaginationFixture,
): PaginationSnapshot {
  const { geometry, view, availableWidth } = fixture.paginator;
  literal.flow.innerHTML = fixture.flow.innerHTML;
  const result = paginateLiterally(literal, geometry!, view, availableWidth);
  return describeStack(literal, result.pages, result.columns, result.pageRules, result.viewRules);
}

/** Whether the fixture's pagination is exactly what the literal algorithm gives for its flow. */
export function matchesLiteral(fixture: PaginationFixture, literal: PaginationFixture): boolean {
  return JSON.stringify(snapshot(fixture)) === JSON.stringify(literalSnapshot(fixture, literal));
}

const VIEWS: [string, number][] = [
  ["vertical", 0],
  ["grid", 2100],
  ["horizontal", 4000],
];

/**
 * Builds a random document of `blocks` blocks, then makes `steps` random
 * edits, paginating after each incrementally (the pages in view at once,
 * the rest left to the background, which a random share of the steps lets
 * settle before comparing with a fresh full pass over a copy; the others
 * edit on while layout is still unsettled). The view is scrolled now and
 * then, so that the pages in view lie anywhere. Answers the results of
 * every comparison.
 */
export function runEquivalence(
  seed: number,
  blocks: number,
  steps: number,
  liveId = "flow",
): StepResult[] {
  const results: StepResult[] = [];
  const { live, reference, literal } = replay(
    seed,
    blocks,
    steps,
    (result) => results.push(result),
    liveId,
  );
  live.paginator.dispose();
  reference.paginator.dispose();
  for (const fixture of [live, reference, literal]) fixture.stage.remove();
  return results;
}

/**
 * The edits of `runEquivalence`, leaving both stacks in the page (to look
 * into a failing seed); `report` receives each step's results.
 */
export function replay(
  seed: number,
  blocks: number,
  steps: number,
  report: (result: StepResult) => void = () => {},
  liveId = "flow",
): { live: PaginationFixture; reference: PaginationFixture; literal: PaginationFixture } {
  const random = seeded(seed);
  const live = buildStack(liveId);
  const reference = buildStack("reference");
  const literal = buildBareStack("literal");
  live.flow.innerHTML = randomDocument(random, blocks, true);
  live.paginator.update();
  const past = [live.flow.innerHTML];
  let unsettled = 0;
  for (let step = 0; step < steps; step++) {
    if (random() < 0.15) live.stage.scrollTop = random() * live.stage.scrollHeight;
    let view = live.paginator.view;
    if (random() < 0.1) {
      const [name, width] = pick(random, VIEWS);
      live.paginator.setView(name, width);
      view = name;
    }
    const [edit, apply] = pick(random, EDITS);
    const editSeed = Math.floor(random() * 2 ** 32);
    apply(live.flow, seeded(editSeed), past);
    const before = live.paginator.stats.unitsPlaced;
    live.paginator.update();
    past.push(live.flow.innerHTML);
    if (past.length > 6) past.shift();
    if (live.paginator.pending && step < steps - 1 && random() < 0.6) {
      unsettled++;
      continue;
    }
    live.paginator.finish();
    const placed = live.paginator.stats.unitsPlaced - before;
    report({
      step,
      unsettled,
      edit,
      view,
      incremental: snapshot(live),
      full: freshSnapshot(live, reference),
      literal: literalSnapshot(live, literal),
      placed,
    });
    unsettled = 0;
  }
  return { live, reference, literal };
}

export interface RevealResult {
  /** Whether `update` left work to the background. */
  pendingAfterUpdate: boolean;
  /** The case's unit's top after `reveal`, from the top of its page's text area. */
  unitOffset: number;
  inView: number;
  misplaced: MisplacedUnit[];
  /** Whether the settled layout is the literal algorithm's. */
  same: boolean;
}

/** Paginates the case's flow in view, scrolls to its unit, reveals, and settles. */
export function revealCase(
  { html, fromPage, lead }: RevealCase,
  flowId = "flow",
  literalId = "literal",
): RevealResult {
  // The stage is the window, so that what it shows is what the paginator takes to be in view.
  const fixture = buildStack(flowId, undefined, window.innerHeight);
  Object.assign(fixture.stage.style, { position: "fixed", top: "0", left: "0" });
  const literal = buildBareStack(literalId);
  fixture.flow.innerHTML = html;
  const paginator = fixture.paginator;
  paginator.update();
  const pendingAfterUpdate = paginator.pending;
  const { contentHeight } = paginator.geometry!;
  const pitch = paginator.pitch;
  const unit = paginator.units().find(({ element }) => {
    const top = paginator.topOf(element);
    const offset = top - Math.floor(top / pitch) * pitch;
    return (
      top >= fromPage * pitch &&
      offset < contentHeight &&
      offset + element.offsetHeight > contentHeight
    );
  })!.element;
  const stage = fixture.stage;
  stage.scrollTop += unit.getBoundingClientRect().top + lead - stage.getBoundingClientRect().top;
  paginator.reveal();
  const unitOffset = paginator.topOf(unit) % pitch;
  const { inView, misplaced } = unitsInView(fixture);
  paginator.finish();
  const same = matchesLiteral(fixture, literal);
  removeStack(fixture);
  literal.stage.remove();
  return { pendingAfterUpdate, unitOffset, inView, misplaced, same };
}
