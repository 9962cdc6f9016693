// Word export in Chromium: the conversions from CSS to Word's units and
// properties, tables of document HTML in and WordprocessingML out for each
// construct (paragraphs, runs, links, pictures, lists, tables), whole
// packages (parts and their order, section properties, headers and footers,
// pictures, settings), a package opened again by our own import, and the
// same packages checked by readers that are not ours: unzip and Python's
// zipfile with its XML parser.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import type { RegionsSnapshot, Section } from "../../page/editor/document/page_regions";
import type { SavedDocument } from "../../page/formats/document_html";
import type { RunFormat } from "../../page/formats/docx";
import { expect, test } from "./support/fixtures";
import type { WrittenBlocks, WrittenPackage } from "./support/docx_writer_page";

const A4: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };
const LETTER: PageSetup = { size: "letter", orientation: "portrait", margins: "normal" };

const B = "<w:b/><w:bCs/>";
const I = "<w:i/><w:iCs/>";
const LIST_STYLE = '<w:pStyle w:val="ListParagraph"/>';
const SINGLE = 'w:val="single" w:sz="6" w:space="0" w:color="000000"';
const GREY_RULE =
  '<w:p><w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="A6A6A6"/></w:pBdr></w:pPr></w:p>';
const PAGE_BREAK = '<w:p><w:r><w:br w:type="page"/></w:r></w:p>';
const A4_PAGE =
  '<w:pgSz w:w="11906" w:h="16838"/>' +
  '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>';

/** A text run; `rPr` is the inside of its `w:rPr`. */
function r(text: string, rPr = ""): string {
  return `<w:r>${rPr ? `<w:rPr>${rPr}</w:rPr>` : ""}<w:t xml:space="preserve">${text}</w:t></w:r>`;
}

/** A paragraph; `pPr` is the inside of its `w:pPr`. */
function p(content: string, pPr = ""): string {
  return `<w:p>${pPr ? `<w:pPr>${pPr}</w:pPr>` : ""}${content}</w:p>`;
}

function numPr(level: number, id: number): string {
  return `<w:numPr><w:ilvl w:val="${level}"/><w:numId w:val="${id}"/></w:numPr>`;
}

function shd(fill: string): string {
  return `<w:shd w:val="clear" w:color="auto" w:fill="${fill}"/>`;
}

/**
 * The writer's output for each snippet. "{wide}" (2,000 × 1,000 PNG),
 * "{small}" (40 × 20 PNG), "{webp}" (30 × 10) and "{jpeg}" (20 × 20) in a
 * snippet become data URLs the engine encodes.
 */
function writeAll(
  page: Page,
  htmls: readonly string[],
  setup: PageSetup = A4,
  format?: RunFormat,
): Promise<WrittenBlocks[]> {
  return page.evaluate(
    async ({ htmls, setup, format }) => {
      const writer = window.__penrookTest.docxWriter;
      const urls: Record<string, string> = {
        wide: await writer.pictureUrl(2000, 1000, "image/png"),
        small: await writer.pictureUrl(40, 20, "image/png"),
        webp: await writer.pictureUrl(30, 10, "image/webp"),
        jpeg: await writer.pictureUrl(20, 20, "image/jpeg"),
      };
      const answers = [];
      for (const html of htmls) {
        const filled = html.replace(/\{(\w+)\}/g, (_, name: string) => urls[name]!);
        answers.push(await writer.writeBlocks(filled, setup, format));
      }
      return answers;
    },
    { htmls, setup, format },
  );
}

/** Runs a table of [title, HTML, expected XML] cases. */
async function expectXml(
  page: Page,
  cases: readonly (readonly [string, string, string])[],
  setup: PageSetup = A4,
): Promise<void> {
  const written = await writeAll(
    page,
    cases.map(([, html]) => html),
    setup,
  );
  expect(cases.map(([title], i) => [title, written[i]!.xml])).toEqual(
    cases.map(([title, , xml]) => [title, xml]),
  );
}

/** The package of `content`, with "{small}", "{webp}", "{jpeg}" in HTML replaced as in `writeAll`. */
function writePackage(
  page: Page,
  content: Partial<SavedDocument> & { body: string },
): Promise<WrittenPackage & { urls: Record<string, string> }> {
  const full: SavedDocument = { setup: A4, title: "", regions: null, ...content };
  return page.evaluate(async (content) => {
    const writer = window.__penrookTest.docxWriter;
    const urls: Record<string, string> = {
      small: await writer.pictureUrl(40, 20, "image/png"),
      webp: await writer.pictureUrl(30, 10, "image/webp"),
      jpeg: await writer.pictureUrl(20, 20, "image/jpeg"),
    };
    const fill = (html: string) => html.replace(/\{(\w+)\}/g, (_, name: string) => urls[name]!);
    const regions = content.regions && structuredClone(content.regions);
    for (const story of Object.values(regions?.stories ?? {})) story.html = fill(story.html);
    const written = await writer.writePackage({ ...content, body: fill(content.body), regions });
    return { ...written, urls };
  }, full);
}

type StorySpec = readonly [kind: "header" | "footer", html: string];
type SectionSpec = Partial<Omit<Section, "headers" | "footers">> & {
  headers?: Partial<Section["headers"]>;
  footers?: Partial<Section["footers"]>;
};

/** A regions snapshot of `stories` by key and `sections` naming them. */
function regionsOf(
  stories: Record<string, StorySpec>,
  sections: readonly SectionSpec[],
  evenAndOddHeaders = false,
): RegionsSnapshot {
  const slots = (given: Partial<Section["headers"]> = {}) => ({
    default: "",
    first: "",
    even: "",
    ...given,
  });
  return {
    version: 1,
    evenAndOddHeaders,
    stories: Object.fromEntries(
      Object.entries(stories).map(([key, [kind, html]]) => [key, { kind, html, partName: null }]),
    ),
    sections: sections.map((section) => ({
      differentFirstPage: section.differentFirstPage ?? false,
      pageNumbering: section.pageNumbering ?? { start: null, format: null },
      headers: slots(section.headers),
      footers: slots(section.footers),
    })),
  };
}

function sectionProperties(documentXml: string): string[] {
  return documentXml.match(/<w:sectPr>.*?<\/w:sectPr>/g) ?? [];
}

function relationshipLines(rels: string): string[] {
  return rels.match(/<Relationship [^>]*\/>/g) ?? [];
}

test.describe("conversions", () => {
  test("escapeXml removes what XML cannot carry and escapes markup, keeping tabs and line ends", async ({
    harness,
  }) => {
    const cases: [string, string][] = [
      ["a & b", "a &amp; b"],
      ['<x y="1">', "&lt;x y=&quot;1&quot;&gt;"],
      ["it's", "it's"],
      ["x\u0001\u0008\u000B\u000C\u001Fy\uFFFE\uFFFFz", "xyz"],
      ["tab\tline\nreturn\r", "tab\tline\nreturn\r"],
      ["\u00E9\u{1F600}", "\u00E9\u{1F600}"],
    ];
    const answers = await harness.evaluate(
      (inputs) => inputs.map((text) => window.__penrookTest.docxWriter.escapeXml(text)),
      cases.map(([input]) => input),
    );
    expect(answers).toEqual(cases.map(([, output]) => output));
  });

  test("millimetres become twips and CSS lengths points", async ({ harness }) => {
    const millimetres: [number, number][] = [
      [25.4, 1440],
      [12.7, 720],
      [210, 11906],
      [297, 16838],
      [215.9, 12240],
      [279.4, 15840],
      [0, 0],
    ];
    const lengths: [string, number | undefined, number | null][] = [
      ["12pt", undefined, 12],
      ["16px", undefined, 12],
      ["10", undefined, 7.5],
      ["1in", undefined, 72],
      ["2.54cm", undefined, 72],
      ["25.4mm", undefined, 72],
      ["2em", undefined, 22],
      ["2em", 10, 20],
      ["1.5rem", 10, 16.5],
      ["50%", undefined, 5.5],
      ["-3pt", undefined, -3],
      [" .5PT ", undefined, 0.5],
      ["normal", undefined, null],
      ["", undefined, null],
      ["auto", undefined, null],
      ["1.2.3pt", undefined, null],
      ["10vh", undefined, null],
      ["calc(2px)", undefined, null],
    ];
    const answers = await harness.evaluate(
      ({ millimetres, lengths }) => {
        const writer = window.__penrookTest.docxWriter;
        return {
          twips: millimetres.map((mm) => writer.mmToTwips(mm)),
          points: writer.lengths(lengths),
        };
      },
      {
        millimetres: millimetres.map(([mm]) => mm),
        lengths: lengths.map(([v, em]): [string, number?] => [v, em]),
      },
    );
    expect(answers.twips).toEqual(millimetres.map(([, twips]) => twips));
    expect(answers.points.map((n) => (n === null ? null : Math.round(n * 1e9) / 1e9))).toEqual(
      lengths.map(([, , points]) => points),
    );
  });

  test("CSS colours become six upper-case hex digits, nothing when transparent, black when no colour", async ({
    harness,
  }) => {
    const cases: [string, string | null][] = [
      ["#ffff00", "FFFF00"],
      ["#abc", "AABBCC"],
      ["red", "FF0000"],
      ["rgb(1, 2, 3)", "010203"],
      ["rgb(0 128 255 / 40%)", "0080FF"],
      ["rgba(255, 0, 0, 0.5)", "FF0000"],
      ["hsl(120, 100%, 25%)", "008000"],
      ["color(srgb 0 1 0)", "00FF00"],
      ["rgba(0, 0, 0, 0)", null],
      ["transparent", null],
      ["Transparent", null],
      ["inherit", null],
      ["INITIAL", null],
      ["currentColor", null],
      ["", null],
      ["not a colour", "000000"],
      ["#ggg", "000000"],
    ];
    const answers = await harness.evaluate(
      (values) => window.__penrookTest.docxWriter.colours(values),
      cases.map(([value]) => value),
    );
    expect(cases.map(([value], i) => [value, answers[i]])).toEqual(cases);
  });

  test("run properties come in the schema's order, highlights by name and other backgrounds as shading", async ({
    harness,
  }) => {
    const cases: [RunFormat, string][] = [
      [{}, ""],
      [
        {
          link: true,
          font: 'A "B"',
          b: true,
          i: true,
          s: true,
          size: 10.5,
          bg: "FFFF00",
          u: true,
          va: "superscript",
        },
        '<w:rPr><w:rStyle w:val="Hyperlink"/>' +
          '<w:rFonts w:ascii="A &quot;B&quot;" w:hAnsi="A &quot;B&quot;" w:cs="A &quot;B&quot;" w:eastAsia="A &quot;B&quot;"/>' +
          `${B}${I}<w:strike/><w:sz w:val="21"/><w:szCs w:val="21"/>` +
          '<w:highlight w:val="yellow"/><w:u w:val="single"/><w:vertAlign w:val="superscript"/></w:rPr>',
      ],
      [
        { link: true, color: "FF0000", size: 11.3, bg: "FFFE00", va: "subscript" },
        '<w:rPr><w:color w:val="FF0000"/><w:sz w:val="23"/><w:szCs w:val="23"/>' +
          `${shd("FFFE00")}<w:vertAlign w:val="subscript"/></w:rPr>`,
      ],
      [{ bg: "C0C0C0" }, '<w:rPr><w:highlight w:val="lightGray"/></w:rPr>'],
      [{ bg: "000080" }, '<w:rPr><w:highlight w:val="darkBlue"/></w:rPr>'],
    ];
    const answers = await harness.evaluate(
      (formats) => formats.map((f) => window.__penrookTest.docxWriter.runPropertiesXml(f)),
      cases.map(([format]) => format),
    );
    expect(answers).toEqual(cases.map(([, xml]) => xml));
  });

  test("an inline element's tag, then its inline style, change the run format", async ({
    harness,
  }) => {
    const cases: [string, RunFormat, RunFormat][] = [
      ["<strong>x</strong>", {}, { b: true }],
      ["<cite>x</cite>", {}, { i: true }],
      ["<ins>x</ins>", {}, { u: true }],
      ["<del>x</del>", {}, { s: true }],
      ["<sup>x</sup>", {}, { va: "superscript" }],
      ["<sub>x</sub>", { va: "superscript" }, { va: "subscript" }],
      ["<kbd>x</kbd>", {}, { font: "Consolas" }],
      ["<mark>x</mark>", {}, { bg: "FFFF00" }],
      [
        '<font face="\'Courier New\', monospace" color="navy">x</font>',
        {},
        { font: "Courier New", color: "000080" },
      ],
      ['<font color="transparent">x</font>', { color: "111111" }, { color: "111111" }],
      ['<b style="font-weight: normal">x</b>', {}, { b: false }],
      ['<span style="font-weight: 600">x</span>', {}, { b: true }],
      ['<span style="font-weight: 500">x</span>', { b: true }, { b: false }],
      ['<span style="font-style: oblique">x</span>', {}, { i: true }],
      ['<span style="text-decoration: underline line-through">x</span>', {}, { u: true, s: true }],
      ['<u style="text-decoration: none">x</u>', {}, { u: false, s: false }],
      ['<span style="vertical-align: super">x</span>', {}, { va: "superscript" }],
      ['<sup style="vertical-align: middle">x</sup>', {}, { va: "superscript" }],
      [
        '<span style="font-family: &quot;Times New Roman&quot;, serif">x</span>',
        {},
        { font: "Times New Roman" },
      ],
      ['<span style="font-size: 2em">x</span>', { size: 12 }, { size: 24 }],
      ['<span style="font-size: 150%">x</span>', {}, { size: 16.5 }],
      ['<span style="font-size: larger">x</span>', { size: 12 }, { size: 12 }],
      [
        '<span style="color: rgb(255, 0, 0); background-color: #fffe00">x</span>',
        {},
        { color: "FF0000", bg: "FFFE00" },
      ],
      ['<span style="background-color: transparent">x</span>', { bg: "FFFF00" }, { bg: "FFFF00" }],
    ];
    const answers = await harness.evaluate(
      (inputs) =>
        inputs.map(([html, format]) =>
          window.__penrookTest.docxWriter.elementFormatOf(html, format),
        ),
      cases.map(([html, format]) => [html, format] as [string, RunFormat]),
    );
    expect(cases.map(([html], i) => [html, answers[i]])).toEqual(
      cases.map(([html, , format]) => [html, format]),
    );
  });
});

test.describe("paragraphs and runs", () => {
  test("text, breaks and run formats", async ({ harness }) => {
    const bold = '<p style="font-weight: bold">';
    await expectXml(harness, [
      ["an empty body", "", ""],
      ["an empty paragraph keeps no line for its closing break", "<p><br></p>", "<w:p/>"],
      ["white space between blocks is no paragraph", "<div>\n  <p>a</p>\u200B \n</div>", p(r("a"))],
      [
        "a tab splits the text into three runs",
        "<p>a\tb</p>",
        p(r("a") + "<w:r><w:tab/></w:r>" + r("b")),
      ],
      [
        "runs of a tab keep their format",
        "<p><b>a\tb</b></p>",
        p(r("a", B) + `<w:r><w:rPr>${B}</w:rPr><w:tab/></w:r>` + r("b", B)),
      ],
      [
        "line breaks inside a paragraph stay, the closing one goes",
        "<p>a<br>b\nc<i><br></i></p>",
        p(r("a") + "<w:r><w:br/></w:r>" + r("b") + "<w:r><w:br/></w:r>" + r("c")),
      ],
      [
        "two closing breaks keep one empty line",
        "<p>a<br><br></p>",
        p(r("a") + "<w:r><w:br/></w:r>"),
      ],
      [
        "characters XML cannot carry are removed, markup is escaped",
        '<p>x\u0001y\uFFFF &amp; &lt;z&gt; \u200B"q"</p>',
        p(r("xy &amp; &lt;z&gt; &quot;q&quot;")),
      ],
      [
        "a paragraph's bold reaches its runs, a normal span turns it off",
        `${bold}a<span style="font-weight: normal">b</span></p>`,
        p(r("a", B) + r("b")),
      ],
      [
        "nested inline formats add up",
        "<p><b><i>x</i></b><u><s>y</s></u><code>z</code></p>",
        p(
          r("x", B + I) +
            r("y", '<w:strike/><w:u w:val="single"/>') +
            r(
              "z",
              '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas" w:eastAsia="Consolas"/>',
            ),
        ),
      ],
      [
        "yellow is a highlight, a near-yellow a shading",
        '<p><span style="background-color: #ffff00">a</span><span style="background-color: #fffe00">b</span></p>',
        p(r("a", '<w:highlight w:val="yellow"/>') + r("b", shd("FFFE00"))),
      ],
      [
        "unknown elements are their text, comments nothing",
        "<p><x-thing>one</x-thing><!-- no --><span></span>two</p>",
        p(r("one") + r("two")),
      ],
      [
        "a paragraph's background is its shading and not its runs'",
        '<p style="background-color: yellow; color: #ff0000; font-size: 14pt">t</p>',
        p(r("t", '<w:color w:val="FF0000"/><w:sz w:val="28"/><w:szCs w:val="28"/>'), shd("FFFF00")),
      ],
    ]);
  });

  test("paragraph styles, spacing, indentation and alignment", async ({ harness }) => {
    const style = (id: string) => `<w:pStyle w:val="${id}"/>`;
    await expectXml(harness, [
      [
        "headings map to four styles",
        "<h1>a</h1><h3>b</h3><h5>c</h5><h6>d</h6>",
        p(r("a"), style("Heading1")) +
          p(r("b"), style("Heading3")) +
          p(r("c"), style("Heading4")) +
          p(r("d"), style("Heading4")),
      ],
      [
        "title and subtitle classes",
        '<p class="title">T</p><p class="x subtitle">S</p>',
        p(r("T"), style("Title")) + p(r("S"), style("Subtitle")),
      ],
      [
        "a quote of text is one Quote paragraph",
        "<blockquote>q <b>r</b></blockquote>",
        p(r("q ") + r("r", B), style("Quote")),
      ],
      [
        "a quote of blocks gives its paragraphs the Quote style, a heading keeps its own",
        "<blockquote><p>q</p><h2>h</h2>loose</blockquote>",
        p(r("q"), style("Quote")) + p(r("h"), style("Heading2")) + p(r("loose"), style("Quote")),
      ],
      [
        "preformatted text is Consolas with its line ends as breaks",
        "<pre>a\n b</pre>",
        p(
          r(
            "a",
            '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas" w:eastAsia="Consolas"/>',
          ) +
            '<w:r><w:rPr><w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas" w:eastAsia="Consolas"/></w:rPr><w:br/></w:r>' +
            r(
              " b",
              '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas" w:cs="Consolas" w:eastAsia="Consolas"/>',
            ),
        ),
      ],
      [
        "margins, line height, indents and alignment, in the schema's order",
        '<p style="text-align: justify; text-indent: -18pt; margin: 6pt 10pt 12px 0.5in; line-height: 1.5; background-color: #eeeeee">t</p>',
        p(
          r("t"),
          shd("EEEEEE") +
            '<w:spacing w:before="120" w:after="180" w:line="360" w:lineRule="auto"/>' +
            '<w:ind w:left="720" w:right="200" w:hanging="360"/><w:jc w:val="both"/>',
        ),
      ],
      [
        "a percentage line height, an exact one, and normal",
        '<p style="line-height: 150%">a</p><p style="line-height: 18pt; text-indent: 1em">b</p><p style="line-height: normal">c</p>',
        p(r("a"), '<w:spacing w:line="360" w:lineRule="auto"/>') +
          p(r("b"), '<w:spacing w:line="360" w:lineRule="exact"/><w:ind w:firstLine="220"/>') +
          p(r("c")),
      ],
      [
        "negative margins: no space between paragraphs, but an indent may stick out",
        '<p style="margin: -6pt -1in -2pt -0.5in">a</p>',
        p(r("a"), '<w:spacing w:before="0" w:after="0"/><w:ind w:left="-720" w:right="-1440"/>'),
      ],
      [
        "alignments",
        '<p style="text-align: center">a</p><p style="text-align: end">b</p><p style="text-align: left">c</p>',
        p(r("a"), '<w:jc w:val="center"/>') + p(r("b"), '<w:jc w:val="right"/>') + p(r("c")),
      ],
      [
        "a block of blocks does not pass its own style on; loose text beside them is a paragraph",
        '<div style="text-align: center"><p>a</p>b</div>',
        p(r("a")) + p(r("b")),
      ],
      [
        "rules: plain, page break, section break",
        '<hr><hr class="page-break"><hr class="page-break section-break"><hr class="page-break section-break">',
        GREY_RULE +
          PAGE_BREAK +
          '<w:p><w:pPr><w:sectPr data-velk-section="0"/></w:pPr></w:p>' +
          '<w:p><w:pPr><w:sectPr data-velk-section="1"/></w:pPr></w:p>',
      ],
    ]);
  });

  test("links of web and mail schemes become hyperlinks, each with its own relationship", async ({
    harness,
  }) => {
    const [written] = await writeAll(harness, [
      '<p><a href="https://example.com/?a=1&amp;b=2">one</a> <a href="#top">two</a>' +
        ' <a href="MAILTO:x@example.com" style="color: red">three</a>' +
        ' <a href="javascript:void 0">four</a> <a>five</a>' +
        ' <a href=" ftp://example.com/a b ">six</a></p>',
    ]);
    const link = '<w:rStyle w:val="Hyperlink"/>';
    expect(written!.xml).toBe(
      p(
        `<w:hyperlink r:id="rId10">${r("one", link)}</w:hyperlink>` +
          r(" ") +
          r("two") +
          r(" ") +
          `<w:hyperlink r:id="rId11">${r("three", '<w:color w:val="FF0000"/>')}</w:hyperlink>` +
          r(" ") +
          r("four") +
          r(" ") +
          r("five") +
          r(" ") +
          `<w:hyperlink r:id="rId12">${r("six", link)}</w:hyperlink>`,
      ),
    );
    expect(written!.rels).toEqual([
      { id: "rId10", type: "hyperlink", target: "https://example.com/?a=1&b=2", external: true },
      { id: "rId11", type: "hyperlink", target: "MAILTO:x@example.com", external: true },
      // A target must be a valid URI: the space is escaped.
      { id: "rId12", type: "hyperlink", target: "ftp://example.com/a%20b", external: true },
    ]);
  });
});

test.describe("pictures", () => {
  const extent = (xml: string) =>
    Array.from(xml.matchAll(/<wp:extent cx="(\d+)" cy="(\d+)"\/>/g), (m) => [
      Number(m[1]),
      Number(m[2]),
    ]);

  test("a picture is an inline drawing of its size, and one data URL is one relationship", async ({
    harness,
  }) => {
    const [written] = await writeAll(harness, ['<p><img src="{small}">x<img src="{small}"></p>']);
    const graphic = (id: number) =>
      `<wp:docPr id="${id}" name="Picture ${id}"/>` +
      '<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>' +
      '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>' +
      `<pic:nvPicPr><pic:cNvPr id="${id}" name="Picture ${id}"/><pic:cNvPicPr/></pic:nvPicPr>` +
      '<pic:blipFill><a:blip r:embed="rId10"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>' +
      '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="381000" cy="190500"/></a:xfrm>' +
      '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>';
    const drawing = (id: number) =>
      '<w:r><w:drawing xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"' +
      ' xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"' +
      ' xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">' +
      '<wp:inline distT="0" distB="0" distL="0" distR="0">' +
      '<wp:extent cx="381000" cy="190500"/><wp:effectExtent l="0" t="0" r="0" b="0"/>' +
      `${graphic(id)}</wp:inline></w:drawing></w:r>`;
    expect(written!.xml).toBe(p(drawing(1) + r("x") + drawing(2)));
    expect(written!.rels).toEqual([
      { id: "rId10", type: "image", target: "media/image1.png", external: false },
    ]);
    expect(written!.drawingId).toBe(2);
  });

  test("sizes: attributes, inline CSS, the text width as the limit, the height scaled unless given", async ({
    harness,
  }) => {
    const cases: [string, string, number[][]][] = [
      ["natural size", '<p><img src="{small}"></p>', [[381000, 190500]]],
      // Letter's text is 624 pixels wide.
      [
        "too wide: the text width, height scaled",
        '<p><img src="{wide}"></p>',
        [[5943600, 2971800]],
      ],
      ["too wide with a height", '<p><img src="{wide}" height="100"></p>', [[5943600, 952500]]],
      ["width attribute", '<p><img src="{small}" width="300"></p>', [[2857500, 1428750]]],
      ["both attributes", '<p><img src="{small}" width="10" height="70"></p>', [[95250, 666750]]],
      [
        "CSS width in points",
        '<p><img src="{small}" style="width: 150pt"></p>',
        [[1905000, 952500]],
      ],
      [
        "CSS width as a share of the text",
        '<p><img src="{small}" style="width: 50%"></p>',
        [[2971800, 1485900]],
      ],
      [
        "a width that is no number",
        '<p><img src="{small}" width="wide" style="width: auto"></p>',
        [[381000, 190500]],
      ],
    ];
    const written = await writeAll(
      harness,
      cases.map(([, html]) => html),
      LETTER,
    );
    expect(cases.map(([title], i) => [title, extent(written[i]!.xml)])).toEqual(
      cases.map(([title, , sizes]) => [title, sizes]),
    );
  });

  test("a floated picture is anchored to its side; pictures without data are dropped", async ({
    harness,
  }) => {
    const written = await writeAll(harness, [
      '<p><img src="{small}" style="float: right">t</p>',
      '<p>a<img src="https://example.com/x.png"><img src="data:image/png;base64,aGVsbG8=">' +
        '<img src="data:image/png;base64,%%%">b</p>',
    ]);
    const anchored = written[0]!.xml;
    expect(anchored).toContain(
      '<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" relativeHeight="1"' +
        ' behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>' +
        '<wp:positionH relativeFrom="column"><wp:align>right</wp:align></wp:positionH>' +
        '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>' +
        '<wp:extent cx="381000" cy="190500"/><wp:effectExtent l="0" t="0" r="0" b="0"/>' +
        '<wp:wrapSquare wrapText="bothSides"/><wp:docPr id="1" name="Picture 1"/>',
    );
    expect(anchored).not.toContain("<wp:inline");
    expect(written[1]).toMatchObject({
      xml: p(r("a") + r("b")),
      rels: [],
      pictures: [],
      drawingId: 0,
    });
  });

  test("data URLs: base64 over several lines, percent-encoded text, parameters; nothing for other URLs", async ({
    harness,
  }) => {
    const answers = await harness.evaluate(() => {
      const { parseDataUrl } = window.__penrookTest.docxWriter;
      const show = (url: string) => {
        const parsed = parseDataUrl(url);
        return parsed ? [parsed.type, Array.from(parsed.bytes)] : null;
      };
      return [
        show("data:IMAGE/PNG;base64,AAEC\n/w=="),
        show("data:,A%20b%zz"),
        show("data:image/svg+xml;charset=utf-8,%3C%C3%A9"),
        show("data:text/plain;charset=utf-8;BASE64,aGk="),
        show("data:image/png;base64,a"),
        show("https://example.com/x.png"),
        show("data:image/png;base64"),
      ];
    });
    expect(answers).toEqual([
      ["image/png", [0, 1, 2, 255]],
      ["", [65, 32, 98, 37, 122, 122]],
      ["image/svg+xml", [0x3c, 0xc3, 0xa9]],
      ["text/plain", [104, 105]],
      null,
      null,
      null,
    ]);
  });
});

test.describe("lists", () => {
  test("ordered lists each get a definition, bulleted lists share one; items, continuations and nesting", async ({
    harness,
  }) => {
    const cases: [string, string, string, object[]][] = [
      [
        "an OL of letters from 3",
        '<ol type="a" start="3"><li>x</li><li>y</li></ol>',
        p(r("x"), LIST_STYLE + numPr(0, 2)) + p(r("y"), LIST_STYLE + numPr(0, 2)),
        [{ format: "lowerLetter", start: 3, depth: 0 }],
      ],
      [
        "two OLs restart on their own, ULs share numbering 1",
        "<ol><li>a</li></ol><ul><li>b</li></ul><ol><li>c</li></ol><ul><li>d</li></ul>",
        p(r("a"), LIST_STYLE + numPr(0, 2)) +
          p(r("b"), LIST_STYLE + numPr(0, 1)) +
          p(r("c"), LIST_STYLE + numPr(0, 3)) +
          p(r("d"), LIST_STYLE + numPr(0, 1)),
        [
          { format: "decimal", start: 1, depth: 0 },
          { format: "decimal", start: 1, depth: 0 },
        ],
      ],
      [
        "formats and starts",
        '<ol type="A" start="0"></ol><ol type="i" start="x"></ol><ol type="I" start="-2"></ol><ol type="1" start="2.7"></ol><ol type="disc" start=" 12 "></ol>',
        "",
        [
          { format: "upperLetter", start: 1, depth: 0 },
          { format: "lowerRoman", start: 1, depth: 0 },
          { format: "upperRoman", start: 1, depth: 0 },
          { format: "decimal", start: 2, depth: 0 },
          { format: "decimal", start: 12, depth: 0 },
        ],
      ],
      [
        "an item of two paragraphs: a numbered one and an indented one without a number",
        "<ul><li><p>one</p><p>two</p></li></ul>",
        p(r("one"), LIST_STYLE + numPr(0, 1)) + p(r("two"), LIST_STYLE + '<w:ind w:left="720"/>'),
        [],
      ],
      [
        "a nested list is a level deeper, and so is its continuation's indent",
        '<ol><li>a<ul><li>b<p>c</p>lost</li></ul></li><li style="margin-left: 2in">d</li></ol>',
        p(r("a"), LIST_STYLE + numPr(0, 2)) +
          p(r("b"), LIST_STYLE + numPr(1, 1)) +
          p(r("c"), LIST_STYLE + '<w:ind w:left="1440"/>') +
          p(r("d"), LIST_STYLE + numPr(0, 2)),
        [{ format: "decimal", start: 1, depth: 0 }],
      ],
      [
        "an item that starts with a list is an empty numbered paragraph first",
        "<ul><li><ol><li>x</li></ol></li></ul>",
        p("", LIST_STYLE + numPr(0, 1)) + p(r("x"), LIST_STYLE + numPr(1, 2)),
        [{ format: "decimal", start: 1, depth: 1 }],
      ],
      [
        "a list directly in a list stays at its level; other children are blocks, text is ignored",
        "<ul>text<ul><li>x</li></ul><p>p</p></ul>",
        p(r("x"), LIST_STYLE + numPr(0, 1)) + p(r("p")),
        [],
      ],
      [
        "an item's first block gives only its content; a continuation with its own margin keeps it",
        '<ul><li><h2>h</h2><p style="margin-left: 1in">m</p></li></ul>',
        p(r("h"), LIST_STYLE + numPr(0, 1)) + p(r("m"), LIST_STYLE + '<w:ind w:left="1440"/>'),
        [],
      ],
      [
        "ten levels deep is level 8",
        "<ul><li>0" + "<ul><li>n".repeat(9) + "</li></ul>".repeat(9) + "</li></ul>",
        p(r("0"), LIST_STYLE + numPr(0, 1)) +
          Array.from({ length: 9 }, (_, k) =>
            p(r("n"), LIST_STYLE + numPr(Math.min(k + 1, 8), 1)),
          ).join(""),
        [],
      ],
    ];
    const written = await writeAll(
      harness,
      cases.map(([, html]) => html),
    );
    expect(cases.map(([title], i) => [title, written[i]!.xml, written[i]!.lists])).toEqual(
      cases.map(([title, , xml, lists]) => [title, xml, lists]),
    );
  });

  test("the numbering part: bullets for instance 1, one abstract definition per ordered list", async ({
    harness,
  }) => {
    const xml = await harness.evaluate(() =>
      window.__penrookTest.docxWriter.numberingXml([
        { format: "decimal", start: 1, depth: 0 },
        { format: "lowerLetter", start: 3, depth: 1 },
      ]),
    );
    const abstracts = xml.match(/<w:abstractNum .*?<\/w:abstractNum>/g) ?? [];
    expect(abstracts).toHaveLength(3);
    const levels = (abstract: string) =>
      Array.from(
        abstract.matchAll(
          /<w:lvl w:ilvl="(\d)"><w:start w:val="(\d+)"\/><w:numFmt w:val="(\w+)"\/><w:lvlText w:val="([^"]*)"\/><w:lvlJc w:val="left"\/><w:pPr><w:ind w:left="(\d+)" w:hanging="360"\/><\/w:pPr><\/w:lvl>/g,
        ),
        (m) => m.slice(1).join(" "),
      );
    expect(levels(abstracts[0]!)).toEqual(
      Array.from(
        { length: 9 },
        (_, l) => `${l} 1 bullet ${["\u2022", "o", "\u25AA"][l % 3]} ${720 * (l + 1)}`,
      ),
    );
    const ordered = (own: number, format: string, start: number) =>
      Array.from({ length: 9 }, (_, l) =>
        l === own
          ? `${l} ${start} ${format} %${l + 1}. ${720 * (l + 1)}`
          : `${l} 1 ${["decimal", "lowerLetter", "lowerRoman"][l % 3]} %${l + 1}. ${720 * (l + 1)}`,
      );
    expect(levels(abstracts[1]!)).toEqual(ordered(0, "decimal", 1));
    expect(levels(abstracts[2]!)).toEqual(ordered(1, "lowerLetter", 3));
    expect(abstracts.every((a) => a.includes('<w:multiLevelType w:val="hybridMultilevel"/>'))).toBe(
      true,
    );
    expect(
      xml.endsWith(
        '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>' +
          '<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>' +
          '<w:num w:numId="3"><w:abstractNumId w:val="2"/></w:num></w:numbering>',
      ),
    ).toBe(true);
  });
});

test.describe("tables", () => {
  const tableProperties = (width: number, border: string) =>
    `<w:tblPr><w:tblW w:w="${width}" w:type="dxa"/><w:tblBorders>` +
    ["top", "left", "bottom", "right", "insideH", "insideV"]
      .map((side) => `<w:${side} ${border}/>`)
      .join("") +
    '</w:tblBorders><w:tblLayout w:type="fixed"/>' +
    '<w:tblCellMar><w:left w:w="108" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar>' +
    '<w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" w:noHBand="0" w:noVBand="1"/></w:tblPr>';
  const gridOf = (...widths: number[]) =>
    `<w:tblGrid>${widths.map((w) => `<w:gridCol w:w="${w}"/>`).join("")}</w:tblGrid>`;
  const tc = (width: number, content: string, extra = "") =>
    `<w:tc><w:tcPr><w:tcW w:w="${width}" w:type="dxa"/>${extra}</w:tcPr>${content}</w:tc>`;

  test("grid, spans, merges, header rows, borders and widths", async ({ harness }) => {
    await expectXml(harness, [
      [
        "a table 50% wide of three columns, a THEAD row, a cell over two rows",
        '<table style="width: 50%"><thead><tr><th>h</th><th>i</th><th>j</th></tr></thead>' +
          '<tbody><tr><td rowspan="2">1</td><td>2</td><td>3</td></tr><tr><td>4</td><td>5</td></tr></tbody></table>',
        "<w:tbl>" +
          tableProperties(4515, SINGLE) +
          gridOf(1505, 1505, 1505) +
          "<w:tr><w:trPr><w:tblHeader/></w:trPr>" +
          tc(1505, p(r("h", B))) +
          tc(1505, p(r("i", B))) +
          tc(1505, p(r("j", B))) +
          "</w:tr><w:tr>" +
          tc(1505, p(r("1")), '<w:vMerge w:val="restart"/>') +
          tc(1505, p(r("2"))) +
          tc(1505, p(r("3"))) +
          "</w:tr><w:tr>" +
          tc(1505, "<w:p/>", "<w:vMerge/>") +
          tc(1505, p(r("4"))) +
          tc(1505, p(r("5"))) +
          "</w:tr></w:tbl>",
      ],
      [
        "borderless cells give nil borders; a column span, a short row, column widths in proportion",
        '<table><colgroup><col style="width: 1px"><col style="width: 3cm"></colgroup>' +
          '<tr><td colspan="2" style="border: none; background-color: #ff0000">a</td></tr>' +
          '<tr><td style="border-style: none">b</td></tr></table>',
        "<w:tbl>" +
          tableProperties(9030, 'w:val="nil"') +
          gridOf(2258, 6773) +
          "<w:tr>" +
          tc(9031, p(r("a")), `<w:gridSpan w:val="2"/>${shd("FF0000")}`) +
          "</w:tr><w:tr>" +
          tc(2258, p(r("b"))) +
          tc(6773, "<w:p/>") +
          "</w:tr></w:tbl>",
      ],
      [
        "one bordered cell borders the table; col widths that do not fit the columns are ignored; wider than 100% is 100%",
        '<table style="width: 150%"><col style="width: 10px"><tr><td style="border: none">a</td><td>b</td></tr></table>',
        "<w:tbl>" +
          tableProperties(9030, SINGLE) +
          gridOf(4515, 4515) +
          "<w:tr>" +
          tc(4515, p(r("a"))) +
          tc(4515, p(r("b"))) +
          "</w:tr></w:tbl>",
      ],
      [
        "a cell of blocks, a cell ending in a table, an empty cell; a section break in a cell turns the page only",
        '<table><tr><td style="text-align: center"><p>x</p>y</td>' +
          "<td><table><tr><td>in</td></tr></table></td>" +
          '<td></td><td><hr class="page-break section-break"></td></tr></table>',
        "<w:tbl>" +
          tableProperties(9030, SINGLE) +
          gridOf(2258, 2258, 2258, 2258) +
          "<w:tr>" +
          tc(2258, p(r("x")) + p(r("y"), '<w:jc w:val="center"/>')) +
          tc(
            2258,
            "<w:tbl>" +
              tableProperties(9030, SINGLE) +
              gridOf(9030) +
              `<w:tr>${tc(9030, p(r("in")))}</w:tr></w:tbl><w:p/>`,
          ) +
          tc(2258, "<w:p/>") +
          tc(2258, PAGE_BREAK) +
          "</w:tr></w:tbl>",
      ],
      ["a table without rows writes nothing", "<table><caption>c</caption></table>", ""],
      [
        "a row span ends with its row group",
        '<table><tbody><tr><td rowspan="5">a</td></tr></tbody><tfoot><tr><td>b</td></tr></tfoot></table>',
        "<w:tbl>" +
          tableProperties(9030, SINGLE) +
          gridOf(9030) +
          `<w:tr>${tc(9030, p(r("a")))}</w:tr><w:tr>${tc(9030, p(r("b")))}</w:tr></w:tbl>`,
      ],
    ]);
  });
});

test.describe("packages", () => {
  test("a new empty document: the parts in order, one empty paragraph and an A4 portrait section", async ({
    harness,
  }) => {
    const written = await writePackage(harness, { body: "<p><br></p>", title: 'Notes & "drafts"' });
    expect(written.entries).toEqual([
      { name: "[Content_Types].xml", method: 8 },
      { name: "_rels/.rels", method: 8 },
      { name: "docProps/core.xml", method: 8 },
      { name: "word/document.xml", method: 8 },
      { name: "word/_rels/document.xml.rels", method: 8 },
      { name: "word/styles.xml", method: 8 },
      { name: "word/numbering.xml", method: 8 },
      { name: "word/settings.xml", method: 8 },
    ]);
    const declaration = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
    for (const text of Object.values(written.parts))
      expect(text.startsWith(declaration)).toBe(true);
    expect(written.parts["word/document.xml"]).toBe(
      declaration +
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"' +
        ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
        `<w:body><w:p/><w:sectPr>${A4_PAGE}</w:sectPr></w:body></w:document>`,
    );
    expect(written.parts["docProps/core.xml"]).toContain(
      "<dc:title>Notes &amp; &quot;drafts&quot;</dc:title></cp:coreProperties>",
    );
    expect(relationshipLines(written.parts["_rels/.rels"]!)).toEqual([
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>',
      '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>',
    ]);
    expect(relationshipLines(written.parts["word/_rels/document.xml.rels"]!)).toEqual(
      ["styles", "numbering", "settings"].map(
        (type, i) =>
          `<Relationship Id="rId${i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${type}.xml"/>`,
      ),
    );
    expect(written.parts["word/settings.xml"]).toContain(
      '<w:defaultTabStop w:val="720"/><w:compat>',
    );
    const body = await writePackage(harness, { body: "" });
    expect(body.parts["word/document.xml"]).toContain(`<w:body><w:p/><w:sectPr>`);
  });

  test("page sizes, orientation and margins", async ({ harness }) => {
    const cases: [PageSetup, string][] = [
      [LETTER, '<w:pgSz w:w="12240" w:h="15840"/>'],
      [
        { size: "letter", orientation: "landscape", margins: "narrow" },
        '<w:pgSz w:w="15840" w:h="12240" w:orient="landscape"/>' +
          '<w:pgMar w:top="720" w:right="720" w:bottom="720" w:left="720" w:header="360" w:footer="360" w:gutter="0"/>',
      ],
      [{ size: "tabloid", orientation: "sideways", margins: "odd" }, A4_PAGE],
      [
        {
          size: "a5",
          orientation: "portrait",
          margins: "custom",
          customMargins: { t: 10, b: 20, l: 15, r: 5 },
          headerDistance: 4,
          footerDistance: 30,
        },
        '<w:pgSz w:w="8391" w:h="11906"/>' +
          '<w:pgMar w:top="567" w:right="283" w:bottom="1134" w:left="850" w:header="227" w:footer="567" w:gutter="0"/>',
      ],
    ];
    for (const [setup, expected] of cases) {
      const written = await writePackage(harness, { body: "<p>x</p>", setup });
      expect([setup, written.parts["word/document.xml"]]).toEqual([
        setup,
        expect.stringContaining(`<w:sectPr>${expected}`),
      ]);
    }
  });

  test("two section breaks make three sections, all with the one regions section's header and footer", async ({
    harness,
  }) => {
    const written = await writePackage(harness, {
      body: '<p>1</p><hr class="page-break section-break"><p>2</p><hr class="page-break section-break"><p>3</p>',
      regions: regionsOf({ h: ["header", "<p>H</p>"], f: ["footer", "<p>F</p>"] }, [
        { headers: { default: "h" }, footers: { default: "f" } },
      ]),
    });
    const document = written.parts["word/document.xml"]!;
    const expected =
      '<w:sectPr><w:headerReference w:type="default" r:id="rId10"/>' +
      `<w:footerReference w:type="default" r:id="rId11"/>${A4_PAGE}</w:sectPr>`;
    expect(sectionProperties(document)).toEqual([expected, expected, expected]);
    expect(document).toContain(
      p(r("1")) + p("", expected) + p(r("2")) + p("", expected) + p(r("3")) + expected,
    );
    expect(document).not.toContain("data-velk-section");
    expect(Object.keys(written.parts).filter((name) => /header|footer/.test(name))).toEqual([
      "word/header1.xml",
      "word/footer2.xml",
    ]);
  });

  test("sections take their own stories; one story shared by two sections is written once", async ({
    harness,
  }) => {
    const written = await writePackage(harness, {
      body: '<p>1</p><hr class="page-break section-break"><p>2</p><hr class="page-break section-break"><p>3</p>',
      regions: regionsOf(
        {
          shared: ["header", "<p>Shared</p>"],
          cover: ["header", "<p>Cover</p>"],
          empty: ["footer", "<p></p>"],
          even: ["footer", "<p>Even</p>"],
        },
        [
          {
            headers: { default: "shared", first: "cover" },
            differentFirstPage: true,
            pageNumbering: { start: 0, format: null },
          },
          {
            headers: { default: "shared" },
            footers: { default: "empty", even: "even" },
            pageNumbering: { start: 5, format: "decimal" },
          },
          { headers: { default: "shared" }, pageNumbering: { start: -4, format: null } },
        ],
        true,
      ),
    });
    expect(written.entries.map((entry) => entry.name).slice(8)).toEqual([
      "word/header1.xml",
      "word/header2.xml",
      "word/footer3.xml",
    ]);
    expect(sectionProperties(written.parts["word/document.xml"]!)).toEqual([
      '<w:sectPr><w:headerReference w:type="default" r:id="rId10"/><w:headerReference w:type="first" r:id="rId11"/>' +
        `${A4_PAGE}<w:pgNumType w:start="1"/><w:titlePg/></w:sectPr>`,
      '<w:sectPr><w:headerReference w:type="default" r:id="rId10"/><w:footerReference w:type="even" r:id="rId12"/>' +
        `${A4_PAGE}<w:pgNumType w:start="5"/></w:sectPr>`,
      `<w:sectPr><w:headerReference w:type="default" r:id="rId10"/>${A4_PAGE}<w:pgNumType w:start="1"/></w:sectPr>`,
    ]);
    expect(relationshipLines(written.parts["word/_rels/document.xml.rels"]!).slice(3)).toEqual(
      [
        ["rId10", "header", "header1.xml"],
        ["rId11", "header", "header2.xml"],
        ["rId12", "footer", "footer3.xml"],
      ].map(
        ([id, type, target]) =>
          `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${target}"/>`,
      ),
    );
    expect(written.parts["[Content_Types].xml"]).toContain(
      '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>' +
        '<Override PartName="/word/header2.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>' +
        '<Override PartName="/word/footer3.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/></Types>',
    );
    expect(written.parts["word/settings.xml"]).toContain(
      '<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"' +
        ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
        '<w:defaultTabStop w:val="720"/><w:evenAndOddHeaders/><w:compat>' +
        '<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/>' +
        "</w:compat></w:settings>",
    );
  });

  test("a header: tight paragraphs in the default text look, its own relationships, page breaks for its section breaks", async ({
    harness,
  }) => {
    const written = await writePackage(harness, {
      body: '<p><a href="https://example.com/body">b</a><img src="{small}"></p>',
      regions: regionsOf(
        {
          h: [
            "header",
            '<p>H <a href="https://example.com/h">link</a><img src="{small}"><img src="{jpeg}"></p>' +
              '<hr class="page-break section-break"><p style="margin-top: 6pt; color: blue">x</p>',
          ],
        },
        [{ headers: { default: "h" } }],
      ),
    });
    const look =
      '<w:rFonts w:ascii="Aptos" w:hAnsi="Aptos" w:cs="Aptos" w:eastAsia="Aptos"/><w:color w:val="000000"/><w:sz w:val="22"/><w:szCs w:val="22"/>';
    const header = written.parts["word/header1.xml"]!;
    expect(header).toMatch(
      /^<\?xml[^>]*\?>\n<w:hdr xmlns:w="[^"]+" xmlns:r="[^"]+"><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="276" w:lineRule="auto"\/><\/w:pPr>/,
    );
    expect(header).toContain(
      r("H ", look) +
        // The story's colour counts as the link's own: no Hyperlink style.
        `<w:hyperlink r:id="rId12">${r("link", look)}</w:hyperlink>`,
    );
    expect(header).toContain(
      PAGE_BREAK +
        p(
          r("x", look.replace("000000", "0000FF")),
          '<w:spacing w:before="120" w:after="0" w:line="276" w:lineRule="auto"/>',
        ) +
        "</w:hdr>",
    );
    expect(sectionProperties(written.parts["word/document.xml"]!)).toHaveLength(1);
    const type = (name: string) =>
      `http://schemas.openxmlformats.org/officeDocument/2006/relationships/${name}`;
    // The body's link and picture come first; the header repeats the picture and adds its own.
    expect(relationshipLines(written.parts["word/_rels/header1.xml.rels"]!)).toEqual([
      `<Relationship Id="rId11" Type="${type("image")}" Target="media/image1.png"/>`,
      `<Relationship Id="rId12" Type="${type("hyperlink")}" Target="https://example.com/h" TargetMode="External"/>`,
      `<Relationship Id="rId13" Type="${type("image")}" Target="media/image2.jpeg"/>`,
    ]);
    expect(relationshipLines(written.parts["word/_rels/document.xml.rels"]!).slice(3)).toEqual([
      `<Relationship Id="rId10" Type="${type("hyperlink")}" Target="https://example.com/body" TargetMode="External"/>`,
      `<Relationship Id="rId11" Type="${type("image")}" Target="media/image1.png"/>`,
      `<Relationship Id="rId12" Type="${type("hyperlink")}" Target="https://example.com/h" TargetMode="External"/>`,
      `<Relationship Id="rId13" Type="${type("image")}" Target="media/image2.jpeg"/>`,
      `<Relationship Id="rId14" Type="${type("header")}" Target="header1.xml"/>`,
    ]);
    expect(written.entries.slice(8)).toEqual([
      { name: "word/header1.xml", method: 8 },
      { name: "word/_rels/header1.xml.rels", method: 8 },
      { name: "word/media/image1.png", method: 0 },
      { name: "word/media/image2.jpeg", method: 0 },
    ]);
    // Drawing ids run on from the body into the header.
    expect(Array.from(header.matchAll(/<wp:docPr id="(\d+)"/g), (m) => m[1])).toEqual(["2", "3"]);
  });

  test("pictures: PNG and JPEG bytes as they came, WebP as PNG, only pictures that were written", async ({
    harness,
  }) => {
    const written = await writePackage(harness, {
      body:
        '<p><img src="{jpeg}"><img src="{webp}"><img src="{jpeg}"><img src="{small}">' +
        '<img src="https://example.com/x.png"></p>',
      // A story no section shows is written all the same.
      regions: regionsOf({ f: ["footer", '<p><img src="{small}"></p>'] }, [{}]),
    });
    const dataOf = (url: string) => url.slice(url.indexOf(",") + 1);
    expect(written.entries.slice(8).map((entry) => [entry.name, entry.method])).toEqual([
      ["word/footer1.xml", 8],
      ["word/_rels/footer1.xml.rels", 8],
      ["word/media/image1.jpeg", 0],
      ["word/media/image2.png", 0],
      ["word/media/image3.png", 0],
    ]);
    expect(written.media["word/media/image1.jpeg"]!.base64).toBe(dataOf(written.urls.jpeg!));
    expect(written.media["word/media/image3.png"]!.base64).toBe(dataOf(written.urls.small!));
    const converted = written.media["word/media/image2.png"]!;
    expect([converted.head, converted.width, converted.height]).toEqual(["89504e47", 30, 10]);
    expect(written.parts["word/document.xml"]!.match(/<a:blip r:embed="(\w+)"\/>/g)).toEqual([
      '<a:blip r:embed="rId10"/>',
      '<a:blip r:embed="rId11"/>',
      '<a:blip r:embed="rId10"/>',
      '<a:blip r:embed="rId12"/>',
    ]);
  });

  test("lists of the body and of a header share the numbering part", async ({ harness }) => {
    const written = await writePackage(harness, {
      body: '<ol type="i" start="4"><li>a</li></ol>',
      regions: regionsOf({ h: ["header", "<ol><li>h</li></ol>"] }, [{ headers: { default: "h" } }]),
    });
    const numbering = written.parts["word/numbering.xml"]!;
    expect(
      numbering.match(/<w:num w:numId="\d+"><w:abstractNumId w:val="\d+"\/><\/w:num>/g),
    ).toEqual([
      '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>',
      '<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>',
      '<w:num w:numId="3"><w:abstractNumId w:val="2"/></w:num>',
    ]);
    expect(numbering).toContain(
      '<w:lvl w:ilvl="0"><w:start w:val="4"/><w:numFmt w:val="lowerRoman"/>',
    );
    expect(written.parts["word/header1.xml"]).toContain(numPr(0, 3));
  });

  test("the styles part defines every style the writer names", async ({ harness }) => {
    const styles = await harness.evaluate(() => window.__penrookTest.docxWriter.stylesXml());
    const ids = Array.from(
      styles.matchAll(/<w:style w:type="(\w+)"(?: w:default="1")? w:styleId="(\w+)">/g),
      (m) => `${m[1]} ${m[2]}`,
    );
    expect(ids).toEqual([
      "paragraph Normal",
      "paragraph Heading1",
      "paragraph Heading2",
      "paragraph Heading3",
      "paragraph Heading4",
      "paragraph Title",
      "paragraph Subtitle",
      "paragraph Quote",
      "paragraph ListParagraph",
      "character Hyperlink",
      "table TableNormal",
    ]);
    expect(styles).toContain(
      '<w:style w:type="paragraph" w:styleId="Heading4"><w:name w:val="heading 4"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/>' +
        '<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before="80" w:after="40"/><w:outlineLvl w:val="3"/></w:pPr>' +
        '<w:rPr><w:rFonts w:ascii="Aptos Display" w:hAnsi="Aptos Display" w:cs="Aptos Display" w:eastAsia="Aptos Display"/><w:i/><w:iCs/><w:color w:val="0F4761"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr></w:style>',
    );
    expect(styles).toContain(
      '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Aptos" w:hAnsi="Aptos" w:cs="Aptos" w:eastAsia="Aptos"/><w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-GB"/></w:rPr></w:rPrDefault>' +
        '<w:pPrDefault><w:pPr><w:spacing w:after="160" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>',
    );
  });
});

/** A page setup with every length rounded to 0.1 mm. */
function tenths(setup: PageSetup): PageSetup {
  return JSON.parse(
    JSON.stringify(setup, (_, value: unknown) =>
      typeof value === "number" ? Math.round(value * 10) / 10 : value,
    ),
  ) as PageSetup;
}

test.describe("read back", () => {
  const setups: PageSetup[] = [
    A4,
    { size: "letter", orientation: "landscape", margins: "wide" },
    {
      size: "legal",
      orientation: "portrait",
      margins: "custom",
      customMargins: { t: 20, b: 15, l: 30, r: 10 },
      headerDistance: 8,
      footerDistance: 6,
    },
  ];

  test("our import opens a written package with the same text, structure, page setup and headers", async ({
    harness,
  }) => {
    const body =
      "<h1>Title</h1><p>Hello <b>bold</b> and <i>italic</i> &amp; more</p>" +
      "<ol><li>one</li><li>two</li></ol><ul><li>bullet</li></ul>" +
      '<p><a href="https://example.com/">a link</a></p>' +
      "<table><tr><td>a</td><td>b</td></tr></table>";
    for (const setup of setups) {
      const result = await harness.evaluate(
        (content) => window.__penrookTest.docxWriter.reopen(content),
        {
          body,
          setup,
          title: "",
          regions: regionsOf({ h: ["header", "<p>Top</p>"] }, [{ headers: { default: "h" } }]),
        },
      );
      // Twips hold millimetres to about 0.02 mm.
      expect(tenths(result.setup)).toEqual(setup);
      expect(result.html).toContain(
        "<h1>Title</h1><p>Hello <b>bold</b> and <i>italic</i> &amp; more</p>" +
          "<ol><li>one</li><li>two</li></ol><ul><li>bullet</li></ul>",
      );
      expect(result.html).toMatch(/<a href="https:\/\/example\.com\/"[^>]*>a link<\/a>/);
      expect(result.html).toMatch(/<td>a<\/td><td>b<\/td>/);
      const headers = Object.values(result.regions!.stories).filter((story) => story.html !== "");
      expect(headers.map((story) => [story.kind, story.html.replace(/<[^>]+>/g, "")])).toEqual([
        ["header", "Top"],
      ]);
    }
  });

  test("unzip and Python's zipfile and XML parser accept a package that uses everything", async ({
    harness,
  }) => {
    const written = await writePackage(harness, {
      title: "Tom & Jerry's <notes>\u0001",
      body:
        '<h1 class="title">T</h1><p style="text-align: center; line-height: 2">x\ty &lt;&amp;&gt; "q" \u0002</p>' +
        '<p><a href="https://example.com/?a=1&amp;b=&quot;2&quot;">link</a><img src="{small}" style="float: left"><img src="{webp}"></p>' +
        '<ol type="a" start="2"><li><p>one</p><p>more</p><ul><li>deep</li></ul></li></ol>' +
        '<table style="width: 80%"><thead><tr><th colspan="2">h</th></tr></thead><tr><td rowspan="2">a</td><td>b</td></tr><tr><td>c</td></tr></table>' +
        '<hr class="page-break section-break"><blockquote>q</blockquote><hr><pre>p\nq</pre>',
      regions: regionsOf(
        {
          h: ["header", '<p>Head <a href="mailto:a@example.com">mail</a></p>'],
          f: ["footer", '<p><img src="{jpeg}"></p>'],
        },
        [
          {
            headers: { default: "h", even: "h" },
            footers: { first: "f" },
            differentFirstPage: true,
          },
        ],
        true,
      ),
    });
    const folder = mkdtempSync(join(tmpdir(), "penrook-docx-"));
    try {
      const file = join(folder, "written.docx");
      writeFileSync(file, Buffer.from(written.base64, "base64"));
      expect(execFileSync("unzip", ["-t", "-q", file], { encoding: "utf8" })).toContain(
        "No errors detected",
      );
      const script = [
        "import json, sys, zipfile",
        "from xml.dom import minidom",
        "with zipfile.ZipFile(sys.argv[1]) as archive:",
        "    assert archive.testzip() is None",
        "    report = []",
        "    for info in archive.infolist():",
        "        data = archive.read(info)",
        "        root = None",
        "        if info.filename.endswith(('.xml', '.rels')):",
        "            root = minidom.parseString(data).documentElement.tagName",
        "        report.append([info.filename, info.compress_type, root])",
        "print(json.dumps(report))",
      ].join("\n");
      const report = JSON.parse(
        execFileSync("python3", ["-c", script, file], { encoding: "utf8" }),
      );
      expect(report).toEqual([
        ["[Content_Types].xml", 8, "Types"],
        ["_rels/.rels", 8, "Relationships"],
        ["docProps/core.xml", 8, "cp:coreProperties"],
        ["word/document.xml", 8, "w:document"],
        ["word/_rels/document.xml.rels", 8, "Relationships"],
        ["word/styles.xml", 8, "w:styles"],
        ["word/numbering.xml", 8, "w:numbering"],
        ["word/settings.xml", 8, "w:settings"],
        ["word/header1.xml", 8, "w:hdr"],
        ["word/_rels/header1.xml.rels", 8, "Relationships"],
        ["word/footer2.xml", 8, "w:ftr"],
        ["word/_rels/footer2.xml.rels", 8, "Relationships"],
        ["word/media/image1.png", 0, null],
        ["word/media/image2.png", 0, null],
        ["word/media/image3.jpeg", 0, null],
      ]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
