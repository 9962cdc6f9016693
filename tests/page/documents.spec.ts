// The page's side of the host's document files, in Chromium: base64 both
// ways, host answers turned into files and handles, and the save's calls.
// The module is bundled here and added to the harness page; where a test
// needs the host, a stand-in for the WebKit message handler answers as the
// desktop shell does (JSON text, or a rejection with the command's text).
import { build } from "esbuild";
import type { Page } from "@playwright/test";

import { expect, pageUrl, test } from "./support/fixtures";
import type * as Documents from "../../page/session/documents";

declare global {
  interface Window {
    __penrookDocuments: typeof Documents;
  }
}

let bundle: string;
test.beforeAll(async () => {
  const result = await build({
    entryPoints: [new URL("../../page/session/documents.ts", import.meta.url).pathname],
    bundle: true,
    format: "iife",
    globalName: "__penrookDocuments",
    target: "es2022",
    write: false,
  });
  bundle = result.outputFiles[0].text;
});

// The page's policy allows scripts of its own origin only: the bundle is
// served under that origin by routing one address to it.
async function withDocuments(page: Page): Promise<void> {
  const address = pageUrl("documents-under-test.js");
  await page.route(address, (route) =>
    route.fulfill({ contentType: "text/javascript", body: bundle }),
  );
  await page.addScriptTag({ url: address });
}

test("base64 of every byte value and of every tail length matches Node's encoder", async ({
  harness,
}) => {
  await withDocuments(harness);
  const all = Array.from({ length: 256 }, (_, i) => i);
  const cases = [[], [0], [255], [0, 0], [251, 255], [1, 2, 3], all, all.slice(1), all.slice(2)];
  const encoded = await harness.evaluate((lists) => {
    const { bytesToBase64, base64ToBytes } = window.__penrookDocuments;
    return Promise.all(
      lists.map(async (list) => {
        const text = await bytesToBase64(new Uint8Array(list));
        return { text, back: Array.from(base64ToBytes(text)) };
      }),
    );
  }, cases);
  cases.forEach((list, i) => {
    expect(encoded[i].text).toBe(Buffer.from(list).toString("base64"));
    expect(encoded[i].back).toEqual(list);
  });
});

test("large arrays come back whole", async ({ harness }) => {
  await withDocuments(harness);
  // Lengths around powers of two and one of several megabytes.
  for (const length of [32767, 32768, 32769, 65536 + 1, 5 * 1024 * 1024 + 3]) {
    const outcome = await harness.evaluate(async (n) => {
      const { bytesToBase64, base64ToBytes } = window.__penrookDocuments;
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i++) bytes[i] = (i * 131 + (i >> 8)) & 255;
      const text = await bytesToBase64(bytes);
      const back = base64ToBytes(text);
      let same = back.length === n;
      for (let i = 0; same && i < n; i++) same = back[i] === bytes[i];
      return { length: text.length, same, head: text.slice(0, 64), tail: text.slice(-64) };
    }, length);
    const expected = Buffer.from(
      Array.from({ length }, (_, i) => (i * 131 + (i >> 8)) & 255),
    ).toString("base64");
    expect(outcome).toEqual({
      length: expected.length,
      same: true,
      head: expected.slice(0, 64),
      tail: expected.slice(-64),
    });
  }
});

test("base64ToBytes refuses text that is not base64", async ({ harness }) => {
  await withDocuments(harness);
  const refused = await harness.evaluate(() =>
    ["Zm9v*", "Z", "Zm9vYmFy!"].map((text) => {
      try {
        window.__penrookDocuments.base64ToBytes(text);
        return "decoded";
      } catch {
        return "refused";
      }
    }),
  );
  expect(refused).toEqual(["refused", "refused", "refused"]);
});

const OPENED_CASES: {
  answer: { nativePath: string; name: string; text?: string; data?: string };
  type: string;
  bytes: number[];
}[] = [
  {
    answer: { nativePath: "/d/a.txt", name: "a.txt", text: "caf\u00e9\r\n" },
    type: "text/plain",
    bytes: [...Buffer.from("caf\u00e9\r\n")],
  },
  {
    answer: { nativePath: "/d/A.TXT", name: "A.TXT", text: "" },
    type: "text/plain",
    bytes: [],
  },
  {
    answer: { nativePath: "/d/r.Docx", name: "r.Docx", data: "UEsDBAD/" },
    type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    bytes: [0x50, 0x4b, 3, 4, 0, 255],
  },
  {
    answer: { nativePath: "/d/p.htm", name: "p.htm", text: "<p>x</p>" },
    type: "text/html",
    bytes: [...Buffer.from("<p>x</p>")],
  },
  {
    answer: { nativePath: "/d/noext", name: "noext", text: "x" },
    type: "text/html",
    bytes: [0x78],
  },
  {
    // data wins over text when both came.
    answer: { nativePath: "/d/b.docx", name: "b.docx", text: "ignored", data: "AQI=" },
    type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    bytes: [1, 2],
  },
];

for (const { answer, type, bytes } of OPENED_CASES) {
  test(`toOpenedDocument makes ${answer.name} a ${type} file with its handle`, async ({
    harness,
  }) => {
    await withDocuments(harness);
    const opened = await harness.evaluate(async (given) => {
      const result = window.__penrookDocuments.toOpenedDocument(given);
      if (!result) return null;
      return {
        name: result.file.name,
        type: result.file.type,
        bytes: Array.from(new Uint8Array(await result.file.arrayBuffer())),
        handle: result.handle,
      };
    }, answer);
    expect(opened).toEqual({
      name: answer.name,
      type,
      bytes,
      handle: { nativePath: answer.nativePath, name: answer.name },
    });
  });
}

test("toOpenedDocument answers null for a cancelled dialog", async ({ harness }) => {
  await withDocuments(harness);
  expect(await harness.evaluate(() => window.__penrookDocuments.toOpenedDocument(null))).toBeNull();
});

// A host stand-in answering each command from a table and keeping the calls.
async function installHost(page: Page, answers: Record<string, unknown>): Promise<void> {
  await page.evaluate((table) => {
    const calls: unknown[] = [];
    (window as unknown as { hostCalls: unknown[] }).hostCalls = calls;
    window.webkit = {
      messageHandlers: {
        penrook: {
          postMessage: (message: string) => {
            const request = JSON.parse(message) as { command: string; args: unknown };
            calls.push(request);
            if (!(request.command in table)) return Promise.reject(new Error("Unknown command"));
            const answer = table[request.command];
            if (typeof answer === "object" && answer && "reject" in answer) {
              return Promise.reject(new Error(String((answer as { reject: string }).reject)));
            }
            return Promise.resolve(JSON.stringify(answer));
          },
        },
      },
    };
  }, answers);
}

const hostCalls = (page: Page) =>
  page.evaluate(() => (window as unknown as { hostCalls: unknown[] }).hostCalls);

test("Save As chooses through the host's dialog; a Word file is written as base64", async ({
  harness,
}) => {
  await withDocuments(harness);
  await installHost(harness, {
    choose_document_file: { nativePath: "/d/Report.DOCX", name: "Report.DOCX" },
    write_document_file: { nativePath: "/d/Report.DOCX", name: "Report.DOCX" },
  });
  const saved = await harness.evaluate(async () => {
    const docs = window.__penrookDocuments;
    const handle = await docs.hostChooseDocument("Untitled.html");
    const result = await docs.hostWriteDocument(handle!, new Uint8Array([0x50, 0x4b, 3, 4, 255]));
    return { handle, written: result.handle, name: result.name };
  });
  expect(saved).toEqual({
    handle: { nativePath: "/d/Report.DOCX", name: "Report.DOCX" },
    written: { nativePath: "/d/Report.DOCX", name: "Report.DOCX" },
    name: "Report.DOCX",
  });
  expect(await hostCalls(harness)).toEqual([
    { command: "choose_document_file", args: { suggestedName: "Untitled.html" } },
    {
      command: "write_document_file",
      args: { path: "/d/Report.DOCX", text: null, data: "UEsDBP8=" },
    },
  ]);
});

for (const name of ["notes.TXT", "page.htm", "odd.pdf"]) {
  test(`writing to ${name} sends text`, async ({ harness }) => {
    await withDocuments(harness);
    await installHost(harness, {
      write_document_file: { nativePath: `/d/${name}`, name },
    });
    await harness.evaluate(
      (fileName) =>
        window.__penrookDocuments.hostWriteDocument(
          { nativePath: `/d/${fileName}`, name: fileName },
          "content",
        ),
      name,
    );
    expect(await hostCalls(harness)).toEqual([
      {
        command: "write_document_file",
        args: { path: `/d/${name}`, text: "content", data: null },
      },
    ]);
  });
}

test("a cancelled Save As ends with null; host failures reject with their text", async ({
  harness,
}) => {
  await withDocuments(harness);
  await installHost(harness, {
    choose_document_file: null,
    read_document_file: { reject: "stream did not contain valid UTF-8" },
  });
  const outcome = await harness.evaluate(async () => {
    const docs = window.__penrookDocuments;
    const chosen = await docs.hostChooseDocument("a.txt");
    let message = "";
    try {
      await docs.hostReadDocument({ nativePath: "/d/latin1.txt", name: "latin1.txt" });
    } catch (error) {
      message = (error as Error).message;
    }
    return { chosen, message };
  });
  expect(outcome).toEqual({ chosen: null, message: "stream did not contain valid UTF-8" });
  expect((await hostCalls(harness)).map((call) => (call as { command: string }).command)).toEqual([
    "choose_document_file",
    "read_document_file",
  ]);
});
