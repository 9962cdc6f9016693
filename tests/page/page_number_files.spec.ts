// Page number fields in files, in Chromium: the saved HTML document keeps
// them and shows real numbers in a plain browser, Word's simple and complex
// PAGE and NUMPAGES fields open as them, our Word export writes them as
// complex fields with results (read back by unzip and by our import), and
// the preserving save keeps a footer's fields.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import type { SavedDocument } from "../../page/formats/document_html";
import {
  complexField,
  docxParts,
  instruction,
  para,
  run,
  type FixturePackage,
} from "./support/docx_fixtures";
import type { Imported, ImportOutcome, PreservingOutcome } from "./support/docx_page";
import { expect, test } from "./support/fixtures";

const A4 = { size: "a4", orientation: "portrait", margins: "normal" } as const;
const STORED = '<p>Page <span data-field="page">1</span> of <span data-field="pages">1</span></p>';

function footerRegions(html: string): RegionsSnapshot {
  return {
    version: 1,
    evenAndOddHeaders: false,
    stories: { f: { kind: "footer", html, partName: null } },
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: { default: "@header-0-default", first: "@header-0-first", even: "@header-0-even" },
        footers: { default: "f", first: "@footer-0-first", even: "@footer-0-even" },
      },
    ],
  } as RegionsSnapshot;
}

test("the saved HTML keeps the fields, shows the first page's numbers and reads back as they were", async ({
  harness,
}) => {
  const result = await harness.evaluate(
    ({ regions }) => {
      const { exportHtmlDocument, readHtmlDocument } = window.__penrookTest.documentHtml;
      const text = exportHtmlDocument({
        body: "<p>one</p>",
        setup: { size: "a4", orientation: "portrait", margins: "normal" },
        title: "t",
        regions,
        pages: 3,
      });
      const shown = new DOMParser().parseFromString(text, "text/html");
      const read = readHtmlDocument(text);
      return {
        view: shown.querySelector("footer[data-penrook-region-view]")!.innerHTML,
        read: read.regions!.stories.f!.html,
      };
    },
    // A story as a page's copy leaves it: its own numbers, uneditable marks.
    {
      regions: footerRegions(
        '<p>Page <span data-field="page" contenteditable="false">2</span> of ' +
          '<span data-field="pages" contenteditable="false">3</span></p>',
      ),
    },
  );
  expect(result).toEqual({
    view: '<p>Page <span data-field="page">1</span> of <span data-field="pages">3</span></p>',
    read: STORED,
  });
});

function withFooter(footer: string, body = para("Body")): FixturePackage {
  return {
    body: `${body}<w:sectPr><w:footerReference w:type="default" r:id="rF1"/></w:sectPr>`,
    footers: { "footer1.xml": { id: "rF1", xml: footer } },
  };
}

async function importAll(page: Page, specs: FixturePackage[]): Promise<Imported[]> {
  const outcomes: ImportOutcome[] = await page.evaluate(async (list) => {
    const answers = [];
    for (const parts of list) answers.push(await window.__penrookTest.docx.importParts(parts));
    return answers;
  }, specs.map(docxParts));
  return outcomes.map((outcome) => {
    if (!outcome.ok) throw new Error(`import failed: ${outcome.message}`);
    return outcome;
  });
}

const WORD_FIELDS: [string, string, string][] = [
  [
    "simple fields with a format switch",
    `<w:p>${run("Page ")}<w:fldSimple w:instr=" PAGE  \\* MERGEFORMAT "><w:r><w:t>4</w:t></w:r></w:fldSimple>` +
      `${run(" of ")}<w:fldSimple w:instr="NUMPAGES"><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p>`,
    STORED,
  ],
  [
    "complex fields, the instruction split over runs, a result in bold",
    `<w:p>${run("Page ")}${complexField(instruction(" PA") + instruction("GE \\*MERGEFORMAT "), run("4", "<w:b/>"))}` +
      `${run(" of ")}${complexField(instruction(" NUMPAGES "), run("9") + run("9"))}</w:p>`,
    '<p>Page <b><span data-field="page">1</span></b> of <span data-field="pages">1</span></p>',
  ],
  [
    "fields side by side and one without a result",
    `<w:p>${complexField(instruction("PAGE"), run("2"))}<w:r><w:fldChar w:fldCharType="begin"/></w:r>` +
      `${instruction(" NUMPAGES ")}<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>`,
    '<p><span data-field="page">1</span><span data-field="pages">1</span></p>',
  ],
  [
    "roman numbers and other fields show their results as text",
    `<w:p>${complexField(instruction(" PAGE \\* roman "), run("iv"))}${run(" ")}` +
      `<w:fldSimple w:instr="DATE"><w:r><w:t>Monday</w:t></w:r></w:fldSimple>${run(" ")}` +
      `${complexField(instruction(" SECTIONPAGES "), run("5"))}</w:p>`,
    "<p>iv Monday 5</p>",
  ],
];

test("Word's PAGE and NUMPAGES fields open as page fields; others show their results", async ({
  harness,
}) => {
  const results = await importAll(
    harness,
    WORD_FIELDS.map(([, footer]) => withFooter(footer)),
  );
  expect(
    WORD_FIELDS.map(([title], i) => [
      title,
      results[i]!.regions!.stories["word/footer1.xml"]!.html,
    ]),
  ).toEqual(WORD_FIELDS.map(([title, , html]) => [title, html]));
  // In the body a field keeps the number Word last showed there.
  const [body] = await importAll(harness, [
    {
      body:
        `<w:p>${run("On page ")}${complexField(instruction(" PAGE "), run("7"))}</w:p>` +
        "<w:sectPr/>",
    },
  ]);
  expect(body!.html).toBe('<p>On page <span data-field="page">7</span></p>');
});

/** The parts of `document` as `writeDocx` writes them, and the package in base64. */
async function written(
  page: Page,
  document: SavedDocument,
): Promise<{ parts: Record<string, string>; base64: string }> {
  return page.evaluate(
    async (content) => window.__penrookTest.docxWriter.writePackage(content),
    document,
  );
}

test("Word export writes complex fields with the count as result, and reads them back", async ({
  harness,
}) => {
  const document: SavedDocument = {
    body: "<p>one</p>",
    setup: A4,
    title: "",
    regions: footerRegions(STORED.replace("Page ", "<b>Page</b> ")),
    pages: 3,
  };
  const { parts, base64 } = await written(harness, document);
  const field = (instructionText: string, result: string) =>
    '<w:r><w:fldChar w:fldCharType="begin"/></w:r>' +
    `<w:r><w:instrText xml:space="preserve"> ${instructionText} \\* MERGEFORMAT </w:instrText></w:r>` +
    '<w:r><w:fldChar w:fldCharType="separate"/></w:r>' +
    `<w:r><w:t>${result}</w:t></w:r>` +
    '<w:r><w:fldChar w:fldCharType="end"/></w:r>';
  // Every run of a field carries the field's formatting; here only the runs' order counts.
  const footer = parts["word/footer1.xml"]!.replace(/<w:rPr>.*?<\/w:rPr>/g, "");
  expect(footer).toContain(field("PAGE", "1"));
  expect(footer).toContain(field("NUMPAGES", "3"));

  // unzip, not our reader, finds the field in the package.
  const folder = mkdtempSync(join(tmpdir(), "penrook-fields-"));
  try {
    const path = join(folder, "fields.docx");
    writeFileSync(path, Buffer.from(base64, "base64"));
    const xml = execFileSync("unzip", ["-p", path, "word/footer1.xml"], { encoding: "utf8" });
    expect(xml.match(/<w:instrText[^>]*>([^<]*)<\/w:instrText>/g)).toEqual([
      '<w:instrText xml:space="preserve"> PAGE \\* MERGEFORMAT </w:instrText>',
      '<w:instrText xml:space="preserve"> NUMPAGES \\* MERGEFORMAT </w:instrText>',
    ]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }

  const reopened = await harness.evaluate(
    async (content) => window.__penrookTest.docxWriter.reopen(content),
    document,
  );
  // Read back as the same fields (the paragraph gains the spacing the export wrote).
  expect(Object.values(reopened.regions!.stories).map((story) => story.html)).toContainEqual(
    expect.stringContaining(
      '<b>Page</b> <span data-field="page">1</span> of <span data-field="pages">1</span></p>',
    ),
  );
});

const FIELD_FOOTER = withFooter(
  `<w:p>${run("Page ")}${complexField(instruction(" PAGE "), run("1"))}${run(" of ")}` +
    `<w:fldSimple w:instr=" NUMPAGES "><w:r><w:t>2</w:t></w:r></w:fldSimple></w:p>`,
  para("Hello Word"),
);

async function savePreserving(
  page: Page,
  spec: FixturePackage,
  edit: object,
): Promise<PreservingOutcome> {
  return page.evaluate(
    ([parts, change]) => window.__penrookTest.docx.savePreservingParts(parts, change),
    [docxParts(spec), edit] as const,
  );
}

test("the preserving save keeps a footer's fields: untouched as it was, edited written anew with them", async ({
  harness,
}) => {
  const body = await savePreserving(harness, FIELD_FOOTER, {
    body: { from: "Hello Word", to: "Hello World" },
  });
  expect([body.plan, Object.keys(body.changed)]).toEqual(["text", ["word/document.xml"]]);

  const edited = await savePreserving(harness, FIELD_FOOTER, {
    story: { kind: "footer", html: STORED.replace("Page", "Sheet") },
  });
  expect(edited.plan).toBe("regions");
  const footer = Object.entries(edited.changed).find(([name]) => name.includes("footer"));
  expect(footer?.[1]).toMatch(
    /<w:t xml:space="preserve">Sheet <\/w:t>.*PAGE \\\* MERGEFORMAT.*NUMPAGES/,
  );

  // Fields the editor does not hold still need a conversion.
  const other = await savePreserving(
    harness,
    withFooter(`<w:p>${complexField(instruction(" DATE "), run("Monday"))}</w:p>`),
    { story: { kind: "footer", html: "<p>Tuesday</p>" } },
  );
  expect(other.plan).toBe("conversion");
});
