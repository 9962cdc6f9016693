// Word's formatting as the import layers it. Run and paragraph properties
// are read into small records whose keys exist only when the XML sets them,
// so that records stack: document defaults, table style, each paragraph
// style from the root of its chain to the leaf, then direct formatting; a
// later layer overrides an earlier one key by key, and a key present with
// no value (an automatic colour, say) overrides too. The style sheet keeps
// each style's stacked formats once worked out, and works them out from its
// base's kept ones, so that a document of many styles in long chains costs
// one layer per style rather than one walk of its chain; the heading a style
// stands for and the borders of a table style are inherited the same way.

import {
  attr,
  childNamed,
  elementChildren,
  hexColour,
  measureAttr,
  numberAttr,
  onOff,
  twipsAttr,
  val,
} from "./xml";

export interface RunFormat {
  b?: boolean;
  i?: boolean;
  u?: boolean;
  /** Single and double strike-through alike. */
  s?: boolean;
  /** The `w:vertAlign` value: "superscript", "subscript", "baseline". */
  va?: string | null;
  /** Points. */
  size?: number;
  font?: string | null;
  /** "#rrggbb", or null for automatic colour. */
  color?: string | null;
  /** "#rrggbb", or null for none. */
  bg?: string | null;
}

export type Alignment = "left" | "center" | "right" | "justify";

export interface ParagraphFormat {
  align?: Alignment | null;
  /** Points. */
  before?: number;
  after?: number;
  /** A multiple of single spacing, or "{n}pt" for an exact or least height. */
  line?: number | string;
  left?: number;
  right?: number;
  /** Negative for a hanging indent. */
  first?: number;
  numId?: string | null;
  ilvl?: number;
  breakBefore?: boolean;
  bg?: string | null;
}

export interface ThemeFonts {
  minor: string;
  major: string;
}

export const DEFAULT_THEME_FONTS: Readonly<ThemeFonts> = Object.freeze({
  minor: "Aptos",
  major: "Aptos Display",
});

/** What the document stylesheet already gives text: no CSS is written for these. */
export const DOCUMENT_DEFAULTS = Object.freeze({
  font: "Aptos",
  size: 11,
  color: "#000000",
  before: 0,
  after: 8,
  line: 1.15,
});

/** `w:highlight` value → colour. */
export const HIGHLIGHT_COLORS: ReadonlyMap<string, string> = new Map([
  ["yellow", "#ffff00"],
  ["green", "#00ff00"],
  ["cyan", "#00ffff"],
  ["magenta", "#ff00ff"],
  ["blue", "#0000ff"],
  ["red", "#ff0000"],
  ["darkBlue", "#000080"],
  ["darkCyan", "#008080"],
  ["darkGreen", "#008000"],
  ["darkMagenta", "#800080"],
  ["darkRed", "#800000"],
  ["darkYellow", "#808000"],
  ["darkGray", "#808080"],
  ["lightGray", "#c0c0c0"],
  ["black", "#000000"],
  ["white", "#ffffff"],
]);

const TWIPS_PER_POINT = 20;

/** Later layers override earlier ones key by key. */
export function layer<T extends object>(...layers: readonly (T | undefined)[]): T {
  return Object.assign({}, ...layers) as T;
}

/** The theme fonts of a theme part: the Latin typefaces of its minor and major fonts. */
export function readThemeFonts(theme: Document | null): ThemeFonts {
  const fonts = { ...DEFAULT_THEME_FONTS };
  if (!theme) return fonts;
  for (const kind of ["minor", "major"] as const) {
    const font = theme.getElementsByTagNameNS("*", `${kind}Font`)[0];
    const typeface = attr(childNamed(font, "latin"), "typeface");
    if (typeface) fonts[kind] = typeface;
  }
  return fonts;
}

function themeFont(name: string | null, theme: ThemeFonts): string | null {
  if (name === null) return null;
  return name.startsWith("major") ? theme.major : theme.minor;
}

/** The run format of a `w:rPr`; later children override earlier ones. */
export function readRunProperties(rPr: Element | null, theme: ThemeFonts): RunFormat {
  const format: RunFormat = {};
  if (!rPr) return format;
  // The shading fill counts only when no earlier child set the background.
  let backgroundSet = false;
  for (const child of elementChildren(rPr)) {
    switch (child.localName) {
      case "b":
        format.b = onOff(child);
        break;
      case "i":
        format.i = onOff(child);
        break;
      case "u":
        format.u = (val(child) ?? "single") !== "none";
        break;
      case "strike":
      case "dstrike":
        format.s = onOff(child);
        break;
      case "vertAlign":
        format.va = val(child);
        break;
      case "sz": {
        const halfPoints = measureAttr(child, "val", 2);
        if (halfPoints !== undefined && halfPoints !== 0) format.size = halfPoints / 2;
        break;
      }
      case "color": {
        const value = val(child);
        if (value === "auto") format.color = null;
        else if (hexColour(value) !== null) format.color = hexColour(value);
        break;
      }
      case "highlight":
        format.bg = HIGHLIGHT_COLORS.get(val(child) ?? "") ?? null;
        backgroundSet = true;
        break;
      case "shd": {
        const fill = hexColour(attr(child, "fill"));
        if (!backgroundSet && fill !== null) {
          format.bg = fill;
          backgroundSet = true;
        }
        break;
      }
      case "rFonts": {
        const font =
          attr(child, "ascii") ||
          attr(child, "hAnsi") ||
          themeFont(attr(child, "asciiTheme") ?? attr(child, "hAnsiTheme"), theme);
        if (font) format.font = font;
        break;
      }
    }
  }
  return format;
}

const ALIGNMENTS: ReadonlyMap<string, Alignment> = new Map([
  ["left", "left"],
  ["start", "left"],
  ["center", "center"],
  ["right", "right"],
  ["end", "right"],
  ["both", "justify"],
  ["distribute", "justify"],
]);

function twipsAsPoints(element: Element, ...names: string[]): number | undefined {
  for (const name of names) {
    const twips = twipsAttr(element, name);
    if (twips !== undefined) return twips / TWIPS_PER_POINT;
  }
  return undefined;
}

/** Rounded to two decimals. */
export function round2(value: number): number {
  return Math.round(value * 100) / 100;
}

/** The paragraph format of a `w:pPr`, lengths in points. */
export function readParagraphProperties(pPr: Element | null): ParagraphFormat {
  const format: ParagraphFormat = {};
  if (!pPr) return format;
  for (const child of elementChildren(pPr)) {
    switch (child.localName) {
      case "jc":
        format.align = ALIGNMENTS.get(val(child) ?? "") ?? null;
        break;
      case "spacing": {
        const before = twipsAsPoints(child, "before");
        if (before !== undefined && attr(child, "beforeAutospacing") !== "1") {
          format.before = before;
        }
        const after = twipsAsPoints(child, "after");
        if (after !== undefined && attr(child, "afterAutospacing") !== "1") format.after = after;
        const line = twipsAttr(child, "line");
        if (line !== undefined && line !== 0) {
          const rule = attr(child, "lineRule");
          format.line =
            rule === "exact" || rule === "atLeast"
              ? `${round2(line / TWIPS_PER_POINT)}pt`
              : round2(line / 240);
        }
        break;
      }
      case "ind": {
        const left = twipsAsPoints(child, "left", "start");
        if (left !== undefined) format.left = left;
        const right = twipsAsPoints(child, "right", "end");
        if (right !== undefined) format.right = right;
        const hanging = twipsAsPoints(child, "hanging");
        const first = hanging !== undefined ? -hanging : twipsAsPoints(child, "firstLine");
        if (first !== undefined) format.first = first;
        break;
      }
      case "numPr": {
        const numId = childNamed(child, "numId");
        if (numId) format.numId = val(numId);
        const ilvl = childNamed(child, "ilvl");
        if (ilvl) format.ilvl = numberAttr(ilvl, "val") ?? 0;
        break;
      }
      case "pageBreakBefore":
        format.breakBefore = onOff(child);
        break;
      case "shd": {
        const fill = hexColour(attr(child, "fill"));
        if (fill !== null) format.bg = fill;
        break;
      }
    }
  }
  return format;
}

export interface WordStyle {
  id: string;
  type: string | null;
  /** The `w:name` lower-cased, or the id. */
  name: string;
  basedOn: string | null;
  p: ParagraphFormat;
  r: RunFormat;
  /** Kept for tables (their borders). */
  tblPr: Element | null;
}

/** A chain's formats stacked from its root to its leaf. */
export interface StackedFormats {
  p: ParagraphFormat;
  r: RunFormat;
}

/**
 * One kind of result that a style inherits along its `basedOn` chain: what
 * the style itself sets, as a record whose keys override its base's. The
 * object is the kind's identity; each style sheet keeps one result per
 * style of each kind.
 */
export interface Inherited<T extends object> {
  readonly own: (style: WordStyle) => T;
}

const PARAGRAPH_FORMATS: Inherited<ParagraphFormat> = { own: (style) => style.p };
const RUN_FORMATS: Inherited<RunFormat> = { own: (style) => style.r };
// Links get the document's own link look, so the hyperlink style adds nothing.
const CHARACTER_FORMATS: Inherited<RunFormat> = {
  own: (style) => (style.name === "hyperlink" ? {} : style.r),
};

export class StyleSheet {
  readonly styles = new Map<string, WordStyle>();
  defaults: StackedFormats = { p: {}, r: {} };
  defaultPara: string | null = null;
  defaultTable: string | null = null;
  readonly #stacked = new Map<string, StackedFormats>();
  readonly #inherited = new Map<Inherited<object>, Map<string, object>>();

  /** The paragraph and run formats of a style's chain, root to leaf. */
  stacked(id: string | null): StackedFormats {
    if (id === null) return { p: {}, r: {} };
    const known = this.#stacked.get(id);
    if (known) return known;
    const formats = {
      p: this.inherited(PARAGRAPH_FORMATS, id),
      r: this.inherited(RUN_FORMATS, id),
    };
    this.#stacked.set(id, formats);
    return formats;
  }

  /** The run format of a character style's chain, root to leaf, without the hyperlink style. */
  character(id: string): RunFormat {
    return this.inherited(CHARACTER_FORMATS, id);
  }

  /**
   * A style's result of one kind: its own record layered over its base's
   * result, so each key comes from the nearest style up the chain that
   * sets it. Empty for no style or an unknown one.
   */
  inherited<T extends object>(kind: Inherited<T>, id: string | null): T {
    if (id === null) return {} as T;
    let resolved = this.#inherited.get(kind) as Map<string, T> | undefined;
    if (!resolved) {
      resolved = new Map();
      this.#inherited.set(kind, resolved);
    }
    return this.#resolve(id, resolved, kind.own);
  }

  /**
   * A style's `own` format layered over its base's, each style's result
   * kept in `resolved`, so that every style of a chain is worked out once
   * from its base's result rather than from its root again. The walk is a
   * loop, not recursion, so no chain is too long for the stack; the styles
   * of a `basedOn` loop are resolved together, each from itself round the
   * loop.
   */
  #resolve<T extends object>(
    id: string,
    resolved: Map<string, T>,
    own: (style: WordStyle) => T,
  ): T {
    const known = resolved.get(id);
    if (known) return known;
    const path: WordStyle[] = [];
    const onPath = new Map<string, number>();
    let base = {} as T;
    for (let style = this.styles.get(id); style;) {
      const done = resolved.get(style.id);
      if (done) {
        base = done;
        break;
      }
      const start = onPath.get(style.id);
      if (start !== undefined) {
        base = this.#resolveLoop(path.splice(start), resolved, own);
        break;
      }
      onPath.set(style.id, path.length);
      path.push(style);
      style = style.basedOn === null ? undefined : this.styles.get(style.basedOn);
    }
    for (let i = path.length - 1; i >= 0; i--) {
      base = { ...base, ...own(path[i]!) };
      resolved.set(path[i]!.id, base);
    }
    return resolved.get(id) ?? base;
  }

  /**
   * Resolves the styles of a `basedOn` loop, each based on the next and the
   * last on the first: a style's chain runs once round the loop, from the
   * style based on it up to itself, so each key takes the value of the
   * nearest style from it onwards that sets it. One backward sweep of twice
   * the loop per key finds those, rather than a stack per style. Answers
   * the first style's result.
   */
  #resolveLoop<T extends object>(
    loop: readonly WordStyle[],
    resolved: Map<string, T>,
    own: (style: WordStyle) => T,
  ): T {
    const owns = loop.map(own);
    const results = loop.map(() => ({}) as Record<string, unknown>);
    const keys = new Set(owns.flatMap((format) => Object.keys(format)));
    for (const key of keys) {
      let setter: Record<string, unknown> | null = null;
      for (let i = 2 * loop.length - 1; i >= 0; i--) {
        const format = owns[i % loop.length] as Record<string, unknown>;
        if (Object.hasOwn(format, key)) setter = format;
        if (i < loop.length && setter) results[i]![key] = setter[key];
      }
    }
    loop.forEach((style, i) => resolved.set(style.id, results[i] as T));
    return results[0] as T;
  }
}

/** The style sheet of a styles part (null: an empty one). */
export function readStyles(root: Element | null, theme: ThemeFonts): StyleSheet {
  const sheet = new StyleSheet();
  if (!root) return sheet;
  const part = root.ownerDocument;
  const pPrDefault = part.getElementsByTagNameNS("*", "pPrDefault")[0];
  const rPrDefault = part.getElementsByTagNameNS("*", "rPrDefault")[0];
  sheet.defaults = {
    p: readParagraphProperties(childNamed(pPrDefault, "pPr")),
    r: readRunProperties(childNamed(rPrDefault, "rPr"), theme),
  };
  for (const element of elementChildren(root)) {
    if (element.localName !== "style") continue;
    const id = attr(element, "styleId") ?? "";
    const type = attr(element, "type");
    const style: WordStyle = {
      id,
      type,
      name: (val(childNamed(element, "name")) ?? id).toLowerCase(),
      basedOn: val(childNamed(element, "basedOn")),
      p: readParagraphProperties(childNamed(element, "pPr")),
      r: readRunProperties(childNamed(element, "rPr"), theme),
      tblPr: childNamed(element, "tblPr"),
    };
    sheet.styles.set(id, style);
    const isDefault = attr(element, "default");
    if (isDefault === "1" || isDefault === "true" || isDefault === "on") {
      if (type === "paragraph") sheet.defaultPara = id;
      else if (type === "table") sheet.defaultTable = id;
    }
  }
  return sheet;
}
