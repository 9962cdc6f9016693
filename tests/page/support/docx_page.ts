// The page's side of the Word import tests, bundled into the harness as
// window.__penrookTest.docx: the Word format itself, and the import as the
// document session runs it (read the bytes, sanitise the body keeping its
// white space), answered as plain data that crosses back to Node.
import type { PageSetup } from "../../../page/editor/document/page_setup";
import type { RegionsSnapshot } from "../../../page/editor/document/page_regions";
import { sanitizeHtml, sanitizeRegions } from "../../../page/formats/document_html";
import { readDocx, WordSource } from "../../../page/formats/docx";
import { writeZip, ZipPackage } from "../../../page/formats/zip";

export * from "../../../page/formats/docx";

/** A part of a package built by a test: text, or bytes in base64. */
export interface FixturePart {
  name: string;
  data: string;
  base64?: boolean;
}

export interface SlotSummary {
  default: string | null;
  first: string | null;
  even: string | null;
}

/** What a test sees of a `WordSource`. */
export interface SourceSummary {
  mainPart: string;
  namespace: string;
  stories: { kind: string; partName: string; relationshipId: string | null }[];
  sections: {
    index: number;
    /** Part names; "missing:{id}" for a reference to no known story. */
    headers: SlotSummary;
    footers: SlotSummary;
    differentFirstPage: boolean;
    pageNumbering: { start: number | null; format: string | null };
  }[];
  evenAndOddHeaders: boolean;
  features: string[];
  signed: boolean;
  textEditable: boolean;
}

export interface Imported {
  /** The body HTML as the editor gets it: sanitised, white space kept. */
  html: string;
  /** The body HTML as the import left it. */
  raw: string;
  setup: PageSetup;
  regions: RegionsSnapshot;
  source: SourceSummary;
}

export type ImportOutcome =
  ({ ok: true } & Imported) | { ok: false; name: string; message: string; stack: string };

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function toBase64Bytes(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let i = 0; i < bytes.length; i += 0x6000) {
    pieces.push(btoa(String.fromCharCode(...bytes.subarray(i, i + 0x6000))));
  }
  return pieces.join("");
}

function slots(record: WordSource["sections"][number]["headers"]): SlotSummary {
  const name = (slot: (typeof record)["default"]): string | null =>
    slot === null
      ? null
      : slot.partName === null
        ? `missing:${slot.relationshipId}`
        : slot.partName;
  return { default: name(record.default), first: name(record.first), even: name(record.even) };
}

export function summarise(source: WordSource): SourceSummary {
  return {
    mainPart: source.mainPart,
    namespace: source.namespace,
    stories: source.stories.map(({ kind, partName, relationshipId }) => ({
      kind,
      partName,
      relationshipId,
    })),
    sections: source.sections.map((section) => ({
      index: section.index,
      headers: slots(section.headers),
      footers: slots(section.footers),
      differentFirstPage: section.differentFirstPage,
      pageNumbering: { ...section.pageNumbering },
    })),
    evenAndOddHeaders: source.evenAndOddHeaders,
    features: [...source.features],
    signed: source.signed,
    textEditable: source.textEditable,
  };
}

/** Imports a package's bytes as the document session does. */
export async function importBytes(bytes: Uint8Array): Promise<Imported> {
  const result = await readDocx(bytes);
  const raw = result.body.innerHTML;
  const html = sanitizeHtml(result.body, { collapse: false }).innerHTML;
  return {
    html,
    raw,
    setup: result.setup,
    regions: result.regions,
    source: summarise(result.source),
  };
}

/** The package of `parts` written by the ZIP layer. */
export function packageOf(parts: readonly FixturePart[]): Promise<Uint8Array<ArrayBuffer>> {
  return writeZip(
    parts.map((part) => ({
      name: part.name,
      data: part.base64 ? fromBase64(part.data) : part.data,
    })),
  );
}

/** Imports the package of `parts`; a failure is answered, not thrown. */
export async function importParts(parts: readonly FixturePart[]): Promise<ImportOutcome> {
  return attempt(async () => importBytes(await packageOf(parts)));
}

/** Imports a package given as base64; a failure is answered, not thrown. */
export function importBase64(data: string): Promise<ImportOutcome> {
  return attempt(() => importBytes(fromBase64(data)));
}

/**
 * Imports a package given as base64 with its main document replaced by
 * `xml`, so that a case can use the styles and numbering of a real file; a
 * failure is answered, not thrown.
 */
export function importWithMainDocument(data: string, xml: string): Promise<ImportOutcome> {
  return attempt(async () => {
    const pkg = new ZipPackage(fromBase64(data));
    return importBytes(await pkg.withPart(await pkg.mainPart(), xml).toBytes());
  });
}

async function attempt(run: () => Promise<Imported>): Promise<ImportOutcome> {
  try {
    return { ok: true, ...(await run()) };
  } catch (error) {
    const { name, message, stack } = error instanceof Error ? error : new Error(String(error));
    return { ok: false, name, message, stack: stack ?? "" };
  }
}

// ---- The preserving save --------------------------------------------------

/** A change to an opened Word document, as data that crosses from Node. */
export interface PreservingEdit {
  /** Replaces the first match of the pattern `from` in the body HTML by `to` ($1 and the like work). */
  body?: { from: string; to: string };
  setup?: Partial<PageSetup>;
  /** Sets the HTML of the story in a slot of the first section. */
  story?: { kind: "header" | "footer"; variant?: "default" | "first" | "even"; html: string };
  /** Saves from a draft's snapshot taken after the edit, as recovery does. */
  throughSnapshot?: boolean;
}

export interface PreservingOutcome {
  plan: string;
  /** The saved bytes equal the opened ones. */
  identical: boolean;
  /** Parts of the saved package whose bytes differ from the original's (or are new), with their text. */
  changed: Record<string, string>;
  /** Parts of the original that the saved package lacks. */
  lost: string[];
  /** The saved package in base64, for independent readers. */
  saved: string;
  /** The failure of the save, when it failed. */
  error: string | null;
}

/**
 * Opens the bytes as the session does (regions bound before loading, the
 * body once the editor would hold it), applies the edit and saves
 * preservingly; compares the saved package part by part with the original.
 */
export async function savePreservingEdit(
  bytes: Uint8Array,
  edit: PreservingEdit,
): Promise<PreservingOutcome> {
  const read = await readDocx(bytes);
  const html = sanitizeHtml(read.body, { collapse: false }).innerHTML;
  const regions = sanitizeRegions(read.regions);
  let source = read.source;
  await source.bindRegions(regions);
  await source.bindProjection(html, read.setup);

  const body = edit.body ? html.replace(new RegExp(edit.body.from), edit.body.to) : html;
  const setup = { ...read.setup, ...edit.setup };
  const edited = structuredClone(regions);
  if (edit.story) {
    const slots = edit.story.kind === "header" ? "headers" : "footers";
    const key = edited.sections[0]![slots][edit.story.variant ?? "default"];
    edited.stories[key]!.html = edit.story.html;
  }
  const document = { body, setup, title: "", regions: edited };
  if (edit.throughSnapshot) source = await WordSource.restore(await source.snapshot());

  const plan = source.planSave(document);
  let saved: Uint8Array;
  try {
    saved = await source.savePreserving(document);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { plan, identical: false, changed: {}, lost: [], saved: "", error: message };
  }
  const before = new ZipPackage(bytes);
  const after = new ZipPackage(saved);
  const changed: Record<string, string> = {};
  for (const name of after.partNames) {
    const now = await after.readPart(name);
    const old = before.has(name) ? await before.readPart(name) : null;
    const same = old !== null && old.length === now.length && old.every((b, i) => b === now[i]);
    if (!same) changed[name] = new TextDecoder().decode(now);
  }
  return {
    plan,
    identical: saved.length === bytes.length && saved.every((b, i) => b === bytes[i]),
    changed,
    lost: before.partNames.filter((name) => !after.has(name)),
    saved: toBase64Bytes(saved),
    error: null,
  };
}

/** `savePreservingEdit` of a fixture package. */
export async function savePreservingParts(
  parts: readonly FixturePart[],
  edit: PreservingEdit,
): Promise<PreservingOutcome> {
  return savePreservingEdit(await packageOf(parts), edit);
}
