// Documents made for the referees, one per kind of content the Word writer
// handles, as the editor holds them: body HTML, page setup and headers and
// footers. The picture is drawn here at run time, so its bytes are a real
// PNG from the engine's own encoder.
import type { RegionsSnapshot, Section } from "../../page/editor/document/page_regions";
import type { PageSetup } from "../../page/editor/document/page_setup";

export interface MadeDocument {
  name: string;
  body: string;
  setup: PageSetup;
  regions: RegionsSnapshot | null;
  /** What each printed page must show, in order, once a reader lays the fields out. */
  printedPages?: string[];
}

const A4: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };

/** A small PNG of three coloured bands, as a data URL. */
function drawnPicture(): string {
  const canvas = document.createElement("canvas");
  canvas.width = 60;
  canvas.height = 30;
  const context = canvas.getContext("2d")!;
  ["#c00000", "#00b050", "#0070c0"].forEach((colour, band) => {
    context.fillStyle = colour;
    context.fillRect(band * 20, 0, 20, 30);
  });
  return canvas.toDataURL("image/png");
}

function section(headers: Partial<Section["headers"]>, footers: Partial<Section["footers"]>) {
  const slots = (given: Partial<Section["headers"]>) => ({
    default: given.default ?? "",
    first: given.first ?? "",
    even: given.even ?? "",
  });
  return {
    differentFirstPage: (headers.first ?? footers.first ?? "") !== "",
    pageNumbering: { start: null, format: null },
    headers: slots(headers),
    footers: slots(footers),
  };
}

function story(kind: "header" | "footer", html: string) {
  return { kind, html, partName: null };
}

const PARAGRAPHS = Array.from(
  { length: 6 },
  (_, i) => `<p>Paragraph ${i + 1} of the filler, long enough to wrap once on an A4 page.</p>`,
).join("");

export function madeDocuments(): MadeDocument[] {
  const picture = drawnPicture();
  return [
    {
      name: "headings and runs",
      body:
        "<h1>First heading</h1><p>Plain, <strong>bold</strong>, <em>italic</em>, " +
        "<strong><em>both</em></strong>, <u>underlined</u> and <s>struck</s> words.</p>" +
        "<h2>Second heading</h2>" +
        '<p>A <a href="https://example.com/page?x=1&amp;y=2">link with a query</a> and ' +
        '<a href="mailto:someone@example.com">a mail link</a> and ' +
        '<a href="#nowhere">an anchor</a>.</p>' +
        "<h3>Third heading</h3>" +
        '<p class="title">A title</p><p class="subtitle">A subtitle</p>' +
        '<p style="text-align: center">Centred <span style="color: #c00000">red</span> ' +
        '<span style="background-color: #ffff00">marked</span> x<sup>2</sup> H<sub>2</sub>O</p>' +
        "<blockquote>A quotation.</blockquote><pre>code  with   spaces</pre>" +
        "<p>Symbols &amp; &lt;angles&gt; “quotes” — dashes, accents é ü ø, 中文.</p>",
      setup: A4,
      regions: null,
    },
    {
      name: "nested lists",
      body:
        "<ul><li>Bullet one<ul><li>Nested bullet<ol><li>Deep number one</li>" +
        "<li>Deep number two</li></ol></li></ul></li><li>Bullet two</li></ul>" +
        "<p>Between the lists.</p>" +
        '<ol><li>First</li><li>Second<ol type="a" start="3"><li>Letter c</li><li>Letter d</li></ol>' +
        "</li><li><p>Third, first paragraph</p><p>Third, second paragraph</p></li></ol>" +
        '<ol type="I"><li>Roman one</li><li>Roman two</li></ol>',
      setup: A4,
      regions: null,
    },
    {
      name: "table with spans",
      body:
        "<p>Before the table.</p>" +
        "<table><thead><tr><th>Head A</th><th>Head B</th><th>Head C</th></tr></thead>" +
        '<tbody><tr><td colspan="2">Two columns</td><td rowspan="2">Two rows</td></tr>' +
        "<tr><td>One</td><td>Two</td></tr>" +
        '<tr><td>Left</td><td colspan="2" rowspan="2">Two by two</td></tr>' +
        "<tr><td>Below left</td></tr>" +
        "<tr><td><p>Para one</p><p>Para two</p></td><td><ul><li>Item in a cell</li></ul></td>" +
        "<td></td></tr></tbody></table>" +
        "<p>After the table.</p>",
      setup: A4,
      regions: null,
    },
    {
      name: "pictures",
      body:
        `<p>Inline <img src="${picture}" alt="bands"> picture.</p>` +
        `<p><img src="${picture}" width="120" style="float: right"> Floating picture beside text.</p>` +
        `<p>A picture at its own size: <img src="${picture}" width="600" height="300"></p>`,
      setup: A4,
      regions: null,
    },
    {
      name: "page and section breaks",
      body:
        "<p>First page.</p>" +
        '<hr class="page-break">' +
        "<p>Second page.</p>" +
        '<hr class="section-break">' +
        "<p>Second section.</p>" +
        '<hr class="section-break">' +
        "<p>Third section.</p>",
      setup: A4,
      regions: {
        version: 1,
        evenAndOddHeaders: false,
        stories: {
          a: story("header", "<p>Header of the first section</p>"),
          b: story("header", "<p>Header of the second section</p>"),
        },
        sections: [section({ default: "a" }, {}), section({ default: "b" }, {})],
      },
    },
    {
      name: "headers and footers",
      body: PARAGRAPHS + '<hr class="page-break">' + PARAGRAPHS,
      setup: A4,
      regions: {
        version: 1,
        evenAndOddHeaders: true,
        stories: {
          hd: story("header", "<p>Default header</p>"),
          hf: story("header", '<p style="text-align: center">First-page header</p>'),
          he: story("header", "<p>Even header</p>"),
          fd: story(
            "footer",
            '<p>Default footer with <a href="https://example.com/">a link</a></p>',
          ),
          ff: story(
            "footer",
            "<table><tr><td>Footer cell one</td><td>Footer cell two</td></tr></table>",
          ),
        },
        sections: [
          section({ default: "hd", first: "hf", even: "he" }, { default: "fd", first: "ff" }),
        ],
      },
    },
    {
      name: "landscape letter",
      body: "<h1>Wide page</h1>" + PARAGRAPHS,
      setup: { size: "letter", orientation: "landscape", margins: "narrow" },
      regions: {
        version: 1,
        evenAndOddHeaders: false,
        stories: { f: story("footer", "<p>Landscape footer</p>") },
        sections: [section({}, { default: "f" })],
      },
    },
    {
      name: "page numbers",
      body: ["One", "Two", "Three"]
        .map((word) => `<p>Page ${word}</p>`)
        .join('<hr class="page-break">'),
      setup: A4,
      regions: {
        version: 1,
        evenAndOddHeaders: false,
        stories: {
          f: story(
            "footer",
            '<p style="text-align: center">Page <span data-field="page">1</span> of ' +
              '<span data-field="pages">1</span></p>',
          ),
        },
        sections: [section({}, { default: "f" })],
      },
      printedPages: ["Page 1 of 3", "Page 2 of 3", "Page 3 of 3"],
    },
    {
      name: "custom margins and empty",
      body: "",
      setup: {
        size: "a5",
        orientation: "portrait",
        margins: "custom",
        customMargins: { t: 30, b: 15, l: 22.5, r: 12 },
        headerDistance: 10,
        footerDistance: 8,
      },
      regions: null,
    },
  ];
}
