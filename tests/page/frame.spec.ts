// The built page in Chromium: the frame loads under its content security
// policy, which lets the page's own script run and nothing else.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";

import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";

const POLICY = readFileSync(resolve(import.meta.dirname, "../../page/csp.txt"), "utf8").trim();

test("the frame starts under the page's policy", async ({ page }) => {
  const faults = watchPageFaults(page);
  const errors: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  const response = await page.goto(pageUrl("index.html"));
  expect(response?.status()).toBe(200);
  expect(response?.headers()["content-security-policy"]).toBe(POLICY);
  expect(
    await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content"),
  ).toBe(POLICY);

  await expect(page).toHaveTitle("Penrook");
  await expect(page.locator("#top-bar")).toHaveText("Penrook");
  await expect(page.locator("#stage")).toBeVisible();
  await expect(page.locator("#status-bar")).toBeVisible();
  // The bundle ran: the debug handle exists.
  await page.waitForFunction(() => {
    const handle = (window as unknown as { __penrook?: unknown }).__penrook;
    return typeof handle === "object" && handle !== null;
  });
  // In a plain browser there is no host to ask for files.
  await expect(page.locator("#status-text")).toHaveText("");
  expect(faults).toEqual([]);
  expect(errors).toEqual([]);
});

test("the root path serves the frame", async ({ page }) => {
  await page.goto(pageUrl(""));
  await expect(page).toHaveTitle("Penrook");
});

// Runs as a file of the page's own origin (allowed), then tries what the
// policy forbids and writes what happened into the body's data attributes.
const PROBE = `
const body = document.body;
function refused(attempt) {
  try { attempt(); return "ran"; } catch (error) { return error instanceof EvalError ? "refused" : String(error); }
}
body.dataset.eval = refused(() => (0, eval)("1"));
body.dataset.newFunction = refused(() => new Function("return 1")());
const script = document.createElement("script");
script.textContent = "document.body.dataset.inline = 'ran';";
document.head.append(script);
const handler = document.createElement("div");
handler.setAttribute("onclick", "document.body.dataset.handler = 'ran';");
body.append(handler);
handler.click();
body.dataset.probe = "done";
`;

test("inline script and eval are refused", async ({ page }) => {
  writeFileSync(resolve(process.env.PENROOK_PAGE_ROOT!, "csp-probe.js"), PROBE);
  const violations: string[] = [];
  page.on("console", (message) => {
    if (message.text().includes("Content Security Policy")) violations.push(message.text());
  });
  await page.goto(pageUrl("index.html"));
  await page.evaluate(() => {
    const probe = document.createElement("script");
    probe.src = "csp-probe.js";
    document.head.append(probe);
  });
  const body = page.locator("body");
  await expect(body).toHaveAttribute("data-probe", "done");
  expect(await page.evaluate(() => ({ ...document.body.dataset }))).toEqual({
    eval: "refused",
    newFunction: "refused",
    probe: "done",
  });
  expect(violations.length).toBeGreaterThanOrEqual(3);
});
