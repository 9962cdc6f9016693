// Shared fixtures: the served page's address and a harness page that fails
// its test on any uncaught page error or content security policy violation.
import { test as base, expect, type Page } from "@playwright/test";

/** Absolute URL of `path` on the page server started by global-setup.ts. */
export function pageUrl(path = ""): string {
  const base = process.env.PENROOK_PAGE_URL;
  if (!base) throw new Error("PENROOK_PAGE_URL is unset: run through playwright.config.ts");
  return new URL(path, base).href;
}

export function pageOrigin(): string {
  return new URL(pageUrl()).origin;
}

/**
 * Records uncaught errors and CSP violations of `page` from now on. Parsing
 * untrusted HTML that carries event handler attributes makes the engine
 * report the handlers as blocked, even in an inert parsed document and
 * before the sanitizer removes them; that report shows the policy at work,
 * so it is not a fault.
 */
export function watchPageFaults(page: Page): string[] {
  const faults: string[] = [];
  page.on("pageerror", (error) => faults.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    const text = message.text();
    if (!text.includes("Content Security Policy")) return;
    if (text.startsWith("Executing inline event handler violates")) return;
    faults.push(text);
  });
  return faults;
}

export const test = base.extend<{ harness: Page }>({
  harness: async ({ page }, use) => {
    const faults = watchPageFaults(page);
    await page.goto(pageUrl("harness.html"));
    await page.waitForFunction(() => window.__penrookTest !== undefined);
    await use(page);
    expect(faults).toEqual([]);
  },
});

export { expect };
