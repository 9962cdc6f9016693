// Recent files and the draft of unsaved work in the real page, in Chromium:
// the page's own session and store, with what it keeps read back through
// the engine's IndexedDB, the Recent submenu used through its buttons, and
// recovery shown by reloading the page in the same browser context, as a
// restart of the application does.
import type { Page } from "@playwright/test";

import { historyLabels } from "./support/editor_state";
import { expect, test, watchPageFaults } from "./support/fixtures";
import {
  hostOpens,
  keptByPage,
  makeWordFile,
  openProductPage,
  productHandle,
  productTest,
  recentShown,
  record,
  statuses,
  storedByPage,
  type KeptDraft,
  type ProductHandle,
  type ProductWindow,
  type RecordView,
  type ShellFiles,
} from "./support/session_page";

const keepTest = productTest;

/** Opens a file the user chose without a handle, as a plain file input gives it. */
async function openLoose(page: Page, name: string, content: string): Promise<void> {
  const app = await productHandle(page);
  await app.evaluate(
    (penrook, [fileName, text]) => penrook.session.openFile(new File([text], fileName)),
    [name, content] as const,
  );
}

/** Commits a typing step that replaces the body (or the plain text). */
async function edit(page: Page, text: string): Promise<void> {
  const app = await productHandle(page);
  await app.evaluate((penrook, words) => {
    const editor = penrook.editor;
    if (editor.plainText) editor.plainInput!.value = words;
    else editor.flow.innerHTML = `<p>${words}</p>`;
    editor.commit("Typing");
  }, text);
}

/** Waits until every draft and store write the page asked for has finished. */
async function settled(page: Page): Promise<void> {
  await page.evaluate(() => (window as unknown as ProductWindow).__penrook.keeper.settled());
}

/**
 * Reloads the page as a restart does and waits until start-up is over (the
 * agent operations come after recovery); answers the status shown then.
 */
async function restart(page: Page): Promise<string> {
  await page.reload();
  await page.waitForFunction(() => {
    const handle = (window as unknown as ProductWindow).__penrook as { call?: unknown };
    return handle.call !== undefined;
  });
  return page.evaluate(() => document.getElementById("status-text")!.textContent ?? "");
}

/** Base64 of the Word fixture's bytes, or of the document exported as Word now. */
function wordBase64(page: Page, which: "fixture" | "export"): Promise<string> {
  return page.evaluate(async (what) => {
    const bytes =
      what === "fixture"
        ? (window as unknown as { __word: Uint8Array }).__word
        : ((await (window as unknown as ProductWindow).__penrook.session.exportDocument(
            "docx",
          )) as Uint8Array);
    let binary = "";
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary);
  }, which);
}

// ---- The store ------------------------------------------------------------------

keepTest(
  "the store is the database penrook, version 1, with its two stores",
  async ({ session }) => {
    await openLoose(session, "one.html", "<p>one</p>");
    await settled(session);
    const shape = await session.evaluate(async () => {
      const database = await new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open("penrook");
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const transaction = database.transaction(["recent-files", "draft"], "readonly");
      const recent = transaction.objectStore("recent-files");
      const draft = transaction.objectStore("draft");
      const keys = await new Promise<IDBValidKey[]>((resolve) => {
        const request = recent.getAllKeys();
        request.onsuccess = () => resolve(request.result);
      });
      const entry = await new Promise<{ time: number }>((resolve) => {
        const request = recent.get(keys[0]!);
        request.onsuccess = () => resolve(request.result as { time: number });
      });
      database.close();
      return {
        version: database.version,
        stores: [...database.objectStoreNames],
        recentKeyPath: recent.keyPath,
        draftKeyPath: draft.keyPath,
        keyIsTime: keys.length === 1 && keys[0] === entry.time,
        fields: Object.keys(entry).sort(),
      };
    });
    expect(shape).toEqual({
      version: 1,
      stores: ["draft", "recent-files"],
      recentKeyPath: "time",
      draftKeyPath: null,
      keyIsTime: true,
      fields: ["data", "handle", "name", "text", "time"],
    });
  },
);

keepTest(
  "the ninth file pushes out the oldest, and opening a listed file moves it to the top",
  async ({ session }) => {
    for (let n = 1; n <= 9; n++) await openLoose(session, `f${n}.html`, `<p>${n}</p>`);
    await settled(session);
    const nine = ["f9", "f8", "f7", "f6", "f5", "f4", "f3", "f2"].map((name) => `${name}.html`);
    expect((await storedByPage(session)).stored.map((entry) => entry.name)).toEqual(nine);
    expect(await recentShown(session)).toEqual(nine);

    await openLoose(session, "f4.html", "<p>four again</p>");
    await settled(session);
    const { stored } = await storedByPage(session);
    const moved = ["f4", "f9", "f8", "f7", "f6", "f5", "f3", "f2"].map((name) => `${name}.html`);
    expect(stored.map((entry) => entry.name)).toEqual(moved);
    // The entry holds the content as it was opened this time.
    expect(stored[0]!.text).toBe("<p>four again</p>");
    expect(await recentShown(session)).toEqual(moved);
  },
);

// What counts as the same file: native paths ignoring case, browser handles
// by the browser's word, and otherwise names.
const SAME_FILE: [string, ShellFiles | null, string[], string[]][] = [
  // case, desktop shell's files (null: browser), names or paths opened, names kept (latest first)
  [
    "two native paths differing in letter case",
    { files: { "/docs/Notes.html": "<p>a</p>", "/docs/NOTES.html": "<p>b</p>" }, chosen: [] },
    ["/docs/Notes.html", "/docs/NOTES.html"],
    ["NOTES.html"],
  ],
  [
    "two native paths with one name in two folders",
    { files: { "/a/notes.html": "<p>a</p>", "/b/notes.html": "<p>b</p>" }, chosen: [] },
    ["/a/notes.html", "/b/notes.html"],
    ["notes.html", "notes.html"],
  ],
  ["two files without handles with one name", null, ["same.html", "same.html"], ["same.html"]],
  ["two files without handles", null, ["one.html", "two.html"], ["two.html", "one.html"]],
];

for (const [title, shell, opened, kept] of SAME_FILE) {
  test(`recent files: ${title}`, async ({ page }) => {
    await openProductPage(page, shell ?? undefined);
    for (const [i, file] of opened.entries()) {
      if (shell) {
        await hostOpens(page, [file]);
        await expect.poll(async () => (await statuses(page)).length).toBe(i + 1);
      } else {
        await openLoose(page, file, `<p>${i}</p>`);
      }
    }
    await settled(page);
    const { stored } = await storedByPage(page);
    expect(stored.map((entry) => entry.name)).toEqual(kept);
    if (shell) expect(stored[0]!.path).toBe(opened.at(-1));
  });
}

keepTest("two handles of one private file are one recent file", async ({ session, app }) => {
  await app.evaluate(async (penrook) => {
    const root = await navigator.storage.getDirectory();
    for (const text of ["<p>first</p>", "<p>second</p>"]) {
      const handle = await root.getFileHandle("shared.html", { create: true });
      const writable = await handle.createWritable();
      await writable.write(text);
      await writable.close();
      await penrook.session.openFile(await handle.getFile(), handle);
    }
  });
  await settled(session);
  expect((await storedByPage(session)).stored).toEqual([
    { name: "shared.html", handle: "shared.html", text: "<p>second</p>", data: null },
  ]);
});

// ---- The Recent submenu -----------------------------------------------------------

/** An entry as the store holds it, written `ago` seconds back. */
interface StoredEntry {
  ago: number;
  name: string;
  handle: { nativePath: string; name: string } | null;
  text: string | null;
}

/** Puts entries straight into the store, as an earlier run left them. */
async function storeEntries(page: Page, entries: StoredEntry[]): Promise<void> {
  await page.evaluate(async (list) => {
    const database = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open("penrook");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const transaction = database.transaction("recent-files", "readwrite");
    const now = Date.now();
    for (const { ago, ...entry } of list) {
      transaction.objectStore("recent-files").put({ time: now - ago * 1000, ...entry, data: null });
    }
    await new Promise((resolve) => (transaction.oncomplete = resolve));
    database.close();
  }, entries);
}

keepTest("the Recent list shows each entry with its name and how long ago", async ({ session }) => {
  // seconds ago → the time shown
  const ages: [number, string][] = [
    [59, "now"],
    [61, "1m ago"],
    [3599, "59m ago"],
    [2 * 3600 + 5, "2h ago"],
    [25 * 3600, "1d ago"],
  ];
  await storeEntries(
    session,
    ages.map(([ago], i) => ({ ago, name: `e${i}.html`, handle: null, text: "<p>e</p>" })),
  );
  await session.click("#file-menu .menu-button");
  await session.click("#recent-trigger");
  await session.waitForSelector("#recent-list button");
  const shown = await session.evaluate(() =>
    [...document.querySelectorAll("#recent-list button")].map((button) => ({
      role: button.getAttribute("role"),
      title: button.getAttribute("title"),
      name: button.querySelector(".recent-name")?.textContent,
      when: button.querySelector(".when")?.textContent,
    })),
  );
  expect(shown).toEqual(
    ages.map(([, when], i) => ({
      role: "menuitem",
      title: `e${i}.html`,
      name: `e${i}.html`,
      when,
    })),
  );
});

/** Chooses File > Recent > `name`. */
async function chooseRecent(page: Page, name: string): Promise<void> {
  await page.click("#file-menu .menu-button");
  await page.click("#recent-trigger");
  await page.click(`#recent-list button[title="${name}"]`);
}

keepTest(
  "a recent file without a handle reopens from its stored copy, and says so",
  async ({ session, app }) => {
    await openLoose(session, "memo.txt", "first\r\nsecond");
    await app.evaluate((penrook) => penrook.session.newDocument());
    await settled(session);
    await chooseRecent(session, "memo.txt");
    await expect
      .poll(() => statuses(session))
      .toEqual([
        "Opened memo.txt",
        "Opened memo.txt",
        "Opened the copy of memo.txt kept when it was last used",
      ]);
    const shown = await app.evaluate((penrook) => ({
      text: penrook.editor.text,
      format: penrook.session.doc.format,
      lineEnding: penrook.session.doc.lineEnding,
      menuOpen: document.querySelector(".menu.open") !== null,
    }));
    expect(shown).toEqual({
      text: "first\nsecond",
      format: "txt",
      lineEnding: "\r\n",
      menuOpen: false,
    });
  },
);

keepTest(
  "a recent Word file reopens from its stored bytes and still saves preservingly",
  async ({ session, app, word }) => {
    await makeWordFile(session, word);
    await app.evaluate(async (penrook) => {
      const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
      await penrook.session.openFile(new File([bytes], "letter.docx"));
      await penrook.session.newDocument();
    });
    await settled(session);
    await chooseRecent(session, "letter.docx");
    await expect
      .poll(() => statuses(session))
      .toContain("Opened the copy of letter.docx kept when it was last used");
    const same = await app.evaluate(async (penrook) => {
      const before = (window as unknown as { __word: Uint8Array }).__word;
      const saved = (await penrook.session.exportDocument("docx")) as Uint8Array;
      return {
        source: penrook.session.doc.source !== null,
        wordImport: penrook.session.doc.wordImport,
        unchanged: saved.length === before.length && saved.every((b, i) => b === before[i]),
      };
    });
    expect(same).toEqual({ source: true, wordImport: true, unchanged: true });
  },
);

keepTest(
  "a recent file with a browser handle reopens the file as it is now",
  async ({ session, app }) => {
    await app.evaluate(async (penrook) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle("live.html", { create: true });
      const write = async (text: string): Promise<void> => {
        const writable = await handle.createWritable();
        await writable.write(text);
        await writable.close();
      };
      await write("<p>then</p>");
      await penrook.session.openFile(await handle.getFile(), handle);
      await penrook.session.newDocument();
      await write("<p>now</p>");
    });
    await settled(session);
    await chooseRecent(session, "live.html");
    await expect.poll(() => app.evaluate((penrook) => penrook.editor.text)).toBe("now");
    expect(await statuses(session)).toEqual(["Opened live.html", "Opened live.html"]);
    expect(
      await app.evaluate((penrook) => (penrook.session.doc.handle as { name: string }).name),
    ).toBe("live.html");
  },
);

test("in the desktop application a recent file gone from disk is not replaced by its copy", async ({
  page,
}) => {
  await openProductPage(page, { files: {}, chosen: [] });
  await storeEntries(page, [
    {
      ago: 0,
      name: "gone.html",
      handle: { nativePath: "/docs/gone.html", name: "gone.html" },
      text: "<p>the copy</p>",
    },
  ]);
  await chooseRecent(page, "gone.html");
  await expect
    .poll(() => statuses(page))
    .toEqual(["Could not reopen the file: No such file or directory (os error 2)"]);
  expect(await historyLabels(page)).toEqual([">New document"]);
});

// ---- Writing the draft -----------------------------------------------------------

keepTest(
  "the draft is written one second after the latest change, each change restarting the wait",
  async ({ session }) => {
    await session.clock.install();
    // Time moves only when the test says so.
    await session.clock.pauseAt(Date.now() + 60_000);
    await edit(session, "first");
    await session.clock.runFor(999);
    expect((await storedByPage(session)).draft).toBeNull();
    await edit(session, "second");
    // 1998 ms after the first change, 999 after the latest.
    await session.clock.runFor(999);
    expect((await storedByPage(session)).draft).toBeNull();
    await session.clock.runFor(1);
    await expect.poll(async () => (await storedByPage(session)).draft?.html).toBe("<p>second</p>");
  },
);

keepTest("a clean document is never drafted", async ({ session, app }) => {
  await session.clock.install();
  await session.clock.pauseAt(Date.now() + 60_000);
  await edit(session, "words");
  await app.evaluate((penrook) => penrook.editor.history.markSaved());
  await app.evaluate((penrook) => penrook.editor.emit("change"));
  await session.clock.runFor(5000);
  await settled(session);
  expect((await storedByPage(session)).draft).toBeNull();
});

const DRAFTED_BY: [string, (penrook: ProductHandle) => void, Partial<KeptDraft>][] = [
  [
    "typing",
    (penrook) => {
      penrook.editor.flow.innerHTML = "<p>typed</p>";
      penrook.editor.commit("Typing");
    },
    { html: "<p>typed</p>" },
  ],
  [
    "a page setup change",
    (penrook) => {
      document.querySelector<HTMLSelectElement>("#page-size")!.value = "letter";
      document
        .querySelector<HTMLSelectElement>("#page-size")!
        .dispatchEvent(new Event("change", { bubbles: true }));
    },
    { setup: { size: "letter", orientation: "portrait", margins: "normal" } },
  ],
];

for (const [what, change, draft] of DRAFTED_BY) {
  keepTest(`${what} leaves a draft of the document`, async ({ session, app }) => {
    await app.evaluate(change);
    await settled(session);
    expect((await storedByPage(session)).draft).toMatchObject(draft);
  });
}

// Each flow that replaces the document or saves it clean removes the draft.
const CLEARED_BY: [string, (page: Page) => Promise<void>][] = [
  [
    "Save",
    async (page) => {
      await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const target = await root.getFileHandle("saved.html", { create: true });
        (window as unknown as { showSaveFilePicker: unknown }).showSaveFilePicker = () =>
          Promise.resolve(target);
        await (window as unknown as ProductWindow).__penrook.session.saveDocument(false);
      });
    },
  ],
  [
    "New",
    async (page) => {
      await page.evaluate(async () => {
        const { editor, session } = (window as unknown as ProductWindow).__penrook;
        editor.history.markSaved();
        await session.newDocument();
      });
    },
  ],
  [
    "Open",
    async (page) => {
      await page.evaluate(async () => {
        const { editor, session } = (window as unknown as ProductWindow).__penrook;
        editor.history.markSaved();
        await session.openFile(new File(["<p>other</p>"], "other.html"));
      });
    },
  ],
];

for (const [flow, run] of CLEARED_BY) {
  keepTest(`${flow} clears the draft`, async ({ session }) => {
    await edit(session, "drafted");
    await settled(session);
    expect((await storedByPage(session)).draft?.html).toBe("<p>drafted</p>");
    // A change just before the flow: its pending draft must not come back after it.
    await edit(session, "drafted again");
    await run(session);
    expect((await keptByPage(session)).draft).toBeNull();
  });
}

keepTest(
  "a draft being taken when another document loads is dropped",
  async ({ session, app, word }) => {
    await makeWordFile(session, word);
    await app.evaluate(async (penrook) => {
      const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
      await penrook.session.openFile(new File([bytes], "slow.docx"));
      // The Word source's snapshot waits until the test lets it go.
      const source = penrook.session.doc.source!;
      const snapshot = source.snapshot.bind(source);
      const state = window as unknown as { __taking: boolean; __release: () => void };
      state.__taking = false;
      source.snapshot = () => {
        state.__taking = true;
        return new Promise((resolve) => (state.__release = () => resolve(snapshot())));
      };
      penrook.editor.flow.innerHTML = "<p>Hello World</p>";
      penrook.editor.commit("Typing");
    });
    await session.waitForFunction(() => (window as unknown as { __taking: boolean }).__taking);
    await app.evaluate((penrook) => {
      penrook.session.loadDocument({ html: "<p>another</p>" }, { name: "another" });
      (window as unknown as { __release: () => void }).__release();
    });
    await settled(session);
    expect((await storedByPage(session)).draft).toBeNull();
  },
);

// ---- Recovery ----------------------------------------------------------------------

keepTest("a start without a draft recovers nothing", async ({ session }) => {
  expect(await restart(session)).toBe("");
  expect(await historyLabels(session)).toEqual([">New document"]);
});

/** The document after a restart: its record, text, unsaved mark and window title. */
async function recovered(page: Page): Promise<Recovered> {
  const shown = await (
    await productHandle(page)
  ).evaluate((penrook) => ({
    text: penrook.editor.text,
    dirty: penrook.editor.history.dirty,
    title: document.title,
  }));
  return { ...(await record(page)), ...shown };
}

type Recovered = RecordView & { text: string; dirty: boolean; title: string };

const RECOVERIES: [string, (page: Page) => Promise<void>, Partial<Recovered>][] = [
  [
    "an HTML document in its page setup",
    async (page) => {
      await openLoose(
        page,
        "notes.html",
        '<meta name="penrook:page" content="letter landscape narrow"><p>x</p>',
      );
      await edit(page, "Kept words");
    },
    {
      text: "Kept words",
      name: "notes",
      format: "html",
      lineEnding: "\n",
      wordImport: false,
      source: false,
      setup: { size: "letter", orientation: "landscape", margins: "narrow" },
      plainText: false,
      title: "• notes — Penrook",
    },
  ],
  [
    "a text file with CR LF line breaks",
    async (page) => {
      await openLoose(page, "memo.txt", "one\r\ntwo");
      await edit(page, "one\nthree");
    },
    {
      text: "one\nthree",
      name: "memo",
      format: "txt",
      lineEnding: "\r\n",
      wordImport: false,
      source: false,
      setup: { size: "a4", orientation: "portrait", margins: "normal" },
      plainText: true,
      title: "• memo — Penrook",
    },
  ],
];

for (const [kind, make, expected] of RECOVERIES) {
  keepTest(`unsaved work in ${kind} is recovered at the next start`, async ({ session }) => {
    await make(session);
    await settled(session);
    expect(await restart(session)).toBe("Recovered unsaved work from last time");
    expect(await recovered(session)).toMatchObject({ ...expected, dirty: true, handle: null });
    expect(await historyLabels(session)).toEqual([">Recovered"]);
    // Still unsaved work: the draft stays for the start after this one.
    expect((await storedByPage(session)).draft).not.toBeNull();
  });
}

keepTest(
  "a recovered Word document keeps its source and saves preservingly",
  async ({ session, app, word }) => {
    await makeWordFile(session, word);
    await app.evaluate(async (penrook) => {
      const bytes = (window as unknown as { __word: Uint8Array<ArrayBuffer> }).__word;
      await penrook.session.openFile(new File([bytes], "letter.docx"));
      const editor = penrook.editor;
      editor.flow.innerHTML = editor.flow.innerHTML.replace("Hello Word", "Hello World");
      editor.commit("Typing");
    });
    await settled(session);
    expect((await storedByPage(session)).draft).toMatchObject({ wordSource: true, format: "docx" });
    await makeWordFile(session, word);
    const original = await word.partsOf(await wordBase64(session, "fixture"));

    expect(await restart(session)).toBe("Recovered unsaved work from last time");
    expect(await recovered(session)).toMatchObject({
      text: "Hello World",
      name: "letter",
      format: "docx",
      wordImport: true,
      source: true,
      dirty: true,
    });
    const plan = await (
      await productHandle(session)
    ).evaluate((penrook) =>
      penrook.session.doc.source!.planSave({
        body: penrook.editor.html,
        setup: penrook.session.doc.setup,
        title: "letter",
        regions: penrook.regions.snapshot(),
      }),
    );
    expect(plan).toBe("text");
    const saved = await word.partsOf(await wordBase64(session, "export"));
    expect(Object.keys(saved).sort()).toEqual(Object.keys(original).sort());
    for (const name of Object.keys(original)) {
      if (name !== "word/document.xml") expect(saved[name], name).toBe(original[name]);
    }
    expect(saved["word/document.xml"]).toContain(">Hello World</w:t>");
  },
);

// ---- Storage failures ----------------------------------------------------------

const BROKEN_STORAGE: [string, () => void][] = [
  [
    "no IndexedDB",
    () => {
      Object.defineProperty(window, "indexedDB", { value: undefined, configurable: true });
    },
  ],
  [
    "opening the database throws",
    () => {
      IDBFactory.prototype.open = () => {
        throw new DOMException("The user denied storage", "SecurityError");
      };
    },
  ],
  [
    "every request fails",
    () => {
      const fail = (): never => {
        throw new DOMException("The disk is full", "QuotaExceededError");
      };
      IDBObjectStore.prototype.put = fail;
      IDBObjectStore.prototype.get = fail;
      IDBObjectStore.prototype.getAll = fail;
      IDBObjectStore.prototype.delete = fail;
    },
  ],
];

for (const [trouble, breakStorage] of BROKEN_STORAGE) {
  test(`with ${trouble} the page works and keeps nothing, silently`, async ({ page }) => {
    const faults = watchPageFaults(page);
    await page.addInitScript(breakStorage);
    await openProductPage(page);
    await openLoose(page, "kept.html", "<p>opened</p>");
    await edit(page, "unsaved");
    await settled(page);
    expect(await statuses(page)).toEqual(["Opened kept.html"]);
    expect(await recentShown(page)).toEqual(["No recent documents"]);
    expect(await restart(page)).toBe("");
    expect(await historyLabels(page)).toEqual([">New document"]);
    expect(faults).toEqual([]);
  });
}
