// Word import in Chromium: small packages built for one rule each (styles
// and their inheritance, run and paragraph properties, headings,
// hyperlinks, breaks, lists, tables, pictures, page setup, headers and
// footers, the facts of the opened source, the failures), packages that
// nest or repeat without measure, and a sweep over the shared corpus of
// Word files from many producers.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";

import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";
import {
  complexField,
  docxParts,
  documentXml,
  drawing,
  instruction,
  para,
  paragraphStyle,
  PICTURE_BYTES,
  relationshipsXml,
  run,
  table,
  W,
  W_STRICT,
  type FixturePackage,
  type FixturePart,
} from "./support/docx_fixtures";
import type { Imported, ImportOutcome } from "./support/docx_page";

const REPO = resolve(import.meta.dirname, "../..");
const CORPUS = resolve(process.env.PENROOK_CORPUS ?? join(REPO, "../shared/corpus"));

const NOT_WORD = "This is not a Word document";
const DAMAGED_XML = "The Word document contains damaged XML";
const DAMAGED = "The Word document is damaged";
const LEAVES_PACKAGE = "A Word relationship leaves the document package";
const DOCUMENT_TYPE = "The Word document contains a forbidden XML document type declaration";

/** Every message an import may fail with: its own and the package's. */
const OUR_MESSAGES = [
  NOT_WORD,
  DAMAGED_XML,
  DAMAGED,
  LEAVES_PACKAGE,
  DOCUMENT_TYPE,
  "This is not a Word document (no ZIP directory)",
  "ZIP64 and multi-disk Word documents are unsupported",
  "The Word document directory is damaged",
  "The Word document is password protected",
  "The Word document is too large to expand safely",
  "The Word document contains ambiguous part names",
  "The Word document uses unsupported compression",
  "The Word document expands beyond its permitted size",
  "The Word document contains damaged part data",
];

const A4: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };
const TWIPS_PER_MM = 1440 / 25.4;
const BORDERS = '<w:tblBorders><w:top w:val="single" w:sz="4"/></w:tblBorders>';

/** Imports each package; failures are answered as outcomes. */
function importAll(page: Page, specs: readonly FixturePackage[]): Promise<ImportOutcome[]> {
  return importPackages(page, specs.map(docxParts));
}

function importPackages(page: Page, packages: readonly FixturePart[][]): Promise<ImportOutcome[]> {
  return page.evaluate(async (list) => {
    const answers = [];
    for (const parts of list) answers.push(await window.__penrookTest.docx.importParts(parts));
    return answers;
  }, packages);
}

function imported(outcome: ImportOutcome): Imported {
  if (!outcome.ok) throw new Error(`import failed: ${outcome.name}: ${outcome.message}`);
  return outcome;
}

/** The body HTML of each package (sanitised as the editor gets it). */
async function bodies(page: Page, specs: readonly FixturePackage[]): Promise<string[]> {
  return (await importAll(page, specs)).map((outcome) => imported(outcome).html);
}

async function importOne(page: Page, spec: FixturePackage): Promise<Imported> {
  return imported((await importAll(page, [spec]))[0]!);
}

/** Runs a table of [title, package, expected body HTML] cases. */
async function expectBodies(
  page: Page,
  cases: readonly (readonly [string, FixturePackage, string])[],
): Promise<void> {
  const answers = await bodies(
    page,
    cases.map(([, spec]) => spec),
  );
  expect(cases.map(([title], i) => [title, answers[i]])).toEqual(
    cases.map(([title, , html]) => [title, html]),
  );
}

const styled = (styles: string, body: string): FixturePackage => ({ styles, body });

test("a bare document imports with the defaults: Aptos 11, A4 portrait, normal margins, no headers", async ({
  harness,
}) => {
  const result = await importOne(harness, { body: para("Hello") });
  expect(result.html).toBe("<p>Hello</p>");
  expect(result.setup).toEqual(A4);
  expect(result.regions.evenAndOddHeaders).toBe(false);
  expect(result.regions.sections).toEqual([
    {
      differentFirstPage: false,
      pageNumbering: { start: null, format: null },
      headers: { default: "@header-0-default", first: "@header-0-first", even: "@header-0-even" },
      footers: { default: "@footer-0-default", first: "@footer-0-first", even: "@footer-0-even" },
    },
  ]);
  expect(Object.values(result.regions.stories).every((story) => story.html === "")).toBe(true);
  expect(result.source).toMatchObject({
    mainPart: "word/document.xml",
    namespace: W,
    stories: [{ kind: "body", partName: "word/document.xml", relationshipId: null }],
    evenAndOddHeaders: false,
    features: [],
    signed: false,
    textEditable: true,
  });
  expect(result.source.sections).toHaveLength(1);
  const names = await harness.evaluate(() => {
    const { docx } = window.__penrookTest;
    return [docx.DOCX_TYPE, ...["a.docx", "B.DOCX", "c.docx.txt", "d.doc"].map(docx.isDocx)];
  });
  expect(names).toEqual([
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    true,
    true,
    false,
    false,
  ]);
});

test("styles inherit along basedOn chains over the document defaults", async ({ harness }) => {
  const bold = "<w:b/>";
  await expectBodies(harness, [
    [
      "run defaults of the document",
      styled(
        '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Georgia"/><w:sz w:val="24"/></w:rPr></w:rPrDefault></w:docDefaults>',
        para("x"),
      ),
      '<p style="font-family: &quot;Georgia&quot;; font-size: 12pt">x</p>',
    ],
    [
      "paragraph defaults of the document, and Word's usual ones written as nothing",
      styled(
        '<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>',
        para("x"),
      ),
      '<p style="margin-bottom: 0pt">x</p>',
    ],
    [
      "a chain layers root to leaf",
      styled(
        paragraphStyle("Base", "Base", {
          pPr: '<w:jc w:val="center"/>',
          rPr: `${bold}<w:color w:val="FF0000"/>`,
        }) +
          paragraphStyle("Child", "Child", {
            basedOn: "Base",
            pPr: '<w:spacing w:before="240"/>',
            rPr: "<w:i/>",
          }),
        para("x", '<w:pStyle w:val="Child"/>'),
      ),
      '<p style="text-align: center; margin-top: 12pt; color: #ff0000; font-weight: bold; font-style: italic">x</p>',
    ],
    [
      "a leaf turns off and resets what its base sets",
      styled(
        paragraphStyle("Base", "Base", { rPr: `${bold}<w:color w:val="FF0000"/>` }) +
          paragraphStyle("Child", "Child", {
            basedOn: "Base",
            rPr: '<w:b w:val="0"/><w:color w:val="auto"/>',
          }),
        para("x", '<w:pStyle w:val="Child"/>'),
      ),
      "<p>x</p>",
    ],
    [
      "the default paragraph style applies without a style, not under another",
      styled(
        paragraphStyle("Normal", "Normal", { rPr: '<w:sz w:val="20"/>', isDefault: true }) +
          paragraphStyle("Other", "Other", { rPr: "<w:i/>" }),
        para("a") + para("b", '<w:pStyle w:val="Other"/>') + para("c", '<w:pStyle w:val="Nope"/>'),
      ),
      '<p style="font-size: 10pt">a</p><p style="font-style: italic">b</p><p>c</p>',
    ],
    [
      "a loop of basedOn ends",
      styled(
        paragraphStyle("A", "A", { basedOn: "B", rPr: "<w:i/>" }) +
          paragraphStyle("B", "B", { basedOn: "A", rPr: bold }),
        para("x", '<w:pStyle w:val="A"/>'),
      ),
      '<p style="font-weight: bold; font-style: italic">x</p>',
    ],
    [
      "a run in a bold paragraph adds no bold of its own",
      styled(
        paragraphStyle("Strong", "Strong", { rPr: bold }),
        `<w:p><w:pPr><w:pStyle w:val="Strong"/></w:pPr>${run("a", bold)}${run("b")}</w:p>`,
      ),
      '<p style="font-weight: bold">ab</p>',
    ],
    [
      "character styles chain too; the hyperlink style is left out",
      styled(
        '<w:style w:type="character" w:styleId="Emph"><w:name w:val="Emph"/><w:rPr><w:i/></w:rPr></w:style>' +
          '<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:basedOn w:val="Emph"/><w:rPr><w:b/></w:rPr></w:style>' +
          '<w:style w:type="character" w:styleId="Hyperlink"><w:name w:val="Hyperlink"/><w:rPr><w:color w:val="0563C1"/><w:u w:val="single"/></w:rPr></w:style>',
        `<w:p>${run("a", '<w:rStyle w:val="Strong"/>')}${run("b", '<w:rStyle w:val="Hyperlink"/>')}</w:p>`,
      ),
      "<p><b><i>a</i></b>b</p>",
    ],
    [
      "theme fonts resolve in styles and runs",
      {
        theme: { minor: "Calibri", major: "Cambria" },
        styles: paragraphStyle("Body", "Body", {
          rPr: '<w:rFonts w:asciiTheme="majorHAnsi" w:hAnsiTheme="majorHAnsi"/>',
          isDefault: true,
        }),
        body: `<w:p>${run("a")}${run("b", '<w:rFonts w:asciiTheme="minorHAnsi"/>')}</w:p>`,
      },
      '<p style="font-family: &quot;Cambria&quot;">a<span style="font-family: &quot;Calibri&quot;">b</span></p>',
    ],
  ]);
});

test("long basedOn chains and loops of them import whole, each style worked out once", async ({
  harness,
}) => {
  // Long enough that stacking every chain from its root, or spreading one
  // chain into one call, would hang or overflow.
  const length = 20_000;
  const chained = Array.from({ length }, (_, i) =>
    paragraphStyle(`S${i}`, `Step ${i}`, {
      basedOn: i > 0 ? `S${i - 1}` : "",
      rPr: i === 0 ? '<w:b/><w:sz w:val="28"/>' : i === 1 ? "<w:i/>" : "",
      pPr: i === length - 2 ? '<w:jc w:val="center"/>' : "",
    }),
  ).join("");
  // A loop of three and a style based on it, every one in use.
  const loop =
    paragraphStyle("L0", "Loop 0", { basedOn: "L2", rPr: '<w:i/><w:color w:val="FF0000"/>' }) +
    paragraphStyle("L1", "Loop 1", { basedOn: "L0", rPr: '<w:sz w:val="30"/>' }) +
    paragraphStyle("L2", "Loop 2", {
      basedOn: "L1",
      rPr: '<w:sz w:val="40"/><w:color w:val="0000FF"/>',
    }) +
    paragraphStyle("Tail", "Tail", { basedOn: "L1", rPr: "<w:b/>" });
  // Chains as long for heading names and table borders: the root is a
  // second-level heading with borders, and half way down a style names the
  // third level and turns the borders off.
  const half = length / 2;
  const tableStyle = (id: string, basedOn: string, borders: string): string =>
    `<w:style w:type="table" w:styleId="${id}"><w:name w:val="${id}"/>` +
    `${basedOn ? `<w:basedOn w:val="${basedOn}"/>` : ""}<w:tblPr>${borders}</w:tblPr></w:style>`;
  const noBorders = '<w:tblBorders><w:top w:val="nil"/><w:left w:val="none"/></w:tblBorders>';
  const named = Array.from({ length }, (_, i) =>
    paragraphStyle(`H${i}`, i === 0 ? "heading 2" : i === half ? "heading 3" : `Level ${i}`, {
      basedOn: i > 0 ? `H${i - 1}` : "",
    }),
  ).join("");
  const bordered = Array.from({ length }, (_, i) =>
    tableStyle(`T${i}`, i > 0 ? `T${i - 1}` : "", i === 0 ? BORDERS : i === half ? noBorders : ""),
  ).join("");
  // Loops of names and borders, and styles based on them.
  const namesAndBorders =
    paragraphStyle("N0", "heading 1", { basedOn: "N2" }) +
    paragraphStyle("N1", "Loop 1", { basedOn: "N0" }) +
    paragraphStyle("N2", "heading 3", { basedOn: "N1" }) +
    paragraphStyle("N3", "Tail", { basedOn: "N1" }) +
    tableStyle("B0", "B1", BORDERS) +
    tableStyle("B1", "B0", "") +
    tableStyle("B2", "B1", noBorders) +
    tableStyle("B3", "B1", "") +
    tableStyle("E0", "E1", "") +
    tableStyle("E1", "E0", "");
  const uses = (ids: readonly string[]): string =>
    ids.map((id) => para(id, `<w:pStyle w:val="${id}"/>`)).join("");
  const tables = (ids: readonly string[]): string =>
    ids.map((id) => table([[para(id)]], { tblPr: `<w:tblStyle w:val="${id}"/>` })).join("");
  // Many paragraphs down the chain, as a document using its styles has.
  const steps = Array.from({ length: length / 5 }, (_, i) => i * 5);
  const down = [...steps, length - 1];
  const started = Date.now();
  const [long, loops, headings, borders, loopsOfNamesAndBorders] = await bodies(harness, [
    styled(chained, uses(down.map((i) => `S${i}`))),
    styled(loop, uses(["L0", "L1", "L2", "Tail"])),
    styled(named, uses(down.map((i) => `H${i}`))),
    styled(bordered, tables(down.map((i) => `T${i}`))),
    styled(
      namesAndBorders,
      uses(["N0", "N1", "N2", "N3"]) + tables(["B0", "B1", "B2", "B3", "E0"]),
    ),
  ]);
  console.log(`basedOn chains of ${length} styles imported in ${Date.now() - started} ms`);
  const stepped = (i: number): string =>
    i === 0
      ? '<p style="font-size: 14pt; font-weight: bold">S0</p>'
      : `<p style="font-size: 14pt; font-weight: bold; font-style: italic">S${i}</p>`;
  expect(long).toBe(
    steps.map(stepped).join("") +
      `<p style="text-align: center; font-size: 14pt; font-weight: bold; font-style: italic">S${length - 1}</p>`,
  );
  // Each style of the loop stacks the whole loop, from the style based on
  // it up to itself; a style based on the loop stacks over that.
  expect(loops).toBe(
    '<p style="font-size: 20pt; color: #ff0000; font-style: italic">L0</p>' +
      '<p style="font-size: 15pt; color: #ff0000; font-style: italic">L1</p>' +
      '<p style="font-size: 20pt; color: #0000ff; font-style: italic">L2</p>' +
      '<p style="font-size: 15pt; color: #ff0000; font-weight: bold; font-style: italic">Tail</p>',
  );
  // The nearest heading name and borders up the chain count.
  expect(headings).toBe(down.map((i) => (i < half ? `<h2>H${i}</h2>` : `<h3>H${i}</h3>`)).join(""));
  const cell = (id: string, borderless: boolean): string =>
    `<table><tbody><tr><td${borderless ? ' style="border-style: none"' : ""}>${id}</td></tr></tbody></table>`;
  expect(borders).toBe(down.map((i) => cell(`T${i}`, i >= half)).join(""));
  // Round a loop, the nearest from the style itself onwards counts; a loop
  // without borders is borderless.
  expect(loopsOfNamesAndBorders).toBe(
    "<h1>N0</h1><h1>N1</h1><h3>N2</h3><h1>N3</h1>" +
      cell("B0", false) +
      cell("B1", false) +
      cell("B2", true) +
      cell("B3", false) +
      cell("E0", true),
  );
});

test("headings, titles and quotes come from the style chain, with only direct formatting written", async ({
  harness,
}) => {
  const styles =
    paragraphStyle("Heading1", "heading 1", {
      pPr: '<w:keepNext/><w:spacing w:before="240" w:after="0"/><w:outlineLvl w:val="0"/>',
      rPr: '<w:sz w:val="32"/><w:color w:val="2F5496"/>',
    }) +
    paragraphStyle("Heading2", "Heading 2") +
    paragraphStyle("Mine", "My heading", { basedOn: "Heading2" }) +
    paragraphStyle("Heading5", "heading 5") +
    paragraphStyle("Title", "Title") +
    paragraphStyle("Subtitle", "Subtitle") +
    paragraphStyle("Quote", "Quote") +
    paragraphStyle("IntenseQuote", "Intense Quote") +
    paragraphStyle("Breaking", "heading 3", { pPr: "<w:pageBreakBefore/>" });
  const style = (id: string, more = ""): string => `<w:pStyle w:val="${id}"/>${more}`;
  await expectBodies(harness, [
    ["heading 1", styled(styles, para("x", style("Heading1"))), "<h1>x</h1>"],
    ["a style named Heading 2", styled(styles, para("x", style("Heading2"))), "<h2>x</h2>"],
    ["a style based on heading 2", styled(styles, para("x", style("Mine"))), "<h2>x</h2>"],
    ["heading 5 and below", styled(styles, para("x", style("Heading5"))), "<h4>x</h4>"],
    ["title", styled(styles, para("x", style("Title"))), '<p class="title">x</p>'],
    ["subtitle", styled(styles, para("x", style("Subtitle"))), '<p class="subtitle">x</p>'],
    ["quote", styled(styles, para("x", style("Quote"))), "<blockquote>x</blockquote>"],
    [
      "intense quote",
      styled(styles, para("x", style("IntenseQuote"))),
      "<blockquote>x</blockquote>",
    ],
    [
      "direct spacing, alignment and line of a heading, even at Word's defaults",
      styled(
        styles,
        para(
          "x",
          style(
            "Heading1",
            '<w:jc w:val="center"/><w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/>',
          ),
        ),
      ),
      '<h1 style="text-align: center; margin-top: 0pt; margin-bottom: 0pt; line-height: 1">x</h1>',
    ],
    [
      "a heading's style does not break the page; its direct formatting does",
      styled(
        styles,
        para("a", style("Breaking")) + para("b", style("Breaking", "<w:pageBreakBefore/>")),
      ),
      '<h3>a</h3><hr class="page-break"><h3>b</h3>',
    ],
  ]);
});

test("paragraph properties become inline CSS only where they differ from the stylesheet", async ({
  harness,
}) => {
  const p = (pPr: string): FixturePackage => ({ body: para("x", pPr) });
  await expectBodies(harness, [
    [
      "Word's usual spacing",
      p('<w:spacing w:after="160" w:line="276" w:lineRule="auto"/>'),
      "<p>x</p>",
    ],
    [
      "an exact line",
      p('<w:spacing w:line="240" w:lineRule="exact"/>'),
      '<p style="line-height: 12pt">x</p>',
    ],
    [
      "a least line",
      p('<w:spacing w:line="300" w:lineRule="atLeast"/>'),
      '<p style="line-height: 15pt">x</p>',
    ],
    [
      "one and a half lines",
      p('<w:spacing w:line="360" w:lineRule="auto"/>'),
      '<p style="line-height: 1.5">x</p>',
    ],
    ["line 0 is no line", p('<w:spacing w:line="0"/>'), "<p>x</p>"],
    [
      "automatic spacing is not read",
      p('<w:spacing w:before="100" w:beforeAutospacing="1" w:after="100" w:afterAutospacing="1"/>'),
      "<p>x</p>",
    ],
    [
      "left and hanging indentation",
      p('<w:ind w:left="720" w:hanging="360"/>'),
      '<p style="margin-left: 36pt; text-indent: -18pt">x</p>',
    ],
    [
      "start, end and first line",
      p('<w:ind w:start="1440" w:end="720" w:firstLine="360"/>'),
      '<p style="margin-left: 72pt; margin-right: 36pt; text-indent: 18pt">x</p>',
    ],
    ["not a number", p('<w:ind w:left="" w:right="wide"/>'), "<p>x</p>"],
    ["centred", p('<w:jc w:val="center"/>'), '<p style="text-align: center">x</p>'],
    ["both sides", p('<w:jc w:val="both"/>'), '<p style="text-align: justify">x</p>'],
    ["end", p('<w:jc w:val="end"/>'), '<p style="text-align: right">x</p>'],
    ["left is the default", p('<w:jc w:val="start"/>'), "<p>x</p>"],
    ["an unknown alignment", p('<w:jc w:val="mediumKashida"/>'), "<p>x</p>"],
    [
      "shading",
      p('<w:shd w:val="clear" w:fill="FFF2CC"/>'),
      '<p style="background-color: #fff2cc">x</p>',
    ],
    ["automatic shading", p('<w:shd w:val="clear" w:fill="auto"/>'), "<p>x</p>"],
    ["an empty paragraph keeps its line", { body: "<w:p/>" }, "<p><br></p>"],
  ]);
});

test("run properties wrap the text, outermost bold, innermost the span", async ({ harness }) => {
  const r = (rPr: string, styles?: string, pStyle = ""): FixturePackage => ({
    styles,
    body: `<w:p>${pStyle ? `<w:pPr><w:pStyle w:val="${pStyle}"/></w:pPr>` : ""}${run("x", rPr)}</w:p>`,
  });
  const red = paragraphStyle("Red", "Red", { rPr: '<w:color w:val="FF0000"/>' });
  const strong = paragraphStyle("Strong", "Strong", { rPr: "<w:b/><w:i/>" });
  await expectBodies(harness, [
    ["bold", r("<w:b/>"), "<p><b>x</b></p>"],
    ["bold off", r('<w:b w:val="false"/>'), "<p>x</p>"],
    ["italic", r("<w:i/>"), "<p><i>x</i></p>"],
    ["underline", r('<w:u w:val="single"/>'), "<p><u>x</u></p>"],
    ["underline without a value", r("<w:u/>"), "<p><u>x</u></p>"],
    ["double underline", r('<w:u w:val="double"/>'), "<p><u>x</u></p>"],
    ["no underline", r('<w:u w:val="none"/>'), "<p>x</p>"],
    ["strike", r("<w:strike/>"), "<p><s>x</s></p>"],
    ["double strike", r("<w:dstrike/>"), "<p><s>x</s></p>"],
    ["superscript", r('<w:vertAlign w:val="superscript"/>'), "<p><sup>x</sup></p>"],
    ["subscript", r('<w:vertAlign w:val="subscript"/>'), "<p><sub>x</sub></p>"],
    ["baseline", r('<w:vertAlign w:val="baseline"/>'), "<p>x</p>"],
    ["colour", r('<w:color w:val="1F4E79"/>'), '<p><span style="color: #1f4e79">x</span></p>'],
    ["automatic colour", r('<w:color w:val="auto"/>'), "<p>x</p>"],
    ["not a colour", r('<w:color w:val="red"/>'), "<p>x</p>"],
    [
      "highlight",
      r('<w:highlight w:val="yellow"/>'),
      '<p><span style="background-color: #ffff00">x</span></p>',
    ],
    [
      "dark highlight",
      r('<w:highlight w:val="darkCyan"/>'),
      '<p><span style="background-color: #008080">x</span></p>',
    ],
    ["no highlight", r('<w:highlight w:val="none"/>'), "<p>x</p>"],
    [
      "shading",
      r('<w:shd w:val="clear" w:fill="00FF00"/>'),
      '<p><span style="background-color: #00ff00">x</span></p>',
    ],
    [
      "highlight before shading wins",
      r('<w:highlight w:val="yellow"/><w:shd w:val="clear" w:fill="00FF00"/>'),
      '<p><span style="background-color: #ffff00">x</span></p>',
    ],
    ["size", r('<w:sz w:val="28"/>'), '<p><span style="font-size: 14pt">x</span></p>'],
    ["half a point", r('<w:sz w:val="21"/>'), '<p><span style="font-size: 10.5pt">x</span></p>'],
    ["size 0 is no size", r('<w:sz w:val="0"/>'), "<p>x</p>"],
    ["the default size", r('<w:sz w:val="22"/>'), "<p>x</p>"],
    [
      "font",
      r('<w:rFonts w:ascii="Courier New" w:hAnsi="Arial"/>'),
      '<p><span style="font-family: &quot;Courier New&quot;">x</span></p>',
    ],
    [
      "font for other text",
      r('<w:rFonts w:hAnsi="Arial"/>'),
      '<p><span style="font-family: &quot;Arial&quot;">x</span></p>',
    ],
    ["the default font", r('<w:rFonts w:ascii="Aptos"/>'), "<p>x</p>"],
    [
      "a theme font without a theme",
      r('<w:rFonts w:asciiTheme="majorHAnsi"/>'),
      '<p><span style="font-family: &quot;Aptos Display&quot;">x</span></p>',
    ],
    [
      "everything at once",
      r(
        '<w:u w:val="single"/><w:b/><w:i/><w:strike/><w:vertAlign w:val="superscript"/><w:sz w:val="28"/><w:color w:val="FF0000"/><w:rFonts w:ascii="Georgia"/><w:highlight w:val="cyan"/>',
      ),
      '<p><b><i><u><s><sup><span style="font-family: &quot;Georgia&quot;; font-size: 14pt; color: #ff0000; background-color: #00ffff">x</span></sup></s></u></i></b></p>',
    ],
    [
      "automatic colour in a red paragraph",
      r('<w:color w:val="auto"/>', red, "Red"),
      '<p style="color: #ff0000"><span style="color: #000000">x</span></p>',
    ],
    [
      "bold and italic turned off in a bold italic paragraph",
      r('<w:b w:val="0"/><w:i w:val="off"/>', strong, "Strong"),
      '<p style="font-weight: bold; font-style: italic"><span style="font-weight: normal; font-style: normal">x</span></p>',
    ],
    [
      "tabs, non-breaking hyphens, a symbol, moved text at its new place, and what is not shown",
      {
        body:
          '<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:noBreakHyphen/><w:t>c</w:t><w:softHyphen/><w:sym w:font="Wingdings" w:char="F04A"/><w:lastRenderedPageBreak/></w:r>' +
          "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins><w:r><w:t>d</w:t></w:r></w:ins>" +
          '<w:bookmarkStart w:id="0" w:name="m"/><w:bookmarkEnd w:id="0"/><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath>' +
          "<w:moveFrom><w:r><w:t>old</w:t></w:r></w:moveFrom><w:smartTag><w:r><w:t>e</w:t></w:r></w:smartTag>" +
          "<w:moveTo><w:r><w:t>g</w:t></w:r></w:moveTo>" +
          "<w:sdt><w:sdtPr/><w:sdtContent><w:r><w:t>f</w:t></w:r></w:sdtContent></w:sdt></w:p>",
      },
      '<p>a\tb\u2011c<span style="font-family: &quot;Wingdings&quot;">J</span>degf</p>',
    ],
  ]);
});

test("runs formatted alike merge into one stretch of text", async ({ harness }) => {
  const answers = await harness.evaluate(
    async (parts) => {
      const { docx } = window.__penrookTest;
      const result = await docx.readDocx(await docx.packageOf(parts));
      return Array.from(result.body.children, (p) => ({
        html: p.innerHTML,
        nodes: Array.from(p.childNodes, (node) => node.nodeName),
      }));
    },
    docxParts({
      body:
        `<w:p>${run("Hel")}${run("lo")}</w:p>` +
        `<w:p>${run("Wo", "<w:b/>")}${run("rld", "<w:b/>")}${run("!", "<w:b/><w:i/>")}</w:p>` +
        `<w:p>${run("a", '<w:color w:val="FF0000"/>')}${run("b", '<w:color w:val="FF0000"/>')}${run("c", '<w:color w:val="00FF00"/>')}</w:p>`,
    }),
  );
  expect(answers).toEqual([
    { html: "Hello", nodes: ["#text"] },
    { html: "<b>World<i>!</i></b>", nodes: ["B"] },
    {
      html: '<span style="color: #ff0000">ab</span><span style="color: #00ff00">c</span>',
      nodes: ["SPAN", "SPAN"],
    },
  ]);
});

test("hyperlinks keep external addresses as links, never fetched; script and data addresses are no links", async ({
  harness,
}) => {
  const requests: string[] = [];
  harness.on("request", (request) => requests.push(request.url()));
  const link = (id: string, text = "site"): string =>
    `<w:hyperlink r:id="${id}">${run(text)}</w:hyperlink>`;
  const spec: FixturePackage = {
    body:
      `<w:p>${link("rWeb")}</w:p>` +
      `<w:p><w:hyperlink w:anchor="here">${run("anchor")}</w:hyperlink></w:p>` +
      `<w:p>${link("rNone", "unknown")}</w:p>` +
      `<w:p>${link("rPart", "part")}</w:p>` +
      `<w:p>${link("rBare", "no mode")}</w:p>` +
      `<w:p>${link("rScript", "script")}${link("rTab", " tab")}${link("rData", " data")}</w:p>` +
      `<w:p><w:hyperlink r:id="rWeb"><w:r><w:t>out</w:t></w:r><w:hyperlink r:id="rMail">${run("in")}</w:hyperlink></w:hyperlink></w:p>`,
    rels: [
      { id: "rWeb", type: "hyperlink", target: "https://example.com/a?b=1&c=2", external: true },
      { id: "rMail", type: "hyperlink", target: "mailto:someone@example.com", external: true },
      { id: "rPart", type: "hyperlink", target: "media/notes.xml" },
      { id: "rBare", type: "hyperlink", target: "https://example.org/" },
      { id: "rScript", type: "hyperlink", target: "javascript:window.ran=1", external: true },
      { id: "rTab", type: "hyperlink", target: " java\tscript:window.ran=2", external: true },
      { id: "rData", type: "hyperlink", target: "data:text/html,<b>x</b>", external: true },
    ],
  };
  const result = await importOne(harness, spec);
  expect(result.html).toBe(
    '<p><a href="https://example.com/a?b=1&amp;c=2">site</a></p>' +
      "<p>anchor</p><p>unknown</p><p>part</p>" +
      '<p><a href="https://example.org/">no mode</a></p>' +
      "<p>script tab data</p>" +
      '<p><a href="https://example.com/a?b=1&amp;c=2">outin</a></p>',
  );
  expect(result.raw).toBe(result.html);
  // Shown in the page, the links stay where they are.
  await harness.evaluate((html) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    document.body.append(holder);
  }, result.html);
  expect(requests.filter((url) => !url.startsWith(pageUrl()))).toEqual([]);
});

test("page, line and section breaks", async ({ harness }) => {
  const pageBreak = '<w:br w:type="page"/>';
  const runs = (...items: string[]): string => `<w:r>${items.join("")}</w:r>`;
  const t = (text: string): string => `<w:t>${text}</w:t>`;
  const heading = paragraphStyle("Heading1", "heading 1");
  await expectBodies(harness, [
    [
      "a page break in the middle of a paragraph",
      { body: `<w:p>${runs(t("one"), pageBreak, t("two"))}</w:p>` },
      '<p>one</p><hr class="page-break"><p>two</p>',
    ],
    [
      "a page break in a heading splits the heading",
      {
        styles: heading,
        body: `<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>${runs(t("one"), pageBreak, t("two"))}</w:p>`,
      },
      '<h1>one</h1><hr class="page-break"><h1>two</h1>',
    ],
    [
      "the formatting around a page break goes to both halves",
      {
        body: `<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>${t("one")}${pageBreak}${t("two")}</w:r></w:p>`,
      },
      '<p style="text-align: center"><b>one</b></p><hr class="page-break"><p style="text-align: center"><b>two</b></p>',
    ],
    [
      "a page break at the end of a paragraph",
      { body: `<w:p>${runs(t("one"), pageBreak)}</w:p>${para("two")}` },
      '<p>one</p><hr class="page-break"><p>two</p>',
    ],
    [
      "a paragraph of a page break alone",
      { body: `<w:p>${runs(pageBreak)}</w:p>` },
      '<hr class="page-break">',
    ],
    [
      "two page breaks in a row",
      { body: `<w:p>${runs(t("a"), pageBreak, pageBreak, t("b"))}</w:p>` },
      '<p>a</p><hr class="page-break"><hr class="page-break"><p>b</p>',
    ],
    [
      "line, carriage-return and column breaks",
      {
        body: `<w:p>${runs(t("a"), "<w:br/>", t("b"), "<w:cr/>", t("c"), '<w:br w:type="column"/>', t("d"))}</w:p>`,
      },
      "<p>a<br>b<br>c<br>d</p>",
    ],
    [
      "a page break before a paragraph",
      { body: para("a") + para("b", "<w:pageBreakBefore/>") },
      '<p>a</p><hr class="page-break"><p>b</p>',
    ],
    [
      "section breaks, continuous ones too",
      {
        body:
          para("a", "<w:sectPr/>") +
          para("b", '<w:sectPr><w:type w:val="continuous"/></w:sectPr>') +
          para("c") +
          "<w:sectPr/>",
      },
      '<p>a</p><hr class="page-break section-break"><p>b</p><hr class="page-break section-break"><p>c</p>',
    ],
    [
      "page breaks inside table cells disappear",
      {
        body: table(
          [
            [
              `<w:p>${runs(t("one"), pageBreak, t("two"))}</w:p>`,
              para("x", "<w:pageBreakBefore/>") + para("y"),
            ],
          ],
          {
            tblPr: BORDERS,
          },
        ),
      },
      "<table><tbody><tr><td>onetwo</td><td><p>x</p><p>y</p></td></tr></tbody></table>",
    ],
  ]);
});

// Numbering of the list cases: a decimal outline (lower letters, then upper
// Roman numerals, at 720 twips a level), bullets, a restart at 5, decimal
// with zeros, a level without numbers, and a numbering of nothing defined.
const NUMBERING =
  '<w:abstractNum w:abstractNumId="10">' +
  '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>' +
  '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>' +
  '<w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="upperRoman"/><w:pPr><w:ind w:left="2160" w:hanging="360"/></w:pPr></w:lvl>' +
  "</w:abstractNum>" +
  '<w:abstractNum w:abstractNumId="20"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="30"><w:lvl w:ilvl="0"><w:start w:val="0"/><w:numFmt w:val="decimalZero"/></w:lvl></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="40"><w:lvl w:ilvl="0"><w:numFmt w:val="none"/></w:lvl></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="50"/>' +
  '<w:num w:numId="1"><w:abstractNumId w:val="10"/></w:num>' +
  '<w:num w:numId="2"><w:abstractNumId w:val="20"/></w:num>' +
  '<w:num w:numId="3"><w:abstractNumId w:val="10"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>' +
  '<w:num w:numId="4"><w:abstractNumId w:val="10"/></w:num>' +
  '<w:num w:numId="5"><w:abstractNumId w:val="30"/></w:num>' +
  '<w:num w:numId="6"><w:abstractNumId w:val="40"/></w:num>' +
  '<w:num w:numId="7"><w:abstractNumId w:val="50"/></w:num>' +
  '<w:num w:numId="8"><w:abstractNumId w:val="10"/><w:lvlOverride w:ilvl="1"><w:lvl w:ilvl="1"><w:start w:val="3"/><w:numFmt w:val="upperLetter"/></w:lvl></w:lvlOverride></w:num>';

function item(text: string, numId: number | string, level = 0, more = ""): string {
  return para(
    text,
    `${more}<w:numPr><w:ilvl w:val="${level}"/><w:numId w:val="${numId}"/></w:numPr>`,
  );
}

test("numbered and bulleted paragraphs become nested lists that keep their numbering", async ({
  harness,
}) => {
  const list = (body: string, styles?: string): FixturePackage => ({
    numbering: NUMBERING,
    styles,
    body,
  });
  await expectBodies(harness, [
    [
      "a list interrupted by a paragraph continues its numbering",
      list(item("a", 1) + item("b", 1) + item("c", 1) + para("p") + item("d", 1) + item("e", 1)),
      '<ol><li>a</li><li>b</li><li>c</li></ol><p>p</p><ol start="4"><li>d</li><li>e</li></ol>',
    ],
    [
      "a deeper level nests in the item before it and starts again after a higher item",
      list(item("a", 1) + item("b", 1, 1) + item("c", 1, 1) + item("d", 1) + item("e", 1, 1)),
      '<ol><li>a<ol type="a"><li>b</li><li>c</li></ol></li><li>d<ol type="a"><li>e</li></ol></li></ol>',
    ],
    [
      "three levels down and back to the top",
      list(item("a", 1) + item("b", 1, 1) + item("c", 1, 2) + item("d", 1)),
      '<ol><li>a<ol type="a"><li>b<ol type="I"><li>c</li></ol></li></ol></li><li>d</li></ol>',
    ],
    [
      "a deeper level first, then the top level: two lists",
      list(item("a", 1, 1) + item("b", 1)),
      '<ol type="a"><li>a</li></ol><ol><li>b</li></ol>',
    ],
    [
      "bullets and numbers at one indentation are two lists",
      list(item("a", 2) + item("b", 1)),
      "<ul><li>a</li></ul><ol><li>b</li></ol>",
    ],
    [
      "two numberings of one definition are two lists, each counting its own",
      list(item("a", 1) + item("b", 4) + item("c", 1)),
      '<ol><li>a</li></ol><ol><li>b</li></ol><ol start="2"><li>c</li></ol>',
    ],
    [
      "a start override",
      list(item("a", 3) + item("b", 3)),
      '<ol start="5"><li>a</li><li>b</li></ol>',
    ],
    [
      "a level overridden whole",
      list(item("a", 8) + item("b", 8, 1)),
      '<ol><li>a<ol type="A" start="3"><li>b</li></ol></li></ol>',
    ],
    ["decimal with zeros starting at 0", list(item("a", 5)), '<ol start="0"><li>a</li></ol>'],
    ["a level without numbers", list(item("a", 6)), "<p>a</p>"],
    ["numbering 0", list(item("a", 0)), "<p>a</p>"],
    ["an unknown numbering", list(item("a", 99)), "<p>a</p>"],
    ["a level defined nowhere", list(item("a", 7, 4)), "<ol><li>a</li></ol>"],
    [
      "numbering from the paragraph style",
      list(
        para("a", '<w:pStyle w:val="Bullet"/>'),
        paragraphStyle("Bullet", "List Bullet", { pPr: '<w:numPr><w:numId w:val="2"/></w:numPr>' }),
      ),
      "<ul><li>a</li></ul>",
    ],
    [
      "the paragraph's own indentation places it deeper",
      list(item("a", 1) + item("b", 1, 0, '<w:ind w:left="1440"/>')),
      '<ol><li>a<ol start="2"><li>b</li></ol></li></ol>',
    ],
    [
      "an item carries alignment, font, size, colour and line, never spacing",
      list(
        item(
          "a",
          1,
          0,
          '<w:jc w:val="center"/><w:spacing w:before="240" w:line="360" w:lineRule="auto"/><w:shd w:fill="FFFF00"/>',
        ) + item("b", 1, 0, '<w:pStyle w:val="H1"/>'),
        paragraphStyle("H1", "heading 1"),
      ),
      '<ol><li style="text-align: center; line-height: 1.5">a</li><li>b</li></ol>',
    ],
    [
      "a table ends the list and numbering goes on after it",
      list(item("a", 1) + table([[para("t")]], { tblPr: BORDERS }) + item("b", 1)),
      '<ol><li>a</li></ol><table><tbody><tr><td>t</td></tr></tbody></table><ol start="2"><li>b</li></ol>',
    ],
    [
      "a page break before an item stands between the lists",
      list(item("a", 1) + item("b", 1, 0, "<w:pageBreakBefore/>") + item("c", 1)),
      '<ol><li>a</li></ol><hr class="page-break"><ol start="2"><li>b</li><li>c</li></ol>',
    ],
    [
      "a page break inside an item disappears",
      list(
        `<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>a</w:t><w:br w:type="page"/><w:t>b</w:t></w:r></w:p>`,
      ),
      "<ol><li>ab</li></ol>",
    ],
    ["no numbering part", { body: item("a", 1) }, "<p>a</p>"],
  ]);
});

// Numbering defined through a numbering style: the abstract numbering 61
// only links to "Outline", whose style names numbering 20 and so the
// abstract numbering 60 that holds the levels; headings number by their
// styles through it and so become its list items. 62 links to a style that is missing, 63 to nothing
// that exists, 64 and 65 through each other's styles in a loop.
const LINKED_NUMBERING =
  '<w:abstractNum w:abstractNumId="60"><w:styleLink w:val="Outline"/>' +
  '<w:lvl w:ilvl="0"><w:start w:val="3"/><w:numFmt w:val="upperRoman"/><w:lvlText w:val="%1."/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl>' +
  '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%1.%2"/><w:suff w:val="space"/><w:pPr><w:ind w:left="1440" w:hanging="360"/></w:pPr></w:lvl>' +
  '<w:lvl w:ilvl="2"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:isLgl/><w:lvlText w:val="%1-%2-%3"/><w:suff w:val="nothing"/><w:pPr><w:ind w:left="2160" w:hanging="360"/></w:pPr></w:lvl>' +
  '<w:lvl w:ilvl="3"><w:start w:val="1"/><w:numFmt w:val="decimalZero"/><w:lvlText w:val="Part %4"/></w:lvl>' +
  "</w:abstractNum>" +
  '<w:abstractNum w:abstractNumId="61"><w:multiLevelType w:val="multilevel"/><w:numStyleLink w:val="Outline"/></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="62"><w:numStyleLink w:val="Unstyled"/></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="66"><w:styleLink w:val="Unstyled"/><w:lvl w:ilvl="0"><w:start w:val="2"/><w:numFmt w:val="upperLetter"/></w:lvl></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="63"><w:numStyleLink w:val="Nowhere"/></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="64"><w:numStyleLink w:val="LoopA"/></w:abstractNum>' +
  '<w:abstractNum w:abstractNumId="65"><w:numStyleLink w:val="LoopB"/></w:abstractNum>' +
  '<w:num w:numId="20"><w:abstractNumId w:val="60"/></w:num>' +
  '<w:num w:numId="21"><w:abstractNumId w:val="61"/></w:num>' +
  '<w:num w:numId="22"><w:abstractNumId w:val="61"/><w:lvlOverride w:ilvl="0"><w:startOverride w:val="7"/></w:lvlOverride></w:num>' +
  '<w:num w:numId="23"><w:abstractNumId w:val="62"/></w:num>' +
  '<w:num w:numId="24"><w:abstractNumId w:val="63"/></w:num>' +
  '<w:num w:numId="25"><w:abstractNumId w:val="64"/></w:num>' +
  '<w:num w:numId="26"><w:abstractNumId w:val="65"/></w:num>';

const numberingStyle = (id: string, numId: number): string =>
  `<w:style w:type="numbering" w:styleId="${id}"><w:name w:val="${id}"/><w:pPr><w:numPr><w:numId w:val="${numId}"/></w:numPr></w:pPr></w:style>`;

const LINKED_STYLES =
  numberingStyle("Outline", 20) +
  numberingStyle("LoopA", 26) +
  numberingStyle("LoopB", 25) +
  [1, 2, 3, 4]
    .map((n) =>
      paragraphStyle(`Heading${n}`, `heading ${n}`, {
        pPr: `<w:numPr>${n > 1 ? `<w:ilvl w:val="${n - 1}"/>` : ""}<w:numId w:val="21"/></w:numPr>`,
      }),
    )
    .join("") +
  paragraphStyle("Chapter", "Chapter", { basedOn: "Heading1" });

test("numbering defined through a numbering style takes the levels of the numbering it links to", async ({
  harness,
}) => {
  const linked = (body: string): FixturePackage => ({
    numbering: LINKED_NUMBERING,
    styles: LINKED_STYLES,
    body,
  });
  const heading = (text: string, n: number, more = ""): string =>
    para(text, `<w:pStyle w:val="Heading${n}"/>${more}`);
  await expectBodies(harness, [
    [
      "list items take the linked levels' formats and starts",
      linked(item("a", 21) + item("b", 21, 1) + item("c", 21, 1) + item("d", 21)),
      '<ol type="I" start="3"><li>a<ol type="a"><li>b</li><li>c</li></ol></li><li>d</li></ol>',
    ],
    [
      "an override of the linking numbering still applies",
      linked(item("a", 22) + item("b", 22)),
      '<ol type="I" start="7"><li>a</li><li>b</li></ol>',
    ],
    [
      "headings numbered by their styles become items of the linked levels",
      linked(
        heading("A", 1) +
          heading("B", 2) +
          heading("C", 2) +
          heading("D", 3) +
          heading("E", 1) +
          heading("F", 2) +
          para("G", '<w:pStyle w:val="Chapter"/>') +
          heading("H", 4),
      ),
      '<ol type="I" start="3"><li>A<ol type="a"><li>B</li><li>C<ol><li>D</li></ol></li></ol></li>' +
        '<li>E<ol type="a"><li>F</li></ol></li><li>G<ol><li>H</li></ol></li></ol>',
    ],
    [
      "a heading numbered directly is a list item, and one that turns numbering off is plain",
      linked(
        heading("A", 1, '<w:numPr><w:numId w:val="21"/></w:numPr>') +
          heading("B", 2, '<w:numPr><w:numId w:val="0"/></w:numPr>'),
      ),
      '<ol type="I" start="3"><li>A</li></ol><h2>B</h2>',
    ],
    [
      "a link to a missing style finds the numbering that names the same style",
      linked(item("a", 23) + item("b", 23)),
      '<ol type="A" start="2"><li>a</li><li>b</li></ol>',
    ],
    [
      "links to nothing, or round a loop, give levels defined nowhere",
      linked(item("a", 24) + item("b", 25) + item("c", 26)),
      "<ol><li>a</li></ol><ol><li>b</li></ol><ol><li>c</li></ol>",
    ],
  ]);
});

test("tables: grid widths, spans, merges, borders and cells folded to their text", async ({
  harness,
}) => {
  const cell = (tcPr: string, content: string): { tcPr: string; content: string } => ({
    tcPr,
    content,
  });
  const cols = (...widths: string[]): string =>
    `<colgroup>${widths.map((w) => `<col style="width: ${w}%">`).join("")}</colgroup>`;
  await expectBodies(harness, [
    [
      "a grid narrower than the text sets the table's width",
      { body: table([[para("a"), para("b")]], { grid: [1000, 3000], tblPr: BORDERS }) },
      `<table style="table-layout: fixed; width: 44.3%">${cols("25", "75")}<tbody><tr><td>a</td><td>b</td></tr></tbody></table>`,
    ],
    [
      "a grid about as wide as the text leaves the width to the stylesheet",
      {
        body: table([[para("a"), para("b"), para("c")]], {
          grid: [2933, 2933, 2934],
          tblPr: BORDERS,
        }),
      },
      `<table style="table-layout: fixed">${cols("33.33", "33.33", "33.34")}<tbody><tr><td>a</td><td>b</td><td>c</td></tr></tbody></table>`,
    ],
    [
      "no grid",
      { body: table([[para("a")]], { tblPr: BORDERS }) },
      "<table><tbody><tr><td>a</td></tr></tbody></table>",
    ],
    [
      "grid spans and a vertical merge",
      {
        body: table(
          [
            [cell('<w:vMerge w:val="restart"/>', para("a")), para("b"), para("c")],
            [cell("<w:vMerge/>", para("")), cell('<w:gridSpan w:val="2"/>', para("d"))],
          ],
          { tblPr: BORDERS },
        ),
      },
      '<table><tbody><tr><td rowspan="2">a</td><td>b</td><td>c</td></tr><tr><td colspan="2">d</td></tr></tbody></table>',
    ],
    [
      "a merge in a row that starts later in the grid",
      {
        body: table(
          [
            [para("a"), cell('<w:vMerge w:val="restart"/>', para("b"))],
            [cell('<w:vMerge w:val="continue"/>', para(""))],
            [para("c"), para("d")],
          ],
          { tblPr: BORDERS, trPr: ["", '<w:gridBefore w:val="1"/>'] },
        ),
      },
      '<table><tbody><tr><td>a</td><td rowspan="2">b</td></tr><tr></tr><tr><td>c</td><td>d</td></tr></tbody></table>',
    ],
    [
      "a continuing cell without an origin is an ordinary cell",
      { body: table([[cell("<w:vMerge/>", para("a"))]], { tblPr: BORDERS }) },
      "<table><tbody><tr><td>a</td></tr></tbody></table>",
    ],
    [
      "cell shading",
      {
        body: table([[cell('<w:shd w:val="clear" w:fill="D9E2F3"/>', para("a"))]], {
          tblPr: BORDERS,
        }),
      },
      '<table><tbody><tr><td style="background-color: #d9e2f3">a</td></tr></tbody></table>',
    ],
    [
      "a lone paragraph folds into its cell with the properties a cell can carry",
      {
        body: table(
          [
            [
              para("a", '<w:jc w:val="center"/>'),
              para("b") + para("c"),
              para("d", '<w:spacing w:before="120"/>'),
              para("e", "", "<w:b/>"),
            ],
          ],
          { tblPr: BORDERS },
        ),
      },
      '<table><tbody><tr><td style="text-align: center">a</td><td><p>b</p><p>c</p></td><td><p style="margin-top: 6pt">d</p></td><td><b>e</b></td></tr></tbody></table>',
    ],
    [
      "no borders anywhere: every cell borderless",
      { body: table([[para("a"), para("b")]]) },
      '<table><tbody><tr><td style="border-style: none">a</td><td style="border-style: none">b</td></tr></tbody></table>',
    ],
    [
      "borders all nil",
      {
        body: table([[cell('<w:shd w:fill="FF0000"/>', para("a"))]], {
          tblPr: '<w:tblBorders><w:top w:val="nil"/><w:left w:val="none"/></w:tblBorders>',
        }),
      },
      '<table><tbody><tr><td style="background-color: #ff0000; border-style: none">a</td></tr></tbody></table>',
    ],
    [
      "borders from the table style, under the table's own empty borders element",
      {
        styles:
          '<w:style w:type="table" w:styleId="Grid"><w:name w:val="Table Grid"/><w:tblPr>' +
          BORDERS +
          "</w:tblPr></w:style>",
        body: table([[para("a")]], { tblPr: '<w:tblStyle w:val="Grid"/><w:tblBorders/>' }),
      },
      "<table><tbody><tr><td>a</td></tr></tbody></table>",
    ],
    [
      "the table style's formats under its paragraphs, and only there",
      {
        styles:
          '<w:style w:type="table" w:default="1" w:styleId="Plain"><w:name w:val="Plain Table"/>' +
          '<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:rPr><w:sz w:val="20"/></w:rPr>' +
          `<w:tblPr>${BORDERS}</w:tblPr></w:style>`,
        body: table([[para("a"), para("b", '<w:spacing w:after="160"/>')]]) + para("c"),
      },
      '<table><tbody><tr><td style="line-height: 1; font-size: 10pt">a</td><td><p style="margin-bottom: 8pt; line-height: 1; font-size: 10pt">b</p></td></tr></tbody></table><p>c</p>',
    ],
    [
      "a nested table sees its own style, and the outer table its own after it",
      {
        styles:
          '<w:style w:type="table" w:styleId="Big"><w:name w:val="Big"/><w:rPr><w:sz w:val="28"/></w:rPr></w:style>' +
          '<w:style w:type="table" w:styleId="Red"><w:name w:val="Red"/><w:rPr><w:color w:val="FF0000"/></w:rPr></w:style>',
        body: table(
          [
            [
              table([[para("in")]], { tblPr: `<w:tblStyle w:val="Red"/>${BORDERS}` }) +
                para("after"),
            ],
          ],
          { tblPr: `<w:tblStyle w:val="Big"/>${BORDERS}` },
        ),
      },
      '<table><tbody><tr><td><table><tbody><tr><td style="color: #ff0000">in</td></tr></tbody></table><p style="font-size: 14pt">after</p></td></tr></tbody></table>',
    ],
    [
      "rows and cells inside content controls",
      {
        body:
          `<w:tbl><w:tblPr>${BORDERS}</w:tblPr><w:tr><w:tc>${para("a")}</w:tc><w:sdt><w:sdtContent><w:tc>${para("b")}</w:tc></w:sdtContent></w:sdt></w:tr>` +
          `<w:sdt><w:sdtContent><w:tr><w:tc>${para("c")}</w:tc></w:tr></w:sdtContent></w:sdt></w:tbl>`,
      },
      "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></tbody></table>",
    ],
  ]);
});

test("a table's width follows the text width of the page", async ({ harness }) => {
  const sectPr = (w: number, h: number, side: number): string =>
    `<w:sectPr><w:pgSz w:w="${w}" w:h="${h}"/><w:pgMar w:top="1440" w:bottom="1440" w:left="${side}" w:right="${side}"/></w:sectPr>`;
  await expectBodies(harness, [
    [
      "letter, 1-inch margins: 9,360 twips of text",
      { body: table([[para("a")]], { grid: [4680], tblPr: BORDERS }) + sectPr(12240, 15840, 1440) },
      '<table style="table-layout: fixed; width: 50%"><colgroup><col style="width: 100%"></colgroup><tbody><tr><td>a</td></tr></tbody></table>',
    ],
    [
      "A4 landscape, narrow margins",
      { body: table([[para("a")]], { grid: [7706], tblPr: BORDERS }) + sectPr(16838, 11906, 720) },
      '<table style="table-layout: fixed; width: 50%"><colgroup><col style="width: 100%"></colgroup><tbody><tr><td>a</td></tr></tbody></table>',
    ],
  ]);
});

test("lengths written with units, as Strict documents write them, read as their twips do", async ({
  harness,
}) => {
  const sectPr =
    '<w:sectPr><w:pgSz w:w="612pt" w:h="792pt"/>' +
    '<w:pgMar w:top="1in" w:bottom="2.54cm" w:left="54pt" w:right="19.05mm" w:header="36pt" w:footer="4.5pc"/></w:sectPr>';
  const answer = await importOne(harness, {
    namespace: W_STRICT,
    styles: paragraphStyle("Body", "Body", {
      pPr: '<w:spacing w:before="6pt" w:after="0pt" w:line="18pt" w:lineRule="auto"/>',
      rPr: '<w:sz w:val="14pt"/>',
      isDefault: true,
    }),
    body:
      para("a", '<w:ind w:start="36pt" w:hanging="0.25in"/>') +
      para("b", '<w:spacing w:line="15pt" w:lineRule="exact"/>') +
      table([[para("c")], [para("d")]], { grid: [2880, 2880], tblPr: BORDERS }).replace(
        /w:w="2880"/g,
        'w:w="2in"',
      ) +
      sectPr,
  });
  expect(answer.html).toBe(
    '<p style="margin-top: 6pt; margin-bottom: 0pt; margin-left: 36pt; text-indent: -18pt; line-height: 1.5; font-size: 14pt">a</p>' +
      '<p style="margin-top: 6pt; margin-bottom: 0pt; line-height: 15pt; font-size: 14pt">b</p>' +
      '<table style="table-layout: fixed; width: 57.1%"><colgroup><col style="width: 50%"><col style="width: 50%"></colgroup>' +
      '<tbody><tr><td><p style="margin-top: 6pt; line-height: 1.5; font-size: 14pt">c</p></td></tr>' +
      '<tr><td><p style="margin-top: 6pt; line-height: 1.5; font-size: 14pt">d</p></td></tr></tbody></table>',
  );
  const { footerDistance, ...setup } = answer.setup;
  expect(setup).toEqual({ ...A4, size: "letter", margins: "moderate" });
  expect(footerDistance).toBeCloseTo(19.05, 9);
});

const IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

function picturePackage(body: string, pictures: Record<string, [string, string]>): FixturePackage {
  const entries = Object.entries(pictures);
  return {
    body,
    rels: entries.map(([id, [name]]) => ({ id, type: IMAGE, target: `media/${name}` })),
    parts: entries.map(([, [name, kind]]) => ({
      name: `word/media/${name}`,
      data: PICTURE_BYTES[kind]!,
      base64: true,
    })),
  };
}

test("pictures come inline as data of their own type, sized, and floated when wrapped", async ({
  harness,
}) => {
  const png = `data:image/png;base64,${PICTURE_BYTES.png}`;
  const vml = (id: string, style: string): string =>
    `<w:r><w:pict><v:shape style="${style}"><v:imagedata r:id="${id}" o:title=""/></v:shape></w:pict></w:r>`;
  const cases: [string, FixturePackage, string][] = [
    [
      "an inline picture 952,500 EMU wide",
      picturePackage(`<w:p>${drawing("rP")}</w:p>`, { rP: ["image1.png", "png"] }),
      `<p><img src="${png}" alt="" width="100"></p>`,
    ],
    [
      "wrapped square and aligned right",
      picturePackage(
        `<w:p>${drawing("rP", { anchor: true, align: "right" })}${run("text")}</w:p>`,
        {
          rP: ["image1.png", "png"],
        },
      ),
      `<p><img src="${png}" alt="" width="100" style="float: right">text</p>`,
    ],
    [
      "wrapped tight without an alignment floats left",
      picturePackage(`<w:p>${drawing("rP", { anchor: true, wrap: "wrapTight" })}</w:p>`, {
        rP: ["image1.png", "png"],
      }),
      `<p><img src="${png}" alt="" width="100" style="float: left"></p>`,
    ],
    [
      "anchored above and below the text stays inline",
      picturePackage(
        `<w:p>${drawing("rP", { anchor: true, align: "right", wrap: "wrapTopAndBottom" })}</w:p>`,
        {
          rP: ["image1.png", "png"],
        },
      ),
      `<p><img src="${png}" alt="" width="100"></p>`,
    ],
    [
      "the media type comes from the bytes",
      picturePackage(
        `<w:p>${drawing("rG", { cx: 0 })}${drawing("rJ", { cx: 14288 })}${drawing("rB")}</w:p>`,
        {
          rG: ["a.GIF", "gif"],
          rJ: ["b.png", "jpeg"],
          rB: ["c.bmp", "bmp"],
        },
      ),
      `<p><img src="data:image/gif;base64,${PICTURE_BYTES.gif}" alt=""><img src="data:image/jpeg;base64,${PICTURE_BYTES.jpeg}" alt="" width="2"><img src="data:image/bmp;base64,${PICTURE_BYTES.bmp}" alt="" width="100"></p>`,
    ],
    [
      "metafiles, SVG and pictures that are not what their name says are left out",
      picturePackage(
        `<w:p>${run("before ")}${drawing("rW")}${drawing("rS")}${drawing("rX")}${drawing("rM")}${run("after")}</w:p>`,
        { rW: ["a.wmf", "wmf"], rS: ["b.svg", "svg"], rX: ["c.png", "svg"], rM: ["d.jpg", "wmf"] },
      ),
      "<p>before after</p>",
    ],
    [
      "missing, external and unreferenced pictures are left out",
      {
        ...picturePackage(
          `<w:p>${drawing("rGone")}${drawing("rExt")}${drawing("rNone")}${run("x")}</w:p>`,
          {},
        ),
        rels: [
          { id: "rGone", type: IMAGE, target: "media/gone.png" },
          { id: "rExt", type: IMAGE, target: "https://example.com/p.png", external: true },
        ],
      },
      "<p>x</p>",
    ],
    [
      "VML pictures by their shape's width, never floating",
      picturePackage(
        `<w:p>${vml("rP", "position:absolute;width:75pt;height:75pt")}${vml("rP", "height:1in; width: 1in")}${vml("rP", "width:50%")}</w:p>`,
        { rP: ["image1.png", "png"] },
      ),
      `<p><img src="${png}" alt="" width="100"><img src="${png}" alt="" width="96"><img src="${png}" alt=""></p>`,
    ],
  ];
  await expectBodies(harness, cases);
});

test("the page setup comes from the last section: paper, orientation, margins and distances", async ({
  harness,
}) => {
  const section = (pgSz: string, pgMar = ""): FixturePackage => ({
    body: `${para("a", `<w:sectPr><w:pgSz w:w="5000" w:h="5000"/></w:sectPr>`)}<w:sectPr>${pgSz}${pgMar}</w:sectPr>`,
  });
  const margins = (t: number, b: number, l: number, r: number, more = ""): string =>
    `<w:pgMar w:top="${t}" w:bottom="${b}" w:left="${l}" w:right="${r}"${more}/>`;
  const mm = (twips: number): number => twips / TWIPS_PER_MM;
  const cases: [string, FixturePackage, PageSetup][] = [
    ["no section properties", { body: para("a") }, A4],
    [
      "A4 as Word writes it",
      section(
        '<w:pgSz w:w="11906" w:h="16838"/>',
        margins(1440, 1440, 1440, 1440, ' w:header="720" w:footer="720"'),
      ),
      A4,
    ],
    ["letter", section('<w:pgSz w:w="12240" w:h="15840"/>'), { ...A4, size: "letter" }],
    [
      "letter landscape",
      section('<w:pgSz w:w="15840" w:h="12240"/>'),
      { ...A4, size: "letter", orientation: "landscape" },
    ],
    [
      "A4 said landscape",
      section('<w:pgSz w:w="11906" w:h="16838" w:orient="landscape"/>'),
      { ...A4, orientation: "landscape" },
    ],
    ["legal", section('<w:pgSz w:w="12240" w:h="20160"/>'), { ...A4, size: "legal" }],
    ["A5", section('<w:pgSz w:w="8391" w:h="11906"/>'), { ...A4, size: "a5" }],
    ["nearly A4", section('<w:pgSz w:w="11900" w:h="16840"/>'), A4],
    [
      "moderate margins",
      section("", margins(1440, 1440, 1080, 1080)),
      { ...A4, margins: "moderate" },
    ],
    ["narrow margins", section("", margins(720, 720, 720, 720)), { ...A4, margins: "narrow" }],
    ["wide margins", section("", margins(1440, 1440, 2880, 2880)), { ...A4, margins: "wide" }],
    [
      "a twip off is still a preset",
      section("", margins(1441, 1440, 1080, 1079)),
      { ...A4, margins: "moderate" },
    ],
    ["a negative top margin counts by its size", section("", margins(-1440, 1440, 1440, 1440)), A4],
    [
      "custom margins",
      section("", margins(1440, 1440, 1100, 1080)),
      { ...A4, margins: "custom", customMargins: { t: 25.4, b: 25.4, l: mm(1100), r: 19.05 } },
    ],
    [
      "margins that leave no text fall back to normal",
      section("", margins(1440, 1440, 6000, 6000)),
      A4,
    ],
    [
      "header and footer distances that differ from the page's own",
      section("", margins(1440, 1440, 1440, 1440, ' w:header="708" w:footer="567"')),
      { ...A4, headerDistance: mm(708), footerDistance: mm(567) },
    ],
    [
      "a negative distance is not read",
      section("", margins(1440, 1440, 1440, 1440, ' w:header="-200"')),
      A4,
    ],
  ];
  const answers = await importAll(
    harness,
    cases.map(([, spec]) => spec),
  );
  const setups = answers.map((outcome) => imported(outcome).setup);
  for (const [i, [title, , expected]] of cases.entries()) {
    expect(Object.keys(setups[i]!), title).toEqual(Object.keys(expected));
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === "object") {
        for (const [side, length] of Object.entries(value as Record<string, number>)) {
          expect(
            (setups[i] as unknown as Record<string, Record<string, number>>)[key]![side],
            `${title}: ${side}`,
          ).toBeCloseTo(length, 9);
        }
      } else if (typeof value === "number") {
        expect(setups[i]![key as keyof PageSetup], `${title}: ${key}`).toBeCloseTo(value, 9);
      } else {
        expect(setups[i]![key as keyof PageSetup], `${title}: ${key}`).toBe(value);
      }
    }
  }
});

const header = (text: string): string => para(text);

test("headers and footers become region stories keyed by part, with first and even pages", async ({
  harness,
}) => {
  const refs =
    '<w:headerReference w:type="default" r:id="rH1"/><w:headerReference w:type="first" r:id="rH2"/>' +
    '<w:headerReference w:type="even" r:id="rH3"/><w:footerReference w:type="default" r:id="rF1"/>';
  const result = await importOne(harness, {
    settings: "<w:evenAndOddHeaders/>",
    headers: {
      "header1.xml": { id: "rH1", xml: header("Odd head") },
      "header2.xml": { id: "rH2", xml: header("First head") },
      "header3.xml": { id: "rH3", xml: header("Even head") },
    },
    footers: {
      "footer1.xml": {
        id: "rF1",
        xml:
          '<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">Page </w:t></w:r>' +
          '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>' +
          '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>' +
          '<w:r><w:t xml:space="preserve"> of </w:t></w:r><w:fldSimple w:instr=" NUMPAGES "><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p>',
      },
    },
    body: `${para("Body")}<w:sectPr>${refs}<w:pgNumType w:start="1" w:fmt="lowerRoman"/><w:titlePg/></w:sectPr>`,
  });
  expect(result.html).toBe("<p>Body</p>");
  expect(result.regions).toEqual({
    version: 1,
    evenAndOddHeaders: true,
    stories: {
      "word/header1.xml": { kind: "header", html: "<p>Odd head</p>", partName: "word/header1.xml" },
      "word/header2.xml": {
        kind: "header",
        html: "<p>First head</p>",
        partName: "word/header2.xml",
      },
      "word/header3.xml": {
        kind: "header",
        html: "<p>Even head</p>",
        partName: "word/header3.xml",
      },
      "word/footer1.xml": {
        kind: "footer",
        // Page fields hold a fixed number in a story; each page shows its own.
        html:
          '<p style="text-align: center">Page <span data-field="page">1</span> of ' +
          '<span data-field="pages">1</span></p>',
        partName: "word/footer1.xml",
      },
      "@footer-0-first": { kind: "footer", html: "", partName: null },
      "@footer-0-even": { kind: "footer", html: "", partName: null },
    },
    sections: [
      {
        differentFirstPage: true,
        pageNumbering: { start: 1, format: "lowerRoman" },
        headers: {
          default: "word/header1.xml",
          first: "word/header2.xml",
          even: "word/header3.xml",
        },
        footers: { default: "word/footer1.xml", first: "@footer-0-first", even: "@footer-0-even" },
      },
    ],
  });
  // Features are those of the main document: the footer's fields are not among them.
  expect(result.source.features).toEqual(["footers", "headers", "sections"]);
});

test("sections inherit the headers and footers of the section before, and share their stories", async ({
  harness,
}) => {
  const result = await importOne(harness, {
    headers: {
      "header1.xml": { id: "rH1", xml: header("One") },
      "header2.xml": { id: "rH2", xml: header("Two") },
    },
    footers: { "footer1.xml": { id: "rF1", xml: header("Foot") } },
    body:
      para(
        "a",
        '<w:sectPr><w:headerReference w:type="default" r:id="rH1"/><w:footerReference w:type="default" r:id="rF1"/><w:titlePg/></w:sectPr>',
      ) +
      para(
        "b",
        '<w:sectPr><w:headerReference w:type="first" r:id="rH2"/><w:pgNumType w:start="5"/></w:sectPr>',
      ) +
      para("c", '<w:sectPr><w:headerReference w:type="default" r:id="rGone"/></w:sectPr>') +
      para("d") +
      '<w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr>',
  });
  expect(result.html).toBe(
    '<p>a</p><hr class="page-break section-break"><p>b</p><hr class="page-break section-break"><p>c</p><hr class="page-break section-break"><p>d</p>',
  );
  expect(result.source.sections).toEqual([
    {
      index: 0,
      headers: { default: "word/header1.xml", first: null, even: null },
      footers: { default: "word/footer1.xml", first: null, even: null },
      differentFirstPage: true,
      pageNumbering: { start: null, format: null },
    },
    {
      index: 1,
      headers: { default: "word/header1.xml", first: "word/header2.xml", even: null },
      footers: { default: "word/footer1.xml", first: null, even: null },
      differentFirstPage: false,
      pageNumbering: { start: 5, format: null },
    },
    {
      index: 2,
      headers: { default: "missing:rGone", first: "word/header2.xml", even: null },
      footers: { default: "word/footer1.xml", first: null, even: null },
      differentFirstPage: false,
      pageNumbering: { start: null, format: null },
    },
    {
      index: 3,
      headers: { default: "word/header1.xml", first: "word/header2.xml", even: null },
      footers: { default: "word/footer1.xml", first: null, even: null },
      differentFirstPage: false,
      pageNumbering: { start: null, format: null },
    },
  ]);
  const sections = result.regions.sections;
  expect(sections.map((s) => [s.headers.default, s.headers.first, s.footers.default])).toEqual([
    ["word/header1.xml", "@header-0-first", "word/footer1.xml"],
    ["word/header1.xml", "word/header2.xml", "word/footer1.xml"],
    ["@header-2-default", "word/header2.xml", "word/footer1.xml"],
    ["word/header1.xml", "word/header2.xml", "word/footer1.xml"],
  ]);
  expect(sections.map((s) => [s.differentFirstPage, s.pageNumbering.start])).toEqual([
    [true, null],
    [false, 5],
    [false, null],
    [false, null],
  ]);
  expect(result.regions.stories["word/header1.xml"]!.html).toBe("<p>One</p>");
  expect(result.regions.stories["@header-2-default"]).toEqual({
    kind: "header",
    html: "",
    partName: null,
  });
});

test("header stories have their own pictures and links", async ({ harness }) => {
  const result = await importOne(harness, {
    headers: {
      "header1.xml": {
        id: "rH1",
        xml:
          `<w:p>${drawing("rLogo")}<w:hyperlink r:id="rBad">${run("bad")}</w:hyperlink>` +
          `<w:hyperlink r:id="rGood">${run("good")}</w:hyperlink></w:p>` +
          `<w:p>${drawing("rMain")}${drawing("rUp")}</w:p><w:p/>`,
        rels: [
          { id: "rLogo", type: "image", target: "media/logo.png" },
          // The body's picture id means nothing here; a careless ".." is only ignored.
          { id: "rUp", type: "image", target: "../../../word/media/logo.png" },
          { id: "rBad", type: "hyperlink", target: "javascript:window.ran=1", external: true },
          { id: "rGood", type: "hyperlink", target: "https://example.com/", external: true },
        ],
      },
    },
    rels: [{ id: "rMain", type: "image", target: "media/body.png" }],
    parts: [
      { name: "word/media/logo.png", data: PICTURE_BYTES.png!, base64: true },
      { name: "word/media/body.png", data: PICTURE_BYTES.gif!, base64: true },
    ],
    body: `${para("Body")}<w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr>`,
  });
  const png = `data:image/png;base64,${PICTURE_BYTES.png}`;
  expect(result.regions.stories["word/header1.xml"]!.html).toBe(
    `<p><img src="${png}" alt="" width="100">bad<a href="https://example.com/">good</a></p>` +
      `<p><img src="${png}" alt="" width="100"></p><p><br></p>`,
  );
});

test("the source: stories, features, signatures and whether text can be patched in place", async ({
  harness,
}) => {
  const cases: [string, FixturePackage, Partial<Imported["source"]>][] = [
    [
      "content controls, tracked changes, fields, bookmarks and sections",
      {
        body:
          `<w:sdt><w:sdtContent>${para("a")}</w:sdtContent></w:sdt>` +
          `<w:p><w:ins><w:r><w:t>b</w:t></w:r></w:ins><w:del><w:r><w:delText>c</w:delText></w:r></w:del>` +
          `<w:fldSimple w:instr="DATE"><w:r><w:t>d</w:t></w:r></w:fldSimple></w:p><w:sectPr/>`,
      },
      {
        features: ["content controls", "fields", "sections", "tracked changes"],
        textEditable: false,
        signed: false,
      },
    ],
    [
      "a bookmark is no feature but blocks patching",
      {
        body: `<w:p><w:bookmarkStart w:id="1" w:name="b"/>${run("a")}<w:bookmarkEnd w:id="1"/></w:p>`,
      },
      { features: [], textEditable: false },
    ],
    [
      "equations, text boxes, charts, comments, notes and alternate content",
      {
        body:
          `<w:p><m:oMath/><w:commentRangeStart w:id="1"/><w:r><w:footnoteReference w:id="1"/><w:endnoteReference w:id="2"/><w:commentReference w:id="1"/></w:r>` +
          `<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:txbxContent/></mc:Choice></mc:AlternateContent></w:r>` +
          `<w:r><w:drawing><c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"/></w:drawing></w:r></w:p>`,
      },
      {
        features: [
          "alternate content",
          "charts",
          "comments",
          "endnotes",
          "equations",
          "footnotes",
          "text boxes",
        ],
        textEditable: false,
      },
    ],
    [
      "a signed package",
      { body: para("a"), parts: [{ name: "_XMLSignatures/sig1.xml", data: "<Signature/>" }] },
      { signed: true, textEditable: false },
    ],
    [
      "a folder that only ends in the signature name",
      { body: para("a"), parts: [{ name: "word/my_xmlsignatures/x.xml", data: "<x/>" }] },
      { signed: false, textEditable: true },
    ],
    [
      "the text stories the main document names, present and internal",
      {
        body: para("a"),
        headers: { "header1.xml": { id: "rH", xml: para("h") } },
        footers: { "footer1.xml": { id: "rF", xml: para("f") } },
        rels: [
          { id: "rN", type: "footnotes", target: "footnotes.xml" },
          { id: "rC", type: "comments", target: "comments.xml" },
          { id: "rE", type: "endnotes", target: "missing.xml" },
          { id: "rX", type: "header", target: "https://example.com/h.xml", external: true },
        ],
        parts: [
          { name: "word/footnotes.xml", data: `<w:footnotes xmlns:w="${W}"/>` },
          { name: "word/comments.xml", data: `<w:comments xmlns:w="${W}"/>` },
        ],
      },
      {
        stories: [
          { kind: "body", partName: "word/document.xml", relationshipId: null },
          { kind: "header", partName: "word/header1.xml", relationshipId: "rH" },
          { kind: "footer", partName: "word/footer1.xml", relationshipId: "rF" },
          { kind: "footnotes", partName: "word/footnotes.xml", relationshipId: "rN" },
          { kind: "comments", partName: "word/comments.xml", relationshipId: "rC" },
        ],
      },
    ],
    [
      "a Strict document",
      {
        namespace: W_STRICT,
        body: `${para("a", '<w:jc w:val="center"/>')}<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>`,
      },
      { namespace: W_STRICT, features: ["sections"], textEditable: true },
    ],
  ];
  const answers = await importAll(
    harness,
    cases.map(([, spec]) => spec),
  );
  for (const [i, [title, , expected]] of cases.entries()) {
    expect(imported(answers[i]!).source, title).toMatchObject(expected);
  }
  expect(imported(answers[6]!).html).toBe('<p style="text-align: center">a</p>');
  expect(imported(answers[6]!).setup).toEqual({ ...A4, size: "letter" });
});

test("a package that is no Word document or is damaged fails with its message", async ({
  harness,
}) => {
  const base = docxParts({
    body: para("a") + '<w:sectPr><w:headerReference w:type="default" r:id="rH"/></w:sectPr>',
    styles: "",
    numbering: "",
    theme: { minor: "A", major: "B" },
    settings: "",
    headers: { "header1.xml": { id: "rH", xml: para("h"), rels: [] } },
  });
  const replace = (name: string, data: string): FixturePart[] =>
    base.map((part) => (part.name === name ? { name, data } : part));
  const without = (name: string): FixturePart[] => base.filter((part) => part.name !== name);
  const broken = "<w:x xmlns:w='x'><unclosed></w:x>";
  const cases: [string, FixturePart[], string][] = [
    ["all parts well", base, "ok"],
    ["no main document", without("word/document.xml"), NOT_WORD],
    ["the main document's XML", replace("word/document.xml", broken), DAMAGED_XML],
    ["the settings' XML", replace("word/settings.xml", broken), DAMAGED_XML],
    ["the header's XML", replace("word/header1.xml", broken), DAMAGED_XML],
    ["the styles' XML", replace("word/styles.xml", broken), DAMAGED],
    ["the numbering's XML", replace("word/numbering.xml", broken), DAMAGED],
    ["the theme's XML", replace("word/theme/theme1.xml", broken), DAMAGED],
    ["the header's relationships", replace("word/_rels/header1.xml.rels", broken), DAMAGED],
    [
      "a document type declaration",
      replace(
        "word/document.xml",
        `<!DOCTYPE d [<!ENTITY e "x">]><w:document xmlns:w="${W}"><w:body/></w:document>`,
      ),
      DOCUMENT_TYPE,
    ],
    [
      "a relationship of the main document leaving the package",
      replace(
        "word/_rels/document.xml.rels",
        relationshipsXml([{ id: "rH", type: "header", target: "../../header1.xml" }]),
      ),
      LEAVES_PACKAGE,
    ],
    [
      "missing optional parts are no fault",
      without("word/styles.xml").filter((part) => !part.name.includes("header1")),
      "ok",
    ],
  ];
  const answers = await importPackages(
    harness,
    cases.map(([, parts]) => parts),
  );
  expect(cases.map(([title], i) => [title, answers[i]!.ok ? "ok" : answers[i]!.message])).toEqual(
    cases.map(([title, , message]) => [title, message]),
  );
  const notZip = await harness.evaluate(() =>
    window.__penrookTest.docx.importBase64(btoa("plain text, no archive at all")),
  );
  expect(notZip).toMatchObject({
    ok: false,
    message: "This is not a Word document (no ZIP directory)",
  });
});

test("packages that nest or repeat without measure import whole and bounded", async ({
  harness,
}) => {
  const tables = (depth: number): string =>
    "<w:tbl><w:tr><w:tc>".repeat(depth) + para("deep") + "</w:tc></w:tr></w:tbl>".repeat(depth);
  const controls = (depth: number): string =>
    "<w:sdt><w:sdtContent>".repeat(depth) +
    para("inside") +
    "</w:sdtContent></w:sdt>".repeat(depth);
  const wrappers = (depth: number): string =>
    `<w:p>${"<w:smartTag>".repeat(depth)}${run("wrapped")}${"</w:smartTag>".repeat(depth)}</w:p>`;
  const indents = Array.from({ length: 200 }, (_, i) =>
    item(`i${i}`, 1, 0, `<w:ind w:left="${(i + 1) * 100}"/>`),
  ).join("");
  const breaks = `<w:p><w:r>${Array.from({ length: 3000 }, (_, i) => `<w:t>${i}</w:t><w:br w:type="page"/>`).join("")}</w:r></w:p>`;
  const specs: FixturePackage[] = [
    { body: tables(400) },
    { body: controls(2000) },
    { body: wrappers(4000) },
    { numbering: NUMBERING, body: indents },
    { body: breaks },
  ];
  const answers = await harness.evaluate(async (packages) => {
    const { docx } = window.__penrookTest;
    const depthOf = (root: Element, selector: string): number => {
      let most = 0;
      for (const element of root.querySelectorAll(selector)) {
        let depth = 0;
        for (let e: Element | null = element; e && e !== root; e = e.parentElement) {
          if (e.matches(selector)) depth++;
        }
        most = Math.max(most, depth);
      }
      return most;
    };
    const answers = [];
    for (const parts of packages) {
      const { body } = await docx.readDocx(await docx.packageOf(parts));
      answers.push({
        text: body.textContent!.slice(0, 40),
        tables: depthOf(body, "table"),
        lists: depthOf(body, "ol"),
        items: body.querySelectorAll("li").length,
        breaks: body.querySelectorAll("hr.page-break").length,
        paragraphs: body.querySelectorAll("p").length,
      });
    }
    return answers;
  }, specs.map(docxParts));
  expect(answers[0]).toMatchObject({ text: "deep", tables: 48 });
  expect(answers[1]).toMatchObject({ text: "inside", paragraphs: 1 });
  expect(answers[2]).toMatchObject({ text: "wrapped", paragraphs: 1 });
  expect(answers[3]).toMatchObject({ lists: 16, items: 200 });
  expect(answers[3]!.text.startsWith("i0i1i2")).toBe(true);
  expect(answers[4]).toMatchObject({ breaks: 3000, paragraphs: 3000 });
});

test("one large picture used many times fills the HTML only up to the package limit", async ({
  harness,
}) => {
  const counts = await harness.evaluate(async () => {
    const { docx } = window.__penrookTest;
    const W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    // 8 MiB of "picture": a PNG signature and zeros; 40 uses would take
    // over 400 MiB of base64.
    const picture = new Uint8Array(8 * 1024 * 1024);
    picture.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const use =
      '<w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">' +
      '<a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rP"/>' +
      "</wp:inline></w:drawing></w:r>";
    const bytes = await docx.packageOf([
      {
        name: "_rels/.rels",
        data:
          '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
          '<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
      },
      {
        name: "word/document.xml",
        data: `<w:document xmlns:w="${W_NS}"><w:body><w:p>${use.repeat(40)}</w:p></w:body></w:document>`,
      },
      {
        name: "word/_rels/document.xml.rels",
        data:
          '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
          '<Relationship Id="rP" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/big.png"/></Relationships>',
      },
      { name: "word/media/big.png", data: docx.toBase64Bytes(picture), base64: true },
    ]);
    const { body } = await docx.readDocx(bytes);
    const images = Array.from(body.querySelectorAll("img"));
    return {
      images: images.length,
      total: images.reduce((sum, image) => sum + image.getAttribute("src")!.length, 0),
      oneLength: images[0]?.getAttribute("src")?.length ?? 0,
    };
  });
  const limit = Math.ceil((128 * 1024 * 1024 * 4) / 3);
  expect(counts.images).toBe(Math.floor(limit / counts.oneLength));
  expect(counts.total).toBeLessThanOrEqual(limit);
  expect(counts.images).toBeGreaterThan(0);
});

// ---- Corpus -------------------------------------------------------------------

function corpusFiles(): string[] {
  const root = join(CORPUS, "docx");
  const found: string[] = [];
  const walk = (folder: string): void => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(docx|docm|dotx|dotm)$/i.test(name)) found.push(path);
    }
  };
  walk(root);
  return found;
}

// Two files of the corpus number all nine heading styles through a
// numbering style: numbering 18 links to "Ecma Document Numbering", 17 to
// "Ecma Annex Numbering". Their own headings turn the numbering off, so
// the cases put headings of their styles into a document of their own. The
// first two heading levels share one indentation, so they share one list.
const LINKED_CORPUS = ["docx4j/rFonts.docx", "docx4j/themeFontLang.docx"];

test("corpus files whose headings number through numbering styles give items of the linked levels", async ({
  harness,
}) => {
  const files = LINKED_CORPUS.map((name) => join(CORPUS, "docx", name));
  test.skip(!files.every(existsSync), `no ${LINKED_CORPUS.join(", ")} in ${join(CORPUS, "docx")}`);
  const heading = (text: string, n: number, pPr = ""): string =>
    para(text, `<w:pStyle w:val="Heading${n}"/>${pPr}`);
  const body =
    heading("A", 1) +
    heading("B", 2) +
    heading("C", 3) +
    heading("D", 4) +
    heading("E", 2) +
    heading("F", 1) +
    heading("G", 1, '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="0"/></w:numPr>') +
    item("x", 17) +
    item("y", 17);
  const answers = await harness.evaluate(
    async ({ datas, xml }) => {
      const { docx } = window.__penrookTest;
      const answers = [];
      for (const data of datas) answers.push(await docx.importWithMainDocument(data, xml));
      return answers;
    },
    { datas: files.map((file) => readFileSync(file).toString("base64")), xml: documentXml(body) },
  );
  // The list items keep the font of the files' normal style.
  const calibri = "font-family: &quot;Calibri&quot;";
  const expected =
    "<ol><li>A</li><li>B<ol><li>C<ol><li>D</li></ol></li></ol></li><li>E</li><li>F</li></ol>" +
    "<h1>G</h1>" +
    `<ol type="A"><li style="${calibri}">x</li><li style="${calibri}">y</li></ol>`;
  expect(LINKED_CORPUS.map((name, i) => [name, imported(answers[i]!).html])).toEqual(
    LINKED_CORPUS.map((name) => [name, expected]),
  );
});

// A guard against hangs, not a speed test: the largest files of the corpus
// hold over 12 MB of XML, which the engine's parser alone takes seconds for
// on a busy machine.
const PER_FILE_MS = 20_000;

test("every Word file of the corpus opens or fails with one of our messages, and runs nothing", async ({
  browser,
}) => {
  let files: string[] = [];
  try {
    files = corpusFiles();
  } catch {
    test.skip(true, `no Word corpus at ${join(CORPUS, "docx")}`);
  }
  test.skip(files.length === 0, `no Word files in ${join(CORPUS, "docx")}`);
  test.setTimeout(files.length * PER_FILE_MS + 60_000);
  // Without the page's content security policy, so that only the import
  // and the sanitizer stand between a file and the page.
  const context = await browser.newContext({ bypassCSP: true });
  const page = await context.newPage();
  const faults = watchPageFaults(page);
  await page.goto(pageUrl("harness.html"));
  await page.waitForFunction(() => window.__penrookTest !== undefined);
  await page.evaluate(() => {
    const trap = (name: string) => () => {
      (window as unknown as { ran: string[] }).ran.push(name);
    };
    (window as unknown as { ran: string[] }).ran = [];
    window.alert = trap("alert");
    window.confirm = () => {
      trap("confirm")();
      return false;
    };
    window.prompt = () => {
      trap("prompt")();
      return null;
    };
    window.print = trap("print");
  });

  const opened: string[] = [];
  const refused = new Map<string, string[]>();
  const strays: string[] = [];
  for (const file of files) {
    const name = relative(join(CORPUS, "docx"), file);
    const data = readFileSync(file).toString("base64");
    let timer: NodeJS.Timeout | undefined;
    const outcome = await Promise.race([
      page.evaluate(async (data) => {
        const { docx } = window.__penrookTest;
        const outcome = await docx.importBase64(data);
        if (!outcome.ok)
          return { ok: false as const, message: outcome.message, stack: outcome.stack };
        // Shown in the live page: the body and every header and footer.
        const holder = document.createElement("div");
        document.body.append(holder);
        holder.innerHTML = outcome.html;
        for (const story of Object.values(outcome.regions.stories)) {
          holder.insertAdjacentHTML("beforeend", story.html);
        }
        const unsafe = Array.from(holder.querySelectorAll("*")).flatMap((element) =>
          Array.from(element.attributes)
            .filter(
              (a) =>
                a.name.startsWith("on") ||
                (a.name === "src" &&
                  !/^data:image\/(png|jpeg|gif|bmp|webp);base64,/.test(a.value)) ||
                (a.name === "href" && /^\s*(javascript|vbscript|data):/i.test(a.value)),
            )
            .map((a) => `${element.localName}[${a.name}]`),
        );
        const elements = holder.querySelectorAll(
          "script, iframe, object, embed, svg, style, link",
        ).length;
        await new Promise((resolve) => setTimeout(resolve, 20));
        holder.remove();
        return { ok: true as const, unsafe, elements };
      }, data),
      new Promise<"timeout">((resolve) => {
        timer = setTimeout(() => resolve("timeout"), PER_FILE_MS);
      }),
    ]);
    clearTimeout(timer);
    expect(outcome, `${name} within ${PER_FILE_MS} ms`).not.toBe("timeout");
    if (outcome === "timeout") break;
    if (outcome.ok) {
      opened.push(name);
      expect([name, outcome.unsafe, outcome.elements]).toEqual([name, [], 0]);
    } else {
      if (!OUR_MESSAGES.includes(outcome.message))
        strays.push(`${name}: ${outcome.message}\n${outcome.stack}`);
      refused.set(outcome.message, [...(refused.get(outcome.message) ?? []), name]);
    }
  }
  const ran = await page.evaluate(() => (window as unknown as { ran: string[] }).ran);
  console.log(
    `Word corpus: ${files.length} files, ${opened.length} opened, ${files.length - opened.length} refused` +
      [...refused]
        .map(([message, names]) => `\n  ${names.length} × ${message}: ${names.join(", ")}`)
        .join(""),
  );
  expect(strays).toEqual([]);
  expect(ran).toEqual([]);
  expect(faults).toEqual([]);
  expect(opened.length).toBeGreaterThan(files.length / 2);
  await context.close();
});

const W14 = 'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"';
const W16SE = 'xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex"';

test("symbols, check boxes, placeholders and field results show as Word shows them", async ({
  harness,
}) => {
  await expectBodies(harness, [
    [
      "a symbol in its font, a private-use code as the font's own",
      {
        body:
          `<w:p>${run("Tick ")}<w:r><w:sym w:font="Wingdings" w:char="F0FC"/></w:r>` +
          `<w:r><w:sym w:font="Symbol" w:char="03B1"/><w:t>lpha</w:t></w:r></w:p>`,
      },
      '<p>Tick <span style="font-family: &quot;Wingdings&quot;">ü</span>' +
        '<span style="font-family: &quot;Symbol&quot;">α</span>lpha</p>',
    ],
    [
      "an empty check box shows its state's character, else a ballot box",
      {
        body:
          `<w:p><w:sdt><w:sdtPr><w14:checkbox ${W14}><w14:checked w14:val="1"/>` +
          '<w14:checkedState w14:val="2612" w14:font="MS Gothic"/></w14:checkbox></w:sdtPr>' +
          `<w:sdtContent/></w:sdt>${run(" Done")}</w:p>` +
          `<w:p><w:sdt><w:sdtPr><w14:checkbox ${W14}><w14:checked w14:val="0"/></w14:checkbox>` +
          `</w:sdtPr><w:sdtContent/></w:sdt>${run(" Open")}</w:p>`,
      },
      '<p><span style="font-family: &quot;MS Gothic&quot;">☒</span> Done</p><p>☐ Open</p>',
    ],
    [
      "a check box that shows its character already shows it once",
      {
        body:
          `<w:p><w:sdt><w:sdtPr><w14:checkbox ${W14}><w14:checked w14:val="0"/></w14:checkbox>` +
          `</w:sdtPr><w:sdtContent>${run("☐")}</w:sdtContent></w:sdt>${run(" Open")}</w:p>`,
      },
      "<p>☐ Open</p>",
    ],
    [
      "placeholder text, inline and of blocks, is grey",
      {
        body:
          `<w:p>${run("Name: ")}<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr>` +
          `<w:sdtContent>${run("Click here")}</w:sdtContent></w:sdt></w:p>` +
          `<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent>${para("Job title")}</w:sdtContent></w:sdt>` +
          `<w:sdt><w:sdtPr/><w:sdtContent>${para("Filled in")}</w:sdtContent></w:sdt>`,
      },
      '<p>Name: <span style="color: #808080">Click here</span></p>' +
        '<p><span style="color: #808080">Job title</span></p><p>Filled in</p>',
    ],
    [
      "a field shows its result, not its code nor the results of fields inside its code",
      {
        body:
          "<w:p>" +
          run("Dear ") +
          complexField(
            instruction(" IF ") +
              complexField(instruction(" MERGEFIELD Name "), run("«Name»")) +
              instruction(' = "" "Sir" "Madam" '),
            run("Madam"),
          ) +
          run(", page ") +
          `<w:fldSimple w:instr="PAGE">${run("3")}</w:fldSimple></w:p>` +
          `<w:p>${complexField(instruction(" TOC "), run("Contents"))}</w:p>`,
      },
      '<p>Dear Madam, page <span data-field="page">3</span></p><p>Contents</p>',
    ],
    [
      "a field whose result and end were deleted ends there all the same",
      {
        body:
          `<w:p>${run("Keep ")}<w:r><w:fldChar w:fldCharType="begin"/></w:r>${instruction(" DATE ")}` +
          '<w:del><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:delText>Monday</w:delText></w:r>' +
          '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:del>' +
          `${run("after")}</w:p>${para("Next")}`,
      },
      "<p>Keep after</p><p>Next</p>",
    ],
    [
      "content a newer program marks as an alternative shows its fallback, in order",
      {
        body:
          `<w:p>${run("Cat ")}<w:r><mc:AlternateContent><mc:Choice Requires="w16se">` +
          `<w16se:symEx ${W16SE} w16se:font="Apple Color Emoji" w16se:char="1F431"/></mc:Choice>` +
          "<mc:Fallback><w:t>🐱</w:t></mc:Fallback></mc:AlternateContent>" +
          '<w:t xml:space="preserve"> and </w:t>' +
          '<mc:AlternateContent><mc:Choice Requires="wps"><w:t>shape</w:t></mc:Choice>' +
          '<mc:Fallback><mc:AlternateContent><mc:Choice Requires="w14"><w:t>new</w:t></mc:Choice>' +
          "<mc:Fallback><w:t>old</w:t></mc:Fallback></mc:AlternateContent><w:br/></mc:Fallback>" +
          "</mc:AlternateContent><w:t>dog</w:t></w:r></w:p>",
      },
      "<p>Cat 🐱 and old<br>dog</p>",
    ],
  ]);
});

test("alternative-format chunks show where they stand: HTML cleaned, text, and Word packages", async ({
  harness,
}) => {
  const inner = await harness.evaluate(
    async (parts) =>
      window.__penrookTest.docx.toBase64Bytes(await window.__penrookTest.docx.packageOf(parts)),
    docxParts({ body: para("From the inner package") }),
  );
  const chunk = (id: string): string => `<w:altChunk r:id="${id}"/>`;
  const result = await importOne(harness, {
    body:
      para("Before") +
      chunk("rHtml") +
      chunk("rText") +
      chunk("rWord") +
      chunk("rRtf") +
      chunk("rMissing") +
      para("After"),
    rels: [
      { id: "rHtml", type: "aFChunk", target: "chunk1.htm" },
      { id: "rText", type: "aFChunk", target: "chunk2.txt" },
      { id: "rWord", type: "aFChunk", target: "chunk3.docx" },
      { id: "rRtf", type: "aFChunk", target: "chunk4.rtf" },
      { id: "rMissing", type: "aFChunk", target: "gone.htm" },
    ],
    contentTypes:
      '<Default Extension="htm" ContentType="text/html"/>' +
      '<Default Extension="rtf" ContentType="application/rtf"/>' +
      '<Override PartName="/word/chunk2.txt" ContentType="text/plain"/>' +
      '<Override PartName="/word/chunk3.docx" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document"/>',
    parts: [
      {
        name: "word/chunk1.htm",
        data:
          "<html><head><style>p{color:red}</style><script>alert(1)</script></head>" +
          '<body><h2>Chunk   heading</h2><h5 style="color: blue">Deep</h5><h6>Deeper</h6>' +
          '<p onclick="x()">Some <b>bold</b> text</p>' +
          '<img src="https://example.invalid/x.png">' +
          '<img src="data:image/png;base64,iVBORw0KGgo=" alt=""></body></html>',
      },
      { name: "word/chunk2.txt", data: "Plain line\r\nSecond <line>" },
      { name: "word/chunk3.docx", data: inner, base64: true },
      { name: "word/chunk4.rtf", data: "{\\rtf1 Rich}" },
    ],
  });
  expect(result.html).toBe(
    "<p>Before</p><h2>Chunk heading</h2>" +
      '<h4 style="color: blue">Deep</h4><h4>Deeper</h4><p>Some <b>bold</b> text</p>' +
      '<img src="data:image/png;base64,iVBORw0KGgo=" alt="">' +
      "<p>Plain line</p><p>Second &lt;line&gt;</p><p>From the inner package</p><p>After</p>",
  );
});
