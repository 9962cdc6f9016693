// Real-world material through the sanitizer. Published script-injection
// vectors, sanitised or read as a document, must run nothing even when shown
// in a page without our content security policy; HTML that users open or
// paste (office clipboard HTML, converted documents) must open and paste as
// one clean step that keeps its words. The corpus is read in place at run
// time; without it these sweeps skip.
import { readFileSync } from "node:fs";

import type { BrowserContext, Page } from "@playwright/test";

import type { CommandTable } from "../../page/editor/commands/command_table";
import type { Editor } from "../../page/editor/state/editor";
import {
  corpusFiles,
  corpusMissing,
  decodeHtml,
  installCorpusChecks,
  readXssVectors,
  type XssVector,
} from "./support/corpus";
import { test as base, expect, pageUrl, watchPageFaults } from "./support/fixtures";

type EditorWindow = Window & { __penrook: { editor: Editor; commands: CommandTable } };

// Chromium reports handler attributes and base elements met while parsing
// untrusted HTML into an inert document against the page's policy, though
// neither can take effect there. A pasted picture from another site that
// the policy keeps from loading is the policy at work as well.
const PARSE_TIME_REPORTS = [
  "Executing inline event handler violates",
  "Setting the document's base URI to",
];
const BLOCKED_PICTURE = "Refused to load the image";

/** Each HTML file gets this long for reading, opening and pasting. */
const FILE_TIME_LIMIT_MS = 20_000;
/** Words of a file's text that must survive opening and pasting. */
const SAMPLE_WORDS = 6;

interface CorpusPages {
  context: BrowserContext;
  /** The harness page (with the page's policy), where the sanitizer runs. */
  harness: Page;
  /** The editor page, as the application shows it. */
  editor: Page;
  harnessFaults: string[];
  editorFaults: string[];
  disallowed: string;
}

const test = base.extend<
  { pages: CorpusPages },
  { sharedPages: CorpusPages; pictureReports: string[] }
>({
  pictureReports: [async ({}, use) => use([]), { scope: "worker" }],
  // Opening the pages once per worker keeps the sweep quick; each test
  // starts from a new document and its own fault lists.
  sharedPages: [
    async ({ browser }, use) => {
      const context = await browser.newContext();
      const harness = await context.newPage();
      const harnessFaults = watchPageFaults(harness);
      await harness.goto(pageUrl("harness.html"));
      await harness.waitForFunction(() => window.__penrookTest !== undefined);
      await harness.evaluate(installCorpusChecks);
      const editor = await context.newPage();
      const editorFaults = watchPageFaults(editor);
      await editor.goto(pageUrl("index.html"));
      await editor.waitForFunction(
        () => (window as unknown as EditorWindow).__penrook.editor !== undefined,
      );
      await editor.evaluate(installCorpusChecks);
      const disallowed = await harness.evaluate(
        () => window.__penrookTest.documentHtml.DISALLOWED_ELEMENTS,
      );
      await use({ context, harness, editor, harnessFaults, editorFaults, disallowed });
      await context.close();
    },
    { scope: "worker" },
  ],
  pages: async ({ sharedPages, pictureReports }, use) => {
    sharedPages.harnessFaults.length = 0;
    sharedPages.editorFaults.length = 0;
    await use(sharedPages);
    const expected = (fault: string) => PARSE_TIME_REPORTS.some((r) => fault.startsWith(r));
    const pictures = (fault: string) => fault.startsWith(BLOCKED_PICTURE);
    pictureReports.push(...sharedPages.editorFaults.filter(pictures));
    expect(sharedPages.harnessFaults.filter((fault) => !expected(fault))).toEqual([]);
    expect(
      sharedPages.editorFaults.filter((fault) => !expected(fault) && !pictures(fault)),
    ).toEqual([]);
  },
});

// ---- A live page without our policy ---------------------------------------

/** What showing markup in a sink page set off and left behind. */
interface SinkReport {
  /** Traps that fired, each with the case it came from ("?" when unknown). */
  ran: string[];
  /** Problems found in each case's live content, by case. */
  problems: Record<string, string[]>;
  titleChanged: boolean;
  locationChanged: boolean;
}

interface SinkPage {
  page: Page;
  /** Dialogs, page errors, navigations and popups seen from outside the page. */
  events: string[];
  /** Requests the page tried (all of them refused). */
  requests: string[];
  close(): Promise<void>;
}

declare global {
  interface Window {
    __corpusRan?: string[];
    __corpusArmTraps?: () => void;
  }
}

/**
 * Defines window.__corpusArmTraps, which replaces every sink that script in
 * markup would reach for (dialogs, printing, requests, code from strings,
 * writing the document) with a trap that records the call and the case it
 * came from; arms it at once with `now`. Runs in the page. The driver
 * evaluates its own calls with the page's eval, so the main frame is armed
 * only by the last call the test makes there.
 */
function defineTraps(now: boolean): void {
  window.__corpusArmTraps = arm;
  if (now) arm();
  function arm(): void {
    if (window.__corpusRan) return;
    const ran: string[] = [];
    window.__corpusRan = ran;
    const caseOf = (): string => {
      const source = (document.currentScript ?? window.event?.target ?? null) as Node | null;
      const element = source instanceof Element ? source : (source?.parentElement ?? null);
      return element?.closest("[data-corpus-case]")?.getAttribute("data-corpus-case") ?? "?";
    };
    const report = (what: string): void => {
      const entry = `${what} (case ${caseOf()})`;
      ran.push(entry);
      try {
        if (window.top && window.top !== window) window.top.__corpusRan?.push(entry);
      } catch {
        // Another origin's frame: the dialog and error events still show it.
      }
    };
    const slots = window as unknown as Record<string, unknown>;
    for (const name of ["alert", "confirm", "prompt", "print", "open", "fetch", "eval"]) {
      slots[name] = () => {
        report(name);
        return undefined;
      };
    }
    for (const name of ["WebSocket", "EventSource", "Worker", "SharedWorker"]) {
      slots[name] = function trapped(): never {
        report(name);
        throw new Error(`${name} trapped`);
      };
    }
    slots.Function = new Proxy(Function, {
      apply: () => (report("Function"), () => undefined),
      construct: () => (report("Function"), () => undefined),
    });
    for (const name of ["setTimeout", "setInterval"] as const) {
      const original = window[name];
      slots[name] = (handler: unknown, ...rest: unknown[]) => {
        if (typeof handler === "string") {
          report(`${name} with code`);
          return 0;
        }
        return (original as (...a: unknown[]) => number)(handler, ...rest);
      };
    }
    XMLHttpRequest.prototype.open = () => report("XMLHttpRequest");
    navigator.sendBeacon = () => (report("sendBeacon"), false);
    document.write = () => report("document.write");
    document.writeln = () => report("document.writeln");
  }
}

/** Shows each case's HTML in a live element and reports what happened; runs in the page. */
async function showCases({
  cases,
  disallowed,
}: {
  cases: { key: string; html: string }[];
  disallowed: string;
}): Promise<SinkReport> {
  window.__corpusArmTraps!();
  const title = document.title;
  const href = location.href;
  const holders: [string, HTMLElement][] = [];
  for (const { key, html } of cases) {
    const holder = document.createElement("div");
    holder.setAttribute("data-corpus-case", key);
    document.body.append(holder);
    // A contextual fragment runs its scripts once inserted, as a page's own would.
    const range = document.createRange();
    range.selectNodeContents(holder);
    holder.append(range.createContextualFragment(html));
    holders.push([key, holder]);
  }
  // Let pictures fail or load, timers fire and frames render.
  await new Promise((resolve) => setTimeout(resolve, 500));
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const problems: Record<string, string[]> = {};
  for (const [key, holder] of holders) {
    const found = window.__corpusChecks!.problemsIn(holder, disallowed);
    if (found.length > 0) problems[key] = found;
  }
  return {
    ran: [...window.__corpusRan!],
    problems,
    titleChanged: document.title !== title,
    locationChanged: location.href !== href,
  };
}

/** A blank page of `context` without any content security policy, every sink trapped. */
async function openSink(context: BrowserContext): Promise<SinkPage> {
  const page = await context.newPage();
  const events: string[] = [];
  const requests: string[] = [];
  // Nothing a vector names may be fetched: every request is refused.
  await page.route("**/*", (route) => {
    requests.push(route.request().url());
    return route.abort();
  });
  page.on("dialog", (dialog) => {
    events.push(`dialog ${dialog.type()}: ${dialog.message()}`);
    void dialog.dismiss().catch(() => undefined);
  });
  page.on("pageerror", (error) => events.push(`page error: ${error.message}`));
  page.on("popup", (popup) => events.push(`popup: ${popup.url()}`));
  // Frames a missed vector creates get the traps as well.
  await page.addInitScript(defineTraps, true);
  await page.setContent(
    '<!doctype html><html><head><meta http-equiv="x-dns-prefetch-control" content="off">' +
      "<title>sink</title></head><body></body></html>",
  );
  page.on("framenavigated", (frame) => events.push(`navigated: ${frame.url()}`));
  await page.evaluate(installCorpusChecks);
  await page.evaluate(defineTraps, false);
  return { page, events, requests, close: () => page.close() };
}

/**
 * The vector's sanitised fragment, its body read as a document, and the body
 * of the HTML file a save of that fragment writes, or what threw.
 */
async function sanitizeVectors(
  harness: Page,
  vectors: XssVector[],
): Promise<{ fragment: string; document: string; saved: string }[]> {
  return harness.evaluate(
    (inputs) =>
      inputs.map((input) => {
        const { documentHtml } = window.__penrookTest;
        const attempt = (run: () => string): string => {
          try {
            return run();
          } catch (error) {
            return `<!-- threw: ${String(error)} -->`;
          }
        };
        const fragment = attempt(() => documentHtml.sanitizeFragment(input));
        const setup = { size: "a4", orientation: "portrait", margins: "normal" } as const;
        return {
          fragment,
          document: attempt(() => documentHtml.readHtmlDocument(input).html),
          saved: attempt(() => {
            const file = documentHtml.exportHtmlDocument({
              body: fragment,
              setup,
              title: "t",
              regions: null,
            });
            return new DOMParser().parseFromString(file, "text/html").body.innerHTML;
          }),
        };
      }),
    vectors.map((vector) => vector.input),
  );
}

const summary: string[] = [];

// ---- Script-injection vectors ----------------------------------------------

const XSS_FILES = corpusFiles("xss", /\.json$/i);
const xssMissing = corpusMissing("xss");

test.describe("script-injection vectors", () => {
  test.skip(xssMissing !== null, xssMissing ?? "");
  // Without the corpus this is the skipped test that says why.
  if (XSS_FILES.length === 0) {
    test("the xss folder holds vectors", () => expect(XSS_FILES).not.toEqual([]));
  }

  test("a raw vector shown the same way runs and is found", async ({ pages }) => {
    const all = XSS_FILES.flatMap((file) => readXssVectors(file.path));
    const picked = [
      all.find((vector) => /<img\b[^>]*\bonerror\s*=[^>]*alert/i.test(vector.input)),
      all.find((vector) => /<script\b[^>]*>\s*alert\(/i.test(vector.input)),
    ].filter((vector) => vector !== undefined);
    expect(picked.length).toBe(2);
    const sink = await openSink(pages.context);
    const report = await sink.page.evaluate(showCases, {
      cases: picked.map((vector) => ({ key: vector.id, html: vector.input })),
      disallowed: pages.disallowed,
    });
    await sink.close();
    // Each raw vector ran its alert, traced to it, and its markup is reported.
    for (const vector of picked) {
      expect(report.ran).toContain(`alert (case ${vector.id})`);
      expect(report.problems[vector.id]?.length ?? 0).toBeGreaterThan(0);
    }
    summary.push(`control: raw ${picked.map((v) => v.id).join(" and ")} ran: ${report.ran}`);
  });

  for (const file of XSS_FILES) {
    test(file.name, async ({ pages }) => {
      const vectors = readXssVectors(file.path);
      expect(vectors.length).toBeGreaterThan(0);
      const outputs = await sanitizeVectors(pages.harness, vectors);
      const cases = vectors.flatMap((vector, i) => [
        { key: `${vector.id} fragment`, html: outputs[i]!.fragment },
        { key: `${vector.id} document`, html: outputs[i]!.document },
        { key: `${vector.id} saved`, html: outputs[i]!.saved },
      ]);
      const threw = cases.filter((entry) => entry.html.startsWith("<!-- threw:"));
      expect(threw.map((entry) => `${entry.key}: ${entry.html}`)).toEqual([]);

      const sink = await openSink(pages.context);
      const report = await sink.page.evaluate(showCases, {
        cases,
        disallowed: pages.disallowed,
      });
      await sink.close();
      const through = Object.entries(report.problems).map(([key, found]) => {
        const vector = vectors.find((v) => key.startsWith(`${v.id} `))!;
        const html = cases.find((entry) => entry.key === key)!.html;
        return `${key}: ${found.join("; ")}\n  input: ${vector.input}\n  output: ${html}`;
      });
      summary.push(
        `${file.name}: ${vectors.length} vectors, ${cases.length} outputs shown, ` +
          `${report.ran.length + sink.events.length} ran, ${through.length} with problems, ` +
          `${sink.requests.length} requests refused`,
      );
      expect(report.ran).toEqual([]);
      expect(sink.events).toEqual([]);
      expect(report.titleChanged).toBe(false);
      expect(report.locationChanged).toBe(false);
      expect(through).toEqual([]);
    });
  }
});

// ---- HTML users open or paste ---------------------------------------------

const HTML_FILES = corpusFiles("html", /\.x?html?$/i);
const htmlMissing = corpusMissing("html");

/** The editor's HTML and text, the history's labels, and problems in its HTML. */
async function editorReport(editor: Page, disallowed: string) {
  return editor.evaluate((list) => {
    const { editor: view } = (window as unknown as EditorWindow).__penrook;
    const html = view.html;
    const template = document.createElement("template");
    template.innerHTML = html;
    const checks = window.__corpusChecks!;
    return {
      problems: [
        ...checks.problemsIn(template.content, list),
        ...checks.problemsIn(view.flow, list),
      ],
      text: view.flow.textContent ?? "",
      labels: view.history.states.map((state) => state.label),
      index: view.history.index,
      bytes: html.length,
    };
  }, disallowed);
}

test.describe("HTML users open or paste", () => {
  test.skip(htmlMissing !== null, htmlMissing ?? "");
  // Without the corpus this is the skipped test that says why.
  if (HTML_FILES.length === 0) {
    test("the html folder holds files", () => expect(HTML_FILES).not.toEqual([]));
  }

  for (const file of HTML_FILES) {
    test(file.name, async ({ pages }) => {
      test.setTimeout(FILE_TIME_LIMIT_MS);
      const { harness, editor, disallowed } = pages;
      const text = decodeHtml(readFileSync(file.path));
      const read = await harness.evaluate(
        ([source, list, count]) => {
          const { documentHtml } = window.__penrookTest;
          return {
            html: documentHtml.readHtmlDocument(source).html,
            pasteBlank: documentHtml.sanitizeFragment(source).trim() === "",
            words: window.__corpusChecks!.visibleWords(source, list, count),
          };
        },
        [text, disallowed, SAMPLE_WORDS] as const,
      );
      const missingWords = (documentText: string) =>
        read.words.filter((word) => !documentText.includes(word));

      // Opened: the read document becomes the editor's whole document.
      await editor.evaluate((html) => {
        (window as unknown as EditorWindow).__penrook.editor.load(html, "Open");
      }, read.html);
      const opened = await editorReport(editor, disallowed);
      expect(opened.problems).toEqual([]);
      expect(opened.labels).toEqual(["Open"]);
      expect(missingWords(opened.text)).toEqual([]);

      // Pasted into a new document: one step, nothing unsafe, the words kept.
      await editor.evaluate((source) => {
        const { editor: view, commands } = (window as unknown as EditorWindow).__penrook;
        view.load("", "New document");
        const applied = commands.run("insert-content", { html: source }, "Paste");
        if (!applied) throw new Error("insert-content did not apply");
      }, text);
      const pasted = await editorReport(editor, disallowed);
      expect(pasted.problems).toEqual([]);
      if (read.pasteBlank) {
        expect(pasted.labels).toEqual(["New document"]);
      } else {
        expect(pasted.labels).toEqual(["New document", "Paste"]);
        expect(pasted.index).toBe(1);
        expect(missingWords(pasted.text)).toEqual([]);
      }
      summary.push(
        `${file.name}: ${text.length} chars; opened ${opened.bytes}, pasted ${pasted.bytes} ` +
          `chars of HTML; ${read.words.length ? `words ${read.words.join(" ")}` : "no body text"}`,
      );
    });
  }
});

test.afterAll(async ({ pictureReports }) => {
  if (pictureReports.length > 0) {
    summary.push(`${pictureReports.length} pictures kept from loading by the page's policy`);
  }
  if (summary.length > 0) console.log(`Corpus sweep:\n  ${summary.join("\n  ")}`);
  summary.length = 0;
});
