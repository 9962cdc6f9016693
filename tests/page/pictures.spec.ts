// Picture commands in the real page: inserting picture files (made here from
// a canvas), wrapping, resetting the size, and resizing by dragging the
// frame's handle with the mouse.
import type { Page } from "@playwright/test";

import type { CommandTable } from "../../page/editor/commands/command_table";
import type { PageSetup } from "../../page/editor/document/page_setup";
import type { Editor } from "../../page/editor/state/editor";
import {
  callCommand,
  documentState,
  expect,
  historyLabels,
  setDocument,
  settle,
  test,
} from "./support/editor_state";

type EditorWindow = Window & {
  __penrook: {
    editor: Editor;
    commands: CommandTable;
    applyPageSetup: (setup: PageSetup) => void;
  };
};

/** A picture file to make in the page: a PNG of that size, or bytes that are no picture. */
type PictureSpec = { width: number; height: number } | "broken";

/** Inserts picture files made in the page and answers the command's result. */
async function insertPictures(page: Page, specs: PictureSpec[], label?: string) {
  return page.evaluate(
    async ([pictures, stepLabel]) => {
      const files: File[] = [];
      for (const spec of pictures) {
        if (spec === "broken") {
          files.push(new File(["not a picture"], "broken.png", { type: "image/png" }));
          continue;
        }
        const canvas = document.createElement("canvas");
        canvas.width = spec.width;
        canvas.height = spec.height;
        const context = canvas.getContext("2d")!;
        context.fillStyle = "#c00";
        context.fillRect(0, 0, spec.width, spec.height);
        const blob = await new Promise<Blob>((resolve) =>
          canvas.toBlob((made) => resolve(made!), "image/png"),
        );
        files.push(new File([blob], "picture.png", { type: "image/png" }));
      }
      const commands = (window as unknown as EditorWindow).__penrook.commands;
      return stepLabel === undefined
        ? commands.run("insert-pictures", files)
        : commands.run("insert-pictures", files, stepLabel);
    },
    [specs, label] as const,
  );
}

/** A PNG data URL of that size. */
async function pictureUrl(page: Page, width: number, height: number): Promise<string> {
  return page.evaluate(
    ([w, h]) => {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext("2d")!;
      context.fillStyle = "#06c";
      context.fillRect(0, 0, w, h);
      return canvas.toDataURL("image/png");
    },
    [width, height] as const,
  );
}

interface PictureState {
  attributes: Record<string, string>;
  selected: boolean;
  frameHidden: boolean;
  /** Frame box minus picture box: left, top, width, height. */
  frameOffset: number[];
}

/** The attributes of the flow's pictures, `src` shortened to its type. */
async function pictures(page: Page): Promise<Record<string, string>[]> {
  return page.evaluate(() =>
    [...(window as unknown as EditorWindow).__penrook.editor.flow.querySelectorAll("img")].map(
      (image) =>
        Object.fromEntries(
          [...image.attributes].map((attribute) => [
            attribute.name,
            attribute.name === "src" ? attribute.value.slice(0, 22) : attribute.value,
          ]),
        ),
    ),
  );
}

/** The first picture's attributes (src shortened), whether it is selected, and its frame. */
async function pictureState(page: Page): Promise<PictureState> {
  return page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    const image = editor.flow.querySelector("img")!;
    const frame = document.getElementById("image-frame")!;
    const box = image.getBoundingClientRect();
    const framed = frame.getBoundingClientRect();
    return {
      attributes: Object.fromEntries(
        [...image.attributes].map((attribute) => [
          attribute.name,
          attribute.name === "src" ? attribute.value.slice(0, 22) : attribute.value,
        ]),
      ),
      selected: editor.image === image,
      frameHidden: frame.hidden === true,
      frameOffset: [
        framed.left - box.left,
        framed.top - box.top,
        framed.width - box.width,
        framed.height - box.height,
      ].map((value) => Math.round(value * 100) / 100),
    };
  });
}

async function selectFirstPicture(page: Page): Promise<void> {
  await page.evaluate(() => {
    const { editor, commands } = (window as unknown as EditorWindow).__penrook;
    commands.run("select-picture", editor.flow.querySelector("img")!);
  });
  await settle(page);
}

const PNG = "data:image/png;base64,";

test.beforeEach(async ({ editorPage: page }) => {
  await page.evaluate(() =>
    (window as unknown as EditorWindow).__penrook.applyPageSetup({
      size: "a4",
      orientation: "portrait",
      margins: "normal",
    }),
  );
});

// ---- Inserting pictures --------------------------------------------------------

test("A4 with Normal margins leaves a text width of about 602 pixels", async ({
  editorPage: page,
}) => {
  const width = await page.evaluate(() =>
    (window as unknown as EditorWindow).__penrook.editor.contentWidth(),
  );
  expect(Math.round(width)).toBe(602);
});

// Natural width → the width attribute.
const WIDTHS: [number, string][] = [
  [2000, "602"],
  [603, "602"],
  [602, "602"],
  [100, "100"],
  [1, "1"],
];

for (const [natural, width] of WIDTHS) {
  test(`a picture ${natural} pixels wide is inserted ${width} wide`, async ({
    editorPage: page,
  }) => {
    await setDocument(page, "<p>a|b</p>");
    expect(await insertPictures(page, [{ width: natural, height: 20 }])).toBe(true);
    expect(await pictures(page)).toEqual([{ src: PNG, width, alt: "" }]);
    const state = await documentState(page);
    expect(state).toMatch(
      /^<p>a<img src="data:image\/png;base64,[^"]+" width="\d+" alt="">\|b<\/p>$/,
    );
    expect(await historyLabels(page)).toEqual(["Start", ">Insert picture"]);
  });
}

test("several pictures go in together, in order, as one step with the given label", async ({
  editorPage: page,
}) => {
  await setDocument(page, "<p>a|</p>");
  expect(
    await insertPictures(
      page,
      [
        { width: 30, height: 10 },
        { width: 40, height: 10 },
      ],
      "Paste",
    ),
  ).toBe(true);
  expect(await pictures(page)).toEqual([
    { src: PNG, width: "30", alt: "" },
    { src: PNG, width: "40", alt: "" },
  ]);
  expect(await documentState(page)).toMatch(/^<p>a<img [^>]+><img [^>]+>\|<\/p>$/);
  expect(await historyLabels(page)).toEqual(["Start", ">Paste"]);
  await callCommand(page, "undo");
  expect(await documentState(page)).toBe("<p>a|</p>");
});

test("an inserted picture replaces the selection", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a[bc]d</p>");
  await insertPictures(page, [{ width: 10, height: 10 }]);
  expect(await documentState(page)).toMatch(/^<p>a<img [^>]+>\|d<\/p>$/);
  expect(await historyLabels(page)).toEqual(["Start", ">Insert picture"]);
});

test("a file that cannot be decoded is inserted without a width", async ({ editorPage: page }) => {
  await setDocument(page, "<p>|<br></p>");
  expect(await insertPictures(page, ["broken", { width: 20, height: 20 }])).toBe(true);
  expect(await pictures(page)).toEqual([
    { src: PNG, alt: "" },
    { src: PNG, width: "20", alt: "" },
  ]);
});

test("an empty list of files inserts nothing and adds no step", async ({ editorPage: page }) => {
  await setDocument(page, "<p>a|</p>");
  expect(await insertPictures(page, [])).toBe(false);
  expect(await documentState(page)).toBe("<p>a|</p>");
  expect(await historyLabels(page)).toEqual([">Start"]);
});

// ---- Wrapping --------------------------------------------------------------------

// The picture's style before → mode → its style after (null: no style attribute).
const WRAPS: [string | null, string, string | null][] = [
  [null, "left", "float: left; margin: 0px 12px 6px 0px;"],
  [null, "right", "float: right; margin: 0px 0px 6px 12px;"],
  ["float: left; margin: 0px 12px 6px 0px;", "right", "float: right; margin: 0px 0px 6px 12px;"],
  ["float: left; margin: 0px 12px 6px 0px;", "inline", null],
  [
    "border: 1px solid red; float: right; margin: 0px 0px 6px 12px;",
    "inline",
    "border: 1px solid red;",
  ],
];

for (const [before, mode, after] of WRAPS) {
  test(`wrap ${mode} from ${before ?? "inline"}`, async ({ editorPage: page }) => {
    const url = await pictureUrl(page, 40, 20);
    const style = before === null ? "" : ` style="${before}"`;
    await setDocument(page, `<p>a|b<img src="${url}" width="40" alt=""${style}>c</p>`);
    await selectFirstPicture(page);
    expect(await callCommand(page, "picture-wrap", mode)).toBe(true);
    await settle(page);
    const state = await pictureState(page);
    expect(state.attributes["style"] ?? null).toBe(after);
    expect(state).toMatchObject({ selected: true, frameHidden: false, frameOffset: [0, 0, 0, 0] });
    expect(await historyLabels(page)).toEqual(["Start", ">Picture layout"]);
  });
}

// Command with arguments: each needs a selected picture.
const NEEDS_PICTURE: [string, ...unknown[]][] = [["picture-wrap", "left"], ["picture-reset"]];

for (const [command, ...args] of NEEDS_PICTURE) {
  test(`${command} without a selected picture does nothing`, async ({ editorPage: page }) => {
    const url = await pictureUrl(page, 40, 20);
    const before = `<p>a|<img src="${url}" width="30" alt=""></p>`;
    await setDocument(page, before);
    expect(await callCommand(page, command, ...args)).toBe(false);
    expect(await documentState(page)).toBe(before);
    expect(await historyLabels(page)).toEqual([">Start"]);
  });
}

test("an unknown wrap mode changes nothing", async ({ editorPage: page }) => {
  const url = await pictureUrl(page, 40, 20);
  await setDocument(page, `<p>a<img src="${url}" width="30" alt=""></p>`);
  await selectFirstPicture(page);
  expect(await callCommand(page, "picture-wrap", "behind")).toBe(false);
  expect((await pictureState(page)).attributes["style"]).toBeUndefined();
  expect(await historyLabels(page)).toEqual([">Start"]);
});

// ---- Resetting the size -------------------------------------------------------------

// Natural size → the attributes before → the width after.
const RESETS: [string, [number, number], string, string][] = [
  ["a stretched picture gets its natural width", [50, 20], 'width="200" height="100"', "50"],
  ["a wide picture gets the text width", [2000, 20], 'width="40"', "602"],
  ["a size held in the style goes too", [50, 20], 'style="width: 300px; height: 10px;"', "50"],
];

for (const [name, [width, height], attributes, after] of RESETS) {
  test(`reset size: ${name}`, async ({ editorPage: page }) => {
    const url = await pictureUrl(page, width, height);
    await setDocument(page, `<p>a<img src="${url}" ${attributes} alt="">b</p>`);
    await selectFirstPicture(page);
    expect(await callCommand(page, "picture-reset")).toBe(true);
    await settle(page);
    const state = await pictureState(page);
    expect(state.attributes).toEqual({ src: PNG, width: after, alt: "" });
    expect(state).toMatchObject({ selected: true, frameHidden: false, frameOffset: [0, 0, 0, 0] });
    expect(await historyLabels(page)).toEqual(["Start", ">Reset picture size"]);
  });
}

// ---- Resizing with the handle ---------------------------------------------------------

/** Where the handle's centre is on the screen. */
async function handleCentre(page: Page): Promise<{ x: number; y: number }> {
  const box = (await page.locator("#image-frame > .handle").boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function setUpResize(
  page: Page,
  picture = (url: string) => `<img src="${url}" width="100" alt="">`,
): Promise<{ x: number; y: number }> {
  const url = await pictureUrl(page, 800, 400);
  await setDocument(page, `<p>a|${picture(url)}b</p>`);
  // Pointer movements below are screen pixels: at 100 % they are layout pixels.
  await page.evaluate(() =>
    (window as unknown as { __penrook: { setZoom(zoom: number): void } }).__penrook.setZoom(1),
  );
  await settle(page);
  await page.locator("#flow img").click();
  await settle(page);
  return handleCentre(page);
}

// Where the pointer goes from the handle's centre (a screen x, or a movement) → the width.
const RESIZES: [string, (x: number) => number, string][] = [
  ["a drag right by 50 pixels makes it 150 wide", (x) => x + 50, "150"],
  ["a drag left by 30 pixels makes it 70 wide", (x) => x - 30, "70"],
  ["a drag far to the left stops at 16 pixels", () => 2, "16"],
  ["a drag far to the right stops at the text width", (x) => x + 700, "602"],
];

for (const [name, target, width] of RESIZES) {
  test(`resize: ${name}`, async ({ editorPage: page }) => {
    const start = await setUpResize(page);
    const viewport = page.viewportSize()!;
    const x = Math.min(target(start.x), viewport.width - 2);
    expect(x === target(start.x) || width === "602").toBe(true);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move((start.x + x) / 2, start.y + 10, { steps: 3 });
    await page.mouse.move(x, start.y + 20, { steps: 3 });
    // The picture follows the pointer before the release, with no step yet.
    expect((await pictureState(page)).attributes["width"]).toBe(width);
    expect(await historyLabels(page)).toEqual([">Start"]);
    await page.mouse.up();
    await settle(page);
    const state = await pictureState(page);
    expect(state.attributes).toEqual({ src: PNG, width, alt: "" });
    expect(state).toMatchObject({ selected: true, frameHidden: false, frameOffset: [0, 0, 0, 0] });
    expect(await historyLabels(page)).toEqual(["Start", ">Resize picture"]);
    await callCommand(page, "undo");
    expect((await pictureState(page)).attributes["width"]).toBe("100");
  });
}

test("resize: the height attribute and a size in the style go", async ({ editorPage: page }) => {
  // Set up like the drags above: at 100 % and laid out, so the handle is where it is drawn.
  const start = await setUpResize(
    page,
    (url) =>
      `<img src="${url}" width="100" height="90" style="width: 100px; height: 90px;" alt="">`,
  );
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 20, start.y, { steps: 2 });
  await page.mouse.up();
  const state = await pictureState(page);
  expect(state.attributes).toEqual({ src: PNG, width: "120", alt: "" });
  // Only the width is set, so the picture keeps its proportions.
  expect(await page.locator("#flow img").evaluate((image) => image.clientHeight)).toBe(60);
});

test("resize: a press on the handle without a move adds no step", async ({ editorPage: page }) => {
  const start = await setUpResize(page);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.up();
  await settle(page);
  expect((await pictureState(page)).attributes["width"]).toBe("100");
  expect(await historyLabels(page)).toEqual([">Start"]);
});

// ---- Plain text ------------------------------------------------------------------------

test("picture commands do nothing in plain-text mode", async ({ editorPage: page }) => {
  const url = await pictureUrl(page, 40, 20);
  await setDocument(page, `<p>a<img src="${url}" width="30" alt=""></p>`);
  await selectFirstPicture(page);
  await page.evaluate(() => {
    const editor = (window as unknown as EditorWindow).__penrook.editor;
    editor.setPlainText(true);
    editor.history.reset("Plain");
  });
  const applied = [
    await insertPictures(page, [{ width: 10, height: 10 }]),
    await callCommand(page, "picture-wrap", "left"),
    await callCommand(page, "picture-reset"),
  ];
  expect(applied).toEqual([false, false, false]);
  expect(await historyLabels(page)).toEqual([">Plain"]);
});
