// A small Word package for the end-to-end tests and the ZIP work around
// it, done by Python's own ZIP module so that the app's reader and writer
// are checked against another implementation.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
/** A report of two paragraphs, one bold, and a part the editor never shows. */
export const REPORT_PARTS = {
  "[Content_Types].xml":
    `${DECLARATION}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
    "</Types>",
  "_rels/.rels":
    `${DECLARATION}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>' +
    "</Relationships>",
  "word/document.xml":
    `${DECLARATION}<w:document xmlns:w="${W}"><w:body>` +
    '<w:p><w:r><w:t xml:space="preserve">The quarterly report</w:t></w:r></w:p>' +
    '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">Kept bold</w:t></w:r></w:p>' +
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>' +
    "</w:body></w:document>",
  // A part the editor never shows: a preserving save must keep it as it is.
  "customXml/item1.xml": `${DECLARATION}<data>kept as written</data>`,
};

/** The parts of a ZIP file, read by Python's own ZIP reader: name → bytes (base64). */
export function zipParts(path) {
  const script =
    "import base64,json,sys,zipfile\n" +
    "z=zipfile.ZipFile(sys.argv[1])\n" +
    "assert z.testzip() is None\n" +
    "print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))";
  return JSON.parse(execFileSync("python3", ["-c", script, path], { encoding: "utf8" }));
}

export function writeZipWithPython(path, parts) {
  const script =
    "import json,sys,zipfile\n" +
    "parts=json.loads(sys.stdin.read())\n" +
    "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n" +
    "  [z.writestr(n,d) for n,d in parts.items()]";
  execFileSync("python3", ["-c", script, path], { input: JSON.stringify(parts) });
}

/**
 * Checks that a package saved preservingly kept every part of the one it
 * came from byte for byte, the main part aside; answers that part's text.
 */
export function preservedMainPart(before, after) {
  assert.deepEqual(Object.keys(after).sort(), Object.keys(before).sort());
  for (const name of Object.keys(before)) {
    if (name === "word/document.xml") continue;
    assert.equal(after[name], before[name], `${name} kept byte for byte`);
  }
  return Buffer.from(after["word/document.xml"], "base64").toString("utf8");
}
