// Headers and footers as region stories. Every header and footer part the
// main document names becomes one story keyed by its part name, so sections
// that share a part share a story; slots without a part get the regions
// model's own empty stories. Each part is converted like the body, with the
// body's styles, numbering and text width but its own relationships,
// pictures and list counters, and without splitting at page breaks.

import { PageRegions, storyHtml, type RegionKind } from "../../editor/document/page_regions";
import type { ZipPackage } from "../zip";
import { convertBlocks } from "./blocks";
import { mergeAdjacentFormatting } from "./cleanup";
import type { ImportContext, PictureBudget } from "./context";
import { ListCounters, type NumberingLookup } from "./numbering";
import { pictureReferences, readPictureMap, type PictureCache } from "./pictures";
import type { StyleSheet, ThemeFonts } from "./styles";
import { isStory, type SectionSlots, type WordSource, type WordStory } from "./word_source";
import { readStoryRelationships } from "./xml";

/** What every story of one import shares. */
export interface SharedImport {
  package: ZipPackage;
  styles: StyleSheet;
  numbering: NumberingLookup;
  theme: ThemeFonts;
  contentWidth: number;
  budget: PictureBudget;
  pictureCache: PictureCache;
}

function isRegionStory(story: WordStory): story is WordStory & { kind: RegionKind } {
  return story.kind === "header" || story.kind === "footer";
}

function slotKeys(slots: SectionSlots): Record<"default" | "first" | "even", string | null> {
  const key = (slot: SectionSlots[keyof SectionSlots]): string | null =>
    isStory(slot) ? slot.partName : null;
  return { default: key(slots.default), first: key(slots.first), even: key(slots.even) };
}

/** The regions model of a source's sections and header and footer stories, all empty. */
export function regionsModel(source: WordSource): PageRegions {
  const stories = new Map<string, { kind: RegionKind; html: string; partName: string }>();
  for (const story of source.stories) {
    if (isRegionStory(story) && !stories.has(story.partName)) {
      stories.set(story.partName, { kind: story.kind, html: "", partName: story.partName });
    }
  }
  return new PageRegions({
    evenAndOddHeaders: source.evenAndOddHeaders,
    // Part names are any text: kept as own members, never as a prototype.
    stories: Object.fromEntries(stories),
    sections: source.sections.map((section) => ({
      differentFirstPage: section.differentFirstPage,
      pageNumbering: { ...section.pageNumbering },
      headers: slotKeys(section.headers),
      footers: slotKeys(section.footers),
    })),
  });
}

/** The HTML of one header or footer story. */
export async function convertStory(story: WordStory, shared: SharedImport): Promise<string> {
  const relationships = await readStoryRelationships(shared.package, story.partName);
  const root = (await story.xml()).documentElement;
  const pictures = await readPictureMap(
    relationships,
    shared.package,
    pictureReferences(root),
    shared.pictureCache,
  );
  const doc = document.implementation.createHTMLDocument("");
  const context: ImportContext = {
    doc,
    styles: shared.styles,
    numbering: shared.numbering,
    pictures,
    relationships,
    theme: shared.theme,
    contentWidth: shared.contentWidth,
    counts: new ListCounters(),
    table: null,
    depth: 0,
    budget: shared.budget,
  };
  convertBlocks(root, context, doc.body);
  mergeAdjacentFormatting(doc.body);
  return doc.body.innerHTML;
}

/**
 * Fills the stories of `regions` with the HTML of the source's header and
 * footer parts, in order. A part named by several relationships is
 * converted once.
 */
export async function convertRegionStories(
  source: WordSource,
  regions: PageRegions,
  shared: SharedImport,
): Promise<void> {
  const converted = new Map<string, string>();
  for (const story of source.stories) {
    if (!isRegionStory(story)) continue;
    const part = story.partName.toLowerCase();
    let html = converted.get(part);
    if (html === undefined) {
      html = await convertStory(story, shared);
      converted.set(part, html);
    }
    const model = regions.stories.get(story.partName);
    if (model) model.html = storyHtml(html);
  }
}
