// View controls, page setup, status bar, title and History panel in the
// real page: zoom steps and fits, the centre kept, Ctrl+wheel, page
// arrangement, the 20 mm rule, word count, fading messages and history jumps.
import type { Page } from "@playwright/test";

import type { PageSetup } from "../../page/editor/document/page_setup";
import { clampZoom, zoomStepDown, zoomStepUp } from "../../page/shell/view_controls";
import {
  callCommand,
  expect,
  historyLabels,
  openEditor,
  setDocument,
  test,
} from "./support/editor_state";
import { watchPageFaults } from "./support/fixtures";

interface ShellWindow {
  __penrook: {
    runAction(name: string): boolean;
    setZoom(zoom: number): void;
    showStatus(text: string): void;
    applyPageSetup(changes: Partial<PageSetup>, dirty?: boolean, replace?: boolean): boolean;
    pageSetup: PageSetup;
    view: {
      zoom: number;
      arrangement: string;
      setArrangement(value: string): void;
      pageWidthFit(): number;
      onePageFit(): number;
    };
    editor: {
      zoom: number;
      history: { dirty: boolean; index: number };
      paginator: { view: string; pages: number; pagePosition(i: number): { x: number; y: number } };
      setPlainText(on: boolean, html?: string): void;
      plainInput: HTMLTextAreaElement;
    };
  };
}

/** A fresh page with the clock stopped, ready for `setDocument`. */
async function openWithStoppedClock(page: Page): Promise<void> {
  await page.clock.install({ time: new Date("2026-01-05T09:00:00Z") });
  await openEditor(page);
  await page.clock.pauseAt(new Date("2026-01-05T09:01:00Z"));
  await page.evaluate(() => {
    const editor = (
      window as unknown as { __penrook: { editor: { listeners: Map<string, unknown[]> } } }
    ).__penrook.editor;
    const own = new Map([...editor.listeners].map(([event, list]) => [event, list.length]));
    (window as unknown as { __ownListeners: Map<string, number> }).__ownListeners = own;
  });
}

async function shell<T>(page: Page, run: (handle: ShellWindow["__penrook"]) => T): Promise<T> {
  return page.evaluate((source) => {
    const handle = (window as unknown as ShellWindow).__penrook;
    // Runs the test's function in the page.
    return new Function("handle", `return (${source})(handle);`)(handle) as T;
  }, run.toString());
}

test.beforeEach(async ({ editorPage: page }) => {
  await page.evaluate(() => {
    for (const dialog of document.querySelectorAll("dialog")) dialog.close();
    document.body.click();
    const handle = (window as unknown as ShellWindow).__penrook;
    handle.applyPageSetup({ size: "a4", orientation: "portrait", margins: "normal" }, false, true);
    handle.view.setArrangement("vertical");
    handle.setZoom(1);
  });
});

const STEPS: [string, number, number][] = [
  ["up from 1", zoomStepUp(1), 1.1],
  ["up from 2.9", zoomStepUp(2.9), 3],
  ["up from 3", zoomStepUp(3), 3],
  ["up from 0.999", zoomStepUp(0.9995), 1.1],
  ["down from 1", zoomStepDown(1), 0.9],
  ["down from 0.26", zoomStepDown(0.26), 0.25],
  ["down from 0.25", zoomStepDown(0.25), 0.25],
  ["clamped above", clampZoom(7), 3],
  ["clamped below", clampZoom(0.1), 0.25],
];

for (const [name, value, expected] of STEPS) {
  test(`zoom steps: ${name}`, () => {
    expect(value).toBe(expected);
  });
}

async function zoomShown(page: Page): Promise<[number, string, string, string]> {
  return page.evaluate(() => {
    const handle = (window as unknown as ShellWindow).__penrook;
    return [
      handle.view.zoom,
      document.getElementById("zoom-label")!.textContent!,
      (document.getElementById("zoom-slider") as HTMLInputElement).value,
      document.getElementById("page-stack")!.style.transform,
    ];
  });
}

test("zoom actions and the slider set the zoom and show it", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  const cases: [string, [number, string, string, string]][] = [
    ["zoom-in", [1.1, "110%", "110", "scale(1.1)"]],
    ["zoom-in", [1.25, "125%", "125", "scale(1.25)"]],
    ["zoom-out", [1.1, "110%", "110", "scale(1.1)"]],
    ["zoom-100", [1, "100%", "100", ""]],
  ];
  for (const [action, expected] of cases) {
    await page.click(`.view-controls [data-action="${action}"]`);
    expect(await zoomShown(page)).toEqual(expected);
  }
  await page.locator("#zoom-slider").fill("150");
  expect(await zoomShown(page)).toEqual([1.5, "150%", "150", "scale(1.5)"]);
  // The zoom box has the scaled size of the stack.
  const sizes = await page.evaluate(() => {
    const stack = document.getElementById("page-stack")!;
    const box = document.getElementById("zoom-box")!;
    return [box.offsetWidth, Math.round(stack.offsetWidth * 1.5)];
  });
  expect(sizes[0]).toBe(sizes[1]);
});

test("page width and one page fit the stage", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>");
  const fits = await page.evaluate(() => {
    const stage = document.getElementById("stage")!;
    return {
      width: (stage.clientWidth - 48) / 794,
      page: Math.min((stage.clientWidth - 48) / 794, (stage.clientHeight - 48) / 1123),
    };
  });
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("zoom-width"));
  expect(await shell(page, (handle) => handle.view.zoom)).toBeCloseTo(fits.width, 6);
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("zoom-page"));
  expect(await shell(page, (handle) => handle.view.zoom)).toBeCloseTo(fits.page, 6);
  expect(await shell(page, (handle) => handle.editor.zoom)).toBeCloseTo(fits.page, 6);
});

/** The document point (unzoomed stack pixels) at the stage's centre. */
async function centrePoint(page: Page): Promise<{ x: number; y: number }> {
  return page.evaluate(() => {
    const stage = document.getElementById("stage")!;
    const box = stage.getBoundingClientRect();
    const stack = document.getElementById("page-stack")!.getBoundingClientRect();
    const zoom = (window as unknown as ShellWindow).__penrook.view.zoom;
    return {
      x: (box.left + stage.clientLeft + stage.clientWidth / 2 - stack.left) / zoom,
      y: (box.top + stage.clientTop + stage.clientHeight / 2 - stack.top) / zoom,
    };
  });
}

test("zooming keeps the point at the centre of the stage", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|x</p>" + "<p>Some words on a line of the page.</p>".repeat(120));
  await page.evaluate(() => {
    document.getElementById("stage")!.scrollTop = 1500;
  });
  const before = await centrePoint(page);
  for (const zoom of [1.5, 0.5, 2.5, 1]) {
    await page.evaluate((z) => (window as unknown as ShellWindow).__penrook.setZoom(z), zoom);
    const after = await centrePoint(page);
    expect(Math.abs(after.y - before.y)).toBeLessThan(2 / zoom + 1);
    expect(Math.abs(after.x - before.x)).toBeLessThan(2 / zoom + 1);
  }
});

test("Ctrl+wheel zooms by 1.1 without scrolling, up to 300%", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|b</p>" + "<p>line</p>".repeat(80));
  const box = (await page.locator("#stage").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -100);
  await expect.poll(() => shell(page, (handle) => handle.view.zoom)).toBeCloseTo(1.1, 6);
  await page.mouse.wheel(0, 100);
  await expect.poll(() => shell(page, (handle) => handle.view.zoom)).toBeCloseTo(1, 6);
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.setZoom(3));
  await page.mouse.wheel(0, -100);
  await page.keyboard.up("Control");
  await expect.poll(() => zoomShown(page)).toEqual([3, "300%", "300", "scale(3)"]);
  // Without Ctrl the wheel scrolls and the zoom stays.
  const top = await page.evaluate(() => document.getElementById("stage")!.scrollTop);
  await page.mouse.wheel(0, 200);
  await expect
    .poll(() => page.evaluate(() => document.getElementById("stage")!.scrollTop))
    .toBeGreaterThan(top);
  expect(await shell(page, (handle) => handle.view.zoom)).toBe(3);
});

test("page arrangement: the menu, the select and what is remembered", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>" + "<p>Words on a line.</p>".repeat(200));
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.setZoom(0.5));
  for (const [label, value] of [
    ["Horizontal", "horizontal"],
    ["Grid", "grid"],
    ["Vertical", "vertical"],
  ]) {
    await page.keyboard.press("Alt+v");
    await page.click(`.menu.open .menu-item[data-view="${value}"]`);
    const state = await page.evaluate(() => {
      const handle = (window as unknown as ShellWindow).__penrook;
      return {
        paginator: handle.editor.paginator.view,
        select: (document.getElementById("page-view") as HTMLSelectElement).value,
        pressed: [...document.querySelectorAll("[data-view][aria-pressed=true]")].map((item) =>
          item.textContent!.trim(),
        ),
        stored: window.localStorage.getItem("penrook:page-view"),
        columns: document.getElementById("page-stack")!.getAttribute("data-columns"),
      };
    });
    expect(state).toEqual({
      paginator: value,
      select: value,
      pressed: [label],
      stored: value,
      columns: value === "vertical" ? null : expect.stringMatching(/^[2-9]$/),
    });
  }
  await page.selectOption("#page-view", "grid");
  expect(await shell(page, (handle) => handle.editor.paginator.view)).toBe("grid");
  await page.evaluate(() =>
    (window as unknown as ShellWindow).__penrook.view.setArrangement("diagonal"),
  );
  expect(await shell(page, (handle) => handle.editor.paginator.view)).toBe("grid");
});

test("the stored arrangement and pointer size apply at start-up", async ({ page }) => {
  const faults = watchPageFaults(page);
  await openEditor(page);
  await page.evaluate(() => {
    window.localStorage.setItem("penrook:page-view", "horizontal");
    window.localStorage.setItem("penrook:cursor-scale", "3");
  });
  await openEditor(page);
  expect(await shell(page, (handle) => handle.editor.paginator.view)).toBe("horizontal");
  await expect(page.locator('[data-cursor-scale="3"]')).toHaveAttribute("aria-checked", "true");
  const cursor = await page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue("--cursor-text"),
  );
  expect(cursor).toContain("width%3D%2296%22");
  expect(cursor).toMatch(/ 48 48, text$/);
  await page.evaluate(() => {
    window.localStorage.setItem("penrook:page-view", "sideways");
    window.localStorage.setItem("penrook:cursor-scale", "7");
  });
  await openEditor(page);
  expect(await shell(page, (handle) => handle.editor.paginator.view)).toBe("vertical");
  await expect(page.locator('[data-cursor-scale="1"]')).toHaveAttribute("aria-checked", "true");
  // At the normal size the system's own pointers serve.
  expect(
    await page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--cursor-text"),
    ),
  ).toBe("");
  // The start-up zoom fits the page width, at most 100%.
  const zoom = await shell(page, (handle) => handle.view.zoom);
  expect(zoom).toBeCloseTo(
    Math.min(1, await shell(page, (handle) => handle.view.pageWidthFit())),
    6,
  );
  await page.evaluate(() => window.localStorage.clear());
  expect(faults).toEqual([]);
});

test("page setup: menu and box apply one field and mark the document unsaved", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>");
  await page.keyboard.press("Alt+l");
  await page.click('.menu.open [data-page-size="letter"]');
  expect(await shell(page, (handle) => handle.pageSetup)).toEqual({
    size: "letter",
    orientation: "portrait",
    margins: "normal",
  });
  expect(await shell(page, (handle) => handle.editor.history.dirty)).toBe(true);
  await expect(page.locator("#page-size")).toHaveValue("letter");
  await expect(page.locator('[data-page-size="letter"]')).toHaveAttribute("aria-checked", "true");
  await expect(page.locator('[data-page-size="a4"]')).toHaveAttribute("aria-checked", "false");
  await page.selectOption("#page-orientation", "landscape");
  await page.selectOption("#page-margins", "wide");
  expect(await shell(page, (handle) => handle.pageSetup)).toEqual({
    size: "letter",
    orientation: "landscape",
    margins: "wide",
  });
  await expect(page.locator('[data-orientation="landscape"]')).toHaveAttribute(
    "aria-checked",
    "true",
  );
  await expect(page.locator('[data-margins="wide"]')).toHaveAttribute("aria-checked", "true");
  expect(
    await page
      .locator(".sheet")
      .first()
      .evaluate((sheet) => (sheet as HTMLElement).offsetWidth),
  ).toBe(1056);
  // Choosing Custom changes nothing and shows the setup again.
  await page.selectOption("#page-margins", "custom");
  await expect(page.locator("#page-margins")).toHaveValue("wide");
  await expect(page.locator("#doc-title")).toHaveText("Untitled •");
});

const CUSTOM: [string, { t: number; b: number; l: number; r: number }, boolean, string][] = [
  ["leaving 20 mm", { t: 10, b: 10, l: 95, r: 95 }, true, "custom"],
  ["leaving too little width", { t: 10, b: 10, l: 95, r: 95.1 }, true, "refused"],
  ["leaving too little height, while loading", { t: 150, b: 150, l: 10, r: 10 }, false, "normal"],
];

for (const [name, margins, dirty, outcome] of CUSTOM) {
  test(`custom margins ${name}`, async ({ editorPage: page }) => {
    await setDocument(page, "<p>a|b</p>");
    await page.evaluate(() => (window as unknown as ShellWindow).__penrook.showStatus("Ready"));
    const applied = await page.evaluate(
      ([custom, markDirty]) =>
        (window as unknown as ShellWindow).__penrook.applyPageSetup(
          { margins: "custom", customMargins: custom },
          markDirty,
        ),
      [margins, dirty] as const,
    );
    const setup = await shell(page, (handle) => handle.pageSetup);
    if (outcome === "refused") {
      expect(applied).toBe(false);
      expect(setup).toEqual({ size: "a4", orientation: "portrait", margins: "normal" });
      await expect(page.locator("#status-text")).toHaveText(
        "Leave at least 20 mm for the document text.",
      );
      expect(await shell(page, (handle) => handle.editor.history.dirty)).toBe(false);
    } else if (outcome === "normal") {
      expect(applied).toBe(true);
      expect(setup).toEqual({ size: "a4", orientation: "portrait", margins: "normal" });
      await expect(page.locator("#status-text")).toHaveText("Ready");
      expect(await shell(page, (handle) => handle.editor.history.dirty)).toBe(false);
    } else {
      expect(applied).toBe(true);
      expect(setup).toEqual({
        size: "a4",
        orientation: "portrait",
        margins: "custom",
        customMargins: margins,
      });
      await expect(page.locator("#page-margins")).toHaveValue("custom");
    }
  });
}

test("the status bar counts words 250 ms after the last change", async ({ page }) => {
  await openWithStoppedClock(page);
  const words = page.locator("#status-words");
  await expect(words).toHaveText("0 words");
  await page.focus("#flow");
  await page.keyboard.type("one two three");
  await page.clock.runFor(249);
  await expect(words).toHaveText("0 words");
  await page.clock.runFor(1);
  await expect(words).toHaveText("3 words");
  await page.keyboard.type(" four");
  await page.clock.runFor(250);
  await expect(words).toHaveText("4 words");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("solo");
  await page.clock.runFor(250);
  await expect(words).toHaveText("1 word");
});

test("a status message shows at once and fades 2.5 s later", async ({ page }) => {
  await openWithStoppedClock(page);
  const status = page.locator("#status-text");
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.showStatus("First"));
  await expect(status).toHaveText("First");
  await page.clock.runFor(2000);
  await page.evaluate(() => (window as unknown as ShellWindow).__penrook.showStatus("Second"));
  await expect(status).toHaveText("Second");
  await expect(status).not.toHaveClass(/fading/);
  await page.clock.runFor(2499);
  await expect(status).not.toHaveClass(/fading/);
  await page.clock.runFor(1);
  await expect(status).toHaveClass(/fading/);
});

test("the position shows page n of m, and line and column in plain text", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|b</p>" + "<p>line</p>".repeat(100));
  await expect(page.locator("#status-position")).toHaveText(/^Page 1 of [2-9]$/);
  await page.keyboard.press("Control+End");
  const pages = await shell(page, (handle) => handle.editor.paginator.pages);
  await expect(page.locator("#status-position")).toHaveText(`Page ${pages} of ${pages}`);
  await expect(page.locator("#status-position")).toHaveAttribute("aria-busy", "false");
  await page.evaluate(() => {
    const editor = (window as unknown as ShellWindow).__penrook.editor;
    editor.setPlainText(true, "<p>first</p><p>second</p>");
    editor.plainInput.focus();
    editor.plainInput.setSelectionRange(8, 8);
  });
  await page.keyboard.press("ArrowRight");
  await expect(page.locator("#status-position")).toHaveText("Line 2, Column 4");
  await page.evaluate(() =>
    (window as unknown as ShellWindow).__penrook.editor.setPlainText(false, "<p>x</p>"),
  );
});

test("the History box lists the steps and jumps to one", async ({ editorPage: page }) => {
  await setDocument(page, "<p>[ab]</p>");
  await callCommand(page, "bold");
  await callCommand(page, "italic");
  await callCommand(page, "underline");
  const list = page.locator("#history-list .history-item");
  await expect(list).toHaveText(["Start", "Bold", "Italic", "Underline"]);
  await expect(list.nth(3)).toHaveClass(/current/);
  await expect(page.locator("#doc-title")).toHaveText("Untitled •");
  expect(await page.title()).toBe("• Untitled — Penrook");
  await list.nth(1).click();
  expect(await historyLabels(page)).toEqual(["Start", ">Bold", "Italic", "Underline"]);
  await expect(list.nth(1)).toHaveClass(/current/);
  await expect(list.nth(2)).toHaveClass(/future/);
  await expect(list.nth(3)).toHaveClass(/future/);
  await expect(page.locator('.bar-icons [data-action="redo"]')).toBeEnabled();
  await list.nth(0).click();
  await expect(page.locator('.bar-icons [data-action="undo"]')).toBeDisabled();
  await expect(page.locator('.menu-list [data-action="undo"]')).toBeDisabled();
  // Back at the saved state, the document is clean again.
  await expect(page.locator("#doc-title")).toHaveText("Untitled");
  expect(await page.title()).toBe("Untitled — Penrook");
});
