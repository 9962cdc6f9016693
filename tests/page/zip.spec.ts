// The ZIP layer of Word packages in Chromium: every check of the directory
// reader shown on archives built byte by byte, in the order they run; parts
// expanded when read, within their declared sizes; package XML,
// relationships and the main part; archives written and read back by our
// reader and by Info-ZIP's unzip and zipinfo; packages written back
// untouched byte for byte and with replaced parts; and a sweep over the
// shared corpus of malformed and edge-case archives.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateRawSync } from "node:zlib";

import type { Page } from "@playwright/test";

import { CORPUS_DIR, corpusFiles, corpusMissing } from "./support/corpus";
import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";
import { CORPUS_OUTCOMES, describeSweep, partFailure, ZIP_MESSAGES } from "./support/zip_corpus";
import { craftZip, crc32, patched, type CraftEntry } from "./support/zip_craft";

const MIB = 1024 * 1024;

const NO_DIRECTORY = "This is not a Word document (no ZIP directory)";
const UNSUPPORTED_LAYOUT = "ZIP64 and multi-disk Word documents are unsupported";
const DAMAGED_DIRECTORY = "The Word document directory is damaged";
const DAMAGED = "The Word document is damaged";
const PASSWORD = "The Word document is password protected";
const TOO_LARGE = "The Word document is too large to expand safely";
const AMBIGUOUS = "The Word document contains ambiguous part names";
const UNSUPPORTED_COMPRESSION = "The Word document uses unsupported compression";
const EXPANDS_BEYOND = "The Word document expands beyond its permitted size";
const DAMAGED_DATA = "The Word document contains damaged part data";
const DAMAGED_XML = "The Word document contains damaged XML";
const DOCUMENT_TYPE = "The Word document contains a forbidden XML document type declaration";
const LEAVES_PACKAGE = "A Word relationship leaves the document package";
const NOT_WORD = "This is not a Word document";

const base64 = (bytes: Uint8Array): string => Buffer.from(bytes).toString("base64");
const fromBase64 = (text: string): Buffer => Buffer.from(text, "base64");

/** For each archive: "opens N entries: name, name, …" or the message the reader threw. */
function directoryOutcomes(page: Page, archives: readonly Uint8Array[]): Promise<string[]> {
  return page.evaluate(
    (list) =>
      list.map((archive) => {
        const { zip } = window.__penrookTest;
        try {
          const entries = zip.readZipDirectory(zip.fromBase64(archive));
          const names = Array.from(entries.values(), (entry) => entry.partName);
          return `opens ${entries.size} entries: ${names.join(", ")}`;
        } catch (error) {
          return (error as Error).message;
        }
      }),
    archives.map(base64),
  );
}

/** Each part of a package read by `name`: "text:{content}", or "error:{name}: {message}". */
function readParts(
  page: Page,
  archive: Uint8Array,
  names: readonly string[],
): Promise<Record<string, string>> {
  return page.evaluate(
    async ([archive, names]) => {
      const { zip } = window.__penrookTest;
      const pkg = new zip.ZipPackage(zip.fromBase64(archive));
      const read: Record<string, string> = {};
      for (const name of names) {
        try {
          read[name] = `text:${await pkg.text(name)}`;
        } catch (error) {
          read[name] = `error:${(error as Error).name}: ${(error as Error).message}`;
        }
      }
      return read;
    },
    [base64(archive), names] as const,
  );
}

const DOCUMENT_XML = '<?xml version="1.0"?><w:document xmlns:w="urn:w"/>';

/** A one-part archive whose only entry is word/document.xml, stored. */
const plain = (entry: Partial<CraftEntry> = {}, comment?: Buffer) =>
  craftZip([{ name: "word/document.xml", data: DOCUMENT_XML, ...entry }], { comment });

test.describe("the directory reader's checks, in order", () => {
  const one = plain();
  const END = one.end;
  const CENTRAL = one.central[0];
  const LOCAL = one.local[0];
  const cases: [string, Uint8Array, string][] = [
    // 1. The end record.
    ["an archive of 21 bytes", Buffer.alloc(21), NO_DIRECTORY],
    [
      "21 bytes that hold an end record's signature",
      Buffer.from("PK\x05\x06".padEnd(21)),
      NO_DIRECTORY,
    ],
    [
      "an archive with one byte after its end record",
      Buffer.concat([one.bytes, Buffer.from("x")]),
      NO_DIRECTORY,
    ],
    [
      "an end record whose comment length runs past the end",
      patched(one.bytes, [[END + 20, 16, 1]]),
      NO_DIRECTORY,
    ],
    ["70,000 bytes without an end record", Buffer.alloc(70_000), NO_DIRECTORY],
    ["an empty archive of exactly 22 bytes", craftZip([]).bytes, "opens 0 entries: "],
    [
      "an end record with the longest comment, 65,535 bytes",
      plain({}, Buffer.alloc(65_535, "c")).bytes,
      "opens 1 entries: word/document.xml",
    ],
    // 2. One disk, no ZIP64 markers.
    ["disk number 1", patched(one.bytes, [[END + 4, 16, 1]]), UNSUPPORTED_LAYOUT],
    ["central directory on disk 1", patched(one.bytes, [[END + 6, 16, 1]]), UNSUPPORTED_LAYOUT],
    [
      "entries on this disk differ from the total",
      patched(one.bytes, [[END + 8, 16, 2]]),
      UNSUPPORTED_LAYOUT,
    ],
    [
      "65,535 entries (the ZIP64 marker)",
      patched(one.bytes, [
        [END + 8, 16, 0xffff],
        [END + 10, 16, 0xffff],
      ]),
      UNSUPPORTED_LAYOUT,
    ],
    [
      "directory offset 0xFFFFFFFF (the ZIP64 marker)",
      patched(one.bytes, [[END + 16, 32, 0xffffffff]]),
      UNSUPPORTED_LAYOUT,
    ],
    [
      "a ZIP64 marker before a directory past the end record: the marker is checked first",
      patched(one.bytes, [
        [END + 4, 16, 1],
        [END + 12, 32, 0xffff],
      ]),
      UNSUPPORTED_LAYOUT,
    ],
    // 3. The directory's extent.
    [
      "10,001 entries declared",
      patched(one.bytes, [
        [END + 8, 16, 10_001],
        [END + 10, 16, 10_001],
      ]),
      DAMAGED_DIRECTORY,
    ],
    [
      "a directory size that runs past the end record",
      patched(one.bytes, [[END + 12, 32, END - one.cd + 1]]),
      DAMAGED_DIRECTORY,
    ],
    [
      "a directory offset past the end record",
      patched(one.bytes, [[END + 16, 32, END + 1]]),
      DAMAGED_DIRECTORY,
    ],
    // 4.1 Each header within the directory, with its signature.
    [
      "two entries declared, one header present",
      patched(one.bytes, [
        [END + 8, 16, 2],
        [END + 10, 16, 2],
      ]),
      DAMAGED,
    ],
    [
      "a central header with a wrong signature",
      patched(one.bytes, [[CENTRAL, 32, 0x02014b51]]),
      DAMAGED,
    ],
    // 4.2 Its name, extra field and comment, and its local header.
    [
      "a name length that runs past the end record",
      patched(one.bytes, [[CENTRAL + 28, 16, 0xffff]]),
      DAMAGED,
    ],
    [
      "a comment length that runs past the end record",
      patched(one.bytes, [[CENTRAL + 32, 16, 23]]),
      DAMAGED,
    ],
    [
      "a local header offset at the directory",
      patched(one.bytes, [[CENTRAL + 42, 32, one.cd]]),
      DAMAGED,
    ],
    [
      "a local header offset far past the file",
      patched(one.bytes, [[CENTRAL + 42, 32, 0xfffffff0]]),
      DAMAGED,
    ],
    [
      "a local header with a wrong signature",
      patched(one.bytes, [[LOCAL, 32, 0x04034b55]]),
      DAMAGED,
    ],
    [
      "a wrong local signature on an encrypted entry: the header is checked first",
      craftZip([{ name: "a.xml", flags: 1, method: 0 }]).bytes.fill(0, 0, 4),
      DAMAGED,
    ],
    // 4.4 Encryption.
    ["an encrypted entry", plain({ flags: 0x0801 }).bytes, PASSWORD],
    [
      "an encrypted entry with an ambiguous name and a huge size: encryption is checked first",
      plain({ flags: 1, name: "../x.xml", expandedSize: 0xffffffff }).bytes,
      PASSWORD,
    ],
    // 4.5 The sum of declared expanded sizes.
    [
      "two entries declaring 64 MiB each, 128 MiB in all",
      craftZip([
        { name: "a.bin", expandedSize: 64 * MIB },
        { name: "b.bin", expandedSize: 64 * MIB },
      ]).bytes,
      "opens 2 entries: a.bin, b.bin",
    ],
    [
      "two entries declaring 128 MiB and one byte in all",
      craftZip([
        { name: "a.bin", expandedSize: 64 * MIB },
        { name: "b.bin", expandedSize: 64 * MIB + 1 },
      ]).bytes,
      TOO_LARGE,
    ],
    ["one entry declaring 4 GiB", plain({ expandedSize: 0xffffffff }).bytes, TOO_LARGE],
    [
      "a huge entry with an ambiguous name: the size is checked first",
      plain({ name: "a\\b.xml", expandedSize: 0xffffffff }).bytes,
      TOO_LARGE,
    ],
    // 4.6 Names.
    ["an empty name", plain({ name: "" }).bytes, AMBIGUOUS],
    ["a name that is only a slash", plain({ name: "/" }).bytes, AMBIGUOUS],
    ["a name climbing out", plain({ name: "../evil.xml" }).bytes, AMBIGUOUS],
    [
      "a name with a .. segment that stays inside",
      plain({ name: "word/../word/document.xml" }).bytes,
      AMBIGUOUS,
    ],
    ["a name ending in a .. segment", plain({ name: "word/.." }).bytes, AMBIGUOUS],
    ["a name with a backslash", plain({ name: "word\\document.xml" }).bytes, AMBIGUOUS],
    [
      "two names that differ only in case",
      craftZip([{ name: "word/document.xml" }, { name: "Word/Document.XML" }]).bytes,
      AMBIGUOUS,
    ],
    [
      "two names that differ only in a leading slash",
      craftZip([{ name: "word/document.xml" }, { name: "/word/document.xml" }]).bytes,
      AMBIGUOUS,
    ],
    [
      "an ambiguous name whose local method differs: the name is checked first",
      plain({ name: "..", localMethod: 8 }).bytes,
      AMBIGUOUS,
    ],
    [
      "names with dots that are not .. segments, a dot segment and a double slash",
      craftZip([
        { name: "..a.xml" },
        { name: "b../c.xml" },
        { name: "./d.xml" },
        { name: "e//f.xml" },
      ]).bytes,
      "opens 4 entries: ..a.xml, b../c.xml, ./d.xml, e//f.xml",
    ],
    [
      "a name stored with a leading slash",
      plain({ name: "/word/document.xml" }).bytes,
      "opens 1 entries: /word/document.xml",
    ],
    // 4.7 The entry's data and its local method.
    [
      "compressed data running into the directory",
      plain({ compressedSize: DOCUMENT_XML.length + 1 }).bytes,
      DAMAGED,
    ],
    [
      "a local extra field pushing the data into the directory",
      patched(one.bytes, [[LOCAL + 28, 16, 1]]),
      DAMAGED,
    ],
    ["local and central methods that differ", plain({ localMethod: 8 }).bytes, DAMAGED],
    [
      "a local name that differs from the central one (the central name counts)",
      plain({ localName: "word/other.xml" }).bytes,
      "opens 1 entries: word/document.xml",
    ],
  ];

  test("each fault gives its message, and the first fault found wins", async ({ harness }) => {
    const outcomes = await directoryOutcomes(
      harness,
      cases.map(([, bytes]) => bytes),
    );
    expect(cases.map(([title], i) => [title, outcomes[i]])).toEqual(
      cases.map(([title, , expected]) => [title, expected]),
    );
  });

  test("10,000 entries open and 10,001 are refused", async ({ harness }) => {
    const entries = (count: number) =>
      craftZip(Array.from({ length: count }, (_, i) => ({ name: `p/${i}` })));
    const [ten, more] = await directoryOutcomes(harness, [
      entries(10_000).bytes,
      entries(10_001).bytes,
    ]);
    expect(ten).toMatch(/^opens 10000 entries: p\/0, p\/1, .*, p\/9999$/);
    expect(more).toBe(DAMAGED_DIRECTORY);
  });
});

test.describe("reading parts", () => {
  test("an entry is expanded when read, checked against its declared size and CRC-32", async ({
    harness,
  }) => {
    const text = "<w:t>Hello, world</w:t>".repeat(20);
    const deflated = deflateRawSync(Buffer.from(text));
    const archive = craftZip([
      { name: "stored.xml", data: text },
      { name: "deflated.xml", data: text, deflate: true },
      { name: "descriptor.xml", data: text, deflate: true, dataDescriptor: true },
      { name: "method12.bin", data: deflated, method: 12, expandedSize: text.length },
      { name: "bad-crc.xml", data: text, crc: crc32(Buffer.from(text)) ^ 1 },
      { name: "stored-short.xml", data: text, expandedSize: text.length - 1 },
      { name: "one-more.xml", data: text, deflate: true, expandedSize: text.length - 1 },
      { name: "one-less.xml", data: text, deflate: true, expandedSize: text.length + 1 },
      { name: "corrupt.xml", data: Buffer.from([0xff, 0xff, 0xff]), method: 8, expandedSize: 3 },
      { name: "bomb.bin", data: Buffer.alloc(50 * MIB), deflate: true, expandedSize: 1000 },
    ]).bytes;
    const read = await readParts(harness, archive, [
      "stored.xml",
      "DEFLATED.XML",
      "descriptor.xml",
      "method12.bin",
      "bad-crc.xml",
      "stored-short.xml",
      "one-more.xml",
      "one-less.xml",
      "bomb.bin",
      "absent.xml",
    ]);
    expect(read).toEqual({
      "stored.xml": `text:${text}`,
      "DEFLATED.XML": `text:${text}`,
      "descriptor.xml": `text:${text}`,
      "method12.bin": `error:Error: ${UNSUPPORTED_COMPRESSION}`,
      "bad-crc.xml": `error:Error: ${DAMAGED_DATA}`,
      "stored-short.xml": `error:Error: ${DAMAGED_DATA}`,
      "one-more.xml": `error:Error: ${EXPANDS_BEYOND}`,
      "one-less.xml": `error:Error: ${DAMAGED_DATA}`,
      "bomb.bin": `error:Error: ${EXPANDS_BEYOND}`,
      "absent.xml": "error:Error: Missing Word document part: absent.xml",
    });
    // Corrupt Deflate data fails with the engine's own error, not one of ours.
    const corrupt = (await readParts(harness, archive, ["corrupt.xml"]))["corrupt.xml"];
    expect(corrupt).toMatch(/^error:TypeError: /);
    expect(ZIP_MESSAGES.some((message) => corrupt.includes(message))).toBe(false);
  });

  test("parts are fresh copies, and the package keeps its own copy of the bytes", async ({
    harness,
  }) => {
    const archive = plain().bytes;
    const answers = await harness.evaluate(async (archive) => {
      const { zip } = window.__penrookTest;
      const bytes = zip.fromBase64(archive);
      const pkg = new zip.ZipPackage(bytes);
      const first = await pkg.readPart("word/document.xml");
      first.fill(0x41);
      bytes.fill(0);
      const again = await pkg.text("word/document.xml");
      const changed = pkg.withPart("word/document.xml", "<new/>");
      const override = await changed.readPart("word/document.xml");
      override.fill(0x41);
      return {
        again,
        override: await changed.text("word/document.xml"),
        untouched: zip.toBase64(await pkg.toBytes()) === archive,
      };
    }, base64(archive));
    expect(answers).toEqual({ again: DOCUMENT_XML, override: "<new/>", untouched: true });
  });

  test("text drops a byte-order mark and replaces invalid UTF-8", async ({ harness }) => {
    const archive = craftZip([
      { name: "bom.xml", data: Buffer.from("\ufeff<a>é</a>") },
      { name: "invalid.txt", data: Buffer.from([0x61, 0xff, 0x62]) },
    ]).bytes;
    expect(await readParts(harness, archive, ["bom.xml", "invalid.txt"])).toEqual({
      "bom.xml": "text:<a>é</a>",
      "invalid.txt": "text:a\ufffdb",
    });
  });
});

test.describe("package XML, relationships and the main part", () => {
  test("XML parts parse; damaged XML and document type declarations are refused", async ({
    harness,
  }) => {
    const LAUGHS =
      '<?xml version="1.0"?>\n<!DOCTYPE lolz [<!ENTITY lol "lol">' +
      Array.from(
        { length: 9 },
        (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i || ""};`.repeat(10)}">`,
      ).join("") +
      "]>\n<lolz>&lol9;</lolz>";
    const inputs = [
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<a xmlns="urn:a"><b/></a>',
      "\ufeff<a/>",
      "<!-- <!DOCTYPE a> --><?pi <!DOCTYPE a>?><a><!-- <!DOCTYPE a> --><![CDATA[<!DOCTYPE a>]]></a>",
      "<a><b></a>",
      "",
      "<a/><b/>",
      "<a/>\n<!DOCTYPE a>",
      "<a>&undeclared;</a>",
      LAUGHS,
      '<?xml version="1.0"?>\n<!-- c -->\n<?pi x?>\n<!DOCTYPE a SYSTEM "file:///etc/passwd"><a/>',
      '<!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/passwd">]><a>&e;</a>',
    ];
    const answers = await harness.evaluate(
      (list) =>
        list.map((text) => {
          try {
            return `root ${window.__penrookTest.zip.parsePackageXml(text).documentElement.localName}`;
          } catch (error) {
            return (error as Error).message;
          }
        }),
      inputs,
    );
    expect(answers).toEqual([
      "root a",
      "root a",
      "root a",
      DAMAGED_XML,
      DAMAGED_XML,
      DAMAGED_XML,
      DAMAGED_XML,
      DAMAGED_XML,
      DOCUMENT_TYPE,
      DOCUMENT_TYPE,
      DOCUMENT_TYPE,
    ]);
  });

  test("relationship targets resolve from the source's folder or the package root", async ({
    harness,
  }) => {
    const cases: [string, string, string][] = [
      ["word/document.xml", "styles.xml", "word/styles.xml"],
      ["word/document.xml", "media/image1.png", "word/media/image1.png"],
      ["word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"],
      ["word/document.xml", "./theme//theme1.xml", "word/theme/theme1.xml"],
      ["word/document.xml", "/word/Styles.xml", "word/Styles.xml"],
      ["word/glossary/document.xml", "/docProps/core.xml", "docProps/core.xml"],
      ["", "word/document.xml", "word/document.xml"],
      ["", "/word/document.xml", "word/document.xml"],
      ["word/document.xml", "../../secret.xml", LEAVES_PACKAGE],
      ["", "../document.xml", LEAVES_PACKAGE],
      ["word/document.xml", "/../document.xml", LEAVES_PACKAGE],
      ["a/b/c.xml", "../../x.xml", "x.xml"],
    ];
    const answers = await harness.evaluate(
      (list) =>
        list.map(([source, target]) => {
          try {
            return window.__penrookTest.zip.resolvePartTarget(source, target);
          } catch (error) {
            return (error as Error).message;
          }
        }),
      cases.map(([source, target]) => [source, target] as const),
    );
    expect(answers).toEqual(cases.map(([, , expected]) => expected));
  });

  const PACKAGE_RELS = (main: string, more = "") =>
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    more +
    `<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="${main}"/>` +
    '<Relationship Id="rId2" Type="http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties" Target="docProps/app.xml"/>' +
    "</Relationships>";
  const DOCUMENT_RELS =
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>' +
    '<Relationship Id="rId2" Type="http://purl.oclc.org/ooxml/officeDocument/relationships/header" Target="/word/header1.xml"/>' +
    '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/a?b=1&amp;c=../d" TargetMode="External"/>' +
    '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/>' +
    '<Other Id="rId5" Type="x/y" Target="z.xml"/>' +
    "</Relationships>";

  /** mainPart of each archive and the relationships of its main part, or the message. */
  function mainParts(page: Page, archives: readonly Uint8Array[]) {
    return page.evaluate(
      (list) =>
        Promise.all(
          list.map(async (archive) => {
            const pkg = new window.__penrookTest.zip.ZipPackage(
              window.__penrookTest.zip.fromBase64(archive),
            );
            try {
              const main = await pkg.mainPart();
              return { main, relationships: await pkg.relationships(main) };
            } catch (error) {
              return { error: (error as Error).message };
            }
          }),
        ),
      archives.map(base64),
    );
  }

  test("the main part and its relationships", async ({ harness }) => {
    const answers = await mainParts(harness, [
      craftZip([
        { name: "_rels/.rels", data: PACKAGE_RELS("word/document.xml") },
        { name: "word/document.xml", data: DOCUMENT_XML },
        { name: "word/_rels/document.xml.rels", data: DOCUMENT_RELS },
      ]).bytes,
      craftZip([
        { name: "_rels/.rels", data: PACKAGE_RELS("/Main/Doc.xml") },
        { name: "main/doc.xml", data: DOCUMENT_XML },
      ]).bytes,
    ]);
    expect(answers).toEqual([
      {
        main: "word/document.xml",
        relationships: [
          { id: "rId1", type: "styles", target: "word/styles.xml", external: false },
          { id: "rId2", type: "header", target: "word/header1.xml", external: false },
          {
            id: "rId3",
            type: "hyperlink",
            target: "https://example.com/a?b=1&c=../d",
            external: true,
          },
          { id: "rId4", type: "image", target: "media/image1.png", external: false },
        ],
      },
      { main: "Main/Doc.xml", relationships: [] },
    ]);
  });

  test("the main part by default, past an external relationship, missing, outside or unreadable", async ({
    harness,
  }) => {
    const externalMain =
      '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="https://example.com/doc.xml" TargetMode="External"/>' +
      "</Relationships>";
    const answers = await mainParts(harness, [
      craftZip([{ name: "word/document.xml", data: DOCUMENT_XML }]).bytes,
      craftZip([
        { name: "_rels/.rels", data: externalMain },
        { name: "word/document.xml", data: DOCUMENT_XML },
      ]).bytes,
      craftZip([{ name: "_rels/.rels", data: PACKAGE_RELS("word/missing.xml") }]).bytes,
      craftZip([{ name: "content.xml", data: "<a/>" }]).bytes,
      craftZip([{ name: "_rels/.rels", data: PACKAGE_RELS("../../document.xml") }]).bytes,
      craftZip([{ name: "_rels/.rels", data: "<Relationships>" }]).bytes,
    ]);
    expect(answers).toEqual([
      { main: "word/document.xml", relationships: [] },
      { main: "word/document.xml", relationships: [] },
      { error: NOT_WORD },
      { error: NOT_WORD },
      { error: LEAVES_PACKAGE },
      { error: DAMAGED_XML },
    ]);
  });
});

/** Runs a maintained ZIP tool of the system; answers its standard output. */
function zipTool(tool: "unzip" | "zipinfo", args: readonly string[]): Buffer {
  return execFileSync(`/usr/bin/${tool}`, args, {
    env: { ...process.env, LC_ALL: "C.UTF-8" },
    timeout: 10_000,
  });
}

/** A temporary folder for the test's files, removed afterwards. */
function withTempDir<T>(use: (dir: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), "penrook-zip-"));
  try {
    return use(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test.describe("writing archives", () => {
  const TEXT = "Grüße, Welt — ".repeat(200);
  const BINARY = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 7919) % 251));
  const ENTRIES = [
    { name: "[Content_Types].xml", data: "<Types/>", store: true },
    { name: "word/document.xml", data: TEXT },
    { name: "word/media/image 1.bin", data: BINARY },
    { name: "empty.txt", data: "" },
    { name: "stored.bin", data: BINARY, store: true },
  ];

  /** writeZip of ENTRIES and, through our reader, each entry's name and bytes. */
  async function written(page: Page) {
    return page.evaluate(
      async (entries) => {
        const { zip } = window.__penrookTest;
        const archive = await zip.writeZip(
          entries.map(({ name, data, store }) => ({
            name,
            data: typeof data === "string" ? data : zip.fromBase64(data.base64),
            store,
          })),
        );
        const read: [string, string][] = [];
        for (const entry of zip.readZipDirectory(archive).values()) {
          read.push([entry.partName, zip.toBase64(await entry.read())]);
        }
        return { archive: zip.toBase64(archive), read };
      },
      ENTRIES.map(({ name, data, store }) => ({
        name,
        store,
        data: typeof data === "string" ? data : { base64: base64(data) },
      })),
    );
  }

  const expectedBytes = ENTRIES.map(
    ({ name, data }) =>
      [name, base64(typeof data === "string" ? Buffer.from(data) : data)] as const,
  );

  test("a written archive reads back through our reader with the same entries and bytes", async ({
    harness,
  }) => {
    const { archive, read } = await written(harness);
    expect(read).toEqual(expectedBytes);
    // The fixed layout: local records, directory, end record; version 20,
    // flags 0x0800, no extra fields, one time stamp, deflated unless stored.
    const bytes = fromBase64(archive);
    let at = 0;
    const locals: number[] = [];
    const stamps = new Set<string>();
    for (const entry of ENTRIES) {
      expect(bytes.readUInt32LE(at)).toBe(0x04034b50);
      expect([bytes.readUInt16LE(at + 4), bytes.readUInt16LE(at + 6)]).toEqual([20, 0x0800]);
      expect(bytes.readUInt16LE(at + 8)).toBe(entry.store ? 0 : 8);
      expect(bytes.readUInt16LE(at + 28)).toBe(0);
      stamps.add(bytes.subarray(at + 10, at + 14).toString("hex"));
      locals.push(at);
      at += 30 + bytes.readUInt16LE(at + 26) + bytes.readUInt32LE(at + 18);
    }
    const cd = at;
    for (const [index, entry] of ENTRIES.entries()) {
      const name = Buffer.from(entry.name);
      expect(bytes.readUInt32LE(at)).toBe(0x02014b50);
      expect([4, 6, 8].map((o) => bytes.readUInt16LE(at + o))).toEqual([20, 20, 0x0800]);
      expect([30, 32, 34, 36].map((o) => bytes.readUInt16LE(at + o))).toEqual([0, 0, 0, 0]);
      expect(bytes.readUInt32LE(at + 38)).toBe(0);
      expect(bytes.readUInt32LE(at + 42)).toBe(locals[index]);
      expect(bytes.subarray(at + 46, at + 46 + name.length)).toEqual(name);
      stamps.add(bytes.subarray(at + 12, at + 16).toString("hex"));
      at += 46 + name.length;
    }
    expect(stamps.size).toBe(1);
    expect(bytes.length).toBe(at + 22);
    expect(bytes.readUInt32LE(at)).toBe(0x06054b50);
    expect([4, 6, 8, 10].map((o) => bytes.readUInt16LE(at + o))).toEqual([0, 0, 5, 5]);
    expect([bytes.readUInt32LE(at + 12), bytes.readUInt32LE(at + 16)]).toEqual([at - cd, cd]);
    expect(bytes.readUInt16LE(at + 20)).toBe(0);
  });

  test("a written archive passes Info-ZIP's unzip and zipinfo with the same names, sizes and contents", async ({
    harness,
  }) => {
    const { archive } = await written(harness);
    withTempDir((dir) => {
      const path = join(dir, "written.zip");
      writeFileSync(path, fromBase64(archive));
      const check = spawnSync("/usr/bin/unzip", ["-t", path], {
        encoding: "utf8",
        timeout: 10_000,
      });
      expect(check.status, check.stdout + check.stderr).toBe(0);
      expect(check.stdout).toContain("No errors detected in compressed data");
      expect(zipTool("zipinfo", ["-1", path]).toString().split("\n").filter(Boolean)).toEqual(
        ENTRIES.map(({ name }) => name),
      );
      // zipinfo -l: permissions, version, system, size, attributes, compressed
      // size, method, date, time, name.
      const rows = zipTool("zipinfo", ["-l", path])
        .toString()
        .split("\n")
        .filter((line) => /^[-d]\S+\s+\d+\.\d /.test(line))
        .map((line) => line.trim().split(/\s+/));
      expect(rows.map((row) => [row[3], row[6], row.slice(9).join(" ")])).toEqual(
        ENTRIES.map(({ name, data, store }) => [
          String(typeof data === "string" ? Buffer.byteLength(data) : data.length),
          store ? "stor" : "defN",
          name,
        ]),
      );
      for (const entry of ENTRIES) {
        // unzip takes names as wildcard patterns: "[" is written as "[[]".
        const pattern = entry.name.replace(/[[*?]/g, "[$&]");
        const content = zipTool("unzip", ["-p", path, pattern]);
        expect(content.equals(Buffer.from(entry.data)), entry.name).toBe(true);
      }
    });
  });

  // Info-ZIP's unzip 6.0 recodes the names of archives made on MS-DOS (which
  // the version 20 of our headers says) from code page 437 even when the
  // UTF-8 flag is set, so it cannot referee non-ASCII names; Word packages
  // use ASCII part names.
  test("a non-ASCII name is written as UTF-8 and read back", async ({ harness }) => {
    const NAME = "word/média/ü €.xml";
    const { archive, names } = await harness.evaluate(async (name) => {
      const { zip } = window.__penrookTest;
      const archive = await zip.writeZip([{ name, data: "x", store: true }]);
      const names = Array.from(zip.readZipDirectory(archive).values(), (e) => e.partName);
      return { archive: zip.toBase64(archive), names };
    }, NAME);
    expect(names).toEqual([NAME]);
    const bytes = fromBase64(archive);
    expect(bytes.readUInt16LE(6)).toBe(0x0800);
    expect(bytes.subarray(30, 30 + bytes.readUInt16LE(26))).toEqual(Buffer.from(NAME));
  });

  test("an empty list writes a bare end record", async ({ harness }) => {
    const archive = await harness.evaluate(async () => {
      const { zip } = window.__penrookTest;
      return zip.toBase64(await zip.writeZip([]));
    });
    expect(fromBase64(archive)).toEqual(craftZip([]).bytes);
  });

  test("CRC-32 and the bounded transform", async ({ harness }) => {
    const answers = await harness.evaluate(async () => {
      const { zip } = window.__penrookTest;
      const utf8 = new TextEncoder();
      const random = crypto.getRandomValues(new Uint8Array(4096));
      const outcome = async (run: () => Promise<Uint8Array>) => {
        try {
          return `${(await run()).length} bytes`;
        } catch (error) {
          return (error as Error).message;
        }
      };
      const compressed = await zip.transformLimited(random, new CompressionStream("deflate-raw"));
      return {
        crc: [zip.crc32(new Uint8Array()), zip.crc32(utf8.encode("123456789"))],
        limit: zip.MAX_EXPANDED_BYTES,
        roundTrip: await outcome(() =>
          zip.transformLimited(compressed, new DecompressionStream("deflate-raw"), 4096),
        ),
        overLimit: await outcome(() =>
          zip.transformLimited(compressed, new DecompressionStream("deflate-raw"), 4095),
        ),
        compressOverLimit: await outcome(() =>
          zip.transformLimited(random, new CompressionStream("deflate-raw"), 4000),
        ),
      };
    });
    expect(answers).toEqual({
      crc: [0, 0xcbf43926],
      limit: 134_217_728,
      roundTrip: "4096 bytes",
      overLimit: EXPANDS_BEYOND,
      compressOverLimit: EXPANDS_BEYOND,
    });
  });
});

test.describe("writing packages back", () => {
  const docxMissing = corpusMissing("docx");
  const DOCX = [
    "python-docx/having-images.docx",
    "mammoth/comments.docx",
    "docx4j/Docx4j_GettingStarted.docx",
    "open-xml-sdk/5Errors.docx",
    "pandoc/9002.docx",
    "poi/Headers.docx",
  ];

  /** An archive no writer of ours would make: extra fields, comments, a data descriptor. */
  const OWN = craftZip(
    [
      { name: "[Content_Types].xml", data: "<Types/>", extra: Buffer.from([0x55, 0x54, 1, 0, 1]) },
      { name: "/word/document.xml", data: DOCUMENT_XML, deflate: true, comment: Buffer.from("c") },
      {
        name: "word/media/image1.png",
        data: Buffer.alloc(999, 7),
        deflate: true,
        dataDescriptor: true,
      },
    ],
    { comment: Buffer.from("archive comment") },
  ).bytes;

  test("an untouched package writes back exactly the bytes it was read from", async ({
    harness,
  }) => {
    test.skip(docxMissing !== null, docxMissing ?? "");
    const archives = [...DOCX.map((name) => readFileSync(join(CORPUS_DIR, "docx", name))), OWN];
    const same = await harness.evaluate(
      (list) =>
        Promise.all(
          list.map(async (archive) => {
            const { zip } = window.__penrookTest;
            const pkg = new zip.ZipPackage(zip.fromBase64(archive));
            return zip.toBase64(await pkg.toBytes()) === archive;
          }),
        ),
      archives.map(base64),
    );
    expect(same).toEqual(archives.map(() => true));
  });

  test("withPart replaces one part; every other part reads back unchanged, in the same order", async ({
    harness,
  }) => {
    test.skip(docxMissing !== null, docxMissing ?? "");
    const original = readFileSync(join(CORPUS_DIR, "docx", DOCX[0]));
    const result = await harness.evaluate(async (archive) => {
      const { zip } = window.__penrookTest;
      const parts = async (pkg: InstanceType<typeof zip.ZipPackage>) => {
        const all: [string, string][] = [];
        for (const name of pkg.partNames) all.push([name, zip.toBase64(await pkg.readPart(name))]);
        return all;
      };
      const pkg = new zip.ZipPackage(zip.fromBase64(archive));
      const changed = pkg
        .withPart("WORD/DOCUMENT.XML", "<w:document/>")
        .withPart("word/added.xml", zip.fromBase64(btoa("added")));
      const rewritten = await changed.toBytes();
      const reread = new zip.ZipPackage(rewritten);
      const methods = Array.from(zip.readZipDirectory(rewritten).values(), (entry) => entry.method);
      return {
        before: await parts(pkg),
        receiverUnchanged: zip.toBase64(await pkg.toBytes()) === archive,
        after: await parts(reread),
        methods,
        rewritten: zip.toBase64(rewritten),
      };
    }, base64(original));
    expect(result.receiverUnchanged).toBe(true);
    const expected = result.before.map(([name, data]) =>
      name === "word/document.xml" ? [name, base64(Buffer.from("<w:document/>"))] : [name, data],
    );
    expected.push(["word/added.xml", base64(Buffer.from("added"))]);
    expect(result.after).toEqual(expected);
    expect(new Set(result.methods)).toEqual(new Set([8]));
    withTempDir((dir) => {
      const path = join(dir, "rewritten.docx");
      writeFileSync(path, fromBase64(result.rewritten));
      const check = spawnSync("/usr/bin/unzip", ["-t", path], {
        encoding: "utf8",
        timeout: 10_000,
      });
      expect(check.status, check.stdout + check.stderr).toBe(0);
      expect(zipTool("unzip", ["-p", path, "word/document.xml"]).toString()).toBe("<w:document/>");
    });
  });

  test("the CRC-32 agrees with a byte-at-a-time reference at every length around its eight-byte steps", async ({
    harness,
  }) => {
    const lengths = [0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1_000_003];
    const buffers = lengths.map((length) =>
      Buffer.from(Array.from({ length }, (_, i) => (i * 131 + (i >> 3) * 17 + 7) & 0xff)),
    );
    const ours = await harness.evaluate(
      (list) =>
        list.map((data) =>
          window.__penrookTest.zip.crc32(window.__penrookTest.zip.fromBase64(data)),
        ),
      buffers.map((buffer) => buffer.toString("base64")),
    );
    expect(ours).toEqual(buffers.map((buffer) => crc32(buffer)));
  });

  test("a rewrite keeps an untouched deflated part's compressed data as read, and deflates a stored one", async ({
    harness,
  }) => {
    // Compressed at a level our writer does not use, so that the same bytes
    // in the rewritten archive can only have been copied.
    const text = "Kept words, ".repeat(4000);
    const kept = deflateRawSync(Buffer.from(text), { level: 1 });
    const archive = craftZip([
      { name: "word/document.xml", data: "<w:document/>", deflate: true },
      {
        name: "word/kept.xml",
        data: kept,
        method: 8,
        crc: crc32(Buffer.from(text)),
        expandedSize: text.length,
      },
      { name: "word/stored.xml", data: "stored" },
    ]).bytes;
    expect(archive.includes(kept)).toBe(true);
    const rewritten = await harness.evaluate(async (data) => {
      const { zip } = window.__penrookTest;
      const pkg = new zip.ZipPackage(zip.fromBase64(data));
      const bytes = await pkg
        .withPart("word/document.xml", "<w:document>new</w:document>")
        .toBytes();
      const reread = new zip.ZipPackage(bytes);
      return {
        bytes: zip.toBase64(bytes),
        kept: await reread.text("word/kept.xml"),
        methods: Array.from(zip.readZipDirectory(bytes).values(), (entry) => entry.method),
      };
    }, base64(archive));
    expect(fromBase64(rewritten.bytes).includes(kept)).toBe(true);
    expect(rewritten.kept).toBe(text);
    expect(rewritten.methods).toEqual([8, 8, 8]);
  });

  test("a stored name keeps its spelling and leading slash when the package is rewritten", async ({
    harness,
  }) => {
    const answers = await harness.evaluate(async (archive) => {
      const { zip } = window.__penrookTest;
      const pkg = new zip.ZipPackage(zip.fromBase64(archive));
      const changed = pkg.withPart("[CONTENT_TYPES].XML", "<Types/>");
      const reread = new zip.ZipPackage(await changed.toBytes());
      return {
        has: [pkg.has("word/document.xml"), pkg.has("WORD/Document.xml"), pkg.has("word/nothing")],
        get: [pkg.get("word/document.xml") !== undefined, pkg.get("word/nothing") === undefined],
        names: pkg.partNames,
        changedNames: changed.partNames,
        rereadNames: reread.partNames,
        document: await reread.text("word/document.xml"),
        viaGet: new TextDecoder().decode(await pkg.get("Word/Document.xml")!()),
      };
    }, base64(OWN));
    const names = ["[Content_Types].xml", "/word/document.xml", "word/media/image1.png"];
    expect(answers).toEqual({
      has: [true, true, false],
      get: [true, true],
      names,
      changedNames: names,
      rereadNames: names,
      document: DOCUMENT_XML,
      viaGet: DOCUMENT_XML,
    });
  });
});

// The corpus sweep: one test per archive, all on one page.
const ZIP_FILES = corpusFiles("zip", /(?<!\.md|\.tsv)$/);
const zipMissing = corpusMissing("zip");
const SWEEP_LIMIT_MS = 10_000;

test.describe("the zip corpus", () => {
  let page: Page;
  let faults: string[];
  // Archives by how they opened, and failing parts of opened archives by failure.
  const archives = new Map<string, number>();
  const failedParts = new Map<string, number>();
  const count = (tally: Map<string, number>, key: string) =>
    tally.set(key, (tally.get(key) ?? 0) + 1);

  test.beforeAll(async ({ browser }) => {
    page = await browser.newPage();
    faults = watchPageFaults(page);
    await page.goto(pageUrl("harness.html"));
    await page.waitForFunction(() => window.__penrookTest !== undefined);
  });

  test.afterAll(async () => {
    await page?.close();
    if (archives.size === 0) return;
    const rows = (tally: Map<string, number>) =>
      [...tally]
        .sort(([, a], [, b]) => b - a)
        .map(([outcome, n]) => `${String(n).padStart(5)}  ${outcome}`);
    console.log(
      [
        `zip corpus: ${ZIP_FILES.length} archives`,
        ...rows(archives),
        "failing parts of opened archives:",
        ...rows(failedParts),
      ].join("\n"),
    );
  });

  test("every archive of the folder is in the table, and every row has its archive", () => {
    test.skip(zipMissing !== null, zipMissing ?? "");
    expect(ZIP_FILES.map((file) => file.name)).toEqual(Object.keys(CORPUS_OUTCOMES).sort());
  });

  for (const { name, path } of ZIP_FILES) {
    test(name, async () => {
      const bytes = readFileSync(path);
      let timer: NodeJS.Timeout | undefined;
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(
          () => reject(new Error(`no answer within ${SWEEP_LIMIT_MS} ms`)),
          SWEEP_LIMIT_MS,
        );
      });
      const sweep = page.evaluate(
        (archive) => window.__penrookTest.zip.sweep(archive),
        base64(bytes),
      );
      const result = await Promise.race([sweep, timeout]).finally(() => clearTimeout(timer));
      const outcome = describeSweep(result);
      count(archives, result.directory.ok ? "opened" : outcome);
      for (const part of result.parts) {
        const failure = partFailure(part);
        if (failure !== null) count(failedParts, failure);
      }
      expect(outcome).not.toContain("unexpected");
      expect(outcome).toBe(CORPUS_OUTCOMES[name]);
      expect(faults).toEqual([]);
    });
  }
});
