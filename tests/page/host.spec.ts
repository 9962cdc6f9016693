// The page's host bridge and the start-up drain of open-file requests, in
// Chromium. Chromium has no WebKit message handler, so each test installs a
// stand-in for window.webkit.messageHandlers.penrook that behaves as the
// desktop shell's does: a promise of JSON text, or a rejection with the
// command's error text.
import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";

test("without the desktop host, commands reject and isDesktop is false", async ({ harness }) => {
  const outcome = await harness.evaluate(async () => {
    const { host } = window.__penrookTest;
    try {
      await host.invokeHost("take_open_files");
      return { desktop: host.isDesktop(), message: "resolved" };
    } catch (error) {
      return { desktop: host.isDesktop(), message: (error as Error).message };
    }
  });
  expect(outcome).toEqual({ desktop: false, message: "The desktop host is not available" });
});

test("commands send their name and arguments and decode the answer", async ({ harness }) => {
  const outcome = await harness.evaluate(async () => {
    const sent: string[] = [];
    window.webkit = {
      messageHandlers: {
        penrook: {
          postMessage: (message: string) => {
            sent.push(message);
            return Promise.resolve('{"nativePath":"/tmp/a.html","name":"a.html","text":"x"}');
          },
        },
      },
    };
    const { host } = window.__penrookTest;
    const answer = await host.invokeHost("read_document_file", { path: "/tmp/a.html" });
    const noArgs = await host.invokeHost("update_platform");
    return { desktop: host.isDesktop(), sent, answer, noArgs };
  });
  expect(outcome).toEqual({
    desktop: true,
    sent: [
      JSON.stringify({ command: "read_document_file", args: { path: "/tmp/a.html" } }),
      JSON.stringify({ command: "update_platform", args: {} }),
    ],
    answer: { nativePath: "/tmp/a.html", name: "a.html", text: "x" },
    noArgs: { nativePath: "/tmp/a.html", name: "a.html", text: "x" },
  });
});

test("half a character in a command's arguments reaches the host as U+FFFD", async ({
  harness,
}) => {
  // The host's JSON reader refuses an escaped half such as \ud83d, so a save
  // of a document holding one would fail; a whole pair goes as it is.
  const sent = await harness.evaluate(async () => {
    const messages: string[] = [];
    window.webkit = {
      messageHandlers: {
        penrook: {
          postMessage: (message: string) => {
            messages.push(message);
            return Promise.resolve("true");
          },
        },
      },
    };
    await window.__penrookTest.host.invokeHost("write_document_file", {
      text: "a\ud83db\ud83d\ude00c\ude00",
      parts: [{ "\udc00name": "\ud83d" }],
    });
    return messages;
  });
  expect(sent).toHaveLength(1);
  expect(sent[0]).not.toMatch(/\\ud[89a-f]/i);
  expect(JSON.parse(sent[0])).toEqual({
    command: "write_document_file",
    args: { text: "a\ufffdb\u{1f600}c\ufffd", parts: [{ "\ufffdname": "\ufffd" }] },
  });
});

// WebKit's rejection may be an Error or the bare text; both become an Error
// whose message is the command's text.
const REJECTIONS: [string, "error" | "string" | "object"][] = [
  ["an Error", "error"],
  ["a string", "string"],
  ["an object with a message", "object"],
];

for (const [title, kind] of REJECTIONS) {
  test(`a rejection with ${title} becomes an Error with the command's text`, async ({
    harness,
  }) => {
    const outcome = await harness.evaluate(async (kind) => {
      const text = "Invalid donation address";
      const reason =
        kind === "error" ? new Error(text) : kind === "string" ? text : { message: text };
      window.webkit = {
        messageHandlers: { penrook: { postMessage: () => Promise.reject(reason) } },
      };
      try {
        await window.__penrookTest.host.invokeHost("open_donation_url", { url: "http://x" });
        return "resolved";
      } catch (error) {
        return error instanceof Error ? error.message : `not an Error: ${String(error)}`;
      }
    }, kind);
    expect(outcome).toBe("Invalid donation address");
  });
}

test("host events reach their listeners until they unsubscribe", async ({ page }) => {
  const pageErrors: string[] = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(pageUrl("harness.html"));
  await page.waitForFunction(() => window.__penrookTest !== undefined);
  const heard = await page.evaluate(async () => {
    const { host } = window.__penrookTest;
    const heard: string[] = [];
    const stopA = host.listenHost("velk-open-files", (payload) =>
      heard.push(`a:${String(payload)}`),
    );
    host.listenHost("velk-open-files", () => {
      throw new Error("listener failed");
    });
    host.listenHost("velk-open-files", (payload) => heard.push(`c:${String(payload)}`));
    host.listenHost("other-event", () => heard.push("other"));
    const raise = window.__penrookHostEvent!;
    raise("velk-open-files", 1);
    stopA();
    raise("velk-open-files", 2);
    raise("unheard-event", 3);
    await new Promise((done) => setTimeout(done, 50));
    return heard;
  });
  // One failing listener does not keep the others from hearing the event,
  // and its error still surfaces, once per event.
  expect(heard).toEqual(["a:1", "c:1", "c:2"]);
  await expect.poll(() => pageErrors).toEqual(["listener failed", "listener failed"]);
});

// The stand-in shell of the start-up test: take_open_files answers and empties
// a queue the test fills, and read_document_file answers an HTML file that
// names its own path; window.__shellQueue and __shellCalls are its state.
function installShell(failWith?: string): void {
  const state = window as unknown as { __shellQueue: string[][]; __shellCalls: string[] };
  state.__shellQueue = [["/home/user/launch.html"]];
  state.__shellCalls = [];
  window.webkit = {
    messageHandlers: {
      penrook: {
        postMessage: (message: string) => {
          const { command, args } = JSON.parse(message) as {
            command: string;
            args: { path?: string };
          };
          state.__shellCalls.push(command);
          if (failWith) return Promise.reject(failWith);
          if (command === "read_document_file") {
            const path = args.path ?? "";
            const name = path.slice(path.lastIndexOf("/") + 1);
            return Promise.resolve(
              JSON.stringify({ nativePath: path, name, text: `<p>opened ${path}</p>` }),
            );
          }
          if (command !== "take_open_files") return Promise.resolve("null");
          const batches = state.__shellQueue.splice(0);
          return Promise.resolve(JSON.stringify(batches));
        },
      },
    },
  };
}

test("the desktop page drains queued files at start and on each announcement", async ({ page }) => {
  const faults = watchPageFaults(page);
  await page.addInitScript(installShell);
  await page.goto(pageUrl("index.html"));
  const flow = page.locator("#flow");
  await expect(flow).toHaveText("opened /home/user/launch.html");

  await page.evaluate(() => {
    const state = window as unknown as { __shellQueue: string[][] };
    state.__shellQueue.push(["/home/user/one.html"], ["/home/user/two.html"]);
    window.__penrookHostEvent!("velk-open-files");
  });
  // Batches open in order: the last one is the document shown.
  await expect(flow).toHaveText("opened /home/user/two.html");
  const calls = await page.evaluate(
    () => (window as unknown as { __shellCalls: string[] }).__shellCalls,
  );
  expect(calls.filter((call) => call === "take_open_files").length).toBeGreaterThanOrEqual(2);
  expect(calls.filter((call) => call === "read_document_file")).toHaveLength(3);
  expect(faults).toEqual([]);
});

test("a failing drain shows the command's error text", async ({ page }) => {
  await page.addInitScript(installShell, "The open-file queue is unavailable");
  await page.goto(pageUrl("index.html"));
  await expect(page.locator("#status-text")).toHaveText(
    "Could not open the file: The open-file queue is unavailable",
  );
});
