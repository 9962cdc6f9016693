// What a Word file holds that the editor leaves out or lays out otherwise
// by its own rules, found in the package's XML, so that the fidelity table
// can say for each file what bounds its figures. Read with `unzip`, an
// independent reader, so that a package our reader refuses is still looked
// into.
import { spawnSync } from "node:child_process";

/** The text of one part, or "" when the package or the part cannot be read. */
function part(path, name) {
  const read = spawnSync("unzip", ["-p", path, name], {
    encoding: "latin1",
    maxBuffer: 256 * 1024 * 1024,
  });
  return read.status === 0 ? read.stdout : "";
}

/** How many times `pattern` occurs in `text`. */
function count(text, pattern) {
  return (text.match(pattern) ?? []).length;
}

/** Whether the archive's end record is followed by bytes our reader does not accept. */
function trailingBytes(bytes) {
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 65_557); at--) {
    if (bytes.readUInt32LE(at) === 0x06054b50) {
      return at + 22 + bytes.readUInt16LE(at + 20) !== bytes.length;
    }
  }
  return false;
}

/**
 * The features of the Word file at `path` (its bytes given) that the
 * editor shows differently from LibreOffice, each as a short phrase.
 */
export function leftOut(path, bytes) {
  if (bytes.readUInt32LE(0) === 0xe011cfd0)
    return ["a compound file (encrypted, or a binary .doc), not a ZIP package"];
  if (trailingBytes(bytes)) return ["bytes after the ZIP end record"];
  const body = part(path, "word/document.xml");
  if (body === "") return ["no main part unzip can read"];
  const found = [];
  const notes = count(body, /<w:footnoteReference\b/g) + count(body, /<w:endnoteReference\b/g);
  if (notes > 0) found.push(`${notes} notes`);
  const continuous = count(body, /<w:type w:val="continuous"\/>/g);
  const breaks = count(body, /<w:pPr>(?:(?!<\/w:pPr>).)*<w:sectPr\b/gs);
  if (breaks > 0)
    found.push(`${breaks} section breaks${continuous > 0 ? " (some continuous)" : ""}`);
  const boxes = count(body, /<w:txbxContent\b/g);
  if (boxes > 0) found.push(`${boxes} text boxes`);
  const deleted = count(body, /<w:delText\b/g);
  if (deleted > 0) found.push(`${deleted} deleted runs (tracked)`);
  const moved = count(body, /<w:moveFrom\b/g) + count(body, /<w:moveTo\b/g);
  if (moved > 0) found.push(`${moved} moved ranges (tracked)`);
  const gaps = count(body, /<w:gridBefore\b/g) + count(body, /<w:gridAfter\b/g);
  if (gaps > 0) found.push(`${gaps} rows with grid gaps`);
  const equations = count(body, /<m:oMath\b/g);
  if (equations > 0) found.push(`${equations} equations`);
  const fields = new Set(
    [...body.matchAll(/(?:w:instr="|<w:instrText[^>]*>)\s*([A-Z]+)/g)].map((match) => match[1]),
  );
  const computed = [...fields].filter((name) =>
    [
      "PAGE",
      "NUMPAGES",
      "SECTIONPAGES",
      "TOC",
      "DATE",
      "TIME",
      "DOCPROPERTY",
      "AUTHOR",
      "FILENAME",
      "REF",
      "PAGEREF",
      "NOTEREF",
    ].includes(name),
  );
  if (computed.length > 0) found.push(`fields ${computed.join(", ")}`);
  const bodies = count(body, /<w:body\b/g);
  if (bodies > 1) found.push(`${bodies} bodies`);
  const drawn = (kind) => count(body, new RegExp(`<a:graphicData uri="[^"]*/${kind}"`, "g"));
  for (const [kind, phrase] of [
    ["chart", "charts"],
    ["diagram", "diagrams"],
    ["wordprocessingShape", "drawn shapes"],
  ]) {
    const drawings = drawn(kind);
    if (drawings > 0) found.push(`${drawings} ${phrase}`);
  }
  const unshown = unshownPictures(body, part(path, "word/_rels/document.xml.rels"));
  if (unshown.count > 0) {
    found.push(`${unshown.count} pictures as ${[...unshown.kinds].sort().join(", ")}`);
  }
  const margins = count(
    body,
    /<w:tblCellMar>(?:(?!<\/w:tblCellMar>).)*<w:(?:top|bottom) w:w="[1-9]/gs,
  );
  if (margins > 0) found.push(`${margins} tables with cell margins above or below`);
  const styles = part(path, "word/styles.xml");
  const spaced = tablesStyledWithSpacing(body, styles);
  if (spaced > 0) {
    found.push(
      `${spaced} tables whose style spaces their paragraphs (LibreOffice lets defaults win)`,
    );
  }
  const unset = unsetDefaults(styles);
  if (unset.length > 0) {
    found.push(
      `no defaults for ${unset.join(", ")} (the stylesheet's 8 pt after, 1.15 lines, 11 pt apply)`,
    );
  }
  // Parts are read as bytes (latin1); characters need their UTF-8.
  const eastAsian = count(
    Buffer.from(body, "latin1").toString("utf8"),
    /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af]/g,
  );
  if (eastAsian > 0 && !eastAsianFonts()) {
    found.push(`${eastAsian} East Asian characters, and no font for them on this machine`);
  }
  const rtl = count(body, /<w:rtl\/>/g);
  if (rtl > 0) found.push(`${rtl} right-to-left runs (their own sizes and fonts are not read)`);
  return found;
}

/** The tables of the body whose style, or a style it is based on, sets paragraph spacing. */
function tablesStyledWithSpacing(body, styles) {
  const byId = new Map();
  for (const match of styles.matchAll(/<w:style\b[^>]*>(?:(?!<\/w:style>).)*<\/w:style>/gs)) {
    const id = /w:styleId="([^"]+)"/.exec(match[0])?.[1];
    if (id) byId.set(id, match[0]);
  }
  const spaces = (id, seen = new Set()) => {
    const style = byId.get(id);
    if (!style || seen.has(id)) return false;
    seen.add(id);
    // The style's own paragraph properties, not those of its conditional parts.
    const own = style.replace(/<w:tblStylePr\b(?:(?!<\/w:tblStylePr>).)*<\/w:tblStylePr>/gs, "");
    if (/<w:pPr>(?:(?!<\/w:pPr>).)*<w:spacing\b/s.test(own)) return true;
    const base = /<w:basedOn w:val="([^"]+)"/.exec(own)?.[1];
    return base !== undefined && spaces(base, seen);
  };
  return [...body.matchAll(/<w:tblStyle w:val="([^"]+)"/g)].filter((match) => spaces(match[1]))
    .length;
}

let eastAsianFontsFound = null;

/** Whether fontconfig knows a font for Chinese or Japanese text. */
function eastAsianFonts() {
  eastAsianFontsFound ??= ["zh", "ja"].some(
    (lang) => spawnSync("fc-list", [`:lang=${lang}`], { encoding: "utf8" }).stdout?.trim() !== "",
  );
  return eastAsianFontsFound;
}

// The picture files the editor shows, by extension.
const SHOWN_PICTURES = /\.(?:png|jpe?g|gif|bmp|webp)$/i;

/** The pictures the main part uses whose files the editor does not show, and their extensions. */
function unshownPictures(body, rels) {
  const used = new Set([...body.matchAll(/\br:(?:embed|id)="([^"]+)"/g)].map((match) => match[1]));
  const kinds = new Set();
  let found = 0;
  for (const match of rels.matchAll(/<Relationship\b[^>]*>/g)) {
    const tag = match[0];
    if (!/Type="[^"]*\/image"/.test(tag) || /TargetMode="External"/.test(tag)) continue;
    const id = /\bId="([^"]+)"/.exec(tag)?.[1];
    const target = /\bTarget="([^"]+)"/.exec(tag)?.[1] ?? "";
    if (!id || !used.has(id) || SHOWN_PICTURES.test(target)) continue;
    found++;
    kinds.add(target.replace(/^.*\./, "").toLowerCase());
  }
  return { count: found, kinds };
}

/**
 * What neither the document defaults nor the default paragraph style give
 * of the space after paragraphs, the line spacing and the text size:
 * without them Word lays out with none after, single lines and 10 pt, the
 * editor with its stylesheet's.
 */
function unsetDefaults(styles) {
  const defaults =
    /<w:docDefaults>(?:(?!<\/w:docDefaults>).)*<\/w:docDefaults>/s.exec(styles)?.[0] ?? "";
  const normal =
    /<w:style\b[^>]*w:type="paragraph"[^>]*w:default="1"[^>]*>(?:(?!<\/w:style>).)*<\/w:style>/s.exec(
      styles,
    )?.[0] ?? "";
  const both = defaults + normal;
  const spacing = (name) => new RegExp(`<w:spacing\\b[^>]*w:${name}=`).test(both);
  return [
    ["space after", spacing("after")],
    ["line spacing", spacing("line")],
    ["text size", /<w:sz\b/.test(both)],
  ]
    .filter(([, set]) => !set)
    .map(([name]) => name);
}
