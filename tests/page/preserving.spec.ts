// The preserving save of opened Word files, in Chromium: small packages
// opened and bound as the document session does, edited as data, saved, and
// compared part by part with the package they came from; then the shared
// corpus, where an unchanged save must give back the very bytes opened and a
// one-word edit must change only the part that holds it.
import { readFileSync } from "node:fs";

import type { Page } from "@playwright/test";

import { corpusFiles } from "./support/corpus";
import {
  docxParts,
  para,
  paragraphStyle,
  run,
  W_STRICT,
  type FixturePackage,
} from "./support/docx_fixtures";
import type { PreservingEdit, PreservingOutcome } from "./support/docx_page";
import { expect, test } from "./support/fixtures";

const NEEDS_CONVERSION = "This edit requires document conversion";
const PAGE_PROPERTIES =
  '<w:pgSz w:w="11906" w:h="16838"/>' +
  '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>';

/** Two plain paragraphs, a plain header and a footer whose page number is a field. */
const SIMPLE: FixturePackage = {
  body:
    para("Hello Word") +
    para("Second line") +
    '<w:sectPr><w:headerReference w:type="default" r:id="rH1"/>' +
    `<w:footerReference w:type="default" r:id="rF1"/>${PAGE_PROPERTIES}</w:sectPr>`,
  headers: { "header1.xml": { id: "rH1", xml: para("Head text") } },
  footers: {
    "footer1.xml": {
      id: "rF1",
      xml: `<w:p>${run("Page ")}<w:fldSimple w:instr="PAGE">${run("1")}</w:fldSimple></w:p>`,
    },
  },
};

/** No headers or footers at all. */
const BARE: FixturePackage = {
  body: para("Hello Word") + `<w:sectPr>${PAGE_PROPERTIES}</w:sectPr>`,
};

async function save(
  page: Page,
  spec: FixturePackage,
  edit: PreservingEdit,
  extraParts: { name: string; data: string }[] = [],
): Promise<PreservingOutcome> {
  const parts = [...docxParts(spec), ...extraParts];
  return page.evaluate(
    ([parts, edit]) => window.__penrookTest.docx.savePreservingParts(parts, edit),
    [parts, edit] as const,
  );
}

const BODY_EDITS: [string, PreservingEdit, string][] = [
  ["no change", {}, "original"],
  ["one word replaced", { body: { from: "Hello Word", to: "Hello World" } }, "text"],
  ["a word made bold", { body: { from: "Hello Word", to: "<b>Hello</b> Word" } }, "conversion"],
  ["Enter pressed", { body: { from: "Hello Word", to: "Hello</p><p>Word" } }, "conversion"],
  ["a tab typed", { body: { from: "Hello Word", to: "Hello\tWord" } }, "conversion"],
  ["a paragraph deleted", { body: { from: "<p[^>]*>Hello Word</p>", to: "" } }, "conversion"],
  ["the page turned", { setup: { orientation: "landscape" } }, "conversion"],
  [
    "the page turned and back, with a word replaced",
    { setup: { orientation: "portrait" }, body: { from: "Word", to: "World" } },
    "text",
  ],
  ["a plain header's words", { story: { kind: "header", html: "<p>Head line</p>" } }, "regions"],
  [
    "a plain header made bold",
    { story: { kind: "header", html: "<p><b>Head</b> text</p>" } },
    "regions",
  ],
  [
    "a header given a table",
    { story: { kind: "header", html: "<table><tbody><tr><td>x</td></tr></tbody></table>" } },
    "conversion",
  ],
  // Its page field is the editor's own, so the footer can be written anew.
  ["a footer with a page field", { story: { kind: "footer", html: "<p>Page 2</p>" } }, "regions"],
];

for (const [title, edit, plan] of BODY_EDITS) {
  test(`plan of ${title}: ${plan}`, async ({ harness }) => {
    const outcome = await save(harness, SIMPLE, edit);
    expect(outcome.plan).toBe(plan);
    expect(outcome.error).toBe(plan === "conversion" ? NEEDS_CONVERSION : null);
  });
}

test("an unchanged document saves as exactly the bytes opened", async ({ harness }) => {
  const outcome = await save(harness, SIMPLE, {});
  expect(outcome).toMatchObject({ plan: "original", identical: true, changed: {}, lost: [] });
});

test("a replaced word is patched into the main part alone, kept with its spaces", async ({
  harness,
}) => {
  const outcome = await save(harness, SIMPLE, {
    body: { from: "Hello Word", to: "Hello  World " },
  });
  expect(outcome.plan).toBe("text");
  expect(Object.keys(outcome.changed)).toEqual(["word/document.xml"]);
  const main = outcome.changed["word/document.xml"]!;
  expect(main).toContain('xml:space="preserve">Hello  World </w:t>');
  expect(main).toContain(">Second line</w:t>");
  // The markup around the text stays: sections, references, page size.
  expect(main).toContain('r:id="rH1"');
  expect(main).toContain('w:w="11906"');
  expect(main.startsWith("<?xml")).toBe(true);
  expect(outcome.lost).toEqual([]);
});

test("a word edit rewrites only the texts of the main part; markup a scan could misread is parsed", async ({
  harness,
}) => {
  const odd: FixturePackage = {
    body:
      '<w:p  w:rsidR="00A1" ><w:r><w:t xml:space="preserve">Fish &amp; chips &#x41;</w:t></w:r></w:p>' +
      `<w:sectPr>${PAGE_PROPERTIES}</w:sectPr>`,
  };
  const original = docxParts(odd).find((part) => part.name === "word/document.xml")!.data;
  const patched = await save(harness, odd, { body: { from: "chips", to: "peas" } });
  expect(patched.plan).toBe("text");
  expect(patched.changed["word/document.xml"]).toBe(
    original.replace("Fish &amp; chips &#x41;", "Fish &amp; peas A"),
  );

  // A commented-out text looks like one more w:t to a scan: the parser decides.
  const ghost: FixturePackage = {
    body: `<!-- <w:t>ghost</w:t> -->${para("Hello Word")}<w:sectPr>${PAGE_PROPERTIES}</w:sectPr>`,
  };
  const parsed = await save(harness, ghost, { body: { from: "Word", to: "World" } });
  expect(parsed.plan).toBe("text");
  const main = parsed.changed["word/document.xml"]!;
  expect(main).toContain('xml:space="preserve">Hello World</w:t>');
  expect(main).toContain("<!-- <w:t>ghost</w:t> -->");
});

// Headings numbered by their styles, through a numbering style as outline
// numbering often is: their numbers are the list's, not text of their own,
// so the page's texts still match the part's one for one.
const NUMBERED_HEADINGS: FixturePackage = {
  numbering:
    '<w:abstractNum w:abstractNumId="1"><w:styleLink w:val="Outline"/>' +
    '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>' +
    '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2"/></w:lvl>' +
    "</w:abstractNum>" +
    '<w:abstractNum w:abstractNumId="2"><w:numStyleLink w:val="Outline"/></w:abstractNum>' +
    '<w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>' +
    '<w:num w:numId="2"><w:abstractNumId w:val="2"/></w:num>',
  styles:
    '<w:style w:type="numbering" w:styleId="Outline"><w:name w:val="Outline"/>' +
    '<w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>' +
    paragraphStyle("Heading1", "heading 1", {
      pPr: '<w:numPr><w:numId w:val="2"/></w:numPr>',
    }) +
    paragraphStyle("Heading2", "heading 2", {
      pPr: '<w:numPr><w:ilvl w:val="1"/><w:numId w:val="2"/></w:numPr>',
    }),
  body:
    para("Scope", '<w:pStyle w:val="Heading1"/>') +
    para("Terms", '<w:pStyle w:val="Heading2"/>') +
    para("Hello Word") +
    `<w:sectPr>${PAGE_PROPERTIES}</w:sectPr>`,
};

test("a word edit beside headings numbered by their styles is patched in place", async ({
  harness,
}) => {
  const outcome = await save(harness, NUMBERED_HEADINGS, { body: { from: "Word", to: "World" } });
  expect(outcome).toMatchObject({ plan: "text", error: null, lost: [] });
  expect(Object.keys(outcome.changed)).toEqual(["word/document.xml"]);
  const main = outcome.changed["word/document.xml"]!;
  expect(main).toContain(">Hello World</w:t>");
  // The saved file still opens with the headings as items of their numbering.
  const reopened = await harness.evaluate(
    (saved) => window.__penrookTest.docx.importBase64(saved),
    outcome.saved,
  );
  expect(reopened).toMatchObject({
    ok: true,
    html: "<ol><li>Scope<ol><li>Terms</li></ol></li></ol><p>Hello World</p>",
  });
});

test("a header's words are patched into its own part; nothing else changes", async ({
  harness,
}) => {
  const outcome = await save(harness, SIMPLE, {
    story: { kind: "header", html: "<p>Head &amp; line</p>" },
  });
  expect(Object.keys(outcome.changed)).toEqual(["word/header1.xml"]);
  expect(outcome.changed["word/header1.xml"]).toContain(">Head &amp; line</w:t>");
});

test("a header made bold is regenerated in place, without a new relationship or type", async ({
  harness,
}) => {
  const outcome = await save(harness, SIMPLE, {
    story: { kind: "header", html: "<p><b>Head</b> text</p>" },
  });
  expect(Object.keys(outcome.changed)).toEqual(["word/header1.xml"]);
  const header = outcome.changed["word/header1.xml"]!;
  expect(header).toMatch(/<w:b\/>.*>Head<\/w:t>.*> text<\/w:t>/s);
  expect(header).toContain("<w:hdr");
});

test("typing into the empty header of a document without headers adds the part and its references", async ({
  harness,
}) => {
  const outcome = await save(harness, BARE, {
    story: { kind: "header", html: "<p>New head</p>" },
  });
  expect(outcome.plan).toBe("regions");
  expect(Object.keys(outcome.changed).sort()).toEqual([
    "[Content_Types].xml",
    "word/_rels/document.xml.rels",
    "word/document.xml",
    "word/penrook-header1.xml",
  ]);
  expect(outcome.changed["word/penrook-header1.xml"]).toContain(">New head</w:t>");
  expect(outcome.changed["word/_rels/document.xml.rels"]).toMatch(
    /<Relationship Id="velkRegion1" Type="http:\/\/schemas.openxmlformats.org\/officeDocument\/2006\/relationships\/header" Target="penrook-header1.xml"\/>/,
  );
  expect(outcome.changed["[Content_Types].xml"]).toContain(
    '<Override PartName="/word/penrook-header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>',
  );
  // One reference, ahead of the page size.
  const main = outcome.changed["word/document.xml"]!;
  expect(main.match(/headerReference/g)).toHaveLength(1);
  expect(main).toMatch(
    /<w:sectPr><w:headerReference w:type="default" r:id="velkRegion1"\/><w:pgSz/,
  );
});

test("a Strict document's new header is written in Strict namespaces", async ({ harness }) => {
  const outcome = await save(
    harness,
    { ...BARE, namespace: W_STRICT },
    { story: { kind: "header", html: "<p>Strict head</p>" } },
  );
  expect(outcome.plan).toBe("regions");
  const header = outcome.changed["word/penrook-header1.xml"]!;
  expect(header).toContain(W_STRICT);
  expect(header).not.toContain("schemas.openxmlformats.org/wordprocessingml");
  expect(outcome.changed["word/_rels/document.xml.rels"]).toContain(
    'Type="http://purl.oclc.org/ooxml/officeDocument/relationships/header"',
  );
});

test("a body with a bookmark needs conversion for any body edit, not for a header edit", async ({
  harness,
}) => {
  const marked: FixturePackage = {
    ...SIMPLE,
    body: SIMPLE.body.replace(
      "<w:p>",
      '<w:p><w:bookmarkStart w:id="0" w:name="here"/><w:bookmarkEnd w:id="0"/>',
    ),
  };
  expect((await save(harness, marked, { body: { from: "Word", to: "World" } })).plan).toBe(
    "conversion",
  );
  const header = await save(harness, marked, {
    story: { kind: "header", html: "<p>Head line</p>" },
  });
  expect(header.plan).toBe("regions");
  expect(Object.keys(header.changed)).toEqual(["word/header1.xml"]);
});

test("a signed document keeps its signature unchanged and needs conversion for any edit", async ({
  harness,
}) => {
  const signature = [{ name: "_xmlsignatures/sig1.xml", data: "<Signature/>" }];
  expect(await save(harness, SIMPLE, {}, signature)).toMatchObject({
    plan: "original",
    identical: true,
  });
  for (const edit of [
    { body: { from: "Word", to: "World" } },
    { story: { kind: "header" as const, html: "<p>Head line</p>" } },
  ]) {
    expect(await save(harness, SIMPLE, edit, signature)).toMatchObject({
      plan: "conversion",
      error: NEEDS_CONVERSION,
    });
  }
});

test("a source rebuilt from a draft's snapshot plans against the projection it stored", async ({
  harness,
}) => {
  const outcome = await save(harness, SIMPLE, {
    body: { from: "Hello Word", to: "Hello again" },
    story: { kind: "header", html: "<p>Head again</p>" },
    throughSnapshot: true,
  });
  expect(outcome.plan).toBe("regions");
  expect(Object.keys(outcome.changed).sort()).toEqual(["word/document.xml", "word/header1.xml"]);
  expect(outcome.changed["word/document.xml"]).toContain(">Hello again</w:t>");
});

// ---- The shared corpus ------------------------------------------------------

/** The first word of four letters or more in a text of the body becomes this one. */
const NEW_WORD = "Quokkas";
const ONE_WORD: PreservingEdit = {
  body: { from: "(>[^<]*?)\\b[A-Za-z]{4,}\\b", to: `$1${NEW_WORD}` },
};

test("over the corpus: unchanged saves give the bytes opened; a word edit touches only the main part", async ({
  harness,
}) => {
  const files = corpusFiles("docx", /\.docx$/i);
  test.skip(files.length === 0, "no Word corpus");
  test.setTimeout(files.length * 20_000);
  const unchangedDiffers: string[] = [];
  const patched: string[] = [];
  const wrongParts: string[] = [];
  for (const file of files) {
    const data = readFileSync(file.path).toString("base64");
    const outcome = await harness.evaluate(
      async ([data, edit]) => {
        const { docx } = window.__penrookTest;
        const bytes = docx.fromBase64(data);
        try {
          const same = await docx.savePreservingEdit(bytes, {});
          const edited = await docx.savePreservingEdit(bytes, edit);
          return { opened: true, same, edited };
        } catch {
          return { opened: false };
        }
      },
      [data, ONE_WORD] as const,
    );
    if (!outcome.opened) continue;
    if (!outcome.same!.identical) unchangedDiffers.push(file.name);
    const edited = outcome.edited!;
    if (edited.plan !== "text") continue;
    patched.push(file.name);
    const changed = Object.keys(edited.changed);
    if (changed.length !== 1 || !Object.values(edited.changed)[0]!.includes(NEW_WORD)) {
      wrongParts.push(`${file.name}: ${changed.join(", ")}`);
    }
  }
  console.log(`Word corpus, preserving save: ${patched.length} files patched in place`);
  expect(unchangedDiffers).toEqual([]);
  expect(wrongParts).toEqual([]);
});

test("a symbol is bound as a text of its own: a word beside it patches in place, the symbol itself does not", async ({
  harness,
}) => {
  const symbol = '<w:sym w:font="Wingdings" w:char="F0FC"/>';
  const spec: FixturePackage = {
    body: `<w:p>${run("Hello Word ")}<w:r>${symbol}</w:r>${run(" done")}</w:p>${para("Second line")}`,
  };
  const unchanged = await save(harness, spec, {});
  expect(unchanged).toMatchObject({ plan: "original", identical: true });
  const word = await save(harness, spec, { body: { from: "Second line", to: "Second row" } });
  expect(word.plan).toBe("text");
  const main = word.changed["word/document.xml"]!;
  expect(main).toContain(`<w:r>${symbol}</w:r>`);
  expect(main).toContain(">Second row</w:t>");
  expect(main).toContain(">Hello Word </w:t>");
  const edited = await save(harness, spec, { body: { from: ">ü<", to: ">x<" } });
  expect(edited).toMatchObject({ plan: "conversion", error: NEEDS_CONVERSION });
});

test("fallback text of an alternative is bound as it shows, but only a program that takes the choice reads it: it is never patched", async ({
  harness,
}) => {
  const alternative =
    '<mc:AlternateContent><mc:Choice Requires="w16se">' +
    '<w16se:symEx xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex" w16se:font="Apple Color Emoji" w16se:char="1F431"/>' +
    "</mc:Choice><mc:Fallback><w:t>🐱</w:t></mc:Fallback></mc:AlternateContent>";
  const spec: FixturePackage = {
    body: `<w:p>${run("Hello Word ")}<w:r><w:rPr><w:b/></w:rPr>${alternative}</w:r></w:p>${para("Second line")}`,
  };
  const unchanged = await save(harness, spec, {});
  expect(unchanged).toMatchObject({ plan: "original", identical: true });
  const word = await save(harness, spec, { body: { from: "Second line", to: "Second row" } });
  expect(word.plan).toBe("text");
  const main = word.changed["word/document.xml"]!;
  expect(main).toMatch(
    /<mc:Choice Requires="w16se"><w16se:symEx [^>]*\/><\/mc:Choice><mc:Fallback><w:t[^>]*>🐱<\/w:t><\/mc:Fallback>/,
  );
  expect(main).toContain(">Second row</w:t>");
  const edited = await save(harness, spec, { body: { from: "🐱", to: "dog" } });
  expect(edited).toMatchObject({ plan: "conversion", error: NEEDS_CONVERSION });
});

test("shown content that no text element holds is never patched: chunks, check boxes, placeholders, field results", async ({
  harness,
}) => {
  const W14 = 'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"';
  const cases: [string, FixturePackage, string][] = [
    [
      "an HTML chunk",
      {
        body: para("Hello Word") + '<w:altChunk r:id="rC"/>',
        rels: [{ id: "rC", type: "aFChunk", target: "chunk.htm" }],
        contentTypes: '<Default Extension="htm" ContentType="text/html"/>',
        parts: [{ name: "word/chunk.htm", data: "<p>Chunk words</p>" }],
      },
      "Chunk words",
    ],
    [
      "an empty check box",
      {
        body:
          para("Hello Word") +
          `<w:p><w:sdt><w:sdtPr><w14:checkbox ${W14}><w14:checked w14:val="1"/></w14:checkbox>` +
          "</w:sdtPr><w:sdtContent/></w:sdt></w:p>",
      },
      "☒",
    ],
    [
      "a placeholder",
      {
        body:
          para("Hello Word") +
          `<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent>${para("Type here")}</w:sdtContent></w:sdt>`,
      },
      "Type here",
    ],
    [
      "a field's result",
      {
        body:
          para("Hello Word") +
          '<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>DATE</w:instrText></w:r>' +
          `<w:r><w:fldChar w:fldCharType="separate"/></w:r>${run("Monday")}` +
          '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>',
      },
      "Monday",
    ],
  ];
  for (const [title, spec, shown] of cases) {
    const unchanged = await save(harness, spec, {});
    expect([title, unchanged.plan, unchanged.identical]).toEqual([title, "original", true]);
    const elsewhere = await save(harness, spec, {
      body: { from: "Hello Word", to: "Hello World" },
    });
    expect([title, elsewhere.plan, elsewhere.error]).toEqual([
      title,
      "conversion",
      NEEDS_CONVERSION,
    ]);
    const itself = await save(harness, spec, { body: { from: shown, to: "Changed" } });
    expect([title, itself.plan, itself.error]).toEqual([title, "conversion", NEEDS_CONVERSION]);
  }
});
