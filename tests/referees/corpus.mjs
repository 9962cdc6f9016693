// The Word files of the shared corpus, read in place: PENROOK_CORPUS, else
// the team's copy beside the checkout.
import { readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";

import { REPO } from "./browser.mjs";

export const CORPUS = resolve(process.env.PENROOK_CORPUS ?? join(REPO, "../shared/corpus"), "docx");

/** Every Word file below the corpus folder as {name, path}, sorted; null without a corpus. */
export function corpusFiles() {
  const found = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(docx|docm|dotx|dotm)$/i.test(name)) {
        found.push({ name: relative(CORPUS, path), path });
      }
    }
  };
  try {
    walk(CORPUS);
  } catch {
    return null;
  }
  return found;
}
