// A fresh Word package from what the editor holds: the body HTML, the page
// setup, a title and the headers and footers. One `WordWriter` writes the
// body and then every header and footer story, so its relationships,
// ordered lists and drawing ids run on across all of them: a picture or a
// list definition is written once for the whole package, and a story's own
// relationships part repeats just those of the writer's relationships its
// XML uses. The body leaves a placeholder at each section break, filled in
// once the header and footer parts have their relationship ids.

import { filledFieldsHtml } from "../../editor/document/fields";
import {
  headerFooterDistances,
  orientedPaper,
  resolveMargins,
  type PageSetup,
} from "../../editor/document/page_setup";
import {
  PageRegions,
  REGION_KINDS,
  REGION_VARIANTS,
  type RegionKind,
} from "../../editor/document/page_regions";
import type { SavedDocument } from "../document_html";
import { writeZip, type ZipWriteEntry } from "../zip";
import {
  escapeXml,
  LIST_INDENT_TWIPS,
  MAX_LIST_LEVEL,
  mmToTwips,
  R_NS,
  W_NS,
  WordWriter,
  type ListDefinition,
  type PictureRecord,
  type PictureRecords,
  type RunFormat,
} from "./writer";

/** A data URL's media type (lower case, "" when absent) and decoded bytes. */
export interface DataUrl {
  type: string;
  bytes: Uint8Array;
}

const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
export const PACKAGE_RELATIONSHIPS_NS =
  "http://schemas.openxmlformats.org/package/2006/relationships";
const CONTENT_TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types";
const CORE_PROPERTIES_NS =
  "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
const CORE_PROPERTIES_TYPE =
  "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
const DUBLIN_CORE_NS = "http://purl.org/dc/elements/1.1/";
/** Where Word's published extensions define the compatibility mode setting. */
const WORD_SETTINGS_URI = "http://schemas.microsoft.com/office/word";
const WORDPROCESSING_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml";

/** Every header and footer run carries the editor's default text look unless it sets its own. */
const STORY_FORMAT: Readonly<RunFormat> = Object.freeze({
  font: "Aptos",
  size: 11,
  color: "000000",
});

const MEDIA_EXTENSIONS: Readonly<Record<string, PictureRecord["ext"]>> = {
  "image/png": "png",
  "image/jpeg": "jpeg",
  "image/gif": "gif",
};

const BULLET_TEXTS = ["\u2022", "o", "\u25AA"];
const LEVEL_FORMATS = ["decimal", "lowerLetter", "lowerRoman"];

function xmlPart(content: string): string {
  return XML_DECLARATION + content;
}

function relationshipType(type: string): string {
  return `${R_NS}/${type}`;
}

function relationshipXml(id: string, type: string, target: string, external = false): string {
  return (
    `<Relationship Id="${id}" Type="${escapeXml(type)}" Target="${escapeXml(target)}"` +
    `${external ? ' TargetMode="External"' : ""}/>`
  );
}

function relationshipsXml(relationships: readonly string[]): string {
  return xmlPart(
    `<Relationships xmlns="${PACKAGE_RELATIONSHIPS_NS}">${relationships.join("")}</Relationships>`,
  );
}

// ---------------------------------------------------------------------------
// Pictures

const DATA_URL = /^data:([^;,]*)((?:;[^;,]*)*),(.*)$/is;

/** The percent-decoded bytes of URL text; other characters as their UTF-8. */
function percentDecode(text: string): Uint8Array {
  const utf8 = new TextEncoder().encode(text);
  const bytes = new Uint8Array(utf8.length);
  let length = 0;
  for (let i = 0; i < utf8.length; i++) {
    const hex = i + 2 < utf8.length ? String.fromCharCode(utf8[i + 1]!, utf8[i + 2]!) : "";
    if (utf8[i] === 0x25 && /^[0-9a-f]{2}$/i.test(hex)) {
      bytes[length++] = parseInt(hex, 16);
      i += 2;
    } else {
      bytes[length++] = utf8[i]!;
    }
  }
  return bytes.slice(0, length);
}

/**
 * A data URL's media type and bytes; undefined when `url` is no data URL or
 * its base64 does not decode. Parameters between the type and ";base64"
 * (a charset, say) are skipped.
 */
export function parseDataUrl(url: string): DataUrl | undefined {
  const match = DATA_URL.exec(url);
  if (!match) return undefined;
  const type = match[1]!.trim().toLowerCase();
  const parameters = match[2]!.split(";").map((parameter) => parameter.trim().toLowerCase());
  const data = match[3]!;
  if (parameters[parameters.length - 1] !== "base64") return { type, bytes: percentDecode(data) };
  let binary: string;
  try {
    // atob skips the white space of data that spans lines.
    binary = atob(data);
  } catch {
    return undefined;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return { type, bytes };
}

/** A picture record of a data URL; null when it does not decode to a picture with a size. */
async function pictureOf(src: string): Promise<PictureRecord | null> {
  const data = parseDataUrl(src);
  if (!data) return null;
  const image = new Image();
  image.src = src;
  await image.decode();
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!(width > 0 && height > 0)) return null;
  const ext = MEDIA_EXTENSIONS[data.type];
  if (ext) return { width, height, ext, bytes: data.bytes };
  // Word shows only a few formats itself; the rest go in as PNG.
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.drawImage(image, 0, 0, width, height);
  const png = await canvas.convertToBlob({ type: "image/png" });
  return { width, height, ext: "png", bytes: new Uint8Array(await png.arrayBuffer()) };
}

/**
 * The pictures under `root` by `src`, each distinct data URL decoded once,
 * in order of first appearance. Pictures that are no data URLs, or do not
 * decode, are left out; the writer drops every `img` of theirs.
 */
export async function collectPictures(
  roots: Element | readonly Element[],
): Promise<PictureRecords> {
  const pictures: PictureRecords = new Map();
  const seen = new Set<string>();
  const images = (Array.isArray(roots) ? roots : [roots]).flatMap((root: Element) =>
    Array.from(root.querySelectorAll("img")),
  );
  for (const img of images) {
    const src = img.getAttribute("src") ?? "";
    if (!src.startsWith("data:") || seen.has(src)) continue;
    seen.add(src);
    try {
      const picture = await pictureOf(src);
      if (picture) pictures.set(src, picture);
    } catch {
      // A picture that does not decode costs only that picture.
    }
  }
  return pictures;
}

// ---------------------------------------------------------------------------
// Fixed parts

function paragraphStyle(
  id: string,
  name: string,
  paragraph: string,
  run: string,
  extra: string = "",
): string {
  return (
    `<w:style w:type="paragraph" w:styleId="${id}"><w:name w:val="${name}"/>` +
    '<w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>' +
    `${paragraph === "" ? "" : `<w:pPr>${paragraph}</w:pPr>`}` +
    `${run === "" ? "" : `<w:rPr>${run}</w:rPr>`}${extra}</w:style>`
  );
}

function fonts(name: string): string {
  return `<w:rFonts w:ascii="${name}" w:hAnsi="${name}" w:cs="${name}" w:eastAsia="${name}"/>`;
}

function size(halfPoints: number): string {
  return `<w:sz w:val="${halfPoints}"/><w:szCs w:val="${halfPoints}"/>`;
}

function heading(level: number, before: number, after: number, halfPoints: number): string {
  const italic = level === 4 ? "<w:i/><w:iCs/>" : "";
  return paragraphStyle(
    `Heading${level}`,
    `heading ${level}`,
    `<w:keepNext/><w:keepLines/><w:spacing w:before="${before}" w:after="${after}"/>` +
      `<w:outlineLvl w:val="${level - 1}"/>`,
    `${fonts("Aptos Display")}${italic}<w:color w:val="0F4761"/>${size(halfPoints)}`,
  );
}

/** The styles part: document defaults and the styles the writer names. */
export function stylesXml(): string {
  return xmlPart(
    `<w:styles xmlns:w="${W_NS}">` +
      "<w:docDefaults>" +
      `<w:rPrDefault><w:rPr>${fonts("Aptos")}${size(22)}<w:lang w:val="en-GB"/></w:rPr></w:rPrDefault>` +
      '<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault>' +
      "</w:docDefaults>" +
      '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>' +
      heading(1, 360, 80, 40) +
      heading(2, 160, 80, 32) +
      heading(3, 160, 80, 28) +
      heading(4, 80, 40, 22) +
      paragraphStyle(
        "Title",
        "Title",
        '<w:spacing w:after="80" w:line="240" w:lineRule="auto"/><w:contextualSpacing/>',
        `${fonts("Aptos Display")}<w:spacing w:val="-10"/><w:kern w:val="28"/>${size(56)}`,
      ) +
      paragraphStyle(
        "Subtitle",
        "Subtitle",
        '<w:spacing w:after="160"/>',
        `<w:color w:val="595959"/><w:spacing w:val="15"/>${size(28)}`,
      ) +
      paragraphStyle(
        "Quote",
        "Quote",
        '<w:spacing w:before="200" w:after="160"/><w:ind w:left="864" w:right="864"/><w:jc w:val="center"/>',
        '<w:i/><w:iCs/><w:color w:val="404040"/>',
      ) +
      paragraphStyle(
        "ListParagraph",
        "List Paragraph",
        `<w:ind w:left="${LIST_INDENT_TWIPS}"/><w:contextualSpacing/>`,
        "",
        "<w:rPr/>",
      ) +
      '<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/>' +
      '<w:rPr><w:color w:val="467886"/><w:u w:val="single"/></w:rPr></w:style>' +
      '<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>' +
      '<w:pPr><w:spacing w:after="0"/></w:pPr>' +
      '<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/>' +
      '<w:left w:w="108" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/>' +
      '<w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>' +
      "</w:styles>",
  );
}

function levelXml(level: number, format: string, text: string, start: number): string {
  return (
    `<w:lvl w:ilvl="${level}"><w:start w:val="${start}"/><w:numFmt w:val="${format}"/>` +
    `<w:lvlText w:val="${escapeXml(text)}"/><w:lvlJc w:val="left"/>` +
    `<w:pPr><w:ind w:left="${LIST_INDENT_TWIPS * (level + 1)}" w:hanging="360"/></w:pPr></w:lvl>`
  );
}

function abstractNumXml(id: number, levels: (level: number) => string): string {
  let xml = `<w:abstractNum w:abstractNumId="${id}"><w:multiLevelType w:val="hybridMultilevel"/>`;
  for (let level = 0; level <= MAX_LIST_LEVEL; level++) xml += levels(level);
  return `${xml}</w:abstractNum>`;
}

/**
 * The numbering part: the bullets every bulleted list shares (instance 1),
 * then one definition per ordered list (instance i + 2 for the i-th), so
 * that each ordered list counts on its own.
 */
export function numberingXml(lists: readonly ListDefinition[]): string {
  let xml = abstractNumXml(0, (level) => levelXml(level, "bullet", BULLET_TEXTS[level % 3]!, 1));
  lists.forEach((list, i) => {
    const own = Math.min(list.depth, MAX_LIST_LEVEL);
    xml += abstractNumXml(i + 1, (level) =>
      level === own
        ? levelXml(level, list.format, `%${level + 1}.`, list.start)
        : levelXml(level, LEVEL_FORMATS[level % 3]!, `%${level + 1}.`, 1),
    );
  });
  xml += '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>';
  lists.forEach((_, i) => {
    xml += `<w:num w:numId="${i + 2}"><w:abstractNumId w:val="${i + 1}"/></w:num>`;
  });
  return xmlPart(`<w:numbering xmlns:w="${W_NS}">${xml}</w:numbering>`);
}

function settingsXml(evenAndOddHeaders: boolean): string {
  return xmlPart(
    `<w:settings xmlns:w="${W_NS}" xmlns:r="${R_NS}">` +
      '<w:defaultTabStop w:val="720"/>' +
      (evenAndOddHeaders ? "<w:evenAndOddHeaders/>" : "") +
      `<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="${WORD_SETTINGS_URI}" w:val="15"/></w:compat>` +
      "</w:settings>",
  );
}

function coreXml(title: string): string {
  return xmlPart(
    `<cp:coreProperties xmlns:cp="${CORE_PROPERTIES_NS}" xmlns:dc="${DUBLIN_CORE_NS}">` +
      `<dc:title>${escapeXml(title)}</dc:title></cp:coreProperties>`,
  );
}

function contentTypesXml(storyParts: readonly { name: string; kind: RegionKind }[]): string {
  const defaults: [string, string][] = [
    ["rels", "application/vnd.openxmlformats-package.relationships+xml"],
    ["xml", "application/xml"],
    ["png", "image/png"],
    ["jpeg", "image/jpeg"],
    ["gif", "image/gif"],
  ];
  const overrides: [string, string][] = [
    ["/word/document.xml", `${WORDPROCESSING_TYPE}.document.main+xml`],
    ["/word/styles.xml", `${WORDPROCESSING_TYPE}.styles+xml`],
    ["/word/numbering.xml", `${WORDPROCESSING_TYPE}.numbering+xml`],
    ["/word/settings.xml", `${WORDPROCESSING_TYPE}.settings+xml`],
    ["/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"],
    ...storyParts.map(({ name, kind }): [string, string] => [
      `/${name}`,
      `${WORDPROCESSING_TYPE}.${kind}+xml`,
    ]),
  ];
  return xmlPart(
    `<Types xmlns="${CONTENT_TYPES_NS}">` +
      defaults
        .map(([ext, type]) => `<Default Extension="${ext}" ContentType="${type}"/>`)
        .join("") +
      overrides
        .map(([name, type]) => `<Override PartName="${name}" ContentType="${type}"/>`)
        .join("") +
      "</Types>",
  );
}

// ---------------------------------------------------------------------------
// The package

/** A header or footer story, parsed and made ready to write. */
function preparedStory(html: string): HTMLElement {
  const body = new DOMParser().parseFromString(html, "text/html").body;
  // A story has no sections of its own: its section breaks only turn the page.
  for (const rule of Array.from(body.querySelectorAll("hr.section-break"))) {
    rule.classList.remove("section-break");
  }
  // Headers and footers sit tight: no paragraph spacing unless one asks for it.
  for (const paragraph of Array.from(body.querySelectorAll("p"))) {
    const style = paragraph.style;
    if (style.getPropertyValue("margin-top") === "") style.setProperty("margin-top", "0pt");
    if (style.getPropertyValue("margin-bottom") === "") style.setProperty("margin-bottom", "0pt");
    if (style.getPropertyValue("line-height") === "") style.setProperty("line-height", "1.15");
  }
  return body;
}

/** Start of the page numbers of a section; "0" and anything not a number start at 1. */
function pageNumberStart(start: unknown): number {
  const value = typeof start === "number" ? Math.trunc(start) : NaN;
  return Number.isFinite(value) ? Math.max(1, value) : 1;
}

/** `w:pgSz` and `w:pgMar` of a page setup. */
function pagePropertiesXml(setup: PageSetup): string {
  const paper = orientedPaper(setup);
  const margins = resolveMargins(setup);
  const distances = headerFooterDistances(setup);
  const landscape = setup.orientation === "landscape" ? ' w:orient="landscape"' : "";
  return (
    `<w:pgSz w:w="${mmToTwips(paper.width)}" w:h="${mmToTwips(paper.height)}"${landscape}/>` +
    `<w:pgMar w:top="${mmToTwips(margins.t)}" w:right="${mmToTwips(margins.r)}"` +
    ` w:bottom="${mmToTwips(margins.b)}" w:left="${mmToTwips(margins.l)}"` +
    ` w:header="${mmToTwips(distances.header)}" w:footer="${mmToTwips(distances.footer)}"` +
    ' w:gutter="0"/>'
  );
}

/** The bytes of a `.docx` package of `content`. */
export async function writeDocx(content: SavedDocument): Promise<Uint8Array> {
  const body = new DOMParser().parseFromString(content.body, "text/html").body;
  const regions = new PageRegions(content.regions ?? undefined);

  const stories = new Map<string, { kind: RegionKind; body: HTMLElement }>();
  for (const [key, story] of regions.stories) {
    // Page count fields carry the count as their result; Word and others lay it out again.
    const html = filledFieldsHtml(story.html, { page: 1, pages: content.pages ?? 1 });
    if (story.html !== "") stories.set(key, { kind: story.kind, body: preparedStory(html) });
  }

  // In order of first appearance: the body, then the stories.
  const pictures = await collectPictures([body, ...Array.from(stories.values(), (s) => s.body)]);

  const writer = new WordWriter(content.setup, pictures);
  const bodyXml = writer.blocks(body) || "<w:p/>";

  const storyParts: ZipWriteEntry[] = [];
  const storyTypes: { name: string; kind: RegionKind }[] = [];
  const storyIds = new Map<string, string>();
  for (const [key, story] of stories) {
    const n = storyTypes.length + 1;
    const file = `${story.kind}${n}.xml`;
    const root = story.kind === "header" ? "w:hdr" : "w:ftr";
    let xml = writer.blocks(story.body, { format: { ...STORY_FORMAT } }) || "<w:p/>";
    // A header or footer, like a cell, ends with a paragraph in Word.
    if (xml.endsWith("</w:tbl>")) xml += "<w:p/>";
    storyParts.push({
      name: `word/${file}`,
      data: xmlPart(`<${root} xmlns:w="${W_NS}" xmlns:r="${R_NS}">${xml}</${root}>`),
    });
    const used = new Set(Array.from(xml.matchAll(/ r:(?:id|embed)="([^"]*)"/g), (m) => m[1]));
    const own = writer.rels.filter((rel) => used.has(rel.id));
    if (own.length > 0) {
      storyParts.push({
        name: `word/_rels/${file}.rels`,
        data: relationshipsXml(
          own.map((rel) =>
            relationshipXml(rel.id, relationshipType(rel.type), rel.target, rel.external),
          ),
        ),
      });
    }
    storyTypes.push({ name: `word/${file}`, kind: story.kind });
    storyIds.set(key, writer.rel(story.kind, file));
  }

  const page = pagePropertiesXml(content.setup);
  const sectionXml = (index: number): string => {
    const section = regions.sections[Math.min(index, regions.sections.length - 1)]!;
    let xml = "<w:sectPr>";
    for (const kind of REGION_KINDS) {
      const slots = kind === "header" ? section.headers : section.footers;
      for (const variant of REGION_VARIANTS) {
        const id = storyIds.get(slots[variant]);
        if (id) xml += `<w:${kind}Reference w:type="${variant}" r:id="${id}"/>`;
      }
    }
    xml += page;
    if (section.pageNumbering.start !== null) {
      xml += `<w:pgNumType w:start="${pageNumberStart(section.pageNumbering.start)}"/>`;
    }
    if (section.differentFirstPage) xml += "<w:titlePg/>";
    return `${xml}</w:sectPr>`;
  };
  const documentXml = xmlPart(
    `<w:document xmlns:w="${W_NS}" xmlns:r="${R_NS}"><w:body>` +
      bodyXml.replace(/<w:sectPr data-velk-section="(\d+)"\/>/g, (_, index: string) =>
        sectionXml(Number(index)),
      ) +
      sectionXml(writer.sectionBreaks) +
      "</w:body></w:document>",
  );

  const documentRelationships = relationshipsXml([
    relationshipXml("rId1", relationshipType("styles"), "styles.xml"),
    relationshipXml("rId2", relationshipType("numbering"), "numbering.xml"),
    relationshipXml("rId3", relationshipType("settings"), "settings.xml"),
    ...writer.rels.map((rel) =>
      relationshipXml(rel.id, relationshipType(rel.type), rel.target, rel.external),
    ),
  ]);
  const targets = new Map(writer.rels.map((rel) => [rel.id, rel.target]));
  const media: ZipWriteEntry[] = [];
  for (const picture of pictures.values()) {
    const target = picture.id === undefined ? undefined : targets.get(picture.id);
    if (target) media.push({ name: `word/${target}`, data: picture.bytes, store: true });
  }

  return writeZip([
    { name: "[Content_Types].xml", data: contentTypesXml(storyTypes) },
    {
      name: "_rels/.rels",
      data: relationshipsXml([
        relationshipXml("rId1", relationshipType("officeDocument"), "word/document.xml"),
        relationshipXml("rId2", CORE_PROPERTIES_TYPE, "docProps/core.xml"),
      ]),
    },
    { name: "docProps/core.xml", data: coreXml(content.title) },
    { name: "word/document.xml", data: documentXml },
    { name: "word/_rels/document.xml.rels", data: documentRelationships },
    { name: "word/styles.xml", data: stylesXml() },
    { name: "word/numbering.xml", data: numberingXml(writer.lists) },
    { name: "word/settings.xml", data: settingsXml(regions.evenAndOddHeaders) },
    ...storyParts,
    ...media,
  ]);
}
