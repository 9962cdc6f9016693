// The built page in Chromium: the frame loads under its content security
// policy, which lets the page's own script run and nothing else, and its
// own styles stay out of the document it shows.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";

import type { Page } from "@playwright/test";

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

  // The window title names the document once the page has started.
  await expect(page).toHaveTitle("Untitled — Penrook");
  await expect(page.locator("#top-bar .app-name")).toHaveText("Penrook");
  await expect(page.locator("#top-bar .menu-button")).toHaveText([
    "File",
    "Edit",
    "Insert",
    "Format",
    "Table",
    "Layout",
    "View",
    "Help",
  ]);
  await expect(page.locator("#doc-title")).toHaveText("Untitled");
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
  await expect(page).toHaveTitle(/Penrook$/);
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

// Document content whose size depends on box-sizing or on the root font size.
const SIZED_CONTENT =
  '<div class="padded" style="width: 200px; padding: 10px 20px; border: 2px solid">x</div>' +
  '<p class="rem" style="font-size: 2rem; width: 10rem; padding: 0.5rem">y</p>' +
  '<table style="width: 300px; table-layout: fixed"><tbody><tr>' +
  '<td class="cell" style="width: 100px; padding: 10px">c</td><td>d</td></tr></tbody></table>';
const SIZED_PROBES = [".padded", ".rem", ".cell"];
const DOCUMENT_CONTAINERS = ["#flow", ".page-region-content"];

interface Measured {
  width: number;
  height: number;
  fontSize: string;
  boxSizing: string;
}

/** Each probe's box in each document container of the current page. */
function measureContainers(page: Page): Promise<Record<string, Measured[]>> {
  return page.evaluate(
    ([containers, probes]) =>
      Object.fromEntries(
        containers.map((selector) => {
          // The probe's own container: the page has header and footer views too.
          const container = [...document.querySelectorAll(selector)].at(-1)!;
          const boxes = probes.map((probe) => {
            const element = container.querySelector<HTMLElement>(probe)!;
            const style = getComputedStyle(element);
            return {
              width: element.offsetWidth,
              height: element.offsetHeight,
              fontSize: style.fontSize,
              boxSizing: style.boxSizing,
            };
          });
          return [selector, boxes];
        }),
      ),
    [DOCUMENT_CONTAINERS, SIZED_PROBES] as const,
  );
}

test("document content measures as in a plain page with only the document stylesheet", async ({
  page,
}) => {
  await page.goto(pageUrl("index.html"));
  await page.waitForFunction(
    () => (window as unknown as { __penrook?: { editor?: unknown } }).__penrook?.editor,
  );
  const stylesheet = await page.evaluate((content) => {
    document.getElementById("flow")!.innerHTML = content;
    const region = document.createElement("div");
    region.className = "page-region-content";
    region.innerHTML = content;
    document.getElementById("page-stack")!.append(region);
    return document.getElementById("doc-style")!.textContent ?? "";
  }, SIZED_CONTENT);
  const inEditor = await measureContainers(page);

  const plain = await page.context().newPage();
  await plain.setContent(
    `<!doctype html><html><head><style>${stylesheet}</style></head><body>` +
      `<div id="flow">${SIZED_CONTENT}</div>` +
      `<div class="page-region-content">${SIZED_CONTENT}</div></body></html>`,
  );
  const inPlainPage = await measureContainers(plain);
  await plain.close();

  expect(inEditor).toEqual(inPlainPage);
  // Content boxes and a 16 px rem, as a browser gives them by default.
  for (const selector of DOCUMENT_CONTAINERS) {
    const [padded, rem, cell] = inEditor[selector]!;
    expect(padded).toMatchObject({ width: 244, boxSizing: "content-box" });
    expect(rem).toMatchObject({ width: 176, fontSize: "32px" });
    expect(cell).toMatchObject({ width: 121, boxSizing: "content-box" });
  }
});

test("the frame keeps its border boxes and 13 px text", async ({ page }) => {
  await page.goto(pageUrl("index.html"));
  const frame = await page.evaluate(() => {
    const box = (id: string) => {
      const element = document.getElementById(id)!;
      const style = getComputedStyle(element);
      return { height: element.offsetHeight, fontSize: style.fontSize, boxSizing: style.boxSizing };
    };
    return {
      topBar: box("top-bar"),
      statusBar: box("status-bar"),
      statusText: box("status-text"),
      plainInput: getComputedStyle(document.getElementById("plain-input")!).boxSizing,
    };
  });
  expect(frame).toEqual({
    topBar: { height: 36, fontSize: "13px", boxSizing: "border-box" },
    statusBar: { height: 28, fontSize: "13px", boxSizing: "border-box" },
    statusText: expect.objectContaining({ fontSize: "13px", boxSizing: "border-box" }),
    plainInput: "border-box",
  });
});
