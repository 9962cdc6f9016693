// Look-ups in WordprocessingML as the import reads it: children and
// attributes by local name only, whatever their prefix or namespace, so that
// the Transitional and the Strict vocabularies read alike. Numbers that are
// absent, empty or not finite count as absent; on/off elements are on unless
// their value says otherwise. Parts are read here too, with the import's own
// messages, and relationships leniently (see `readStoryRelationships`).

import type { Relationship, ZipPackage } from "../zip";

export const DAMAGED_XML = "The Word document contains damaged XML";
export const DAMAGED_PACKAGE = "The Word document is damaged";

/** The element children of `parent`, in document order. */
export function elementChildren(parent: Element): Element[] {
  return Array.from(parent.children);
}

/** The first element child of `parent` with the local name `name`, or null. */
export function childNamed(parent: Element | null | undefined, name: string): Element | null {
  if (!parent) return null;
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === name) return child;
  }
  return null;
}

/** Every element child of `parent` with the local name `name`. */
export function childrenNamed(parent: Element, name: string): Element[] {
  const found: Element[] = [];
  for (let child = parent.firstElementChild; child; child = child.nextElementSibling) {
    if (child.localName === name) found.push(child);
  }
  return found;
}

/** The first element below `root` (in document order) with the local name `name`, or null. */
export function firstBelow(root: Element | Document, name: string): Element | null {
  return root.getElementsByTagNameNS("*", name)[0] ?? null;
}

/** The value of the attribute with the local name `name`, or null. */
export function attr(element: Element | null | undefined, name: string): string | null {
  if (!element) return null;
  const attributes = element.attributes;
  for (let i = 0; i < attributes.length; i++) {
    const attribute = attributes[i]!;
    if (attribute.localName === name) return attribute.value;
  }
  return null;
}

/**
 * The character a `w:sym` shows, from its `w:char` in hexadecimal: codes
 * F020-F0FF are a symbol font's own codes 20-FF, as Word reads them; ""
 * for a code that shows nothing.
 */
export function symbolText(code: string | null): string {
  const value = code !== null && /^[0-9a-f]{1,6}$/i.test(code) ? parseInt(code, 16) : NaN;
  const shown = value >= 0xf000 && value <= 0xf0ff ? value - 0xf000 : value;
  if (!(shown >= 0x20) || shown > 0x10ffff || (shown >= 0xd800 && shown <= 0xdfff)) return "";
  return String.fromCodePoint(shown);
}

/** The `val` attribute. */
export function val(element: Element | null | undefined): string | null {
  return attr(element, "val");
}

/** A number attribute; undefined when absent, empty or not a finite number. */
export function numberAttr(element: Element | null | undefined, name: string): number | undefined {
  const text = attr(element, name);
  if (text === null || text.trim() === "") return undefined;
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
}

// A length with its unit, as ISO Strict documents write every measure
// ("612pt", "2.54cm") and Transitional ones may; points per unit.
const UNIVERSAL_MEASURE = /^\s*([-+]?(?:\d+\.?\d*|\.\d+))(mm|cm|in|pt|pc|pi)\s*$/;
const POINTS_PER_UNIT: Readonly<Record<string, number>> = {
  mm: 72 / 25.4,
  cm: 72 / 2.54,
  in: 72,
  pt: 1,
  pc: 12,
  pi: 12,
};

/**
 * A length attribute in the unit of its kind, `perPoint` of them to the
 * point (20 for twips, 2 for half-points): a plain number, or a universal
 * measure converted; undefined when absent or neither.
 */
export function measureAttr(
  element: Element | null | undefined,
  name: string,
  perPoint: number,
): number | undefined {
  const plain = numberAttr(element, name);
  if (plain !== undefined) return plain;
  const measure = UNIVERSAL_MEASURE.exec(attr(element, name) ?? "");
  if (!measure) return undefined;
  const value = Number(measure[1]) * POINTS_PER_UNIT[measure[2]!]! * perPoint;
  return Number.isFinite(value) ? value : undefined;
}

/** A twips attribute (ST_TwipsMeasure and its signed form), units allowed. */
export function twipsAttr(element: Element | null | undefined, name: string): number | undefined {
  return measureAttr(element, name, 20);
}

/** An on/off element: on when present, unless its value is "0", "false" or "off". */
export function onOff(element: Element): boolean {
  const value = val(element);
  return value !== "0" && value !== "false" && value !== "off";
}

/** An on/off child: false when absent. */
export function onOffChild(parent: Element | null | undefined, name: string): boolean {
  const child = childNamed(parent, name);
  return child !== null && onOff(child);
}

const HEX_COLOUR = /^[0-9a-fA-F]{6}$/;

/** "#" and six lower-case hex digits, or null when `value` is not six hex digits. */
export function hexColour(value: string | null): string | null {
  return value !== null && HEX_COLOUR.test(value) ? `#${value.toLowerCase()}` : null;
}

/**
 * Parses a part as XML. A part that does not parse fails with `damaged`
 * (the import says "is damaged" for the parts around the text and "contains
 * damaged XML" for the text itself); every other failure of the package
 * (damaged data, a refused document type) keeps its own message.
 */
export async function readXmlPart(
  pkg: ZipPackage,
  name: string,
  damaged: string = DAMAGED_XML,
): Promise<Document> {
  try {
    return await pkg.xml(name);
  } catch (error) {
    if (error instanceof Error && error.message === DAMAGED_XML) throw new Error(damaged);
    throw error;
  }
}

/** The relationships part of `source`: "_rels/{name}.rels" beside it. */
export function relationshipsPart(source: string): string {
  const slash = source.lastIndexOf("/");
  return `${source.slice(0, slash + 1)}_rels/${source.slice(slash + 1)}.rels`;
}

/**
 * The target of an internal relationship as the import follows it: from the
 * source's folder (the root for a target beginning with "/"), lower-cased,
 * and with a ".." at the root ignored rather than refused, so that one
 * careless link in a header costs only that link.
 */
export function lenientTarget(source: string, target: string): string {
  const segments = target.startsWith("/") ? [] : source.split("/").slice(0, -1);
  for (const segment of target.split("/")) {
    if (segment === "..") segments.pop();
    else if (segment !== "" && segment !== ".") segments.push(segment);
  }
  return segments.join("/").toLowerCase();
}

const URL_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/**
 * The relationships of a story part by id (the first of a repeated id wins).
 * Internal targets are resolved leniently and lower-cased; external targets
 * stay exactly as written, since they are addresses. A relationships part
 * that does not parse fails with "The Word document is damaged".
 */
export async function readStoryRelationships(
  pkg: ZipPackage,
  source: string,
): Promise<Map<string, Relationship>> {
  const map = new Map<string, Relationship>();
  const part = relationshipsPart(source);
  if (!pkg.has(part)) return map;
  const root = (await readXmlPart(pkg, part, DAMAGED_PACKAGE)).documentElement;
  for (const element of elementChildren(root)) {
    if (element.localName !== "Relationship") continue;
    const id = element.getAttribute("Id") ?? "";
    if (map.has(id)) continue;
    const target = element.getAttribute("Target") ?? "";
    // A target with a scheme is an address, whatever the mode says: some
    // producers leave the mode out of their hyperlinks.
    const external = element.getAttribute("TargetMode") === "External" || URL_SCHEME.test(target);
    map.set(id, {
      id,
      type: (element.getAttribute("Type") ?? "").split("/").pop() ?? "",
      target: external ? target : lenientTarget(source, target),
      external,
    });
  }
  return map;
}

/** The target of the first internal relationship of `type`, when that part exists. */
export function partOfType(
  pkg: ZipPackage,
  relationships: Iterable<Relationship>,
  type: string,
): string | null {
  for (const relationship of relationships) {
    if (relationship.type === type && !relationship.external) {
      return pkg.has(relationship.target) ? relationship.target : null;
    }
  }
  return null;
}
