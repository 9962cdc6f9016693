// The language a Word document declares for its text: the document
// defaults' run language (`w:lang` `w:val` under `w:rPrDefault`), as Word
// writes it ("en-GB"); each run may still override it.

import { childNamed, firstBelow, val } from "./xml";

/** The declared language of a styles part's root, or "" for none. */
export function declaredLanguage(styles: Element | null): string {
  const defaults = styles ? firstBelow(styles, "rPrDefault") : null;
  return val(childNamed(childNamed(defaults, "rPr"), "lang"))?.trim() ?? "";
}
