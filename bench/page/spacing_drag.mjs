#!/usr/bin/env node
// A page spacing guide dragged over a 100-page document in Debian's Chromium
// through the page server, with Playwright's mouse: the longest frame while
// the pages re-lay out live, and after the guide is let go until background
// layout has settled (bench/lib/spacing_drag.mjs says what is measured).
//
//   node bench/page/spacing_drag.mjs [--pages 100] [--moves 40] [--step 3]
//
// PENROOK_PAGE_SERVER and PENROOK_PAGE_DIR name the built server and page.

import { openServedPage } from "../../tests/page/support/served_page.mjs";
import { benchSpacingDrag, formatResults } from "../lib/spacing_drag.mjs";
import { numberOption } from "../lib/figures.mjs";

const served = await openServedPage("index.html", {
  viewport: { width: 1400, height: 900 },
  timeout: 600_000,
});
try {
  const { page } = served;
  page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
  const ready = () => page.waitForFunction(() => window.__penrook?.session !== undefined);
  await ready();
  const results = await benchSpacingDrag(
    {
      evaluate: (fn, arg) => page.evaluate(fn, arg),
      reload: async () => {
        await page.reload();
        await ready();
      },
      pointer: {
        move: (x, y) => page.mouse.move(x, y),
        down: () => page.mouse.down(),
        up: () => page.mouse.up(),
      },
    },
    {
      pages: numberOption("--pages", 100),
      moves: numberOption("--moves", 40),
      stepPx: numberOption("--step", 3),
      log: (line) => console.error(line),
    },
  );
  console.log("Chromium, the page server:");
  console.log(formatResults(results));
} finally {
  await served.close();
}
