// The page's side of the Word referees, bundled for headless Chromium as
// window.__penrookReferee. A document is opened as the session opens a Word
// file, shown in a flow styled like the editor's, whose innerText is the
// text the agents' get_document answers; it is written with the Word writer
// from what the session saves (the flow's HTML, the setup, the headers and
// footers); and the written package is opened again. What crosses back to
// Node is plain data: texts, summaries and packages in base64.
import { needsNormalizing, normalizeFlow } from "../../page/editor/document/normal_form";
import type { RegionsSnapshot } from "../../page/editor/document/page_regions";
import { DEFAULT_PAGE_SETUP, type PageSetup } from "../../page/editor/document/page_setup";
import {
  documentStylesheet,
  exportHtmlDocument,
  readHtmlDocument,
} from "../../page/formats/document_html";
import { writeDocx } from "../../page/formats/docx";
import { readOpenedFile } from "../../page/session/files";
import { madeDocuments } from "./made_documents";
import { bodySummary, regionsSummary, setupSummary } from "./summary";

/** A document as the editor would hold it, with what the referees compare. */
export interface Shown {
  html: string;
  setup: PageSetup;
  regions: RegionsSnapshot | null;
  /** The flow's innerText, white space as the engine gives it. */
  text: string;
  /** Structural summary lines, the page setup and the headers and footers last. */
  summary: string[];
}

export type Outcome<T> = ({ ok: true } & T) | { ok: false; message: string };

export interface Refereed {
  name: string;
  /** The document before writing: made here, or a Word file opened. */
  before: Outcome<Shown>;
  /** The package written from it, in base64. */
  written: Outcome<{ data: string; milliseconds: number }>;
  /** The written package opened again. */
  after: Outcome<Shown>;
  /** What each printed page of the package must show (made documents that say). */
  printedPages?: string[];
}

const FLOW_ID = "referee-flow";

function flow(): HTMLElement {
  let element = document.getElementById(FLOW_ID);
  if (!element) {
    const style = document.createElement("style");
    style.textContent = documentStylesheet(`#${FLOW_ID}`);
    document.head.append(style);
    element = document.createElement("div");
    element.id = FLOW_ID;
    // A text column of an A4 page; innerText needs the flow laid out.
    element.style.width = "159mm";
    document.body.append(element);
  }
  return element;
}

/** `html` loaded as the editor loads a document: its normal form, and its text. */
function show(html: string, setup: PageSetup, regions: RegionsSnapshot | null): Shown {
  const element = flow();
  element.innerHTML = html;
  if (needsNormalizing(element)) normalizeFlow(element, []);
  const shown = element.innerHTML;
  const text = element.innerText;
  const sections = element.querySelectorAll("hr.section-break").length + 1;
  const body = bodySummary(element);
  element.innerHTML = "";
  return {
    html: shown,
    setup,
    regions,
    text,
    summary: [...body, setupSummary(setup), ...regionsSummary(regions, sections)],
  };
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function toBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let i = 0; i < bytes.length; i += 0x6000) {
    pieces.push(btoa(String.fromCharCode(...bytes.subarray(i, i + 0x6000))));
  }
  return pieces.join("");
}

function failure(error: unknown): { ok: false; message: string } {
  return { ok: false, message: error instanceof Error ? error.message : String(error) };
}

/** Opens a Word package as the session does, and shows it. */
async function openWord(bytes: Uint8Array<ArrayBuffer>): Promise<Outcome<Shown>> {
  try {
    const content = await readOpenedFile(new File([bytes], "document.docx"));
    const setup = content.setup ?? DEFAULT_PAGE_SETUP;
    return { ok: true, ...show(content.html, setup, content.regions ?? null) };
  } catch (error) {
    return failure(error);
  }
}

async function write(shown: Shown): Promise<Outcome<{ data: string; milliseconds: number }>> {
  try {
    const start = performance.now();
    const bytes = await writeDocx({
      body: shown.html,
      setup: shown.setup,
      title: "Referee",
      regions: shown.regions,
    });
    const milliseconds = performance.now() - start;
    return { ok: true, data: toBase64(bytes), milliseconds };
  } catch (error) {
    return failure(error);
  }
}

async function referee(name: string, before: Outcome<Shown>): Promise<Refereed> {
  const skipped = { ok: false as const, message: "not reached" };
  if (!before.ok) return { name, before, written: skipped, after: skipped };
  const written = await write(before);
  if (!written.ok) return { name, before, written, after: skipped };
  return { name, before, written, after: await openWord(fromBase64(written.data)) };
}

/** The names of the made documents. */
export function madeNames(): string[] {
  return madeDocuments().map((made) => made.name);
}

/** A made document, written and opened again. */
export function refereeMade(name: string): Promise<Refereed> {
  const made = madeDocuments().find((candidate) => candidate.name === name);
  if (!made) throw new Error(`no made document "${name}"`);
  const refereed = referee(name, { ok: true, ...show(made.body, made.setup, made.regions) });
  return made.printedPages
    ? refereed.then((outcome) => ({ ...outcome, printedPages: made.printedPages }))
    : refereed;
}

/** A Word file (base64) opened, written and opened again. */
export async function refereeWord(name: string, data: string): Promise<Refereed> {
  return referee(name, await openWord(fromBase64(data)));
}

/** What a preserving save of a one-word edit gave. */
export interface OneWordSave {
  plan: string;
  /** The word replaced, and the package saved (base64) when the plan patched it in place. */
  word?: string;
  data?: string;
}

/** The word a one-word edit writes: one no document of the corpus holds. */
export const NEW_WORD = "Quokkas";
const FIRST_WORD = /(>[^<]*?)\b([A-Za-z]{4,})\b/;

/**
 * Opens a Word file as the session does, binds it to what the editor
 * holds, replaces the first word of four letters or more in the body and
 * saves preservingly when the plan allows it.
 */
export async function saveOneWord(data: string): Promise<Outcome<OneWordSave>> {
  try {
    const content = await readOpenedFile(new File([fromBase64(data)], "document.docx"));
    const source = content.source!;
    const setup = content.setup ?? DEFAULT_PAGE_SETUP;
    await source.bindProjection(content.html, setup);
    const word = FIRST_WORD.exec(content.html)?.[2];
    if (word === undefined) return { ok: true, plan: "nothing to edit" };
    const edited = {
      body: content.html.replace(FIRST_WORD, `$1${NEW_WORD}`),
      setup,
      title: "",
      regions: content.regions ?? null,
    };
    const plan = source.planSave(edited);
    if (plan !== "text") return { ok: true, plan };
    return { ok: true, plan, word, data: toBase64(await source.savePreserving(edited)) };
  } catch (error) {
    return failure(error);
  }
}

/** A Word file's text as the editor shows it, without writing anything. */
export async function openedText(data: string): Promise<Outcome<{ text: string }>> {
  const opened = await openWord(fromBase64(data));
  return opened.ok ? { ok: true, text: opened.text } : opened;
}

/**
 * Opens a saved HTML document as the editor would, then writes it as Word
 * `times` times: answers each time taken, the package's size and the
 * document as the application saves it in HTML.
 */
export async function timeWriting(
  html: string,
  times: number,
): Promise<Outcome<{ milliseconds: number[]; bytes: number; saved: string }>> {
  try {
    const read = readHtmlDocument(html);
    const shown = show(read.html, read.setup ?? DEFAULT_PAGE_SETUP, read.regions ?? null);
    const parts = {
      body: shown.html,
      setup: shown.setup,
      title: read.title || "Benchmark",
      regions: shown.regions,
    };
    const milliseconds: number[] = [];
    let size = 0;
    for (let i = 0; i < times; i++) {
      const start = performance.now();
      const bytes = await writeDocx(parts);
      milliseconds.push(performance.now() - start);
      size = bytes.length;
    }
    return { ok: true, milliseconds, bytes: size, saved: exportHtmlDocument(parts) };
  } catch (error) {
    return failure(error);
  }
}

const referees = { madeNames, refereeMade, refereeWord, saveOneWord, openedText, timeWriting };

declare global {
  interface Window {
    __penrookReferee: typeof referees;
  }
}

window.__penrookReferee = referees;
