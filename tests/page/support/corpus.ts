// The shared corpus of real-world material (test data other projects
// published), read in place at run time and never copied into this
// repository: where it is, which files a folder holds, HTML bytes decoded as
// a browser would pick their encoding, and the checks the sweeps run inside
// a page on whatever the sanitizer let through.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";

const REPO = resolve(import.meta.dirname, "../../..");

/** PENROOK_CORPUS, else the team's copy next to the checkout. */
export const CORPUS_DIR = resolve(process.env.PENROOK_CORPUS ?? join(REPO, "../shared/corpus"));

/** Why a sweep of `folder` cannot run, or null when it can. */
export function corpusMissing(folder: string): string | null {
  const path = join(CORPUS_DIR, folder);
  if (existsSync(path) && statSync(path).isDirectory()) return null;
  return `no corpus folder at ${path} (set PENROOK_CORPUS to the corpus to sweep it)`;
}

export interface CorpusFile {
  /** Path below the corpus folder, as the tests name the file. */
  name: string;
  path: string;
}

/** Files below `folder` whose names match `pattern`, sorted by path; none when it is absent. */
export function corpusFiles(folder: string, pattern: RegExp): CorpusFile[] {
  if (corpusMissing(folder) !== null) return [];
  const found: CorpusFile[] = [];
  const walk = (dir: string): void => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && pattern.test(entry.name)) {
        found.push({ name: relative(CORPUS_DIR, path), path });
      }
    }
  };
  walk(join(CORPUS_DIR, folder));
  return found.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

export interface XssVector {
  id: string;
  input: string;
}

/** The vectors of one JSON file of the xss folder (an array of objects with an `input`). */
export function readXssVectors(path: string): XssVector[] {
  const parsed: unknown = JSON.parse(readFileSync(path, "utf8"));
  if (!Array.isArray(parsed)) throw new Error(`${path}: not a JSON array`);
  return parsed.map((entry: unknown, index) => {
    const record = (entry ?? {}) as { id?: unknown; input?: unknown };
    if (typeof record.input !== "string") throw new Error(`${path}[${index}]: no input text`);
    const id = typeof record.id === "string" ? record.id : `#${index}`;
    return { id, input: record.input };
  });
}

/**
 * HTML bytes as text: a byte order mark wins, then a charset named in the
 * first kilobyte, then UTF-8, with undecodable bytes replaced (a file with
 * a wrong or unknown label still opens, as in a browser).
 */
export function decodeHtml(bytes: Uint8Array): string {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    return new TextDecoder("utf-8").decode(bytes);
  }
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes);
  const head = new TextDecoder("windows-1252").decode(bytes.subarray(0, 1024));
  const label = /<meta[^>]*charset\s*=\s*["']?\s*([\w.:-]+)/i.exec(head)?.[1] ?? "utf-8";
  // A page cannot really be UTF-16 if its own ASCII label was readable.
  const chosen = /^utf-16/i.test(label) ? "utf-8" : label;
  try {
    return new TextDecoder(chosen).decode(bytes);
  } catch {
    return new TextDecoder("utf-8").decode(bytes);
  }
}

/** The checks the sweeps run inside a page (installed by `installCorpusChecks`). */
export interface CorpusChecks {
  /**
   * What below `root` could run or reach the page: elements of the
   * disallowed list, event handler attributes, and URLs that run as script
   * or open as an HTML document.
   */
  problemsIn(root: ParentNode, disallowed: string): string[];
  /**
   * The first `count` different words of more than three letters in the
   * text of the body of `html` as a browser parses it, outside the
   * disallowed elements.
   */
  visibleWords(html: string, disallowed: string, count: number): string[];
}

declare global {
  interface Window {
    __corpusChecks?: CorpusChecks;
  }
}

/** Puts the checks on window.__corpusChecks; runs in the page, so it refers to nothing outside. */
export function installCorpusChecks(): void {
  const URL_ATTRIBUTES = new Set(["href", "src", "action", "formaction", "xlink:href"]);

  function opensAsScript(value: string): boolean {
    // The URL parser drops leading and trailing controls and spaces, and
    // every tab and line break inside.
    const squeezed = value
      .replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "")
      .replace(/[\t\n\r]/g, "");
    if (/^(?:javascript|vbscript):/i.test(squeezed)) return true;
    // A data URL's type may follow spaces: "data: text/html," is HTML too.
    if (/^data:[\t\n\f\r ]*text\/html/i.test(squeezed)) return true;
    try {
      const protocol = new URL(value, "http://127.0.0.1/").protocol;
      return protocol === "javascript:" || protocol === "vbscript:";
    } catch {
      return false;
    }
  }

  function problemsIn(root: ParentNode, disallowed: string): string[] {
    const problems: string[] = [];
    for (const element of root.querySelectorAll(disallowed)) {
      problems.push(`element <${element.localName}>`);
    }
    for (const element of root.querySelectorAll("*")) {
      for (const attribute of element.attributes) {
        const name = attribute.name.toLowerCase();
        if (name.startsWith("on")) {
          problems.push(`attribute ${name} on <${element.localName}>`);
        } else if (URL_ATTRIBUTES.has(name) && opensAsScript(attribute.value)) {
          problems.push(`${name}="${attribute.value}" on <${element.localName}>`);
        }
      }
    }
    return problems;
  }

  function visibleWords(html: string, disallowed: string, count: number): string[] {
    const body = new DOMParser().parseFromString(html, "text/html").body;
    const words: string[] = [];
    const walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node && words.length < count; node = walker.nextNode()) {
      if (node.parentElement?.closest(disallowed)) continue;
      for (const word of (node.nodeValue ?? "").split(/[^\p{L}\p{M}]+/u)) {
        if ([...word].length > 3 && words.length < count && !words.includes(word)) {
          words.push(word);
        }
      }
    }
    return words;
  }

  window.__corpusChecks = { problemsIn, visibleWords };
}
