// Help > Check for Updates… and Help > Tip Corvane a coffee in the real
// page, in Chromium, against a stand-in for the maker's update service on
// 127.0.0.1 (the page's update-feed parameter points it there, and the
// page's policy is widened by that origin alone, as the test build's host
// does). A stand-in for the desktop shell answers the host commands and
// records them.
import type { Page } from "@playwright/test";

import type { ReleaseVersion } from "../../page/shell/update_check";
import { closedOrigin, feedWith, installerUrl, startFeedServer } from "./support/feed_server.mjs";
import { test as base, expect, pageUrl, watchPageFaults } from "./support/fixtures";

type FeedServer = Awaited<ReturnType<typeof startFeedServer>>;

const test = base.extend<{ feed: FeedServer }>({
  feed: async ({}, use) => {
    const server = await startFeedServer();
    await use(server);
    await server.close();
  },
});

const AVAILABLE_DETAILS =
  "Download size: 52.4 MB. The installer downloads in your browser. Save your work and close the app before installing.";
const UP_TO_DATE = [
  "You’re up to date.",
  "You already have the latest published release or a newer build.",
];
const FAILED = ["Could not check for updates.", "Check your internet connection and try again."];
const OPENED =
  "The download has opened in your browser. Save your work and close the app before running the installer.";
const DONATION_FAILED =
  "Could not open the donation page. Check your internet connection and try again.";

interface ShellOptions {
  platform: string;
  /** The error text the shell's open commands fail with; they succeed without it. */
  openFails?: string;
}

interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

type TestWindow = Window & {
  __hostCalls: HostCall[];
  __penrook: { runAction(name: string): boolean };
};

// Runs in the page before its scripts, so it must not refer to anything outside itself.
function installShell(options: ShellOptions): void {
  const state = window as unknown as TestWindow;
  state.__hostCalls = [];
  window.webkit = {
    messageHandlers: {
      penrook: {
        postMessage: (message: string) => {
          const call = JSON.parse(message) as HostCall;
          state.__hostCalls.push(call);
          switch (call.command) {
            case "update_platform":
              return Promise.resolve(JSON.stringify(options.platform));
            case "take_open_files":
              return Promise.resolve("[]");
            case "open_update_download":
            case "open_donation_url":
              return options.openFails === undefined
                ? Promise.resolve("null")
                : Promise.reject(options.openFails);
            default:
              return Promise.resolve("null");
          }
        },
      },
    },
  };
}

const LINUX: ShellOptions = { platform: "linux-x64" };
let faults: string[] = [];

test.afterEach(() => {
  expect(faults).toEqual([]);
});

/**
 * Opens the product page, as the desktop edition over the stand-in shell
 * unless `shell` is null, reading its feed at `feedOrigin` when given.
 */
async function openPage(page: Page, feedOrigin: string | null, shell: ShellOptions | null = LINUX) {
  faults = watchPageFaults(page);
  if (shell) await page.addInitScript(installShell, shell);
  if (feedOrigin) {
    // The served page's policy, in its header and in its own copy, with the
    // test's feed origin added to the connections it allows.
    const widen = (policy: string): string =>
      policy.replace("connect-src 'self'", `connect-src 'self' ${feedOrigin}`);
    await page.route(
      (url) => url.pathname === "/index.html",
      async (route) => {
        const response = await route.fetch();
        // The body is handed on decoded, so without its encoding and length.
        const headers = response.headers();
        delete headers["content-encoding"];
        delete headers["content-length"];
        await route.fulfill({
          response,
          headers: {
            ...headers,
            "content-security-policy": widen(headers["content-security-policy"]!),
          },
          body: widen(await response.text()),
        });
      },
    );
    // A document the test hands over has no network address of its own, so
    // Chromium takes it for a public one and asks leave before it reaches loopback.
    await page.context().grantPermissions(["local-network-access"]);
  }
  const query = feedOrigin ? `?update-feed=${feedOrigin}` : "";
  await page.goto(pageUrl(`index.html${query}`));
  await page.waitForFunction(
    () => (window as unknown as TestWindow).__penrook.runAction !== undefined,
  );
}

async function dialogState(page: Page) {
  return page.evaluate(() => {
    const element = (id: string) => document.getElementById(id)!;
    const dialog = element("updates-dialog") as HTMLDialogElement;
    const download = element("updates-download") as HTMLButtonElement;
    return {
      open: dialog.open,
      busy: dialog.getAttribute("aria-busy"),
      installed: element("updates-installed").textContent,
      status: element("updates-status").textContent,
      details: element("updates-details").textContent,
      download: !download.hidden,
      downloadEnabled: !download.disabled,
      retry: !element("updates-retry").hidden,
    };
  });
}

function startCheck(page: Page): Promise<boolean> {
  return page.evaluate(() =>
    (window as unknown as TestWindow).__penrook.runAction("check-updates"),
  );
}

/** Runs Help > Check for Updates… and answers the dialog once the check has finished. */
async function check(page: Page) {
  await startCheck(page);
  await page.waitForFunction(
    () => !document.getElementById("updates-dialog")!.hasAttribute("aria-busy"),
  );
  return dialogState(page);
}

function hostCalls(page: Page, command: string): Promise<HostCall[]> {
  return page.evaluate(
    (name) => (window as unknown as TestWindow).__hostCalls.filter((call) => call.command === name),
    command,
  );
}

function statusText(page: Page): Promise<string | null> {
  return page.evaluate(() => document.getElementById("status-text")!.textContent);
}

test("a newer release is offered, and Download asks the host to open that version's installer", async ({
  page,
  feed,
}) => {
  feed.serve(feedWith());
  await openPage(page, feed.origin);
  expect(await check(page)).toEqual({
    open: true,
    busy: null,
    installed: "Installed: Penrook 1.1.8 (19)",
    status: "Penrook 1.1.8 (20) is available.",
    details: AVAILABLE_DETAILS,
    download: true,
    downloadEnabled: true,
    retry: false,
  });
  expect(feed.requests.map((request) => [request.method, request.url])).toEqual([
    ["GET", "/api/updates/"],
  ]);
  expect(feed.requests[0]!.headers.cookie).toBeUndefined();

  await page.click("#updates-download");
  await expect(page.locator("#updates-details")).toHaveText(OPENED);
  expect(await hostCalls(page, "open_update_download")).toEqual([
    { command: "open_update_download", args: { version: "1.1.8" } },
  ]);
  await expect(page.locator("#updates-download")).toBeEnabled();
});

// Installed: 1.1.8 (19). Each row: the published version and revision, and
// the status shown ("" for up to date).
const RELEASES: [string, number, string][] = [
  ["1.1.8", 20, "Penrook 1.1.8 (20) is available."],
  ["1.1.9", 0, "Penrook 1.1.9 (0) is available."],
  ["1.1.10", 1, "Penrook 1.1.10 (1) is available."],
  ["1.2.0", 1, "Penrook 1.2.0 (1) is available."],
  ["10.0.0", 0, "Penrook 10.0.0 (0) is available."],
  ["1.1.8", 19, ""],
  ["1.1.7", 99, ""],
  ["1.0.99", 500, ""],
  ["0.9.0", 20, ""],
];

test("newer releases are offered; the same and older ones report up to date", async ({
  page,
  feed,
}) => {
  await openPage(page, feed.origin);
  for (const [version, revision, status] of RELEASES) {
    feed.serve(feedWith({ version, revision }));
    const shown = await check(page);
    const row = `${version} (${revision})`;
    if (status) {
      expect([shown.status, shown.details, shown.download], row).toEqual([
        status,
        AVAILABLE_DETAILS,
        true,
      ]);
    } else {
      expect([shown.status, shown.details, shown.download], row).toEqual([...UP_TO_DATE, false]);
    }
    expect(shown.retry, row).toBe(false);
  }
});

test("a feed without a release for this platform says none is published", async ({
  page,
  feed,
}) => {
  await openPage(page, feed.origin);
  for (const body of [feedWith({}, "windows-x64"), { schema_version: 1, releases: {} }]) {
    feed.serve(body);
    const shown = await check(page);
    expect([shown.status, shown.details, shown.download, shown.retry]).toEqual([
      "No Linux update is published for this edition yet.",
      "",
      false,
      false,
    ]);
  }
});

// Each check of the feed and of a release record: a feed failing it is a
// failed check, never an offer.
const BAD_FEEDS: [string, unknown, { status?: number; headers?: Record<string, string> }?][] = [
  ["malformed JSON", '{"schema_version": 1, "releases": {'],
  ["an empty body", ""],
  ["a JSON array", "[]"],
  ["schema_version 2", { ...feedWith(), schema_version: 2 }],
  ["schema_version as text", { ...feedWith(), schema_version: "1" }],
  ["no releases", { schema_version: 1 }],
  ["releases as an array", { schema_version: 1, releases: [] }],
  ["the application's entry not an object", { schema_version: 1, releases: { Penrook: "1.1.9" } }],
  [
    "a record that is not an object",
    { schema_version: 1, releases: { Penrook: { "linux-x64": "1.1.9" } } },
  ],
  ["a version with a leading zero", feedWith({ version: "1.01.0" })],
  ["a version of two parts", feedWith({ version: "1.2" })],
  ["a version of four parts", feedWith({ version: "1.1.9.1" })],
  ["a version with a letter", feedWith({ version: "1.1.x" })],
  ["a version as a number", feedWith({ version: 2 })],
  ["a negative revision", feedWith({ revision: -1 })],
  ["a fractional revision", feedWith({ revision: 20.5 })],
  ["a revision as text", feedWith({ revision: "20" })],
  ["a revision beyond safe integers", feedWith({ revision: 2 ** 53 })],
  [
    "an installer on another host",
    feedWith({ url: "https://evil.example/Penrook/penrook_1.1.8_amd64.deb" }),
  ],
  [
    "an installer of another name",
    feedWith({ url: installerUrl("1.1.8").replace(".deb", ".run") }),
  ],
  ["an installer of another version", feedWith({ url: installerUrl("1.1.9") })],
  ["an installer over http", feedWith({ url: installerUrl("1.1.8").replace("https:", "http:") })],
  ["an installer address with a trailing space", feedWith({ url: `${installerUrl("1.1.8")} ` })],
  ["63 bytes", feedWith({ bytes: 63 })],
  ["a size beyond safe integers", feedWith({ bytes: 2 ** 53 })],
  ["a size as text", feedWith({ bytes: "52428800" })],
  ["an upper-case digest", feedWith({ sha256: "AB".repeat(32) })],
  ["a digest of 63 digits", feedWith({ sha256: "a".repeat(63) })],
  ["a digest that is not hexadecimal", feedWith({ sha256: "g".repeat(64) })],
  ["a missing digest", feedWith({ sha256: undefined })],
  ["a server error", feedWith(), { status: 500 }],
  ["not found", feedWith(), { status: 404 }],
];

test("a malformed feed, a wrong schema, a bad record or a failing server fails the check", async ({
  page,
  feed,
}) => {
  await openPage(page, feed.origin);
  for (const [name, body, options] of BAD_FEEDS) {
    feed.serve(body as string, options);
    const shown = await check(page);
    expect([shown.status, shown.details, shown.download, shown.retry], name).toEqual([
      ...FAILED,
      false,
      true,
    ]);
    // Download is hidden and has nothing to offer: pressed anyway, it opens nothing.
    await page.evaluate(() => document.getElementById("updates-download")!.click());
  }
  expect(await hostCalls(page, "open_update_download")).toEqual([]);
});

test("a redirect is refused, even to a valid feed of the same server", async ({ page, feed }) => {
  await openPage(page, feed.origin);
  feed.serve(feedWith());
  feed.serve("", { status: 302, headers: { Location: "/moved/" }, path: "/api/updates/" });
  expect((await check(page)).status).toBe(FAILED[0]);
  expect(feed.requests.map((request) => request.url)).toEqual(["/api/updates/"]);
  feed.serve(feedWith());
  expect((await check(page)).status).toBe("Penrook 1.1.8 (20) is available.");
});

test("Try Again runs another check", async ({ page, feed }) => {
  feed.serve("{");
  await openPage(page, feed.origin);
  expect((await check(page)).status).toBe(FAILED[0]);
  feed.serve(feedWith());
  await page.click("#updates-retry");
  await page.waitForFunction(
    () => !document.getElementById("updates-dialog")!.hasAttribute("aria-busy"),
  );
  expect((await dialogState(page)).status).toBe("Penrook 1.1.8 (20) is available.");
  expect(feed.requests).toHaveLength(2);
});

test("a closed port fails the check at once", async ({ page }) => {
  await openPage(page, await closedOrigin());
  const shown = await check(page);
  expect([shown.status, shown.details, shown.retry]).toEqual([...FAILED, true]);
});

test("a server that does not answer is given up after 15 seconds", async ({ page, feed }) => {
  feed.serve(feedWith(), { hold: true });
  await page.clock.install();
  await openPage(page, feed.origin);
  await startCheck(page);
  await expect.poll(() => feed.requests.length).toBe(1);
  await page.clock.fastForward(14_000);
  expect(await dialogState(page)).toMatchObject({
    busy: "true",
    status: "Checking Corvane for updates…",
  });
  await page.clock.fastForward(1_000);
  await expect(page.locator("#updates-status")).toHaveText(FAILED[0]);
  expect(await dialogState(page)).toMatchObject({ busy: null, details: FAILED[1], retry: true });
  // The answer arriving later changes nothing.
  feed.release();
  await expect
    .poll(() => page.evaluate(() => document.getElementById("updates-status")!.textContent))
    .toBe(FAILED[0]);
});

test("the maker's site is the default feed, and the page's own policy lets it connect there", async ({
  page,
}) => {
  let asked = 0;
  await page.route("https://penrook.halberk.example/api/updates/", (route) => {
    asked += 1;
    return route.fulfill({
      status: 200,
      headers: { "Access-Control-Allow-Origin": "*", "Content-Type": "application/json" },
      body: JSON.stringify(feedWith()),
    });
  });
  await openPage(page, null);
  expect((await check(page)).status).toBe("Penrook 1.1.8 (20) is available.");
  expect(asked).toBe(1);
});

test("the maker's site out of reach gives the failure by the check's time limit", async ({
  page,
}) => {
  await page.clock.install();
  await openPage(page, null);
  await startCheck(page);
  await page.clock.fastForward(15_000);
  await expect(page.locator("#updates-status")).toHaveText(FAILED[0]);
  expect(await dialogState(page)).toMatchObject({ busy: null, retry: true, download: false });
});

test("closing the dialog during a check, or checking again, drops the older check's result", async ({
  page,
  feed,
}) => {
  feed.serve(feedWith(), { hold: true });
  await openPage(page, feed.origin);
  await startCheck(page);
  await expect.poll(() => feed.requests.length).toBe(1);
  await page.click("#updates-dialog [data-close]");
  feed.release();
  await page.waitForTimeout(200);
  expect(await dialogState(page)).toMatchObject({
    open: false,
    status: "Checking Corvane for updates…",
    details: "",
    download: false,
  });
  feed.serve(feedWith({ revision: 19 }));
  const shown = await check(page);
  expect([shown.status, shown.download]).toEqual([UP_TO_DATE[0], false]);

  feed.serve(feedWith(), { hold: true });
  await startCheck(page);
  await expect.poll(() => feed.requests.length).toBe(3);
  feed.serve(feedWith({ revision: 19 }));
  const again = await check(page);
  feed.release();
  await page.waitForTimeout(200);
  expect([again.status, (await dialogState(page)).status]).toEqual([UP_TO_DATE[0], UP_TO_DATE[0]]);
});

test("a browser that cannot be opened leaves Download to try again", async ({ page, feed }) => {
  feed.serve(feedWith());
  await openPage(page, feed.origin, { platform: "linux-x64", openFails: "No browser is set up" });
  await check(page);
  await page.click("#updates-download");
  await expect(page.locator("#updates-details")).toHaveText(
    "Could not open your browser. Try Download Update again.",
  );
  await expect(page.locator("#updates-download")).toBeEnabled();
  await expect(page.locator("#updates-download")).toBeVisible();
});

test("outside the desktop app the check says where it is available and asks no server", async ({
  page,
  feed,
}) => {
  feed.serve(feedWith());
  await openPage(page, feed.origin, null);
  const shown = await check(page);
  expect([shown.status, shown.details, shown.download, shown.retry]).toEqual([
    "Update checks are available in the desktop app.",
    "",
    false,
    false,
  ]);
  expect(feed.requests).toEqual([]);
});

test("Windows platforms take their own installer names", async ({ page, feed }) => {
  await openPage(page, feed.origin, { platform: "windows-arm64" });
  const url = "https://penrook.halberk.example/Penrook/Penrook_1.1.9_arm64-setup.exe";
  feed.serve(feedWith({ version: "1.1.9", url }, "windows-arm64"));
  expect((await check(page)).status).toBe("Penrook 1.1.9 (20) is available.");
  feed.serve(feedWith({ version: "1.1.9", url: url.replace("arm64", "x64") }, "windows-arm64"));
  expect((await check(page)).status).toBe(FAILED[0]);
  feed.serve(feedWith({}, "windows-arm64"));
  expect((await check(page)).status, "a Linux installer for Windows").toBe(FAILED[0]);
});

// ---- Version order and release lookup ----------------------------------------

const ORDER: [ReleaseVersion, ReleaseVersion, number | "invalid"][] = [
  [{ version: "1.1.8", revision: 20 }, { version: "1.1.8", revision: 19 }, 1],
  [{ version: "1.1.8", revision: 19 }, { version: "1.1.8", revision: 19 }, 0],
  [{ version: "1.1.10", revision: 0 }, { version: "1.1.9", revision: 99 }, 1],
  [{ version: "1.2.0", revision: 0 }, { version: "1.10.0", revision: 0 }, -1],
  [{ version: "2.0.0", revision: 0 }, { version: "1.99.99", revision: 99 }, 1],
  [{ version: "0.0.0", revision: 0 }, { version: "0.0.0", revision: 1 }, -1],
  // Parts beyond safe integers still compare exactly.
  [
    { version: "1.1.90071992547409931", revision: 0 },
    { version: "1.1.90071992547409930", revision: 0 },
    1,
  ],
  [{ version: "1.01.0", revision: 0 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: "1.1", revision: 0 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: "1.1.0", revision: 0 }, { version: "1.1.0.0", revision: 0 }, "invalid"],
  [{ version: "1.1.x", revision: 0 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: "", revision: 0 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: " 1.1.0", revision: 0 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: "1.1.0", revision: -1 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: "1.1.0", revision: 1.5 }, { version: "1.1.0", revision: 0 }, "invalid"],
  [{ version: "1.1.0", revision: 2 ** 53 }, { version: "1.1.0", revision: 0 }, "invalid"],
];

test("version order: part by part as whole numbers, then by revision", async ({ harness }) => {
  const results = await harness.evaluate((rows) => {
    const { compareReleases } = window.__penrookTest.updateCheck;
    return rows.map(([a, b]) => {
      try {
        return Math.sign(compareReleases(a, b));
      } catch (error) {
        return (error as Error).message;
      }
    });
  }, ORDER);
  const expected = ORDER.map(([, , order]) =>
    order === "invalid" ? "Invalid release version" : order,
  );
  expect(results).toEqual(expected);
  // Swapped, the order turns round.
  const swapped = await harness.evaluate(
    (rows) =>
      rows.map(([a, b]) => Math.sign(window.__penrookTest.updateCheck.compareReleases(b, a))),
    ORDER.filter((row) => row[2] !== "invalid"),
  );
  expect(swapped).toEqual(ORDER.filter((row) => row[2] !== "invalid").map((row) => -row[2] || 0));
});

test("release lookup names what is wrong with a feed or a record", async ({ harness }) => {
  const rows: [string, unknown, string, string | null][] = [
    ["valid", feedWith(), "linux-x64", "1.1.8"],
    ["no record for the platform", feedWith(), "windows-x64", null],
    [
      "no entry for the application",
      { schema_version: 1, releases: { Other: {} } },
      "linux-x64",
      null,
    ],
    ["schema 2", { ...feedWith(), schema_version: 2 }, "linux-x64", "Invalid update feed"],
    ["no releases", { schema_version: 1 }, "linux-x64", "Invalid update feed"],
    ["null feed", null, "linux-x64", "Invalid update feed"],
    [
      "a record under an unknown platform",
      feedWith({}, "linux-arm64"),
      "linux-arm64",
      "Invalid release",
    ],
    [
      "a record that is a list",
      { schema_version: 1, releases: { Penrook: { "linux-x64": [] } } },
      "linux-x64",
      "Invalid release",
    ],
    [
      "a record inherited, not its own",
      { schema_version: 1, releases: { Penrook: {} } },
      "toString",
      null,
    ],
    ["a leading zero", feedWith({ version: "1.01.0" }), "linux-x64", "Invalid release version"],
    ["a negative revision", feedWith({ revision: -1 }), "linux-x64", "Invalid release version"],
    [
      "another host",
      feedWith({ url: "https://penrook.halberk.example.evil/Penrook/penrook_1.1.8_amd64.deb" }),
      "linux-x64",
      "Invalid installer details",
    ],
    ["64 bytes are enough", feedWith({ bytes: 64 }), "linux-x64", "1.1.8"],
    ["63 are not", feedWith({ bytes: 63 }), "linux-x64", "Invalid installer details"],
    [
      "a digest in capitals",
      feedWith({ sha256: "A".repeat(64) }),
      "linux-x64",
      "Invalid installer details",
    ],
  ];
  const results = await harness.evaluate((cases) => {
    const { findRelease } = window.__penrookTest.updateCheck;
    return cases.map(([, body, platform]) => {
      try {
        return findRelease(body, "Penrook", platform as string)?.version ?? null;
      } catch (error) {
        return (error as Error).message;
      }
    });
  }, rows);
  expect(Object.fromEntries(rows.map((row, i) => [row[0], results[i]]))).toEqual(
    Object.fromEntries(rows.map((row) => [row[0], row[3]])),
  );
});

test("the feed is the maker's unless the page's address names a loopback server", async ({
  harness,
}) => {
  const maker = "https://penrook.halberk.example/api/updates/";
  const rows: [string, string][] = [
    ["penrook://app/index.html", maker],
    [
      "penrook://app/index.html?update-feed=http://127.0.0.1:8123",
      "http://127.0.0.1:8123/api/updates/",
    ],
    [
      "http://127.0.0.1:9000/index.html?update-feed=http%3A%2F%2F127.0.0.1%3A65535",
      "http://127.0.0.1:65535/api/updates/",
    ],
    ["penrook://app/index.html?update-feed=https://evil.example", maker],
    ["penrook://app/index.html?update-feed=http://localhost:8123", maker],
    ["penrook://app/index.html?update-feed=http://127.0.0.1:8123/elsewhere", maker],
    ["penrook://app/index.html?update-feed=http://127.0.0.1:8123@evil.example", maker],
    ["penrook://app/index.html?update-feed=http://127.0.0.1.evil.example:80", maker],
    ["penrook://app/index.html?update-feed=http://127.0.0.1:0", maker],
    ["penrook://app/index.html?update-feed=", maker],
  ];
  const results = await harness.evaluate(
    (addresses) =>
      addresses.map((address) => window.__penrookTest.updateCheck.feedAddress(address)),
    rows.map(([address]) => address),
  );
  expect(results).toEqual(rows.map(([, feed]) => feed));
});

// ---- The donation link ----------------------------------------------------------

function tip(page: Page): Promise<boolean> {
  return page.evaluate(() => (window as unknown as TestWindow).__penrook.runAction("tip-corvane"));
}

test("the donation page the feed names is opened through the host, normalised", async ({
  page,
  feed,
}) => {
  feed.serve({ ...feedWith(), donation_url: "HTTPS://Donate.Example:443/coffee?for=corvane" });
  await openPage(page, feed.origin);
  await tip(page);
  await expect
    .poll(() => hostCalls(page, "open_donation_url"))
    .toEqual([
      { command: "open_donation_url", args: { url: "https://donate.example/coffee?for=corvane" } },
    ]);
  expect(feed.requests.map((request) => request.url)).toEqual(["/api/updates/"]);
});

const longest = "https://donate.example/" + "a".repeat(2048 - 23);
const withDonation = (donation: unknown): unknown => ({ ...feedWith(), donation_url: donation });
const BAD_DONATIONS: [string, unknown, { status?: number }?][] = [
  ["http", withDonation("http://donate.example/coffee")],
  ["a user name", withDonation("https://corvane@donate.example/coffee")],
  ["a password", withDonation("https://:secret@donate.example/coffee")],
  ["a space", withDonation("https://donate.example/a coffee")],
  ["a control character", withDonation("https://donate.example/\u0007coffee")],
  ["DEL", withDonation("https://donate.example/\u007fcoffee")],
  ["no host", withDonation("https:")],
  ["a relative address", withDonation("/coffee")],
  ["another scheme", withDonation("javascript:alert(1)")],
  ["2,049 characters", withDonation(longest + "a")],
  ["not a string", withDonation(42)],
  ["no address", withDonation(undefined)],
  ["schema_version 2", { ...feedWith(), schema_version: 2 }],
  ["malformed JSON", '{"donation_url": "https://donate.example/"'],
  ["a server error", feedWith(), { status: 503 }],
];

test("a donation address that fails its check is never opened", async ({ page, feed }) => {
  await openPage(page, feed.origin);
  for (const [name, body, options] of BAD_DONATIONS) {
    await page.evaluate(() => (document.getElementById("status-text")!.textContent = ""));
    feed.serve(body as string, options);
    await tip(page);
    await expect.poll(() => statusText(page), name).toBe(DONATION_FAILED);
  }
  expect(feed.requests).toHaveLength(BAD_DONATIONS.length);
  expect(await hostCalls(page, "open_donation_url")).toEqual([]);
  // The longest address allowed passes.
  feed.serve(withDonation(longest));
  await tip(page);
  await expect
    .poll(() => hostCalls(page, "open_donation_url"))
    .toEqual([{ command: "open_donation_url", args: { url: longest } }]);
});

test("one donation request at a time; a host failure is reported", async ({ page, feed }) => {
  feed.serve(feedWith(), { hold: true });
  await openPage(page, feed.origin, { platform: "linux-x64", openFails: "No browser is set up" });
  await tip(page);
  await expect.poll(() => feed.requests.length).toBe(1);
  await tip(page);
  feed.release();
  await expect.poll(() => statusText(page)).toBe(DONATION_FAILED);
  expect(feed.requests).toHaveLength(1);
  expect(await hostCalls(page, "open_donation_url")).toHaveLength(1);
});

test("outside the desktop app the donation page opens in a new tab without opener or referrer", async ({
  page,
  feed,
}) => {
  feed.serve(feedWith());
  await openPage(page, feed.origin, null);
  await page.evaluate(() => {
    const opened: unknown[][] = [];
    (window as unknown as { __opened: unknown[][] }).__opened = opened;
    window.open = (...args: unknown[]) => {
      opened.push(args);
      return null;
    };
  });
  await tip(page);
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { __opened: unknown[][] }).__opened))
    .toEqual([["https://donate.example/coffee", "_blank", "noopener,noreferrer"]]);
});
