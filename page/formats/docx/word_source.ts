// An opened Word package and the facts about it that decide how it may be
// saved: its text stories (the body, then headers, footers, notes and
// comments named by the main part), its sections with the header and footer
// each one shows, the features the main document uses, and whether its text
// may be patched in place. The import reads the source; the preserving save
// keeps it beside the editor's HTML and binds it to what the editor showed.

import type { PageSetup } from "../../editor/document/page_setup";
import {
  PageRegions,
  type Story,
  REGION_KINDS,
  REGION_VARIANTS,
  type RegionsSnapshot,
} from "../../editor/document/page_regions";
import type { SavedDocument } from "../document_html";
import { parsePackageXml, ZipPackage } from "../zip";
import {
  holdsBlockers,
  holdsControlCharacters,
  IN_PLACE_BLOCKERS,
  isReplaceableStoryHtml,
  isSimpleStoryHtml,
  keepsSymbols,
  onlyRewritableElements,
  patchText,
  replaceRegion,
  sameTexts,
  scanPart,
  sectionElements,
  symbolPositions,
  type PartScan,
  textShape,
  wordTexts,
  type TextShape,
} from "./preserving";
import { attr, numberAttr, onOff, onOffChild, readXmlPart } from "./xml";

export { IN_PLACE_BLOCKERS, type TextShape } from "./preserving";

export type StoryKind = "body" | "header" | "footer" | "footnotes" | "endnotes" | "comments";

/** Relationship types of the main part that are text stories. */
export const STORY_TYPES: readonly StoryKind[] = [
  "header",
  "footer",
  "footnotes",
  "endnotes",
  "comments",
];

/** Element local name → the label of the Word feature it shows. */
export const FEATURE_LABELS: ReadonlyMap<string, string> = new Map([
  ["headerReference", "headers"],
  ["footerReference", "footers"],
  ["footnoteReference", "footnotes"],
  ["endnoteReference", "endnotes"],
  ["commentRangeStart", "comments"],
  ["commentReference", "comments"],
  ["ins", "tracked changes"],
  ["del", "tracked changes"],
  ["moveFrom", "tracked changes"],
  ["moveTo", "tracked changes"],
  ["txbxContent", "text boxes"],
  ["oMath", "equations"],
  ["chart", "charts"],
  ["sdt", "content controls"],
  ["fldChar", "fields"],
  ["fldSimple", "fields"],
  ["sectPr", "sections"],
  ["AlternateContent", "alternate content"],
]);

const SECTION_VARIANTS = ["default", "first", "even"] as const;
export type SectionVariant = (typeof SECTION_VARIANTS)[number];

/** A signature part lives in a folder named "_xmlsignatures". */
const SIGNATURE_FOLDER = /(?:^|\/)_xmlsignatures\//i;

/** One text story of the package. */
export class WordStory {
  readonly package: ZipPackage;

  constructor(
    pkg: ZipPackage,
    readonly kind: StoryKind,
    readonly partName: string,
    /** The main part's relationship naming the story; null for the body. */
    readonly relationshipId: string | null,
  ) {
    this.package = pkg;
  }

  /** The story part parsed. */
  xml(): Promise<Document> {
    return readXmlPart(this.package, this.partName);
  }
}

/** A section's reference to a story the package does not have. */
export interface MissingStory {
  readonly kind: StoryKind;
  readonly relationshipId: string;
  readonly partName: null;
  readonly missing: true;
}

export type StorySlot = WordStory | MissingStory | null;
export type SectionSlots = Record<SectionVariant, StorySlot>;

export interface WordPageNumbering {
  start: number | null;
  format: string | null;
}

/** One `w:sectPr` of the main document. */
export interface WordSection {
  index: number;
  headers: SectionSlots;
  footers: SectionSlots;
  differentFirstPage: boolean;
  pageNumbering: WordPageNumbering;
}

/** What the editor showed of the body right after loading. */
export interface Projection {
  html: string;
  /** The page setup as JSON text. */
  setup: string;
  shape: TextShape;
  textBound: boolean;
  /** Where the part's symbols stand among its texts: a patch cannot change them. */
  symbols: number[];
  /**
   * The main part's text and its `w:t` elements, when a scan of the text
   * finds them as its parse does: a patch then changes only their texts in
   * that text, without reading or parsing the part again.
   */
  scan: PartScan | null;
}

/** How a header or footer story is tied to its part. */
export interface RegionBinding {
  partName: string;
  shape: TextShape;
  textBound: boolean;
  /** As the projection's. */
  symbols: number[];
  rewritable: boolean;
  /** As the projection's. */
  scan: PartScan | null;
}

/** How a save may write an opened Word document, from most to least preserving. */
export type SavePlan = "original" | "text" | "regions" | "conversion";

/** How one changed header or footer story may be saved. */
export type RegionPlan = "text" | "replace" | "conversion";

/** What a draft keeps of a source, so that a recovered document still saves preservingly. */
export interface WordSourceSnapshot {
  /** The package as opened. */
  bytes: Uint8Array;
  html?: string;
  /** The bound page setup as JSON text. */
  setup?: string;
  regions?: RegionsSnapshot;
}

export const NEEDS_CONVERSION = "This edit requires document conversion";

/** Whether a slot holds a story of the package. */
export function isStory(slot: StorySlot): slot is WordStory {
  return slot instanceof WordStory;
}

export class WordSource {
  /** Set when the body is bound to what the editor showed. */
  projection: Projection | null = null;
  /** The headers and footers as bound. */
  regionProjection: RegionsSnapshot | null = null;
  /** Story key → binding of a header or footer story to its part. */
  regionBindings: Map<string, RegionBinding> | null = null;

  /** The package as read. */
  readonly package: ZipPackage;

  private constructor(
    pkg: ZipPackage,
    readonly mainPart: string,
    /** The namespace of the main document's root element; every look-up of the source uses it. */
    readonly namespace: string,
    /** The body first, then the other text stories. */
    readonly stories: readonly WordStory[],
    /** In document order; never empty. */
    readonly sections: readonly WordSection[],
    readonly evenAndOddHeaders: boolean,
    /** Labels of Word features in the main document, distinct and sorted. */
    readonly features: readonly string[],
    readonly signed: boolean,
    readonly textEditable: boolean,
  ) {
    this.package = pkg;
  }

  /**
   * Opens a package. Fails with the package's own messages (no ZIP,
   * damaged, encrypted, too large, damaged XML, a relationship leaving the
   * package) and "This is not a Word document".
   */
  static async open(bytes: Uint8Array): Promise<WordSource> {
    return (await WordSource.openParsed(bytes)).source;
  }

  /**
   * `open`, also answering the main document as parsed, so that the import
   * reads the largest part once rather than twice. The source itself keeps
   * no parsed XML.
   */
  static async openParsed(bytes: Uint8Array): Promise<{ source: WordSource; main: Document }> {
    const pkg = new ZipPackage(bytes);
    const mainPart = await pkg.mainPart();
    const relationships = await pkg.relationships(mainPart);
    const stories = [new WordStory(pkg, "body", mainPart, null)];
    for (const relationship of relationships) {
      const kind = STORY_TYPES.find((type) => type === relationship.type);
      if (kind && !relationship.external && pkg.has(relationship.target)) {
        stories.push(new WordStory(pkg, kind, relationship.target, relationship.id));
      }
    }

    const document = await readXmlPart(pkg, mainPart);
    const namespace = document.documentElement.namespaceURI ?? "";
    const sections = readSections(document, namespace, stories);

    let evenAndOddHeaders = false;
    const settings = relationships.find(
      (relationship) =>
        relationship.type === "settings" && !relationship.external && pkg.has(relationship.target),
    );
    if (settings) {
      const switchElement = (await readXmlPart(pkg, settings.target)).getElementsByTagNameNS(
        namespace,
        "evenAndOddHeaders",
      )[0];
      evenAndOddHeaders = switchElement !== undefined && onOff(switchElement);
    }

    const labels = new Set<string>();
    let blocked = false;
    const all = document.getElementsByTagName("*");
    for (let i = 0; i < all.length; i++) {
      const name = all[i]!.localName;
      const label = FEATURE_LABELS.get(name);
      if (label !== undefined) labels.add(label);
      if (IN_PLACE_BLOCKERS.has(name)) blocked = true;
    }
    const signed = pkg.partNames.some((name) => SIGNATURE_FOLDER.test(name));
    const source = new WordSource(
      pkg,
      mainPart,
      namespace,
      stories,
      sections,
      evenAndOddHeaders,
      [...labels].sort(),
      signed,
      !blocked && !signed,
    );
    return { source, main: document };
  }

  // ---- Binding to what the editor showed ------------------------------------

  /** Binds the body: the HTML the editor holds right after loading, and its setup. */
  async bindProjection(html: string, setup: PageSetup): Promise<WordSource> {
    const shape = textShape(html);
    let textBound = false;
    let scan: PartScan | null = null;
    let symbols: number[] = [];
    if (this.textEditable) {
      const { xml, parsed } = await this.readPart(this.mainPart);
      textBound = sameTexts(wordTexts(parsed, this.namespace), shape);
      if (textBound) {
        scan = scanPart(xml, parsed, this.namespace);
        symbols = symbolPositions(parsed, this.namespace);
      }
    }
    this.projection = { html, setup: JSON.stringify(setup), shape, textBound, symbols, scan };
    return this;
  }

  private async readPart(name: string): Promise<{ xml: string; parsed: Document }> {
    const xml = await this.package.text(name);
    return { xml, parsed: parsePackageXml(xml) };
  }

  /**
   * Binds the headers and footers: each story shown in a section's slot is
   * tied to the part that slot names (a story shared by several slots once).
   * The projection is the source's own normalised copy of the snapshot.
   */
  async bindRegions(snapshot: RegionsSnapshot): Promise<WordSource> {
    const projection = new PageRegions(snapshot).snapshot();
    const bindings = new Map<string, RegionBinding>();
    for (const [index, section] of projection.sections.entries()) {
      for (const kind of REGION_KINDS) {
        const slots = kind === "header" ? "headers" : "footers";
        for (const variant of REGION_VARIANTS) {
          const key = section[slots][variant];
          const story = projection.stories[key];
          if (!story || bindings.has(key)) continue;
          const slot = this.sections[index]?.[slots][variant] ?? null;
          const partName = isStory(slot) ? slot.partName : story.partName;
          if (!partName || !this.package.has(partName)) continue;
          story.partName = partName;
          const { xml, parsed: part } = await this.readPart(partName);
          const shape = textShape(story.html);
          const blocked = holdsBlockers(part);
          const textBound = !blocked && sameTexts(wordTexts(part, this.namespace), shape);
          bindings.set(key, {
            partName,
            shape,
            textBound,
            symbols: textBound ? symbolPositions(part, this.namespace) : [],
            // Page fields block patching, not writing the part anew.
            rewritable:
              onlyRewritableElements(part, this.namespace) && isSimpleStoryHtml(story.html),
            scan: textBound ? scanPart(xml, part, this.namespace) : null,
          });
        }
      }
    }
    this.regionProjection = projection;
    this.regionBindings = bindings;
    return this;
  }

  // ---- Planning -------------------------------------------------------------

  /** The header and footer stories whose HTML differs from what was bound, in story order. */
  regionChanges(snapshot: RegionsSnapshot | null): [string, Story][] {
    if (!snapshot) return [];
    const bound = this.regionProjection?.stories ?? {};
    const changes: [string, Story][] = [];
    for (const [key, story] of new PageRegions(snapshot).stories) {
      if (story.html !== (bound[key]?.html ?? "")) changes.push([key, story]);
    }
    return changes;
  }

  /** How a changed story may be saved. */
  regionPlan(key: string, story: Story): RegionPlan {
    if (this.signed) return "conversion";
    const binding = this.regionBindings?.get(key);
    if (binding?.textBound) {
      const shape = textShape(story.html);
      if (
        shape.structure === binding.shape.structure &&
        !holdsControlCharacters(shape.text) &&
        keepsSymbols(shape, binding.shape, binding.symbols)
      ) {
        return "text";
      }
    }
    if ((!binding || binding.rewritable) && isReplaceableStoryHtml(story.html)) return "replace";
    return "conversion";
  }

  /** How the body may be saved. */
  bodyPlan(document: SavedDocument): Exclude<SavePlan, "regions"> {
    const projection = this.projection;
    if (!projection || JSON.stringify(document.setup) !== projection.setup) return "conversion";
    if (document.body === projection.html) return "original";
    if (!projection.textBound) return "conversion";
    const shape = textShape(document.body);
    if (
      shape.structure !== projection.shape.structure ||
      holdsControlCharacters(shape.text) ||
      !keepsSymbols(shape, projection.shape, projection.symbols)
    ) {
      return "conversion";
    }
    return "text";
  }

  /** How the whole document may be saved. */
  planSave(document: SavedDocument): SavePlan {
    const body = this.bodyPlan(document);
    if (body === "conversion") return "conversion";
    const changes = this.regionChanges(document.regions);
    if (changes.some(([key, story]) => this.regionPlan(key, story) === "conversion")) {
      return "conversion";
    }
    return changes.length > 0 ? "regions" : body;
  }

  // ---- Saving ---------------------------------------------------------------

  /**
   * The package bytes of a preserving save: the file as opened when nothing
   * changed, else the original parts with the changed texts patched and
   * the changed headers and footers regenerated. Fails with
   * "This edit requires document conversion" when the plan says so.
   */
  async savePreserving(document: SavedDocument): Promise<Uint8Array> {
    const plan = this.planSave(document);
    if (plan === "conversion") throw new Error(NEEDS_CONVERSION);
    if (plan === "original") return this.package.toBytes();
    let pkg = this.package;
    if (this.bodyPlan(document) === "text") {
      pkg = await patchText(
        pkg,
        this.mainPart,
        document.body,
        this.namespace,
        this.projection!.scan,
      );
    }
    const regions = new PageRegions(document.regions);
    for (const [key, story] of this.regionChanges(document.regions)) {
      const binding = this.regionBindings?.get(key) ?? null;
      if (this.regionPlan(key, story) === "text" && binding) {
        pkg = await patchText(pkg, binding.partName, story.html, this.namespace, binding.scan);
      } else {
        pkg = await replaceRegion(pkg, key, story, regions, document.setup, {
          mainPart: this.mainPart,
          namespace: this.namespace,
          boundPart: binding?.partName ?? null,
        });
      }
    }
    return pkg.toBytes();
  }

  /** What a draft stores of the source. */
  async snapshot(): Promise<WordSourceSnapshot> {
    const snapshot: WordSourceSnapshot = { bytes: await this.package.toBytes() };
    if (this.projection) {
      snapshot.html = this.projection.html;
      snapshot.setup = this.projection.setup;
    }
    if (this.regionProjection) snapshot.regions = this.regionProjection;
    return snapshot;
  }

  /** A source rebuilt from a draft's snapshot, bound as it was. */
  static async restore(snapshot: WordSourceSnapshot): Promise<WordSource> {
    const source = await WordSource.open(snapshot.bytes);
    if (snapshot.html !== undefined && snapshot.setup) {
      await source.bindProjection(snapshot.html, JSON.parse(snapshot.setup) as PageSetup);
    }
    if (snapshot.regions) await source.bindRegions(snapshot.regions);
    return source;
  }
}

function emptySlots(): SectionSlots {
  return { default: null, first: null, even: null };
}

/**
 * The sections: `w:sectPr` children of `w:body` or of a paragraph's
 * `w:pPr`, in document order. Each starts with the slots of the one before
 * and replaces those its own references name; the first-page switch and
 * the page numbering belong to the section alone.
 */
function readSections(
  document: Document,
  namespace: string,
  stories: readonly WordStory[],
): WordSection[] {
  const byReference = new Map<string, WordStory>();
  for (const story of stories) {
    const key = `${story.kind}\n${story.relationshipId}`;
    if (story.relationshipId !== null && !byReference.has(key)) byReference.set(key, story);
  }
  const sections: WordSection[] = [];
  let previous: WordSection | null = null;
  for (const element of sectionElements(document, namespace)) {
    const section: WordSection = {
      index: sections.length,
      headers: previous ? { ...previous.headers } : emptySlots(),
      footers: previous ? { ...previous.footers } : emptySlots(),
      differentFirstPage: onOffChild(element, "titlePg"),
      pageNumbering: { start: null, format: null },
    };
    for (let child = element.firstElementChild; child; child = child.nextElementSibling) {
      if (child.namespaceURI !== namespace) continue;
      if (child.localName === "pgNumType") {
        section.pageNumbering = {
          start: numberAttr(child, "start") ?? null,
          format: attr(child, "fmt"),
        };
        continue;
      }
      const kind =
        child.localName === "headerReference"
          ? "header"
          : child.localName === "footerReference"
            ? "footer"
            : null;
      const variant = SECTION_VARIANTS.find((name) => name === attr(child, "type"));
      if (kind === null || variant === undefined) continue;
      const relationshipId = attr(child, "id") ?? "";
      const story = byReference.get(`${kind}\n${relationshipId}`);
      const slot: StorySlot = story ?? { kind, relationshipId, partName: null, missing: true };
      (kind === "header" ? section.headers : section.footers)[variant] = slot;
    }
    sections.push(section);
    previous = section;
  }
  if (sections.length === 0) {
    sections.push({
      index: 0,
      headers: emptySlots(),
      footers: emptySlots(),
      differentFirstPage: false,
      pageNumbering: { start: null, format: null },
    });
  }
  return sections;
}
