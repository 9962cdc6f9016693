// Headers and footers as data: stories (pieces of HTML that several pages
// share) and sections that name, per kind, a default, a first-page and an
// even-page story. The snapshot is the plain JSON form that the history,
// drafts, saved HTML and Word files carry; building a model from one
// normalises it, so whatever arrives (hand-edited meta tags, old drafts)
// becomes a model with every slot filled.

export type RegionKind = "header" | "footer";
export type RegionVariant = "default" | "first" | "even";

export const REGION_KINDS: readonly RegionKind[] = ["header", "footer"];
export const REGION_VARIANTS: readonly RegionVariant[] = ["default", "first", "even"];

export interface Story {
  kind: RegionKind;
  /** The content; "" when empty. */
  html: string;
  /** The Word package part the story came from, else null. */
  partName: string | null;
}

export interface PageNumbering {
  start: number | null;
  format: string | null;
}

export type StorySlots = Record<RegionVariant, string>;

export interface Section {
  differentFirstPage: boolean;
  pageNumbering: PageNumbering;
  headers: StorySlots;
  footers: StorySlots;
}

/** The JSON form, members in this order. */
export interface RegionsSnapshot {
  version: 1;
  evenAndOddHeaders: boolean;
  stories: Record<string, Story>;
  sections: Section[];
}

const CONTENT_ELEMENTS = "img, table, hr";

/** Whether `html` shows nothing: no text at all (white space counts) and no picture, table or rule. */
export function isEmptyHtml(html: string): boolean {
  if (html === "") return true;
  const body = new DOMParser().parseFromString(html, "text/html").body;
  return body.textContent === "" && !body.querySelector(CONTENT_ELEMENTS);
}

/** Story HTML as stored: "" when empty. */
export function storyHtml(html: string): string {
  return isEmptyHtml(html) ? "" : html;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isKind(value: unknown): value is RegionKind {
  return value === "header" || value === "footer";
}

function slotsOf(kind: RegionKind): "headers" | "footers" {
  return kind === "header" ? "headers" : "footers";
}

/** The synthetic key of a section slot without a usable story. */
export function syntheticKey(kind: RegionKind, section: number, variant: RegionVariant): string {
  return `@${kind}-${section}-${variant}`;
}

function numbering(value: unknown): PageNumbering {
  if (!isRecord(value)) return { start: null, format: null };
  // Kept as given (a Word file's format travels through untouched), but a
  // start that is not a number would break page arithmetic.
  const start =
    typeof value.start === "number" && Number.isFinite(value.start) ? value.start : null;
  const format = typeof value.format === "string" ? value.format : null;
  return { start, format };
}

export class PageRegions {
  evenAndOddHeaders: boolean;
  readonly stories = new Map<string, Story>();
  readonly sections: Section[] = [];

  /** Builds a normalised model; nothing (or anything malformed) gives one empty section. */
  constructor(snapshot?: unknown) {
    const input = isRecord(snapshot) ? snapshot : {};
    this.evenAndOddHeaders = input.evenAndOddHeaders === true;
    if (isRecord(input.stories)) {
      for (const [key, story] of Object.entries(input.stories)) {
        if (!isRecord(story) || !isKind(story.kind) || typeof story.html !== "string") continue;
        this.stories.set(key, {
          kind: story.kind,
          html: storyHtml(story.html),
          partName: typeof story.partName === "string" ? story.partName : null,
        });
      }
    }
    const sections =
      Array.isArray(input.sections) && input.sections.length > 0 ? input.sections : [{}];
    sections.forEach((raw: unknown, index) => {
      const section = isRecord(raw) ? raw : {};
      const normal: Section = {
        differentFirstPage: section.differentFirstPage === true,
        pageNumbering: numbering(section.pageNumbering),
        headers: { default: "", first: "", even: "" },
        footers: { default: "", first: "", even: "" },
      };
      for (const kind of REGION_KINDS) {
        const given = isRecord(section[slotsOf(kind)])
          ? (section[slotsOf(kind)] as Record<string, unknown>)
          : {};
        for (const variant of REGION_VARIANTS) {
          const reference = given[variant];
          const key =
            typeof reference === "string" && this.stories.has(reference)
              ? reference
              : syntheticKey(kind, index, variant);
          if (!this.stories.has(key)) this.stories.set(key, { kind, html: "", partName: null });
          normal[slotsOf(kind)][variant] = key;
        }
      }
      this.sections.push(normal);
    });
  }

  /** A deep copy as plain data, members in snapshot order. */
  snapshot(): RegionsSnapshot {
    const stories: Record<string, Story> = {};
    for (const [key, story] of this.stories) stories[key] = { ...story };
    return {
      version: 1,
      evenAndOddHeaders: this.evenAndOddHeaders,
      stories,
      sections: this.sections.map((section) => ({
        differentFirstPage: section.differentFirstPage,
        pageNumbering: { ...section.pageNumbering },
        headers: { ...section.headers },
        footers: { ...section.footers },
      })),
    };
  }

  /** Whether any story is not empty. */
  hasContent(): boolean {
    for (const story of this.stories.values()) if (story.html !== "") return true;
    return false;
  }

  /** The story key of a section's slot (sections past the last use the last). */
  storyKey(section: number, kind: RegionKind, variant: RegionVariant): string {
    const record = this.sections[Math.min(section, this.sections.length - 1)]!;
    return record[slotsOf(kind)][variant];
  }

  /** The story HTML of a section's slot. */
  storyOf(section: number, kind: RegionKind, variant: RegionVariant): string {
    return this.stories.get(this.storyKey(section, kind, variant))?.html ?? "";
  }
}

/** Which story a page shows and how the editing strip describes it. */
export interface RegionDescription {
  section: number;
  variant: RegionVariant;
  key: string;
  hint: string;
  /** The page's printed number (page numbering restarts where a section says). */
  number: number;
}

/**
 * The story of `kind` on page `page` (from 0) of section `section`, which
 * starts on page `firstPage`. Page numbers restart where the section says.
 */
export function describeRegion(
  regions: PageRegions,
  section: number,
  firstPage: number,
  page: number,
  kind: RegionKind,
): RegionDescription {
  const record = regions.sections[Math.min(section, regions.sections.length - 1)]!;
  const number = (record.pageNumbering.start ?? firstPage + 1) + page - firstPage;
  let variant: RegionVariant = "default";
  if (record.differentFirstPage && page === firstPage) variant = "first";
  else if (regions.evenAndOddHeaders && number % 2 === 0) variant = "even";
  let hint =
    variant === "first"
      ? "First page"
      : regions.evenAndOddHeaders
        ? variant === "even"
          ? "Even pages"
          : "Odd pages"
        : "Repeats on every page";
  if (regions.sections.length > 1) hint = `Section ${section + 1} / ${hint}`;
  return { section, variant, key: regions.storyKey(section, kind, variant), hint, number };
}
