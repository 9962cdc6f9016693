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
    ].includes(name),
  );
  if (computed.length > 0) found.push(`fields ${computed.join(", ")}`);
  const bodies = count(body, /<w:body\b/g);
  if (bodies > 1) found.push(`${bodies} bodies`);
  return found;
}
