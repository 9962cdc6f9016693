// Minimal Word packages for import tests, built from the XML a rule needs:
// [Content_Types].xml, the package relationships, word/document.xml with the
// given body, and only the parts a case adds (styles, numbering, settings,
// theme, headers, footers, pictures), each named by a relationship of the
// main document. The parts cross into the page as text (or base64 bytes),
// where the ZIP layer writes them into a package.
import type { FixturePart } from "./docx_page";

export type { FixturePart };

export const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
export const W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships";
const REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

/** The namespaces a fixture's Word XML may use, declared on every root. */
export function namespaces(main = W): string {
  return [
    `xmlns:w="${main}"`,
    `xmlns:r="${R}"`,
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"',
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"',
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"',
    'xmlns:v="urn:schemas-microsoft-com:vml"',
    'xmlns:o="urn:schemas-microsoft-com:office:office"',
    'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"',
    'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"',
  ].join(" ");
}

const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

export interface FixtureRelationship {
  id: string;
  /** The short type ("image", "hyperlink", "header", …) or a whole type URI. */
  type: string;
  target: string;
  external?: boolean;
}

export interface FixturePackage {
  /** The content of `w:body`. */
  body: string;
  /** The content of `w:styles`. */
  styles?: string;
  /** The content of `w:numbering`. */
  numbering?: string;
  /** The content of `w:settings`. */
  settings?: string;
  /** Latin typefaces of the theme's minor and major fonts. */
  theme?: { minor: string; major: string };
  /** Headers and footers: part name under word/ → content of `w:hdr` or `w:ftr`, with its id. */
  headers?: Record<string, { id: string; xml: string; rels?: FixtureRelationship[] }>;
  footers?: Record<string, { id: string; xml: string; rels?: FixtureRelationship[] }>;
  /** More relationships of the main document. */
  rels?: FixtureRelationship[];
  /** More parts, as they are. */
  parts?: FixturePart[];
  /** More `Default` and `Override` entries of the content types, as XML. */
  contentTypes?: string;
  /** The namespace of the main document's WordprocessingML. */
  namespace?: string;
}

/** The relationships part listing `rels`. */
export function relationshipsXml(rels: readonly FixtureRelationship[]): string {
  const lines = rels.map((rel) => {
    const type = rel.type.includes("/") ? rel.type : `${REL_TYPE}${rel.type}`;
    const mode = rel.external ? ' TargetMode="External"' : "";
    return `<Relationship Id="${rel.id}" Type="${type}" Target="${escapeXml(rel.target)}"${mode}/>`;
  });
  return `${XML_DECLARATION}<Relationships xmlns="${PACKAGE_RELS}">${lines.join("")}</Relationships>`;
}

/** Text for XML content and attributes; tabs and line breaks as references, which attributes keep. */
export function escapeXml(text: string): string {
  return text
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("\t", "&#9;")
    .replaceAll("\n", "&#10;")
    .replaceAll("\r", "&#13;");
}

const CONTENT_TYPES =
  `${XML_DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Default Extension="png" ContentType="image/png"/>' +
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
  "</Types>";

function wordXml(root: string, content: string, namespace = W): string {
  return `${XML_DECLARATION}<w:${root} ${namespaces(namespace)}>${content}</w:${root}>`;
}

/** A main document part holding `body`. */
export function documentXml(body: string, namespace = W): string {
  return wordXml("document", `<w:body>${body}</w:body>`, namespace);
}

/** The parts of a Word package holding `spec`. */
export function docxParts(spec: FixturePackage): FixturePart[] {
  const ns = spec.namespace ?? W;
  const parts: FixturePart[] = [
    {
      name: "[Content_Types].xml",
      data: CONTENT_TYPES.replace("</Types>", `${spec.contentTypes ?? ""}</Types>`),
    },
    {
      name: "_rels/.rels",
      data: relationshipsXml([{ id: "rId1", type: "officeDocument", target: "word/document.xml" }]),
    },
    { name: "word/document.xml", data: documentXml(spec.body, ns) },
  ];
  const rels: FixtureRelationship[] = [];
  const add = (id: string, type: string, name: string, data: string): void => {
    rels.push({ id, type, target: name });
    parts.push({ name: `word/${name}`, data });
  };
  if (spec.styles !== undefined)
    add("rStyles", "styles", "styles.xml", wordXml("styles", spec.styles, ns));
  if (spec.numbering !== undefined) {
    add("rNumbering", "numbering", "numbering.xml", wordXml("numbering", spec.numbering, ns));
  }
  if (spec.settings !== undefined) {
    add("rSettings", "settings", "settings.xml", wordXml("settings", spec.settings, ns));
  }
  if (spec.theme) {
    const a = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
    add(
      "rTheme",
      "theme",
      "theme/theme1.xml",
      `${XML_DECLARATION}<a:theme ${a} name="t"><a:themeElements><a:fontScheme name="f">` +
        `<a:majorFont><a:latin typeface="${spec.theme.major}"/></a:majorFont>` +
        `<a:minorFont><a:latin typeface="${spec.theme.minor}"/></a:minorFont>` +
        "</a:fontScheme></a:themeElements></a:theme>",
    );
  }
  for (const [kind, root, stories] of [
    ["header", "hdr", spec.headers],
    ["footer", "ftr", spec.footers],
  ] as const) {
    for (const [name, story] of Object.entries(stories ?? {})) {
      add(story.id, kind, name, wordXml(root, story.xml, ns));
      if (story.rels) {
        const slash = name.lastIndexOf("/");
        const relsName = `${name.slice(0, slash + 1)}_rels/${name.slice(slash + 1)}.rels`;
        parts.push({ name: `word/${relsName}`, data: relationshipsXml(story.rels) });
      }
    }
  }
  rels.push(...(spec.rels ?? []));
  parts.push({ name: "word/_rels/document.xml.rels", data: relationshipsXml(rels) });
  parts.push(...(spec.parts ?? []));
  return parts;
}

/** A paragraph of one run of `text`, with paragraph and run properties as XML. */
export function para(text: string, pPr = "", rPr = ""): string {
  const properties = pPr ? `<w:pPr>${pPr}</w:pPr>` : "";
  return `<w:p>${properties}${run(text, rPr)}</w:p>`;
}

/** A run of `text` (kept with its spaces), with run properties as XML. */
export function run(text: string, rPr = ""): string {
  const properties = rPr ? `<w:rPr>${rPr}</w:rPr>` : "";
  return `<w:r>${properties}<w:t xml:space="preserve">${escapeXml(text)}</w:t></w:r>`;
}

/** A complex field: its code between begin and separator, then its result runs. */
export function complexField(code: string, result: string): string {
  return (
    '<w:r><w:fldChar w:fldCharType="begin"/></w:r>' +
    code +
    '<w:r><w:fldChar w:fldCharType="separate"/></w:r>' +
    result +
    '<w:r><w:fldChar w:fldCharType="end"/></w:r>'
  );
}

/** A run of a complex field's instruction text. */
export function instruction(text: string): string {
  return `<w:r><w:instrText xml:space="preserve">${text}</w:instrText></w:r>`;
}

/** A paragraph style, optionally based on another, with pPr and rPr content. */
export function paragraphStyle(
  id: string,
  name: string,
  { basedOn = "", pPr = "", rPr = "", isDefault = false } = {},
): string {
  const based = basedOn ? `<w:basedOn w:val="${basedOn}"/>` : "";
  const def = isDefault ? ' w:default="1"' : "";
  const p = pPr ? `<w:pPr>${pPr}</w:pPr>` : "";
  const r = rPr ? `<w:rPr>${rPr}</w:rPr>` : "";
  return `<w:style w:type="paragraph"${def} w:styleId="${id}"><w:name w:val="${name}"/>${based}${p}${r}</w:style>`;
}

/** A table of rows of cells, each cell given as its content XML (and optional tcPr). */
export function table(
  rows: readonly (readonly (string | { tcPr: string; content: string })[])[],
  { grid = [] as readonly number[], tblPr = "", trPr = [] as readonly string[] } = {},
): string {
  const gridXml =
    grid.length > 0
      ? `<w:tblGrid>${grid.map((w) => `<w:gridCol w:w="${w}"/>`).join("")}</w:tblGrid>`
      : "";
  const rowsXml = rows
    .map((cells, r) => {
      const rowProps = trPr[r] ? `<w:trPr>${trPr[r]}</w:trPr>` : "";
      const cellsXml = cells
        .map((cell) =>
          typeof cell === "string"
            ? `<w:tc>${cell}</w:tc>`
            : `<w:tc><w:tcPr>${cell.tcPr}</w:tcPr>${cell.content}</w:tc>`,
        )
        .join("");
      return `<w:tr>${rowProps}${cellsXml}</w:tr>`;
    })
    .join("");
  return `<w:tbl>${tblPr ? `<w:tblPr>${tblPr}</w:tblPr>` : ""}${gridXml}${rowsXml}</w:tbl>`;
}

/** A one-by-one pixel picture in each format (and a few that are not pictures we show). */
export const PICTURE_BYTES: Record<string, string> = {
  png: "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  gif: "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==",
  jpeg: "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAAA//EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AN//Z",
  bmp: "Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAA////AA==",
  svg: Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" onload="window.ran=1"><rect width="1" height="1"/></svg>',
  ).toString("base64"),
  /** A Windows metafile's placeable header, no more. */
  wmf: Buffer.from([0xd7, 0xcd, 0xc6, 0x9a, 0, 0, 0, 0, 0, 0]).toString("base64"),
};

/** A DrawingML picture run: inline, or anchored with square wrapping and an alignment. */
export function drawing(
  id: string,
  { cx = 952500, anchor = false, align = "", wrap = "wrapSquare" } = {},
): string {
  const graphic =
    '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">' +
    `<pic:pic><pic:blipFill><a:blip r:embed="${id}"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>`;
  const extent = `<wp:extent cx="${cx}" cy="${cx}"/>`;
  if (!anchor)
    return `<w:r><w:drawing><wp:inline>${extent}${graphic}</wp:inline></w:drawing></w:r>`;
  const position = align
    ? `<wp:positionH relativeFrom="column"><wp:align>${align}</wp:align></wp:positionH>`
    : "";
  const wrapping = wrap ? `<wp:${wrap} wrapText="bothSides"/>` : "";
  return `<w:r><w:drawing><wp:anchor>${position}${extent}${wrapping}${graphic}</wp:anchor></w:drawing></w:r>`;
}
