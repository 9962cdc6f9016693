// Word's common families and the Debian fonts of the same widths that the
// document stylesheet maps them to, measured in the editor's own flow: shared
// by the Chromium page test and the WebKitGTK end-to-end test.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * Family, its twin, and a font of other widths that text falls back to when
 * the family is not mapped (a proportional one for the fixed-pitch family,
 * whose rounded advances WebKitGTK shows equal to the twin's otherwise).
 */
export const TWINS = [
  ["Calibri", "Carlito", "DejaVu Sans Mono"],
  ["Cambria", "Caladea", "DejaVu Sans Mono"],
  ["Arial", "Liberation Sans", "DejaVu Sans Mono"],
  ["Arial Narrow", "Liberation Sans Narrow", "DejaVu Sans Mono"],
  ["Times New Roman", "Liberation Serif", "DejaVu Sans Mono"],
  ["Courier New", "Liberation Mono", "DejaVu Sans"],
];

/**
 * The font faces at the end of the document stylesheet, whatever its scope,
 * one a line: each face of each family names the real face, its twin's, and
 * then both families, which is what WebKitGTK matches.
 */
export const FONT_FACE_RULES = [
  '@font-face { font-family: "Calibri"; font-weight: normal; font-style: normal; src: local("Calibri"), local("Carlito"); }',
  '@font-face { font-family: "Calibri"; font-weight: bold; font-style: normal; src: local("Calibri Bold"), local("Carlito Bold"), local("Calibri"), local("Carlito"); }',
  '@font-face { font-family: "Calibri"; font-weight: normal; font-style: italic; src: local("Calibri Italic"), local("Carlito Italic"), local("Calibri"), local("Carlito"); }',
  '@font-face { font-family: "Calibri"; font-weight: bold; font-style: italic; src: local("Calibri Bold Italic"), local("Carlito Bold Italic"), local("Calibri"), local("Carlito"); }',
  '@font-face { font-family: "Cambria"; font-weight: normal; font-style: normal; src: local("Cambria"), local("Caladea Regular"), local("Caladea"); }',
  '@font-face { font-family: "Cambria"; font-weight: bold; font-style: normal; src: local("Cambria Bold"), local("Caladea Bold"), local("Cambria"), local("Caladea"); }',
  '@font-face { font-family: "Cambria"; font-weight: normal; font-style: italic; src: local("Cambria Italic"), local("Caladea Italic"), local("Cambria"), local("Caladea"); }',
  '@font-face { font-family: "Cambria"; font-weight: bold; font-style: italic; src: local("Cambria Bold Italic"), local("Caladea Bold Italic"), local("Cambria"), local("Caladea"); }',
  '@font-face { font-family: "Arial"; font-weight: normal; font-style: normal; src: local("Arial"), local("Liberation Sans"); }',
  '@font-face { font-family: "Arial"; font-weight: bold; font-style: normal; src: local("Arial Bold"), local("Liberation Sans Bold"), local("Arial"), local("Liberation Sans"); }',
  '@font-face { font-family: "Arial"; font-weight: normal; font-style: italic; src: local("Arial Italic"), local("Liberation Sans Italic"), local("Arial"), local("Liberation Sans"); }',
  '@font-face { font-family: "Arial"; font-weight: bold; font-style: italic; src: local("Arial Bold Italic"), local("Liberation Sans Bold Italic"), local("Arial"), local("Liberation Sans"); }',
  '@font-face { font-family: "Arial Narrow"; font-weight: normal; font-style: normal; src: local("Arial Narrow"), local("Liberation Sans Narrow"); }',
  '@font-face { font-family: "Arial Narrow"; font-weight: bold; font-style: normal; src: local("Arial Narrow Bold"), local("Liberation Sans Narrow Bold"), local("Arial Narrow"), local("Liberation Sans Narrow"); }',
  '@font-face { font-family: "Arial Narrow"; font-weight: normal; font-style: italic; src: local("Arial Narrow Italic"), local("Liberation Sans Narrow Italic"), local("Arial Narrow"), local("Liberation Sans Narrow"); }',
  '@font-face { font-family: "Arial Narrow"; font-weight: bold; font-style: italic; src: local("Arial Narrow Bold Italic"), local("Liberation Sans Narrow Bold Italic"), local("Arial Narrow"), local("Liberation Sans Narrow"); }',
  '@font-face { font-family: "Times New Roman"; font-weight: normal; font-style: normal; src: local("Times New Roman"), local("Liberation Serif"); }',
  '@font-face { font-family: "Times New Roman"; font-weight: bold; font-style: normal; src: local("Times New Roman Bold"), local("Liberation Serif Bold"), local("Times New Roman"), local("Liberation Serif"); }',
  '@font-face { font-family: "Times New Roman"; font-weight: normal; font-style: italic; src: local("Times New Roman Italic"), local("Liberation Serif Italic"), local("Times New Roman"), local("Liberation Serif"); }',
  '@font-face { font-family: "Times New Roman"; font-weight: bold; font-style: italic; src: local("Times New Roman Bold Italic"), local("Liberation Serif Bold Italic"), local("Times New Roman"), local("Liberation Serif"); }',
  '@font-face { font-family: "Courier New"; font-weight: normal; font-style: normal; src: local("Courier New"), local("Liberation Mono"); }',
  '@font-face { font-family: "Courier New"; font-weight: bold; font-style: normal; src: local("Courier New Bold"), local("Liberation Mono Bold"), local("Courier New"), local("Liberation Mono"); }',
  '@font-face { font-family: "Courier New"; font-weight: normal; font-style: italic; src: local("Courier New Italic"), local("Liberation Mono Italic"), local("Courier New"), local("Liberation Mono"); }',
  '@font-face { font-family: "Courier New"; font-weight: bold; font-style: italic; src: local("Courier New Bold Italic"), local("Liberation Mono Bold Italic"), local("Courier New"), local("Liberation Mono"); }',
  "",
].join("\n");

/** Weight and style of each face measured. */
export const FACES = [
  ["normal", "normal"],
  ["bold", "normal"],
  ["normal", "italic"],
  ["bold", "italic"],
];

/**
 * Runs in the page, so it refers to nothing outside itself. Loads one
 * paragraph per family, twin and fallback in each face into the editor, waits
 * for the layout, and answers for each family and face the widths of the same
 * text in the family, its twin and the fallback alone, as "family face: w".
 */
export async function measureTwins(editor, twins, faces) {
  const TEXT = "Sphinx of black quartz, judge my vow 0123";
  const cases = [];
  for (const [family, twin, fallback] of twins) {
    for (const [weight, style] of faces) {
      const face = `font-weight: ${weight}; font-style: ${style}; font-size: 18pt`;
      const css = (name) => `font-family: &quot;${name}&quot;, &quot;${fallback}&quot;; ${face}`;
      cases.push({
        label: `${family} ${weight} ${style}`,
        html: [family, twin].map((name) => `<p><span style="${css(name)}">${TEXT}</span></p>`),
        fallback: `<p><span style="font-family: &quot;${fallback}&quot;; ${face}">${TEXT}</span></p>`,
      });
    }
  }
  editor.load(cases.flatMap((c) => [...c.html, c.fallback]).join(""));
  await document.fonts.ready;
  await editor.paginator.settled();
  const spans = [...editor.flow.querySelectorAll("p > span")];
  const width = (i) => spans[i].getBoundingClientRect().width;
  return cases.map((c, i) => ({
    label: c.label,
    family: width(3 * i),
    twin: width(3 * i + 1),
    fallback: width(3 * i + 2),
  }));
}

/** The faces whose text does not take the twin's widths, or takes the fallback's. */
export function mismatches(measured) {
  return measured
    .filter((m) => m.family !== m.twin || m.twin === m.fallback)
    .map((m) => `${m.label}: ${m.family} (twin ${m.twin}, fallback ${m.fallback})`);
}

// A font configuration file in a folder of its own, with `body` (a function
// of the folder) between its cache folder, which comes first so that any
// cache written goes there, and its end.
function fontConfig(body) {
  const dir = mkdtempSync(join(tmpdir(), "penrook-fonts-"));
  const file = join(dir, "fonts.conf");
  const lines = [
    '<?xml version="1.0"?>',
    '<!DOCTYPE fontconfig SYSTEM "fonts.dtd">',
    "<fontconfig>",
    `  <cachedir>${dir}/cache</cachedir>`,
    ...body(dir),
    "</fontconfig>",
    "",
  ];
  writeFileSync(file, lines.join("\n"));
  return { file, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * A font configuration with every installed font but none of the system's
 * aliases, so that only the document stylesheet can map a family onto its
 * twin. Answers its path and a function that removes it.
 */
export function configWithoutAliases() {
  return fontConfig(() => [
    "  <dir>/usr/share/fonts</dir>",
    "  <cachedir>/var/cache/fontconfig</cachedir>",
  ]);
}

/** What stands in for the real Calibri: DejaVu Serif's faces, under Calibri's names. */
export const REAL_CALIBRI = [["Calibri", "DejaVu Serif", "DejaVu Sans Mono"]];
export const REAL_CALIBRI_FACES = FACES.slice(0, 2);

/**
 * The system's font configuration plus copies of DejaVu Serif's regular and
 * bold faces renamed Calibri, family and full names, as if the real family
 * were installed beside its twin.
 */
export function configWithCalibri() {
  const DEJAVU = "/usr/share/fonts/truetype/dejavu";
  return fontConfig((dir) => {
    const fonts = join(dir, "fonts");
    mkdirSync(fonts);
    for (const name of ["DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"]) {
      symlinkSync(join(DEJAVU, name), join(fonts, name));
    }
    const here = `<test name="file" compare="contains"><string>${fonts}/</string></test>`;
    const rename = (what, from, to) =>
      `  <match target="scan">${here}<test name="${what}"><string>${from}</string></test>` +
      `<edit name="${what}" mode="assign_replace"><string>${to}</string></edit></match>`;
    return [
      '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>',
      `  <dir>${fonts}</dir>`,
      rename("family", "DejaVu Serif", "Calibri"),
      rename("fullname", "DejaVu Serif", "Calibri"),
      rename("fullname", "DejaVu Serif Bold", "Calibri Bold"),
    ];
  });
}
