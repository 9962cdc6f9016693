// The page setup of a Word document, from the properties of its last
// section: the editor has one setup for the whole document. Word measures
// in twips; the setup is in millimetres and names its paper and margins
// after the nearest entries of the editor's tables, falling back to custom
// margins only when a side is off by more than a twip.

import {
  headerFooterDistances,
  MARGIN_PRESET_KEYS,
  MARGIN_PRESETS,
  PAPER_SIZE_KEYS,
  PAPER_SIZES,
  resolveMargins,
  type Margins,
  type PageSetup,
} from "../../editor/document/page_setup";
import { attr, childNamed, twipsAttr } from "./xml";

/** Twips in a millimetre (1440 per inch). */
export const TWIPS_PER_MM = 1440 / 25.4;

const A4_WIDTH_TWIPS = 11906;
const A4_HEIGHT_TWIPS = 16838;
const DEFAULT_MARGIN_TWIPS = 1440;

export interface SectionSetup {
  setup: PageSetup;
  /** The text width in twips (at least 1), for table widths. */
  contentWidth: number;
}

function twips(mm: number): number {
  return mm * TWIPS_PER_MM;
}

function nearestPaper(narrow: number, long: number): string {
  let best: string = PAPER_SIZE_KEYS[0]!;
  let bestDistance = Infinity;
  for (const key of PAPER_SIZE_KEYS) {
    const paper = PAPER_SIZES[key];
    const distance = Math.abs(twips(paper.width) - narrow) + Math.abs(twips(paper.height) - long);
    // Strictly nearer only: on a tie the earlier paper stays.
    if (distance < bestDistance) {
      best = key;
      bestDistance = distance;
    }
  }
  return best;
}

const SIDES = ["t", "b", "l", "r"] as const;

// Presets converted to twips are off by a rounding error; a difference of
// one twip must still count as one twip.
const ONE_TWIP = 1 + 1e-9;

/** The page setup and text width of a section's `w:sectPr` (null: Word's defaults, A4). */
export function pageSetupFromSection(sectPr: Element | null): SectionSetup {
  const pgSz = childNamed(sectPr, "pgSz");
  const w = twipsAttr(pgSz, "w") ?? A4_WIDTH_TWIPS;
  const h = twipsAttr(pgSz, "h") ?? A4_HEIGHT_TWIPS;
  const orientation = attr(pgSz, "orient") === "landscape" || w > h ? "landscape" : "portrait";
  const setup: PageSetup = {
    size: nearestPaper(Math.min(w, h), Math.max(w, h)),
    orientation,
    margins: "normal",
  };

  const pgMar = childNamed(sectPr, "pgMar");
  const side = (name: string): number => Math.abs(twipsAttr(pgMar, name) ?? DEFAULT_MARGIN_TWIPS);
  const margins: Margins = { t: side("top"), b: side("bottom"), l: side("left"), r: side("right") };
  let preset: string = MARGIN_PRESET_KEYS[0]!;
  let bestDistance = Infinity;
  for (const key of MARGIN_PRESET_KEYS) {
    const values = MARGIN_PRESETS[key];
    const distance = SIDES.reduce((sum, s) => sum + Math.abs(twips(values[s]) - margins[s]), 0);
    if (distance < bestDistance) {
      preset = key;
      bestDistance = distance;
    }
  }
  const chosen = MARGIN_PRESETS[preset as keyof typeof MARGIN_PRESETS];
  setup.margins = preset;
  if (SIDES.some((s) => Math.abs(twips(chosen[s]) - margins[s]) > ONE_TWIP)) {
    setup.margins = "custom";
    setup.customMargins = {
      t: margins.t / TWIPS_PER_MM,
      b: margins.b / TWIPS_PER_MM,
      l: margins.l / TWIPS_PER_MM,
      r: margins.r / TWIPS_PER_MM,
    };
    // Margins that leave less than the least text area cannot be stored:
    // the page would lay out with Normal margins anyway, so say so.
    if (!resolveMargins(setup).custom) {
      setup.margins = "normal";
      delete setup.customMargins;
    }
  }

  const distances = headerFooterDistances(setup);
  const header = twipsAttr(pgMar, "header");
  if (
    header !== undefined &&
    header >= 0 &&
    Math.abs(header - twips(distances.header)) > ONE_TWIP
  ) {
    setup.headerDistance = header / TWIPS_PER_MM;
  }
  const footer = twipsAttr(pgMar, "footer");
  if (
    footer !== undefined &&
    footer >= 0 &&
    Math.abs(footer - twips(distances.footer)) > ONE_TWIP
  ) {
    setup.footerDistance = footer / TWIPS_PER_MM;
  }
  return { setup, contentWidth: Math.max(1, w - margins.l - margins.r) };
}
