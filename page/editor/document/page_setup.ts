// The page setup of a document: paper size, orientation, margins and the
// header and footer distances, in millimetres. A setup is a plain value; a
// change builds a new one. It may carry keys or numbers that the tables do
// not know (a draft, an agent, a hand-edited file): the rules below never let
// them reach the layout, they fall back to A4 and Normal margins instead.
// The page view sees a setup only through `pageGeometry`, which converts
// every length with the native core so that the page and the host agree to
// the pixel.

import { mmToPx } from "../../core";

export type PaperSizeKey = "a4" | "letter" | "legal" | "a5";
export type Orientation = "portrait" | "landscape";
export type MarginPresetKey = "normal" | "narrow" | "moderate" | "wide";
/** The kind of margins a setup names: a preset or the setup's own. */
export type MarginsKey = MarginPresetKey | "custom";

/** Four margins in millimetres. */
export interface Margins {
  t: number;
  b: number;
  l: number;
  r: number;
}

export interface PageSetup {
  /** A `PAPER_SIZES` key; anything else lays out as A4. */
  size: string;
  /** "portrait" or "landscape"; anything else is portrait. */
  orientation: string;
  /** A `MARGIN_PRESETS` key or "custom"; anything else is Normal. */
  margins: string;
  /** The setup's own margins, present only when `margins` is "custom". */
  customMargins?: Margins;
  /** Distance from the top edge of the paper to the header, mm. */
  headerDistance?: number;
  /** Distance from the bottom edge of the paper to the footer, mm. */
  footerDistance?: number;
}

export interface PaperSize {
  name: string;
  /** Portrait width, mm. */
  width: number;
  /** Portrait height, mm. */
  height: number;
}

export interface MarginPreset extends Margins {
  name: string;
}

/** The margins a setup lays out with, and whether they are its own custom ones. */
export interface ResolvedMargins extends Margins {
  custom: boolean;
}

/** Header and footer distances from the paper edge, mm. */
export interface HeaderFooterDistances {
  header: number;
  footer: number;
}

/** The page in CSS pixels (96 per inch). */
export interface PageGeometry {
  width: number;
  height: number;
  top: number;
  bottom: number;
  left: number;
  right: number;
  header: number;
  footer: number;
  contentWidth: number;
  contentHeight: number;
}

/** Text width and height, mm, that custom margins must leave free. */
export const MIN_TEXT_MM = 20;

// The largest custom margin or distance a descriptor may carry, mm.
const DESCRIPTOR_MAX_MM = 500;

// Insertion order is the order of every list shown to the user.
export const PAPER_SIZES: Readonly<Record<PaperSizeKey, Readonly<PaperSize>>> = Object.freeze({
  a4: Object.freeze({ name: "A4", width: 210, height: 297 }),
  letter: Object.freeze({ name: "Letter", width: 215.9, height: 279.4 }),
  legal: Object.freeze({ name: "Legal", width: 215.9, height: 355.6 }),
  a5: Object.freeze({ name: "A5", width: 148, height: 210 }),
});

export const MARGIN_PRESETS: Readonly<Record<MarginPresetKey, Readonly<MarginPreset>>> =
  Object.freeze({
    normal: Object.freeze({ name: "Normal", t: 25.4, b: 25.4, l: 25.4, r: 25.4 }),
    narrow: Object.freeze({ name: "Narrow", t: 12.7, b: 12.7, l: 12.7, r: 12.7 }),
    moderate: Object.freeze({ name: "Moderate", t: 25.4, b: 25.4, l: 19.05, r: 19.05 }),
    wide: Object.freeze({ name: "Wide", t: 25.4, b: 25.4, l: 50.8, r: 50.8 }),
  });

/** The paper size keys in display order. */
export const PAPER_SIZE_KEYS: readonly PaperSizeKey[] = Object.freeze(
  Object.keys(PAPER_SIZES) as PaperSizeKey[],
);

/** The margin preset keys in display order. */
export const MARGIN_PRESET_KEYS: readonly MarginPresetKey[] = Object.freeze(
  Object.keys(MARGIN_PRESETS) as MarginPresetKey[],
);

export const DEFAULT_PAGE_SETUP: Readonly<PageSetup> = Object.freeze({
  size: "a4",
  orientation: "portrait",
  margins: "normal",
});

// Own keys only: "constructor" or "__proto__" name no paper.
export function isPaperSize(key: unknown): key is PaperSizeKey {
  return typeof key === "string" && Object.hasOwn(PAPER_SIZES, key);
}

export function isMarginPreset(key: unknown): key is MarginPresetKey {
  return typeof key === "string" && Object.hasOwn(MARGIN_PRESETS, key);
}

/** The paper of a setup, width and height swapped for landscape, mm. */
export function orientedPaper(setup: PageSetup): { width: number; height: number } {
  const paper = PAPER_SIZES[isPaperSize(setup.size) ? setup.size : "a4"];
  return setup.orientation === "landscape"
    ? { width: paper.height, height: paper.width }
    : { width: paper.width, height: paper.height };
}

function isLength(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

/**
 * The margins a setup lays out with. Custom margins count only when they are
 * four finite non-negative numbers that leave at least `MIN_TEXT_MM` of text
 * width and height; otherwise the named preset, or Normal.
 */
export function resolveMargins(setup: PageSetup): ResolvedMargins {
  const custom = setup.customMargins;
  if (setup.margins === "custom" && custom !== null && typeof custom === "object") {
    const { t, b, l, r } = custom;
    if (isLength(t) && isLength(b) && isLength(l) && isLength(r)) {
      const paper = orientedPaper(setup);
      if (l + r <= paper.width - MIN_TEXT_MM && t + b <= paper.height - MIN_TEXT_MM) {
        return { t, b, l, r, custom: true };
      }
    }
  }
  const preset = MARGIN_PRESETS[isMarginPreset(setup.margins) ? setup.margins : "normal"];
  return { t: preset.t, b: preset.b, l: preset.l, r: preset.r, custom: false };
}

// A stored distance counts while it lies within its margin; an out-of-range
// one stays in the record but the page uses half the margin, at most 12.7 mm.
function distanceWithin(stored: unknown, margin: number): number {
  if (typeof stored === "number" && Number.isFinite(stored) && stored >= 0 && stored <= margin) {
    return stored;
  }
  return Math.min(12.7, margin / 2);
}

/** The header and footer distances a setup lays out with, mm. */
export function headerFooterDistances(setup: PageSetup): HeaderFooterDistances {
  const margins = resolveMargins(setup);
  return {
    header: distanceWithin(setup.headerDistance, margins.t),
    footer: distanceWithin(setup.footerDistance, margins.b),
  };
}

/**
 * The page in CSS pixels. Each length is rounded by the native core on its
 * own (one core call per length), and the content box is what is left, so it
 * always adds up with the rounded margins.
 */
export function pageGeometry(setup: PageSetup): PageGeometry {
  const paper = orientedPaper(setup);
  const margins = resolveMargins(setup);
  const distances = headerFooterDistances(setup);
  const width = mmToPx(paper.width);
  const height = mmToPx(paper.height);
  const top = mmToPx(margins.t);
  const bottom = mmToPx(margins.b);
  const left = mmToPx(margins.l);
  const right = mmToPx(margins.r);
  const header = mmToPx(distances.header);
  const footer = mmToPx(distances.footer);
  return {
    width,
    height,
    top,
    bottom,
    left,
    right,
    header,
    footer,
    contentWidth: width - left - right,
    contentHeight: height - top - bottom,
  };
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

// String() of a double is its shortest decimal that reads back the same.
function formatMm(value: number): string {
  return String(value);
}

/**
 * The one-line text form of a setup that HTML documents carry, for example
 * "a4 portrait normal" or "letter landscape custom 20 20 15 15 header=10 footer=8".
 */
export function describePageSetup(setup: PageSetup): string {
  const words = [setup.size, setup.orientation, setup.margins];
  if (setup.margins === "custom") {
    const m = resolveMargins(setup);
    words.push(formatMm(m.t), formatMm(m.b), formatMm(m.l), formatMm(m.r));
  }
  if (isFiniteNumber(setup.headerDistance)) words.push(`header=${formatMm(setup.headerDistance)}`);
  if (isFiniteNumber(setup.footerDistance)) words.push(`footer=${formatMm(setup.footerDistance)}`);
  return words.join(" ");
}

// Plain decimal numbers only: no hex, no "Infinity", and an empty word is not 0.
const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function readMm(word: string | undefined): number | undefined {
  if (word === undefined || !DECIMAL.test(word)) return undefined;
  const value = Number(word);
  return Number.isFinite(value) && value >= 0 && value <= DESCRIPTOR_MAX_MM ? value : undefined;
}

function readDistance(words: readonly string[], name: "header" | "footer"): number | undefined {
  const prefix = `${name}=`;
  const word = words.find((w) => w.startsWith(prefix));
  return word === undefined ? undefined : readMm(word.slice(prefix.length));
}

/**
 * Reads a setup descriptor. Never fails: each unreadable word falls back to
 * its default, custom margins that do not fit the paper give Normal, and
 * unreadable distances are left out.
 */
export function parsePageSetup(text: string | null | undefined = ""): PageSetup {
  const trimmed = (text ?? "").trim();
  const words = trimmed === "" ? [] : trimmed.split(/\s+/);
  const [sizeWord, orientationWord, marginsWord] = words;
  const setup: PageSetup = {
    size: isPaperSize(sizeWord) ? sizeWord : "a4",
    orientation: orientationWord === "landscape" ? "landscape" : "portrait",
    margins: isMarginPreset(marginsWord) ? marginsWord : "normal",
  };
  if (marginsWord === "custom" && words.length >= 7) {
    const [t, b, l, r] = words.slice(3, 7).map(readMm);
    if (t !== undefined && b !== undefined && l !== undefined && r !== undefined) {
      setup.margins = "custom";
      setup.customMargins = { t, b, l, r };
      if (!resolveMargins(setup).custom) {
        setup.margins = "normal";
        delete setup.customMargins;
      }
    }
  }
  const header = readDistance(words, "header");
  if (header !== undefined) setup.headerDistance = header;
  const footer = readDistance(words, "footer");
  if (footer !== undefined) setup.footerDistance = footer;
  return setup;
}
