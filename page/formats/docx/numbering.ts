// Numbered and bulleted paragraphs as nested HTML lists. Word numbers
// paragraphs, not lists: each paragraph names a numbering and a level, and
// the nesting is only visible as indentation. The list stack of one run of
// blocks therefore nests by indentation (the paragraph's own, else its
// level's, else a step per level), and item counters per numbering and
// level, kept for the whole story, let a list interrupted by other
// paragraphs continue its numbering.

import type {
  ImportContext,
  ItemCounters,
  ListDescription,
  ListInfo,
  NumberingLookup,
} from "./context";
import { LIST_ITEM_PROPERTIES, MAX_LIST_DEPTH, readStyle, setStyle } from "./context";
import type { StyleSheet } from "./styles";
import { attr, childNamed, childrenNamed, numberAttr, twipsAttr, val } from "./xml";

export type { ListDescription, NumberingLookup };

/** A numbering lookup that finds nothing. */
export const NO_NUMBERING: NumberingLookup = () => null;

const NUMBER_TYPES: ReadonlyMap<string, string> = new Map([
  ["lowerLetter", "a"],
  ["upperLetter", "A"],
  ["lowerRoman", "i"],
  ["upperRoman", "I"],
]);

/** Twips of indentation per list level when neither paragraph nor level says. */
const LEVEL_STEP_TWIPS = 720;

/** The first child of each `ilvl` among `parent`'s children named `name`. */
function byLevel(parent: Element | null, name: string): Map<number, Element> {
  const map = new Map<number, Element>();
  if (!parent) return map;
  for (const child of childrenNamed(parent, name)) {
    const level = numberAttr(child, "ilvl");
    if (level !== undefined && !map.has(level)) map.set(level, child);
  }
  return map;
}

/** Remembers a value per key of a map, worked out on first use. */
function memo<K, V>(make: (key: K) => V): (key: K) => V {
  const known = new Map<K, V>();
  return (key) => {
    if (known.has(key)) return known.get(key)!;
    const value = make(key);
    known.set(key, value);
    return value;
  };
}

/**
 * The numbering lookup of a numbering part's root element. Numberings,
 * their levels and overrides are indexed once, and each answer is kept, so
 * a document of many list paragraphs costs one look-up per list level.
 *
 * An abstract numbering that carries a `w:numStyleLink` has no levels of
 * its own: they are those of the numbering its numbering style names (the
 * style's numbering id, that numbering's abstract numbering), else of the
 * abstract numbering whose `w:styleLink` names the same style. A link may
 * lead to another link; one that leads nowhere, or back round a loop,
 * leaves the abstract numbering with the levels it has.
 */
export function readNumbering(root: Element, styles: StyleSheet): NumberingLookup {
  const abstracts = new Map<string, Element>();
  const styleLinked = new Map<string, Element>();
  const nums = new Map<string, Element>();
  for (const abstract of childrenNamed(root, "abstractNum")) {
    const id = attr(abstract, "abstractNumId");
    if (id !== null && !abstracts.has(id)) abstracts.set(id, abstract);
    const link = val(childNamed(abstract, "styleLink"));
    if (link !== null && !styleLinked.has(link)) styleLinked.set(link, abstract);
  }
  for (const num of childrenNamed(root, "num")) {
    const id = attr(num, "numId");
    if (id !== null && !nums.has(id)) nums.set(id, num);
  }
  const abstractOf = (num: Element | undefined): Element | null =>
    abstracts.get(val(childNamed(num, "abstractNumId")) ?? "") ?? null;
  const linked = (abstract: Element | null): Element | null => {
    const seen = new Set<Element>();
    for (let current = abstract; current && !seen.has(current);) {
      seen.add(current);
      const link = val(childNamed(current, "numStyleLink"));
      if (link === null) return current;
      const numId = styles.styles.get(link)?.p.numId;
      const styled = numId ? abstractOf(nums.get(numId)) : null;
      current = styled && !seen.has(styled) ? styled : (styleLinked.get(link) ?? null);
    }
    return abstract;
  };
  const levels = memo((abstract: Element | null) => byLevel(linked(abstract), "lvl"));
  const overrides = memo((num: Element) => byLevel(num, "lvlOverride"));
  const describe = (numId: string, level: number): ListDescription | null => {
    const num = nums.get(numId);
    if (!num) return null;
    const override = overrides(num).get(level) ?? null;
    const definition = childNamed(override, "lvl") ?? levels(abstractOf(num)).get(level) ?? null;
    const format = val(childNamed(definition, "numFmt")) ?? "decimal";
    if (format === "none") return null;
    const start =
      numberAttr(childNamed(override, "startOverride"), "val") ??
      numberAttr(childNamed(definition, "start"), "val") ??
      1;
    const ind = childNamed(childNamed(definition, "pPr"), "ind");
    const indent = twipsAttr(ind, "left") ?? twipsAttr(ind, "start") ?? null;
    if (format === "bullet") return { tag: "ul", type: null, start: 1, indent };
    return { tag: "ol", type: NUMBER_TYPES.get(format) ?? null, start, indent };
  };
  const answers = memo((key: string) => {
    const colon = key.lastIndexOf(":");
    return describe(key.slice(0, colon), Number(key.slice(colon + 1)));
  });
  return (numId, level) => answers(`${numId}:${level}`);
}

/**
 * Items placed per numbering and level ("{numId}:{level}" → count) in one
 * story. Placing an item at a level clears the deeper levels of its
 * numbering, so the levels kept for a numbering are always the shallower
 * ones in increasing order, and each is dropped from the end.
 */
export class ListCounters implements ItemCounters {
  readonly #levels = new Map<string, [level: number, count: number][]>();

  /**
   * Counts an item at `level` and answers the items of that level before
   * it; a sub-list starts again after a higher-level item.
   */
  place(numId: string, level: number): number {
    let levels = this.#levels.get(numId);
    if (!levels) {
      levels = [];
      this.#levels.set(numId, levels);
    }
    while (levels.length > 0 && levels[levels.length - 1]![0] > level) levels.pop();
    const last = levels[levels.length - 1];
    if (last && last[0] === level) return last[1]++;
    levels.push([level, 1]);
    return 0;
  }
}

export interface ListStackEntry {
  list: HTMLElement;
  numId: string;
  /** Indentation in twips: the entry's nesting level. */
  depth: number;
  /** The last item added to the list. */
  item: HTMLElement | null;
}

export type ListStack = ListStackEntry[];

/** Puts a list paragraph's content into the list where it belongs, nesting by indentation. */
export function placeListItem(
  stack: ListStack,
  info: ListInfo,
  paragraph: HTMLElement,
  context: ImportContext,
  target: Node,
): void {
  const { numId, level, description } = info;
  const depth = info.left ?? description.indent ?? (level + 1) * LEVEL_STEP_TWIPS;
  while (stack.length > 0 && stack[stack.length - 1]!.depth > depth) stack.pop();
  const top = stack[stack.length - 1];
  if (
    top &&
    top.depth === depth &&
    (top.numId !== numId || top.list.localName !== description.tag)
  ) {
    stack.pop();
  }
  // Counting the item now changes nothing before it is appended: the list
  // is made with the count so far.
  const n = context.counts.place(numId, level);
  let entry = stack[stack.length - 1];
  // Past the deepest nesting kept, items join the innermost list.
  if (!entry || (entry.depth < depth && stack.length < MAX_LIST_DEPTH)) {
    const list = context.doc.createElement(description.tag);
    if (description.type !== null) list.setAttribute("type", description.type);
    if (description.tag === "ol" && description.start + n !== 1) {
      list.setAttribute("start", String(description.start + n));
    }
    if (entry) {
      if (!entry.item) {
        entry.item = context.doc.createElement("li");
        entry.list.append(entry.item);
      }
      entry.item.append(list);
    } else {
      target.appendChild(list);
    }
    entry = { list, numId, depth, item: null };
    stack.push(entry);
  }
  const item = context.doc.createElement("li");
  setStyle(
    item,
    readStyle(paragraph).filter(([name]) => LIST_ITEM_PROPERTIES.has(name)),
  );
  item.append(...paragraph.childNodes);
  entry.list.append(item);
  entry.item = item;
}
