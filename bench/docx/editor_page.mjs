// The application's own page (index.html) served by the real page server
// and opened in headless Chromium, for the Word benchmarks.
import { chromium } from "playwright-core";

import {
  builtPaths,
  CHROMIUM_ARGS,
  CHROMIUM_PATH,
  preparePageRoot,
  removePageRoot,
  startPageServer,
} from "../../tests/page/support/served_page.mjs";

/** The application's page, served and opened, with a way to start it afresh. */
export async function openEditorPage({ timeout = 60_000, bypassCSP = false } = {}) {
  const { server, pageDir } = builtPaths();
  const root = await preparePageRoot(pageDir);
  const running = await startPageServer(server, root);
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    args: CHROMIUM_ARGS,
    headless: true,
    timeout: 60_000,
  });
  let page = null;
  const fresh = async () => {
    if (page) await page.close().catch(() => {});
    page = await browser.newPage({ viewport: { width: 1280, height: 900 }, bypassCSP });
    page.setDefaultTimeout(timeout);
    await page.goto(new URL("index.html", running.url).href);
    await page.waitForFunction(() => window.__penrook?.call !== undefined);
    return page;
  };
  await fresh();
  return {
    page: () => page,
    fresh,
    async close() {
      await browser.close().catch(() => {});
      await running.stop().catch(() => {});
      await removePageRoot(root);
    },
  };
}
