// The paginator against the literal algorithm unit by unit, as drawn: the
// same document paginated by the paginator (pushes as margins, or as
// translations where it may) and, in a bare stack, by the literal algorithm
// (pagination_literal.ts); every unit's box top in its page stack (to the
// sub-pixel) and its page are compared.

import { DEFAULT_PAGE_SETUP, pageGeometry } from "../../../page/editor/document/page_setup";
import type { PageGeometry } from "../../../page/editor/document/page_setup";
import { listUnits, topOf } from "../../../page/editor/layout/units";
import { LATER_ATTRIBUTE, dropShifts } from "../../../page/editor/document/flow_shifts";
import {
  buildBareStack,
  buildStack,
  removeStack,
  type PaginationFixture,
} from "./pagination_fixture";
import { paginateLiterally } from "./pagination_literal";

export interface PlaceComparison {
  /** Whether the paginator drew its pushes as translations, and why not when it did not. */
  translating: boolean;
  refusal: string;
  /** Units drawn shifted. */
  translated: number;
  pages: number;
  literalPages: number;
  units: number;
  /** Units whose place differs: "index tag: top/page vs the literal top/page". */
  mismatches: string[];
  /** Units pushed by the paginator, and those of them holding a float. */
  pushed: number;
  pushedFloats: number;
  /** The largest difference of a unit's top, px, and the units on another page. */
  maxDifference: number;
  pageMismatches: number;
}

/** Geometry of A4 at Normal margins, its top margin grown by `extraTop` px (a tall header). */
export function geometryWithTop(extraTop: number): PageGeometry {
  const geometry = pageGeometry(DEFAULT_PAGE_SETUP);
  return {
    ...geometry,
    top: geometry.top + extraTop,
    contentHeight: geometry.contentHeight - extraTop,
  };
}

/**
 * Whether two tops read from rectangles are the same place: exactly, but
 * for what single precision cannot hold (positions are multiples of 1/64 px
 * held exactly below 2^17 px; past that each rectangle rounds its value).
 */
function sameTop(a: number, b: number): boolean {
  const largest = Math.max(Math.abs(a), Math.abs(b), 1);
  const step = 2 ** (Math.floor(Math.log2(largest)) - 23);
  return Math.abs(a - b) <= 2 * step;
}

function placesIn(
  fixture: PaginationFixture,
  flowTop: (element: HTMLElement) => number,
  pitch: number,
): { top: number; page: number; tag: string }[] {
  const stackTop = fixture.stack.getBoundingClientRect().top;
  return listUnits(fixture.flow).map(({ element }) => ({
    top: element.getBoundingClientRect().top - stackTop,
    page: Math.floor(flowTop(element) / pitch),
    tag: element.tagName.toLowerCase(),
  }));
}

/** Edits of a paginated flow, by name. */
export const EDITS: Record<string, (flow: HTMLElement) => void> = {
  "insert a paragraph near the start": (flow) =>
    flow.children[1]!.before(Object.assign(document.createElement("p"), { textContent: "new" })),
  "remove a block near the start": (flow) => flow.children[2]!.remove(),
  "lengthen a paragraph in the middle": (flow) => {
    const paragraphs = flow.querySelectorAll(":scope > p");
    paragraphs[paragraphs.length >> 1]!.append(" more words to wrap the paragraph".repeat(9));
  },
  "add a float near the start": (flow) =>
    flow.children[1]!.before(
      Object.assign(document.createElement("p"), {
        innerHTML: '<span style="float: left; width: 80px; height: 300px"></span>floats',
      }),
    ),
};

/**
 * Paginates `html`, then applies the edit named
 * `edit` (see EDITS) when there is one and lays out again, settled when `settle`
 * is true (else only the pages in view), and compares with the literal
 * algorithm over the same flow.
 */
export function compareWithLiteral(
  html: string,
  extraTop = 0,
  edit: string | null = null,
  settle = true,
  translations = false,
): PlaceComparison {
  const geometry = geometryWithTop(extraTop);
  const fixture = buildStack("tflow", geometry, 800, { translations });
  const literal = buildBareStack("lflow");
  try {
    const { paginator, flow } = fixture;
    flow.innerHTML = html;
    paginator.update();
    paginator.finish();
    if (edit) {
      EDITS[edit]!(flow);
      paginator.update();
      if (settle) paginator.finish();
    }
    return comparePlaces(fixture, literal, geometry, settle);
  } finally {
    removeStack(fixture);
    removeStack(literal);
  }
}

/** Compares the paginator's units in `fixture` with the literal algorithm's over the same flow in `literal`. */
function comparePlaces(
  fixture: PaginationFixture,
  literal: PaginationFixture,
  geometry: PageGeometry,
  settle: boolean,
): PlaceComparison {
  const { paginator, flow } = fixture;
  const pitch = paginator.pitch;
  const ours = placesIn(fixture, (element) => paginator.topOf(element), pitch);
  const pushedUnits = Array.from(paginator.sheet.cssRules, (rule) =>
    document.querySelector<HTMLElement>((rule as CSSStyleRule).selectorText),
  );
  const floats = (unit: HTMLElement | null): boolean =>
    unit !== null &&
    Array.from(unit.querySelectorAll<HTMLElement>("*")).some(
      (element) => getComputedStyle(element).float !== "none",
    );
  const pushed = pushedUnits.length;
  const pushedFloats = pushedUnits.filter(floats).length;
  const translated = listUnits(flow).filter(({ element }) =>
    element.getAttribute("style")?.includes("translate"),
  ).length;
  // The literal algorithm sees the document without the shifts drawn on it.
  literal.flow.innerHTML = flow.innerHTML;
  dropShifts(literal.flow);
  const result = paginateLiterally(literal, geometry, "vertical", 0);
  const theirs = placesIn(literal, (element) => topOf(literal.flow, element), pitch);
  const mismatches: string[] = [];
  let maxDifference = 0;
  let pageMismatches = 0;
  const view = fixture.stage.getBoundingClientRect();
  ours.forEach((place, i) => {
    const other = theirs[i];
    // Before layout settles only the units in view must be right.
    if (!settle && (place.top > view.bottom - view.top || place.top < -view.height)) return;
    if (other) maxDifference = Math.max(maxDifference, Math.abs(other.top - place.top));
    if (other && other.page !== place.page) pageMismatches++;
    if (!other || !sameTop(other.top, place.top) || other.page !== place.page)
      mismatches.push(
        `${i} ${place.tag}: ${place.top}/${place.page} vs ${other?.top}/${other?.page}`,
      );
  });
  if (theirs.length !== ours.length) mismatches.push(`${ours.length} units vs ${theirs.length}`);
  return {
    pages: paginator.pages,
    literalPages: result.pages,
    units: ours.length,
    mismatches,
    pushed,
    pushedFloats,
    translating: paginator.translating,
    refusal: paginator.refusal,
    translated,
    maxDifference,
    pageMismatches,
  };
}

/**
 * As `compareWithLiteral` with translations, for `html` loaded the way a
 * long document is: the blocks after the first pages wait for the engine's
 * layout (`deferLayout`) and background slices reveal them as they go;
 * compared once settled. `waited` is how many blocks still waited after the
 * first pass.
 */
export async function compareDeferredWithLiteral(
  html: string,
): Promise<PlaceComparison & { waited: number }> {
  const geometry = geometryWithTop(0);
  const fixture = buildStack("tflow", geometry, 800, { translations: true });
  const literal = buildBareStack("lflow");
  try {
    const { paginator, flow } = fixture;
    flow.innerHTML = html;
    paginator.deferLayout();
    paginator.update();
    const waited = flow.querySelectorAll(`[${LATER_ATTRIBUTE}]`).length;
    await paginator.settled();
    return { ...comparePlaces(fixture, literal, geometry, true), waited };
  } finally {
    removeStack(fixture);
    removeStack(literal);
  }
}
