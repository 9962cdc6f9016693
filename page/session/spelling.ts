// The spell checker's language follows the document: the host takes the
// language a loaded document declares when a dictionary for it is
// installed, British English otherwise (and for a document that declares
// none). Outside the desktop application the engine's own checker and the
// editor's `lang` are all there is.

import { invokeHost, isDesktop } from "./host";

// The root element's start tag and its `lang`; a file without one declares none.
const ROOT_LANGUAGE = /<html\b[^>]*?\slang\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i;

/** The language an HTML file declares on its root element ("en-GB"), or "". */
export function htmlLanguage(text: string): string {
  const match = ROOT_LANGUAGE.exec(text);
  return (match?.[1] ?? match?.[2] ?? match?.[3] ?? "").trim();
}

/** The dictionary the host took ("en_GB"), "" where it has none, null outside the desktop. */
export async function useSpellingLanguage(declared: string): Promise<string | null> {
  if (!isDesktop()) return null;
  try {
    const answer = await invokeHost<{ language?: unknown }>("set_spelling_language", {
      language: declared,
    });
    return typeof answer.language === "string" ? answer.language : "";
  } catch {
    // A host without the command checks in its own language.
    return "";
  }
}
