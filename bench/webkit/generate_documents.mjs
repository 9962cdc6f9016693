// Generated files for the open and save benchmark: an HTML document with
// varied paragraphs, headings, lists, a few tables and inline formatting,
// and a Word package of plain and formatted paragraphs with headings, both
// seeded so that every run measures the same files. The Word package is
// the minimum a reader needs (content types, package relationships, the
// main document, its styles) and is zipped here, deflated, without help.
import { deflateRawSync } from "node:zlib";

const WORDS = (
  "the of and to in is that for it as with was on be by at this from have or " +
  "an they which one you were all we can her has there been if more when will " +
  "would who so no pagination layout paragraph document margin table column " +
  "chapter section figure reader writer notes summary evidence measure result"
).split(" ");

/** A small seeded generator (mulberry32). */
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function between(random, low, high) {
  return low + Math.floor(random() * (high - low + 1));
}

function words(random, count) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(WORDS[Math.floor(random() * WORDS.length)]);
  return out;
}

function sentence(random, count) {
  const text = words(random, count).join(" ");
  return text.charAt(0).toUpperCase() + text.slice(1) + ".";
}

// ---- HTML ------------------------------------------------------------------

const COLOURS = ["#8a1c1c", "#1c4f8a", "#2d6b2d", "#6b4a1c"];

/** A paragraph's text with some words in bold, italics, underlined, coloured or linked. */
function formattedText(random, count) {
  const out = [];
  for (const [i, word] of words(random, count).entries()) {
    const text = i === 0 ? word.charAt(0).toUpperCase() + word.slice(1) : word;
    const roll = random();
    if (roll < 0.04) out.push(`<strong>${text}</strong>`);
    else if (roll < 0.07) out.push(`<em>${text}</em>`);
    else if (roll < 0.08) out.push(`<u>${text}</u>`);
    else if (roll < 0.09)
      out.push(`<span style="color: ${COLOURS[between(random, 0, 3)]}">${text}</span>`);
    else if (roll < 0.095) out.push(`<a href="https://example.com/${word}">${text}</a>`);
    else out.push(text);
  }
  return `${out.join(" ")}.`;
}

function htmlTable(random) {
  let rows = "<tr><th>Item</th><th>Amount</th><th>Note</th></tr>";
  for (let r = between(random, 3, 6); r > 0; r--) {
    rows +=
      `<tr><td>${sentence(random, 2)}</td><td>${between(random, 1, 9999)}</td>` +
      `<td>${formattedText(random, between(random, 2, 12))}</td></tr>`;
  }
  return `<table><tbody>${rows}</tbody></table>`;
}

function htmlList(random) {
  const tag = random() < 0.6 ? "ul" : "ol";
  let items = "";
  for (let i = between(random, 3, 6); i > 0; i--) {
    items += `<li>${formattedText(random, between(random, 4, 20))}</li>`;
  }
  return `<${tag}>${items}</${tag}>`;
}

/** About 14.6 of these blocks fill an A4 page at Normal margins (measured in the app). */
export const HTML_BLOCKS_PER_PAGE = 14.6;

/** A saved HTML document of about `pages` pages, as a file's text. */
export function generateHtmlFile(pages, seed = 7) {
  const random = seeded(seed + pages);
  const blocks = Math.max(4, Math.round(pages * HTML_BLOCKS_PER_PAGE));
  const parts = [`<h1>Open and save benchmark, ${pages} pages</h1>`];
  for (let i = 1; i < blocks; i++) {
    const roll = random();
    if (roll < 0.07) {
      const level = between(random, 2, 3);
      parts.push(`<h${level}>${sentence(random, between(random, 2, 6))}</h${level}>`);
    } else if (roll < 0.12) parts.push(htmlList(random));
    else if (roll < 0.14) parts.push(htmlTable(random));
    else if (roll < 0.16)
      parts.push(
        `<p style="text-align: center">${formattedText(random, between(random, 6, 20))}</p>`,
      );
    else parts.push(`<p>${formattedText(random, between(random, 8, 70))}</p>`);
  }
  return (
    `<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n` +
    `<title>Benchmark ${pages} pages</title>\n</head>\n<body>\n${parts.join("\n")}\n</body>\n</html>\n`
  );
}

// ---- Word --------------------------------------------------------------------

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

function run(text, properties = "") {
  const rPr = properties ? `<w:rPr>${properties}</w:rPr>` : "";
  return `<w:r>${rPr}<w:t xml:space="preserve">${text}</w:t></w:r>`;
}

// Neighbouring runs never share their formatting: the editor shows such
// runs as one text, and a document whose text is split across more runs
// than the editor shows cannot have its words patched in place.
function wordParagraph(random, count) {
  const runs = [];
  let plain = [];
  const flush = () => {
    if (plain.length) runs.push(["", plain.join(" ") + " "]);
    plain = [];
  };
  const emphasis = (properties, text) => {
    flush();
    const last = runs.at(-1);
    if (last && last[0] === properties) last[1] += `${text} `;
    else runs.push([properties, `${text} `]);
  };
  for (const [i, word] of words(random, count).entries()) {
    const text = i === 0 ? word.charAt(0).toUpperCase() + word.slice(1) : word;
    const roll = random();
    if (roll < 0.04) emphasis("<w:b/>", text);
    else if (roll < 0.07) emphasis("<w:i/>", text);
    else plain.push(text);
  }
  flush();
  return `<w:p>${runs.map(([properties, text]) => run(text, properties)).join("")}</w:p>`;
}

/** About 12.6 of these paragraphs fill an A4 page at 2.5 cm margins in 11 point type (measured in the app). */
export const WORD_PARAGRAPHS_PER_PAGE = 12.6;

function documentXml(pages, random) {
  const paragraphs = [];
  const count = Math.max(4, Math.round(pages * WORD_PARAGRAPHS_PER_PAGE));
  paragraphs.push(
    `<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>${run(`Word benchmark, ${pages} pages`)}</w:p>`,
  );
  for (let i = 1; i < count; i++) {
    if (random() < 0.05) {
      paragraphs.push(
        `<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr>${run(sentence(random, between(random, 2, 6)))}</w:p>`,
      );
    } else paragraphs.push(wordParagraph(random, between(random, 20, 90)));
  }
  const section =
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>' +
    '<w:pgMar w:top="1417" w:right="1417" w:bottom="1417" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>' +
    "</w:sectPr>";
  return `${XML}<w:document xmlns:w="${W}" xmlns:r="${R}"><w:body>${paragraphs.join("")}${section}</w:body></w:document>`;
}

const STYLES_XML =
  `${XML}<w:styles xmlns:w="${W}">` +
  '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri"/><w:sz w:val="22"/></w:rPr></w:rPrDefault>' +
  '<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>' +
  '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>' +
  '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>' +
  '<w:pPr><w:keepNext/><w:spacing w:before="240"/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>' +
  '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/>' +
  '<w:pPr><w:keepNext/><w:spacing w:before="200"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:sz w:val="26"/></w:rPr></w:style>' +
  "</w:styles>";

const CONTENT_TYPES_XML =
  `${XML}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
  '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>' +
  "</Types>";

const PACKAGE_RELS_XML =
  `${XML}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  `<Relationship Id="rId1" Type="${R}/officeDocument" Target="word/document.xml"/>` +
  "</Relationships>";

const DOCUMENT_RELS_XML =
  `${XML}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  `<Relationship Id="rId1" Type="${R}/styles" Target="styles.xml"/>` +
  "</Relationships>";

/** A Word package of about `pages` pages, as bytes. */
export function generateDocxFile(pages, seed = 11) {
  const random = seeded(seed + pages);
  return zip([
    ["[Content_Types].xml", CONTENT_TYPES_XML],
    ["_rels/.rels", PACKAGE_RELS_XML],
    ["word/document.xml", documentXml(pages, random)],
    ["word/_rels/document.xml.rels", DOCUMENT_RELS_XML],
    ["word/styles.xml", STYLES_XML],
  ]);
}

// ---- ZIP -----------------------------------------------------------------------

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** A ZIP archive of [name, text] entries, each deflated (no data descriptors, no ZIP64). */
export function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const nameBytes = Buffer.from(name, "utf8");
    const data = Buffer.from(text, "utf8");
    const packed = deflateRawSync(data);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4); // version needed
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt16LE(8, 8); // deflated
    local.writeUInt16LE(0, 10); // time
    local.writeUInt16LE(0x21, 12); // date: 1980-01-01
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, nameBytes, packed);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4); // made by
    central.writeUInt16LE(20, 6); // needed
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt16LE(0, 12);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    // extra, comment, disk, internal and external attributes stay 0
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
