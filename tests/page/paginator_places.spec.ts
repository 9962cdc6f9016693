// The paginator ends every unit where the literal algorithm does, as drawn:
// box tops in the page stack to the sub-pixel and pages, unit by unit, on
// documents with floats, tables, pictures, page breaks and long paragraphs,
// with a tall header, after edits, and for the pages in view before
// background layout settles; with pushes as margins, and drawn as
// translations where the paginator may (documents with floats keep margins).
import { PLACE_DOCUMENTS } from "./support/place_documents.mjs";
import { expect, test } from "./support/fixtures";

const EDITS = [
  "insert a paragraph near the start",
  "remove a block near the start",
  "lengthen a paragraph in the middle",
  "add a float near the start",
];

for (const translations of [false, true]) {
  const pushes = translations ? "translations where they serve" : "margin pushes";

  for (const [name, html, translates] of PLACE_DOCUMENTS) {
    test(`${pushes}, ${name}: every unit where the literal algorithm puts it, with and without a tall header`, async ({
      harness,
    }) => {
      for (const extraTop of [0, 57]) {
        const result = await harness.evaluate(
          ([html, extraTop, translations]) =>
            window.__penrookTest.paginationPlaces.compareWithLiteral(
              html,
              extraTop,
              null,
              true,
              translations,
            ),
          [html, extraTop, translations] as const,
        );
        expect({ extraTop, mismatches: result.mismatches }).toEqual({ extraTop, mismatches: [] });
        expect(result.pages).toBe(result.literalPages);
        expect(result.pages).toBeGreaterThan(1);
        const drawn = translations && translates;
        expect({ translating: result.translating, refusal: result.refusal }).toEqual({
          translating: drawn,
          refusal: drawn || !translations ? "" : result.refusal,
        });
        if (drawn) expect(result.translated).toBeGreaterThan(0);
        else
          expect({ translated: result.translated, pushed: result.pushed > 0 }).toEqual({
            translated: 0,
            pushed: true,
          });
      }
    });
  }

  test(`${pushes}: after edits, settled and for the pages in view at once, every unit is where the literal algorithm puts it`, async ({
    harness,
  }) => {
    const html = PLACE_DOCUMENTS[0]![1];
    for (const edit of EDITS) {
      for (const settle of [true, false]) {
        const result = await harness.evaluate(
          ([html, edit, settle, translations]) =>
            window.__penrookTest.paginationPlaces.compareWithLiteral(
              html,
              0,
              edit,
              settle,
              translations,
            ),
          [html, edit, settle, translations] as const,
        );
        expect({ edit, settle, mismatches: result.mismatches }).toEqual({
          edit,
          settle,
          mismatches: [],
        });
        if (settle) expect(result.pages).toBe(result.literalPages);
        // A float arriving switches the document to margin pushes.
        const drawn = translations && !edit.includes("float");
        expect({ edit, settle, translating: result.translating, refusal: result.refusal }).toEqual({
          edit,
          settle,
          translating: drawn,
          refusal: "",
        });
      }
    }
  });
}

test("a paragraph with a float is pushed across a page break in the float document", async ({
  harness,
}) => {
  const floats = PLACE_DOCUMENTS.find(([name]) => name.startsWith("pictures floated"))![1];
  const result = await harness.evaluate(
    (html) => window.__penrookTest.paginationPlaces.compareWithLiteral(html),
    floats,
  );
  expect(result.pushedFloats).toBeGreaterThan(0);
});

test("a long document loaded with its later blocks waiting for layout ends every unit where the literal algorithm puts it", async ({
  harness,
}) => {
  // Long enough for blocks to wait: every document that translates, ten times over: past 2^17 px, where measuring moves the flow.
  const html = PLACE_DOCUMENTS.filter(([, , translates]) => translates)
    .map(([, html]) => html)
    .join("")
    .repeat(10);
  const result = await harness.evaluate(
    (html) => window.__penrookTest.paginationPlaces.compareDeferredWithLiteral(html),
    html,
  );
  expect(result.waited).toBeGreaterThan(400);
  expect({ translating: result.translating, refusal: result.refusal }).toEqual({
    translating: true,
    refusal: "",
  });
  expect(result.mismatches).toEqual([]);
  expect(result.pages).toBe(result.literalPages);
  expect(result.pages).toBeGreaterThan(200);
});
