// The page's side of the ZIP tests, bundled into the harness as
// window.__penrookTest.zip: the ZIP layer itself, bytes to and from base64
// (how archives cross between Node and the page), and the corpus sweep,
// which opens one archive and reads every part the way the Word import would.
import { readZipDirectory, ZipPackage } from "../../../page/formats/zip";

export * from "../../../page/formats/zip";

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/** What became of one attempt: "ok", or the error's name and message. */
export interface Outcome {
  readonly ok: boolean;
  readonly name: string;
  readonly message: string;
}

async function attempt(action: () => unknown): Promise<Outcome> {
  try {
    await action();
    return { ok: true, name: "", message: "" };
  } catch (error) {
    const { name, message } = error instanceof Error ? error : new Error(String(error));
    return { ok: false, name, message };
  }
}

export interface PartOutcome {
  readonly name: string;
  readonly method: number;
  readonly read: Outcome;
  /** Parsing as XML, for parts named .xml or .rels that were read. */
  readonly xml: Outcome | null;
}

export interface SweepResult {
  readonly directory: Outcome;
  readonly parts: PartOutcome[];
}

/**
 * Opens the archive and reads every part by its key (the name without a
 * leading "/", as the Word import asks for parts); XML parts are also parsed.
 */
export async function sweep(base64: string): Promise<SweepResult> {
  const bytes = fromBase64(base64);
  let opened: ZipPackage | null = null;
  const directory = await attempt(() => (opened = new ZipPackage(bytes)));
  const parts: PartOutcome[] = [];
  if (opened === null) return { directory, parts };
  const pkg: ZipPackage = opened;
  for (const [key, entry] of readZipDirectory(bytes)) {
    const read = await attempt(() => pkg.readPart(key));
    const xml = read.ok && /\.(xml|rels)$/.test(key) ? await attempt(() => pkg.xml(key)) : null;
    parts.push({ name: entry.partName, method: entry.method, read, xml });
  }
  return { directory, parts };
}
