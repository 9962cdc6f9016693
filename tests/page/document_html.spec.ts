// Document HTML in Chromium: plain text to paragraphs, the sanitizer every
// incoming piece of HTML passes, the page CSS, and saved HTML documents
// written and read back, with and without headers and footers.
import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import { test as base, expect, pageUrl, watchPageFaults } from "./support/fixtures";
import { FONT_FACE_RULES } from "./support/font_twins.mjs";

// Chromium checks the page's policy when the parser meets an event handler
// attribute or a base element, even in a DOMParser document where neither
// can ever take effect, and reports it. Those reports are expected here;
// the test with the policy bypassed shows that nothing runs. Any other
// report or page error still fails the test.
const PARSE_TIME_REPORTS = [
  "Executing inline event handler violates",
  "Setting the document's base URI to",
];

const test = base.extend<{ harness: Page }>({
  harness: async ({ page }, use) => {
    const faults = watchPageFaults(page);
    await page.goto(pageUrl("harness.html"));
    await page.waitForFunction(() => window.__penrookTest !== undefined);
    await use(page);
    expect(faults.filter((f) => !PARSE_TIME_REPORTS.some((r) => f.startsWith(r)))).toEqual([]);
  },
});

const A4: PageSetup = { size: "a4", orientation: "portrait", margins: "normal" };

/** sanitizeFragment of each input. */
function sanitizeAll(page: Page, inputs: string[]): Promise<string[]> {
  return page.evaluate(
    (list) => list.map((html) => window.__penrookTest.documentHtml.sanitizeFragment(html)),
    inputs,
  );
}

/** Each input parsed into an inert body, the function run on it, and the body's inner HTML. */
function onBodies(
  page: Page,
  fn: "collapseWhitespace" | "trimBlankText" | "sanitizeHtml keeping white space",
  inputs: string[],
): Promise<string[]> {
  return page.evaluate(
    ([name, list]) =>
      list.map((html) => {
        const { documentHtml } = window.__penrookTest;
        const body = new DOMParser().parseFromString(html, "text/html").body;
        if (name === "collapseWhitespace") documentHtml.collapseWhitespace(body);
        else if (name === "trimBlankText") documentHtml.trimBlankText(body);
        else if (documentHtml.sanitizeHtml(body, { collapse: false }) !== body) return "not root";
        return body.innerHTML;
      }),
    [fn, inputs] as const,
  );
}

test("plain text becomes one paragraph per line, escaped", async ({ harness }) => {
  const cases: [string, string][] = [
    ["", "<p><br></p>"],
    ["a\r\n\r\nb", "<p>a</p><p><br></p><p>b</p>"],
    ["a\rb\nc", "<p>a</p><p>b</p><p>c</p>"],
    ["last line ends\n", "<p>last line ends</p><p><br></p>"],
    ['1 < 2 & "3" > 0', '<p>1 &lt; 2 &amp; "3" &gt; 0</p>'],
    ["  two  spaces\t", "<p>  two  spaces\t</p>"],
  ];
  const answers = await harness.evaluate(
    (list) => list.map((text) => window.__penrookTest.documentHtml.textToHtml(text)),
    cases.map(([text]) => text),
  );
  expect(answers).toEqual(cases.map(([, html]) => html));
  const escaped = await harness.evaluate(() =>
    window.__penrookTest.documentHtml.escapeText(`<a href="x">&amp;'</a>`),
  );
  expect(escaped).toBe(`&lt;a href="x"&gt;&amp;amp;'&lt;/a&gt;`);
});

// Untrusted fragment → what the sanitizer lets through.
const FRAGMENTS: [string, string, string][] = [
  [
    "another word processor's paragraph keeps only its colour and the office element's children",
    '<html><body><!--StartFragment--><p class="MsoNormal" style="mso-bidi-font-size:11.0pt;color:#C00000">' +
      "Hello <o:p><b>world</b></o:p></p><!--EndFragment--></body></html>",
    '<p style="color:#C00000">Hello <b>world</b></p>',
  ],
  [
    "disallowed elements go with their content",
    "<p>a<script>x()</script><style>p{}</style><link rel=stylesheet href=s.css><meta name=m>" +
      "<title>t</title><base href=/><iframe src=f></iframe><object>o</object><embed src=e>" +
      "<applet>ap</applet><noscript>n</noscript><template>t</template><canvas>c</canvas>" +
      "<video>v</video><audio>au</audio><svg><text>s</text></svg><math><mi>m</mi></math>b</p>" +
      "<form>f<input value=i><button>b</button><select><option>o</option></select>" +
      "<textarea>t</textarea></form><p>c</p>",
    "<p>ab</p><p>c</p>",
  ],
  [
    "event handlers, ids, editability and data attributes go; others stay",
    '<p id="x" onclick="f()" ONMOUSEOVER="g()" contenteditable="true" data-x="1" Data-Y="2" ' +
      'title="keep" dir="rtl" lang="de">a</p>',
    '<p title="keep" dir="rtl" lang="de">a</p>',
  ],
  [
    "script addresses go in any case, after spaces and with tabs inside; web addresses stay",
    '<p><a href="  JaVaScRiPt:alert(1)">a</a><a href="https://example.com/x">b</a>' +
      '<a href="java&#9;script:alert(1)">c</a><a href="&#1;javascript:alert(1)">d</a>' +
      '<img src="VBScript:msgbox(1)"><a href="#javascript:">e</a></p>',
    '<p><a>a</a><a href="https://example.com/x">b</a><a>c</a><a>d</a><img>' +
      '<a href="#javascript:">e</a></p>',
  ],
  [
    "only the meaningful classes stay, in their order",
    '<p class="MsoTitle subtitle x title">a</p><hr class="page-break foo"><hr class="section-break">' +
      '<p class="foo">b</p><p class="">c</p>',
    '<p class="subtitle title">a</p><hr class="page-break"><hr class="section-break"><p>b</p><p>c</p>',
  ],
  [
    "mso- properties, position and white-space go from styles; untouched styles stay as written",
    '<p style="position:absolute; color: red;mso-list: l0 level1; MSO-X: y; White-Space: nowrap; ' +
      'font-size: 12pt">a</p><p style="mso-x: 1; position: fixed">b</p><p style="COLOR:Blue ;">c</p>' +
      '<p style="background: url(&quot;data:image/png;base64,AA&quot;); mso-y: 2">d</p>',
    '<p style="color: red; font-size: 12pt">a</p><p>b</p><p style="COLOR:Blue ;">c</p>' +
      '<p style="background: url(&quot;data:image/png;base64,AA&quot;)">d</p>',
  ],
  [
    "spans left without attributes give way to their children",
    '<p><span>a</span><span lang="en">b</span><span class="x">c</span><span style="mso-x:1">d' +
      "<span><i>e</i></span></span><st1:place><span data-k>f</span></st1:place></p>",
    '<p>a<span lang="en">b</span>cd<i>e</i>f</p>',
  ],
  [
    "comments go and white space collapses around blocks and breaks",
    "\n<p>  a \n\t b  <!-- note --></p>\n  <p>c<br> d <b> e </b> f</p>\n  loose  \n",
    "<p>a b</p><p>c<br>d <b> e </b> f</p>loose",
  ],
  [
    "text styled pre-wrap keeps its line feeds and double spaces while collapsing",
    '<p style="white-space:pre-wrap">a  b\n<b>c\n\nd</b></p><p style="white-space: pre-line">e  f</p>' +
      "<pre>g  \n h</pre><p>i  \n j</p>",
    "<p>a  b\n<b>c\n\nd</b></p><p>e  f</p><pre>g  \n h</pre><p>i j</p>",
  ],
  [
    "no-break spaces and form feeds are not collapsed",
    "<p>\u00a0 a\f\fb </p>",
    "<p>&nbsp; a\f\fb</p>",
  ],
  [
    "a named picture can not hide the document's methods",
    '<p><img name="getElementById" alt="x" src="data:image/png;base64,AA"></p>',
    '<p><img alt="x" src="data:image/png;base64,AA"></p>',
  ],
];

test("the sanitizer cleans untrusted fragments", async ({ harness }) => {
  const answers = await sanitizeAll(
    harness,
    FRAGMENTS.map(([, input]) => input),
  );
  expect(FRAGMENTS.map(([name], i) => `${name}: ${answers[i]}`)).toEqual(
    FRAGMENTS.map(([name, , output]) => `${name}: ${output}`),
  );
});

// Styles the engine reads otherwise than they are written: escapes, comments,
// letter case and priority must not get a forbidden property or a script
// address past the sanitizer.
const STYLES: [string, string, string][] = [
  [
    "an escape in the name",
    '<p style="posit\\ion: fixed; color: red">a</p>',
    '<p style="color: red">a</p>',
  ],
  ["a comment after the name", '<p style="position/**/: fixed">a</p>', "<p>a</p>"],
  ["a comment before the name", '<p style="/**/position: fixed">a</p>', "<p>a</p>"],
  ["a hex escape in white-space", '<p style="white-sp\\61 ce: nowrap">a</p>', "<p>a</p>"],
  ["an escaped capital", '<p style="Posit\\49 on: fixed">a</p>', "<p>a</p>"],
  ["an escape in the value", '<p style="position: fix\\65 d">a</p>', "<p>a</p>"],
  [
    "priority",
    '<p style="position: fixed !important; color: red">a</p>',
    '<p style="color: red">a</p>',
  ],
  ["capitals", '<p style="POSITION: FIXED; WHITE-SPACE: NOWRAP">a</p>', "<p>a</p>"],
  [
    "a comment hiding a parenthesis and a semicolon from a plain split",
    '<p style="color: red /* ; ( */ ; position: fixed">a</p>',
    '<p style="color: red;">a</p>',
  ],
  [
    "script addresses in url()",
    '<p style="background-image: url(JavaScript:void0); color: red">a</p>' +
      '<p style="background: url(&quot;java\\73 cript:alert(1)&quot;)">b</p>' +
      "<p style=\"background-image: url( ' \\6a avascript:x' )\">c</p>",
    '<p style="color: red">a</p><p>b</p><p>c</p>',
  ],
];

/**
 * Forbidden styles the engine holds in each HTML: declared and computed when
 * shown in the live page, declared only when `live` is false (raw markup
 * would start loading its addresses).
 */
function engineStyles(page: Page, list: string[], live: boolean): Promise<string[][]> {
  return page.evaluate(
    ([htmls, shown]) => {
      const holder = shown
        ? document.body.appendChild(document.createElement("div"))
        : new DOMParser().parseFromString("", "text/html").body;
      const found = htmls.map((html) => {
        holder.innerHTML = html;
        const held: string[] = [];
        for (const element of holder.querySelectorAll<HTMLElement>("*")) {
          for (const name of ["position", "white-space", "background-image"]) {
            const value = element.style.getPropertyValue(name);
            if (value !== "") held.push(`declared ${name}: ${value}`);
          }
          if (!shown) continue;
          const computed = getComputedStyle(element);
          if (computed.position !== "static") held.push(`computed position ${computed.position}`);
          if (computed.whiteSpace !== "normal") held.push(`computed ${computed.whiteSpace}`);
        }
        return held;
      });
      if (shown) holder.remove();
      return found;
    },
    [list, live] as const,
  );
}

test("styles are read as the engine reads them", async ({ harness }) => {
  const inputs = STYLES.map(([, input]) => input);
  const answers = await sanitizeAll(harness, inputs);
  expect(STYLES.map(([name], i) => `${name}: ${answers[i]}`)).toEqual(
    STYLES.map(([name, , output]) => `${name}: ${output}`),
  );
  expect(await engineStyles(harness, answers, true)).toEqual(STYLES.map(() => []));
  // The same markup unsanitised does hold them: the table tests the engine's reading.
  const raw = await engineStyles(harness, inputs, false);
  expect(raw.map((held) => held.length > 0)).toEqual(STYLES.map(() => true));
});

test("sanitising twice answers what sanitising once does", async ({ harness }) => {
  const inputs = [...FRAGMENTS, ...STYLES].map(([, input]) => input);
  const again = await harness.evaluate((list) => {
    const { documentHtml } = window.__penrookTest;
    const clean = (html: string) => {
      const body = new DOMParser().parseFromString(html, "text/html").body;
      return documentHtml.sanitizeHtml(body, { collapse: false }).innerHTML;
    };
    const own = (html: string) =>
      documentHtml.sanitizeFragment(documentHtml.FRAGMENT_MARKER + html);
    return list.map((html) => {
      const once = clean(html);
      const ownOnce = own(html);
      return [clean(once) === once, own(ownOnce) === ownOnce];
    });
  }, inputs);
  expect(again.map((pair, i) => `${inputs[i]}: ${pair}`)).toEqual(
    inputs.map((html) => `${html}: true,true`),
  );
});

test("the editor's own fragment keeps its white space; the same without the marker collapses", async ({
  harness,
}) => {
  const marker = await harness.evaluate(() => window.__penrookTest.documentHtml.FRAGMENT_MARKER);
  expect(marker).toBe("<span data-penrook-fragment></span>");
  const fragment = "<p>a   b\n c</p><p> <b>d</b>  e </p>";
  const [own, foreign] = await sanitizeAll(harness, [marker + fragment, fragment]);
  expect(own).toBe("<p>a   b\n c</p><p> <b>d</b>  e </p>");
  expect(foreign).toBe("<p>a b c</p><p><b>d</b> e</p>");
});

test("collapsing, trimming and sanitizing without collapsing work on any root", async ({
  harness,
}) => {
  expect(
    await onBodies(harness, "collapseWhitespace", [
      "<div>  a <b> b </b> <br> c  </div>",
      "  x  <p> y </p>  z  ",
      '<div style="white-space: pre-wrap"><span>  a  </span></div><!--c-->',
    ]),
  ).toEqual([
    "<div>a <b> b </b><br>c</div>",
    "x<p>y</p>z",
    '<div style="white-space: pre-wrap"><span>  a  </span></div><!--c-->',
  ]);
  expect(
    await onBodies(harness, "trimBlankText", [
      "<body> \n <p> a </p> \n <p>b</p>\t\n",
      "<body>\u00a0<p>a</p>\u00a0",
      "x <p>a</p> y",
    ]),
  ).toEqual([
    "<p> a </p> \n <p>b</p>",
    "\u00a0<p>a</p>\u00a0".replaceAll("\u00a0", "&nbsp;"),
    "x <p>a</p> y",
  ]);
  expect(
    await onBodies(harness, "sanitizeHtml keeping white space", [
      '<p class="MsoNormal" onclick="x">  a  \n  b <script>s</script></p>',
    ]),
  ).toEqual(["<p>  a  \n  b </p>"]);
});

test("scripts in sanitized or read HTML never run and its pictures never load while parsed", async ({
  browser,
}) => {
  // Without the page's content security policy, so that only the sanitizer
  // stands between the markup and the page.
  const context = await browser.newContext({ bypassCSP: true });
  const page = await context.newPage();
  const requests: string[] = [];
  page.on("request", (request) => requests.push(new URL(request.url()).pathname));
  await page.goto(pageUrl("harness.html"));
  await page.waitForFunction(() => window.__penrookTest !== undefined);
  const hostile =
    `<img src="/probe.png" onerror="window.ran.push('img')">` +
    `<script>window.ran.push('script')</script>` +
    `<p><svg><script>window.ran.push('svg')</script></svg>` +
    `<a href="javascript:window.ran.push('link')" id="link">x</a></p>`;
  const outputs = await page.evaluate((markup) => {
    const { documentHtml } = window.__penrookTest;
    (window as unknown as { ran: string[] }).ran = [];
    const snapshot = {
      stories: { h: { kind: "header", html: markup } },
      sections: [{ headers: { default: "h" } }],
    };
    return [
      documentHtml.sanitizeFragment(markup),
      documentHtml.readHtmlDocument(`<html><body>${markup}</body></html>`).html,
      documentHtml.readHtmlDocument(
        `<html><head><meta name="penrook:page" content="a4"></head><body>${markup}</body></html>`,
      ).html,
      documentHtml.sanitizeRegions(snapshot).stories.h!.html,
    ];
  }, hostile);
  await page.waitForTimeout(300);
  expect(requests).not.toContain("/probe.png");
  expect(outputs.map((html) => /onerror|script/i.test(html))).toEqual([false, false, false, false]);

  // Shown in the live page, the sanitized HTML still runs nothing; the raw
  // markup, shown the same way, does.
  const ran = await page.evaluate(async (list) => {
    const done = new Promise((resolve) => setTimeout(resolve, 500));
    for (const html of list) {
      const holder = document.createElement("div");
      document.body.append(holder);
      holder.innerHTML = html;
      holder.querySelector("a")?.click();
    }
    await done;
    return (window as unknown as { ran: string[] }).ran;
  }, outputs);
  expect(ran).toEqual([]);
  const control = await page.evaluate(async (markup) => {
    const holder = document.createElement("div");
    document.body.append(holder);
    holder.innerHTML = markup;
    (holder.querySelector("#link") as HTMLElement).click();
    await new Promise((resolve) => setTimeout(resolve, 500));
    return (window as unknown as { ran: string[] }).ran.sort();
  }, hostile);
  expect(control).toEqual(["img", "link"]);
  await context.close();
});

test("the page rule gives the oriented paper and the resolved margins in millimetres", async ({
  harness,
}) => {
  const cases: [PageSetup, string][] = [
    [A4, "@page { size: 210mm 297mm; margin: 25.4mm 25.4mm 25.4mm 25.4mm; }"],
    [
      { size: "letter", orientation: "landscape", margins: "normal" },
      "@page { size: 279.4mm 215.9mm; margin: 25.4mm 25.4mm 25.4mm 25.4mm; }",
    ],
    [
      { size: "legal", orientation: "portrait", margins: "moderate" },
      "@page { size: 215.9mm 355.6mm; margin: 25.4mm 19.05mm 25.4mm 19.05mm; }",
    ],
    [
      {
        size: "b5",
        orientation: "portrait",
        margins: "custom",
        customMargins: { t: 10, b: 20, l: 30, r: 40.5 },
      },
      "@page { size: 210mm 297mm; margin: 10mm 40.5mm 20mm 30mm; }",
    ],
  ];
  const rules = await harness.evaluate(
    (list) => list.map((setup) => window.__penrookTest.documentHtml.pageRule(setup)),
    cases.map(([setup]) => setup),
  );
  expect(rules).toEqual(cases.map(([, rule]) => rule));
});

test("the page CSS of a saved document shows one sheet with the page's margins", async ({
  harness,
}) => {
  const css = await harness.evaluate(() =>
    window.__penrookTest.documentHtml.exportPageCss({
      size: "letter",
      orientation: "landscape",
      margins: "moderate",
    }),
  );
  expect(css).toBe(
    "\n@page { size: 279.4mm 215.9mm; margin: 25.4mm 19.05mm 25.4mm 19.05mm; }\n" +
      "@media screen {\n" +
      "  html { background: #e8e8e8; }\n" +
      "  body { box-sizing: content-box; width: 912px; min-height: 624px;\n" +
      "    margin: 24px auto; padding: 96px 72px 96px 72px;\n" +
      "    background: #fff; box-shadow: 0 1px 6px rgba(0, 0, 0, 0.25); }\n" +
      "}\n" +
      "@media print { body { margin: 0; } }\n",
  );
});

const BODY_STYLESHEET = `
body {
  font-family: Aptos, Calibri, "Segoe UI", Arial, sans-serif;
  font-size: 11pt;
  line-height: 1.15;
  color: #000;
  white-space: pre-wrap;
  tab-size: 0.5in;
  overflow-wrap: break-word;
}
body p { margin: 0 0 8pt; }
body h1, body h2, body h3, body h4 { font-family: "Aptos Display", Aptos, Calibri, "Segoe UI", Arial, sans-serif; font-weight: normal; color: #0f4761; line-height: 1.15; }
body h1 { font-size: 20pt; margin: 18pt 0 4pt; }
body h2 { font-size: 16pt; margin: 8pt 0 4pt; }
body h3 { font-size: 14pt; margin: 8pt 0 4pt; }
body h4 { font-size: 11pt; font-style: italic; margin: 4pt 0 2pt; }
body p.title { font-family: "Aptos Display", Aptos, Calibri, "Segoe UI", Arial, sans-serif; font-size: 28pt; line-height: 1; letter-spacing: -0.5pt; margin: 0 0 4pt; }
body p.subtitle { font-size: 14pt; color: #595959; letter-spacing: 0.75pt; margin: 0 0 8pt; }
body blockquote { font-style: italic; color: #404040; text-align: center; margin: 10pt 0.6in 8pt; }
body ul, body ol { margin: 0 0 8pt; padding-left: 0.5in; }
body li { margin: 0; }
body li > ul, body li > ol { margin: 0; }
body table { border-collapse: collapse; width: 100%; margin: 0 0 8pt; }
body td, body th { border: 1px solid #000; padding: 0 0.075in; vertical-align: top; }
body table[style*="table-layout: fixed"] td, body table[style*="table-layout: fixed"] th { overflow-wrap: anywhere; }
body th { font-weight: bold; text-align: left; }
body td > p, body th > p { margin: 0; }
body img { max-width: 100%; height: auto; vertical-align: bottom; }
body a { color: #467886; text-decoration: underline; }
body hr { border: 0; border-top: 1px solid #a6a6a6; margin: 8pt 0; }
body hr.page-break { border: 0; height: 0; margin: 0; break-after: page; }
${FONT_FACE_RULES}`;

const A4_PAGE_CSS = `
@page { size: 210mm 297mm; margin: 25.4mm 25.4mm 25.4mm 25.4mm; }
@media screen {
  html { background: #e8e8e8; }
  body { box-sizing: content-box; width: 602px; min-height: 931px;
    margin: 24px auto; padding: 96px 96px 96px 96px;
    background: #fff; box-shadow: 0 1px 6px rgba(0, 0, 0, 0.25); }
}
@media print { body { margin: 0; } }
`;

const EMPTY_SLOT = { kind: "header", html: "", partName: null };

// A normal-form snapshot: a default header and footer, the other slots empty.
const REGIONS: RegionsSnapshot = {
  version: 1,
  evenAndOddHeaders: false,
  stories: {
    h: { kind: "header", html: '<p>Head &amp; "q" <b>1</b></p>', partName: null },
    f: { kind: "footer", html: "<p>Foot</p>", partName: "word/footer1.xml" },
    "@header-0-first": { ...EMPTY_SLOT, kind: "header" },
    "@header-0-even": { ...EMPTY_SLOT, kind: "header" },
    "@footer-0-first": { ...EMPTY_SLOT, kind: "footer" },
    "@footer-0-even": { ...EMPTY_SLOT, kind: "footer" },
  },
  sections: [
    {
      differentFirstPage: false,
      pageNumbering: { start: null, format: null },
      headers: { default: "h", first: "@header-0-first", even: "@header-0-even" },
      footers: { default: "f", first: "@footer-0-first", even: "@footer-0-even" },
    },
  ],
};

const REGIONS_META =
  '<meta name="penrook:regions" content="{&quot;version&quot;:1,&quot;evenAndOddHeaders&quot;:false,' +
  "&quot;stories&quot;:{&quot;h&quot;:{&quot;kind&quot;:&quot;header&quot;,&quot;html&quot;:" +
  "&quot;&lt;p&gt;Head &amp;amp; \\&quot;q\\&quot; &lt;b&gt;1&lt;/b&gt;&lt;/p&gt;&quot;," +
  "&quot;partName&quot;:null},&quot;f&quot;:{&quot;kind&quot;:&quot;footer&quot;,&quot;html&quot;:" +
  "&quot;&lt;p&gt;Foot&lt;/p&gt;&quot;,&quot;partName&quot;:&quot;word/footer1.xml&quot;}," +
  "&quot;@header-0-first&quot;:{&quot;kind&quot;:&quot;header&quot;,&quot;html&quot;:&quot;&quot;,&quot;partName&quot;:null}," +
  "&quot;@header-0-even&quot;:{&quot;kind&quot;:&quot;header&quot;,&quot;html&quot;:&quot;&quot;,&quot;partName&quot;:null}," +
  "&quot;@footer-0-first&quot;:{&quot;kind&quot;:&quot;footer&quot;,&quot;html&quot;:&quot;&quot;,&quot;partName&quot;:null}," +
  "&quot;@footer-0-even&quot;:{&quot;kind&quot;:&quot;footer&quot;,&quot;html&quot;:&quot;&quot;,&quot;partName&quot;:null}}," +
  "&quot;sections&quot;:[{&quot;differentFirstPage&quot;:false,&quot;pageNumbering&quot;:" +
  "{&quot;start&quot;:null,&quot;format&quot;:null},&quot;headers&quot;:{&quot;default&quot;:&quot;h&quot;," +
  "&quot;first&quot;:&quot;@header-0-first&quot;,&quot;even&quot;:&quot;@header-0-even&quot;}," +
  "&quot;footers&quot;:{&quot;default&quot;:&quot;f&quot;,&quot;first&quot;:&quot;@footer-0-first&quot;," +
  '&quot;even&quot;:&quot;@footer-0-even&quot;}}]}">';

const A4_REGION_CSS = `body { position:relative; }
body > [data-penrook-region-view] { position:absolute; left:96px; right:96px; margin:0; }
body > header[data-penrook-region-view] { top:48px; }
body > footer[data-penrook-region-view] { bottom:48px; }
@media print { body > [data-penrook-region-view] { position:fixed; left:0; right:0; }
body > header[data-penrook-region-view] { top:-48px; }
body > footer[data-penrook-region-view] { bottom:-48px; } }
`;

const BODY = '<p class="title">Plan</p><p>a  b\u200b</p><hr class="page-break"><p>\u200bc</p>';
const SAVED_BODY = '<p class="title">Plan</p><p>a  b</p><hr class="page-break"><p>c</p>';

test("a saved document with headers and footers is the thirteen lines, and reads back", async ({
  harness,
}) => {
  const { text, read } = await harness.evaluate(
    ([body, regions]) => {
      const { documentHtml } = window.__penrookTest;
      const setup = { size: "a4", orientation: "portrait", margins: "normal" };
      const text = documentHtml.exportHtmlDocument({ body, setup, title: "Plan & <b>", regions });
      return { text, read: documentHtml.readHtmlDocument(text) };
    },
    [BODY, REGIONS] as const,
  );
  expect(text).toBe(
    "<!doctype html>\n" +
      '<html lang="en">\n' +
      "<head>\n" +
      '<meta charset="utf-8">\n' +
      '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
      '<meta name="generator" content="Penrook 1.1.8 (19)">\n' +
      '<meta name="penrook:page" content="a4 portrait normal">\n' +
      `${REGIONS_META}\n` +
      "<title>Plan &amp; &lt;b&gt;</title>\n" +
      `<style>${BODY_STYLESHEET}${A4_PAGE_CSS}${A4_REGION_CSS}</style>\n` +
      "</head>\n" +
      '<body><header data-penrook-region-view="header"><p>Head &amp; "q" <b>1</b></p></header>' +
      SAVED_BODY +
      '<footer data-penrook-region-view="footer"><p>Foot</p></footer></body>\n' +
      "</html>\n",
  );
  expect(read).toEqual({ html: SAVED_BODY, setup: A4, title: "Plan & <b>", regions: REGIONS });
});

// Editor copies that would turn hostile if the save's removal of zero-width
// spaces (or any reader's removal of format characters) were trusted.
const SAVED_HOSTILE: [string, string][] = [
  ...["\u200b", "\ufeff", "\u00ad", "\u2060", "\u200c", "\u200d", "\u200e", "\u202e", "\u180e"].map(
    (c): [string, string] => [
      `U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")} before the scheme`,
      `<p><a href="${c}javascript:alert(1)">a</a><img src="${c}${c}vbscript:x"></p>`,
    ],
  ),
  [
    "mixed case and spaces around",
    '<p><a href=" \u200b JaVa\u200bScRiPt\u00ad:alert(1)">a</a></p>',
  ],
  ["a tab among them", '<p><a href="\u2060\tjava\u200b\tscript:alert(1)">a</a></p>'],
  ["inside a handler's name", '<p o\u200bnclick="alert(1)" d\u200bata-x="1">a</p>'],
  ["inside a tag name", "<p>a<scr\u200bipt>alert(1)</scr\u200bipt></p>"],
  ["inside a style's name", '<p style="posi\u200btion: fixed; color: red">a</p>'],
];

test("what a save writes passes the sanitizer's rules, in HTML and in Word", async ({
  harness,
}) => {
  const found = await harness.evaluate(
    async ([inputs, A4]) => {
      const { documentHtml, docxWriter } = window.__penrookTest;
      // As a reader that drops format characters would see it.
      const bare = (text: string) => text.replace(/[\p{Cf}\u115f\u1160\u180e\u3164\uffa0]/gu, "");
      const opensAsScript = (value: string) =>
        /^(?:javascript|vbscript):/i.test(
          bare(value)
            .replace(/^[\u0000-\u0020]+/, "")
            .replace(/[\t\n\r]/g, ""),
        );
      const problemsIn = (file: string): string[] => {
        const problems: string[] = [];
        const written = new DOMParser().parseFromString(file, "text/html").body;
        for (const element of written.querySelectorAll<HTMLElement>("*")) {
          const tag = element.localName;
          if (element.matches(documentHtml.DISALLOWED_ELEMENTS) || bare(tag) !== tag) {
            problems.push(tag);
          }
          for (const { name, value } of element.attributes) {
            if (/^on/i.test(bare(name)) || (/^(?:href|src)$/i.test(name) && opensAsScript(value))) {
              problems.push(`${tag} ${name}="${value}"`);
            }
          }
          if (element.style.getPropertyValue("position")) problems.push("style position");
        }
        return problems;
      };
      const results: string[][] = [];
      for (const input of inputs) {
        // What the editor holds: the input through the sanitizer, in the body
        // and a header; and a body that never met the sanitizer.
        const body = documentHtml.sanitizeFragment(input);
        const regions = documentHtml.sanitizeRegions({
          stories: { h: { kind: "header", html: input } },
          sections: [{ headers: { default: "h" } }],
        });
        const problems = [
          ...problemsIn(documentHtml.exportHtmlDocument({ body, setup: A4, title: "t", regions })),
          ...problemsIn(
            documentHtml.exportHtmlDocument({ body: input, setup: A4, title: "t", regions: null }),
          ),
        ];
        for (const html of [body, input]) {
          for (const rel of (await docxWriter.writeBlocks(html)).rels) {
            if (opensAsScript(rel.target)) problems.push(`Word ${rel.type} ${rel.target}`);
          }
        }
        results.push(problems);
      }
      return results;
    },
    [SAVED_HOSTILE.map(([, input]) => input), A4] as const,
  );
  expect(SAVED_HOSTILE.map(([name], i) => `${name}: ${found[i]!.join(", ")}`)).toEqual(
    SAVED_HOSTILE.map(([name]) => `${name}: `),
  );
});

test("a saved document without headers or footers has an empty line 8 and no region CSS", async ({
  harness,
}) => {
  const setup: PageSetup = {
    size: "letter",
    orientation: "landscape",
    margins: "custom",
    customMargins: { t: 20, b: 20, l: 15, r: 15.5 },
    headerDistance: 10,
    footerDistance: 8,
  };
  // Null, and regions whose stories are all empty.
  const regionsCases: unknown[] = [null, { stories: { h: { kind: "header", html: "" } } }];
  const { texts, reads } = await harness.evaluate(
    ([body, pageSetup, cases]) => {
      const { documentHtml } = window.__penrookTest;
      const texts = cases.map((regions) =>
        documentHtml.exportHtmlDocument({
          body,
          setup: pageSetup,
          title: "Notes & <plans>",
          regions: regions as RegionsSnapshot | null,
        }),
      );
      return { texts, reads: texts.map((text) => documentHtml.readHtmlDocument(text)) };
    },
    [BODY, setup, regionsCases] as const,
  );
  // 20 mm is 76 px, 15 mm 57 px and 15.5 mm 59 px.
  const expected =
    "<!doctype html>\n" +
    '<html lang="en">\n' +
    "<head>\n" +
    '<meta charset="utf-8">\n' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
    '<meta name="generator" content="Penrook 1.1.8 (19)">\n' +
    '<meta name="penrook:page" content="letter landscape custom 20 20 15 15.5 header=10 footer=8">\n' +
    "\n" +
    "<title>Notes &amp; &lt;plans&gt;</title>\n" +
    `<style>${BODY_STYLESHEET}\n` +
    "@page { size: 279.4mm 215.9mm; margin: 20mm 15.5mm 20mm 15mm; }\n" +
    "@media screen {\n" +
    "  html { background: #e8e8e8; }\n" +
    "  body { box-sizing: content-box; width: 940px; min-height: 664px;\n" +
    "    margin: 24px auto; padding: 76px 59px 76px 57px;\n" +
    "    background: #fff; box-shadow: 0 1px 6px rgba(0, 0, 0, 0.25); }\n" +
    "}\n" +
    "@media print { body { margin: 0; } }\n" +
    "</style>\n" +
    "</head>\n" +
    `<body>${SAVED_BODY}</body>\n` +
    "</html>\n";
  expect(texts).toEqual([expected, expected]);
  for (const read of reads) {
    expect(read).toEqual({ html: SAVED_BODY, setup, title: "Notes & <plans>", regions: null });
  }
});

test("a setup word can not end the page meta's attribute", async ({ harness }) => {
  const read = await harness.evaluate(() => {
    const { documentHtml } = window.__penrookTest;
    const setup = { size: 'a4"><script>x</script>', orientation: "portrait", margins: "normal" };
    const text = documentHtml.exportHtmlDocument({
      body: "<p>a</p>",
      setup,
      title: "",
      regions: null,
    });
    const doc = new DOMParser().parseFromString(text, "text/html");
    return {
      line: text.split("\n")[6],
      scripts: doc.scripts.length,
      content: doc.querySelector('meta[name="penrook:page"]')?.getAttribute("content"),
    };
  });
  expect(read).toEqual({
    line: '<meta name="penrook:page" content="a4&quot;&gt;&lt;script&gt;x&lt;/script&gt; portrait normal">',
    scripts: 0,
    content: 'a4"><script>x</script> portrait normal',
  });
});

test("a damaged or hollow regions meta keeps the header and footer views as ordinary blocks", async ({
  harness,
}) => {
  const damaged = ['{"version":1,', "null", "[1]", "42", ""];
  // Readable JSON that holds nothing: the views are then the only copy left.
  const hollow = [
    { version: 1 },
    { ...REGIONS, stories: { h: { kind: "banner", html: "<p>Head</p>" } } },
    { ...REGIONS, stories: { h: { kind: "header", html: "<script>x()</script>" } } },
  ].map((snapshot) => JSON.stringify(snapshot));
  const reads = await harness.evaluate(
    ([regions, contents]) => {
      const { documentHtml } = window.__penrookTest;
      const text = documentHtml.exportHtmlDocument({
        body: "<p>body</p>",
        setup: { size: "a4", orientation: "portrait", margins: "normal" },
        title: "T",
        regions,
      });
      const start = text.indexOf('<meta name="penrook:regions" content="');
      const end = text.indexOf("\n", start);
      return contents.map((content) =>
        documentHtml.readHtmlDocument(
          `${text.slice(0, start)}<meta name="penrook:regions" content='${content}'>${text.slice(end)}`,
        ),
      );
    },
    [REGIONS, [...damaged, ...hollow]] as const,
  );
  for (const read of reads) {
    expect(read).toEqual({
      html: '<header><p>Head &amp; "q" <b>1</b></p></header><p>body</p><footer><p>Foot</p></footer>',
      setup: A4,
      title: "T",
      regions: null,
    });
  }
});

test("an HTML file from elsewhere gets the default setup and collapsed white space", async ({
  harness,
}) => {
  const read = await harness.evaluate(() =>
    window.__penrookTest.documentHtml.readHtmlDocument(
      "<html><head><title>\n  Foreign  page \n</title><meta name=generator content=other></head>" +
        '<body onload="x()">\n  <h1 id="top">  Big   news </h1>\n <p>a   b\n c<!-- x --></p>\n' +
        '<div class="Section1" data-v="1">d <span>e</span></div>\n<header>h</header>\n</body></html>',
    ),
  );
  expect(read).toEqual({
    html: "<h1>Big news</h1><p>a b c</p><div>d e</div><header>h</header>",
    setup: { size: "a4", orientation: "portrait", margins: "normal" },
    title: "Foreign page",
    regions: null,
  });
});

test("a file of ours keeps its white space, and an unreadable page meta gives the default setup", async ({
  harness,
}) => {
  const reads = await harness.evaluate(() =>
    ["a4 sideways", "legal landscape wide", "", "letter portrait custom 1 2"].map((content) =>
      window.__penrookTest.documentHtml.readHtmlDocument(
        `<meta name="penrook:page" content="${content}"><body>\n<p> a  b </p>\n</body>`,
      ),
    ),
  );
  expect(reads.map((read) => [read.html, read.setup])).toEqual([
    ["<p> a  b </p>", A4],
    ["<p> a  b </p>", { size: "legal", orientation: "landscape", margins: "wide" }],
    ["<p> a  b </p>", A4],
    ["<p> a  b </p>", { size: "letter", orientation: "portrait", margins: "normal" }],
  ]);
});

test("sanitizing regions cleans every story, keeps its white space and normalises the rest", async ({
  harness,
}) => {
  const snapshots = await harness.evaluate(() => {
    const { sanitizeRegions } = window.__penrookTest.documentHtml;
    return [
      sanitizeRegions({
        evenAndOddHeaders: true,
        stories: {
          h: {
            kind: "header",
            html: '<p class="MsoHeader" onclick="x()">Page  <script>s()</script><o:p>1</o:p></p><!--c-->',
            partName: "word/header1.xml",
          },
          e: { kind: "header", html: "<p><script>only()</script></p>" },
          f: { kind: "footer", html: '<p style="mso-x: 1; color: red">\n  end </p>' },
        },
        sections: [{ headers: { default: "h", even: "e" }, footers: { default: "f" } }],
      }),
      sanitizeRegions("junk"),
    ];
  });
  expect(snapshots[0]).toEqual({
    version: 1,
    evenAndOddHeaders: true,
    stories: {
      h: { kind: "header", html: "<p>Page  1</p>", partName: "word/header1.xml" },
      e: { kind: "header", html: "", partName: null },
      f: { kind: "footer", html: '<p style="color: red">\n  end </p>', partName: null },
      "@header-0-first": { kind: "header", html: "", partName: null },
      "@footer-0-first": { kind: "footer", html: "", partName: null },
      "@footer-0-even": { kind: "footer", html: "", partName: null },
    },
    sections: [
      {
        differentFirstPage: false,
        pageNumbering: { start: null, format: null },
        headers: { default: "h", first: "@header-0-first", even: "e" },
        footers: { default: "f", first: "@footer-0-first", even: "@footer-0-even" },
      },
    ],
  });
  expect(Object.keys(snapshots[1]!.stories)).toEqual([
    "@header-0-default",
    "@header-0-first",
    "@header-0-even",
    "@footer-0-default",
    "@footer-0-first",
    "@footer-0-even",
  ]);
});
