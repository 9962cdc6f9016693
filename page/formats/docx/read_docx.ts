// Opening a Word document: the package as a `WordSource`, the body as
// document HTML, the page setup of its last section, and its headers and
// footers as region stories. The work runs in a fixed order (the source and
// its main document, theme, styles, numbering, pictures, the body, the
// clean-up, the regions), so that a damaged package always fails with the
// same message. The main document, usually by far the largest part, is
// parsed once: opening the source parses it and hands it on. The body is
// returned unsanitised, for the caller to sanitise as it loads it; the
// region stories leave here sanitised already.

import type { PageSetup } from "../../editor/document/page_setup";
import type { RegionsSnapshot } from "../../editor/document/page_regions";
import { sanitizeHtml, sanitizeRegions } from "../document_html";
import { convertBlocks } from "./blocks";
import { declaredLanguage } from "./language";
import { readChunks } from "./chunks";
import { mergeAdjacentFormatting, splitAtPageBreaks } from "./cleanup";
import { PICTURE_BUDGET_CHARS, type ImportContext } from "./context";
import { ListCounters, NO_NUMBERING, readNumbering } from "./numbering";
import { pictureReferences, readPictureMap } from "./pictures";
import { convertRegionStories, regionsModel, type SharedImport } from "./regions";
import { pageSetupFromSection } from "./section_setup";
import { readStyles, readThemeFonts } from "./styles";
import { WordSource } from "./word_source";
import {
  childNamed,
  DAMAGED_PACKAGE,
  partOfType,
  readStoryRelationships,
  readXmlPart,
} from "./xml";

/** The media type of Word documents. */
export const DOCX_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

/** Whether a file name names a Word document (".docx", any letter case). */
export function isDocx(name: string): boolean {
  return name.toLowerCase().endsWith(".docx");
}

export interface DocxImport {
  /** The document HTML, in a body element of a document of its own; not yet sanitised. */
  body: HTMLElement;
  setup: PageSetup;
  source: WordSource;
  /** The headers and footers, their stories sanitised. */
  regions: RegionsSnapshot;
  /** The language the document defaults declare ("en-GB"), or "". */
  language: string;
}

/**
 * Reads a Word document's bytes. Fails with the package's messages, "This
 * is not a Word document", "The Word document contains damaged XML" (the
 * main document, settings, headers and footers) and "The Word document is
 * damaged" (theme, styles, numbering, relationships of headers and
 * footers).
 */
export async function readDocx(bytes: Uint8Array, chunkDepth = 0): Promise<DocxImport> {
  const { source, main } = await WordSource.openParsed(bytes);
  const pkg = source.package;
  const relationships = await readStoryRelationships(pkg, source.mainPart);
  const partXml = async (type: string): Promise<Document | null> => {
    const part = partOfType(pkg, relationships.values(), type);
    return part === null ? null : readXmlPart(pkg, part, DAMAGED_PACKAGE);
  };

  const theme = readThemeFonts(await partXml("theme"));
  const stylesRoot = (await partXml("styles"))?.documentElement ?? null;
  const styles = readStyles(stylesRoot, theme);
  const numberingPart = await partXml("numbering");
  const numbering = numberingPart
    ? readNumbering(numberingPart.documentElement, styles)
    : NO_NUMBERING;

  const wordBody = childNamed(main.documentElement, "body");
  const { setup, contentWidth } = pageSetupFromSection(childNamed(wordBody, "sectPr"));
  const shared: SharedImport = {
    package: pkg,
    styles,
    numbering,
    theme,
    contentWidth,
    budget: { remaining: PICTURE_BUDGET_CHARS },
    pictureCache: new Map(),
  };
  const pictures = await readPictureMap(
    relationships,
    pkg,
    wordBody ? pictureReferences(wordBody) : new Set(),
    shared.pictureCache,
  );

  const chunks = wordBody
    ? await readChunks(wordBody, relationships, pkg, chunkDepth, async (inner, depth) => {
        const nested = await readDocx(inner, depth);
        return sanitizeHtml(nested.body, { collapse: false }).innerHTML;
      })
    : new Map<string, string>();

  // A document without a browsing context: nothing in it loads or runs.
  const doc = document.implementation.createHTMLDocument("");
  const context: ImportContext = {
    doc,
    styles,
    numbering,
    pictures,
    relationships,
    theme,
    contentWidth,
    counts: new ListCounters(),
    table: null,
    depth: 0,
    budget: shared.budget,
    chunks,
  };
  if (wordBody) convertBlocks(wordBody, context, doc.body);
  splitAtPageBreaks(doc.body);
  mergeAdjacentFormatting(doc.body);

  const regions = regionsModel(source);
  await convertRegionStories(source, regions, shared);
  return {
    body: doc.body,
    setup,
    source,
    regions: sanitizeRegions(regions.snapshot()),
    language: declaredLanguage(stylesRoot),
  };
}
