// Help > Check for Updates… and Help > Tip Corvane a coffee in the real
// app: its page in WebKitGTK reads the update feed from a stand-in for the
// maker's service on 127.0.0.1 (the test build takes its origin from
// PENROOK_TEST_UPDATE_FEED), and the addresses it has the host open reach a
// recorder that stands for the user's browser.
import { after, before, beforeEach, test } from "node:test";
import assert from "node:assert/strict";

import { feedWith, installerUrl, startFeedServer } from "../page/support/feed_server.mjs";
import { until } from "./lib/app.mjs";
import { KEYS, openApp, runUntil } from "./lib/app_driver.mjs";
import { browserRecorder } from "./lib/browser_recorder.mjs";

const DONATION_FAILED =
  "Could not open the donation page. Check your internet connection and try again.";

const browser = browserRecorder();
let feed;
let app;

before(async () => {
  feed = await startFeedServer();
  app = await openApp({ env: { ...browser.env, PENROOK_TEST_UPDATE_FEED: feed.origin } });
});
after(async () => {
  await app?.close();
  await feed?.close();
  browser.remove();
});
beforeEach(async () => {
  await app.run(`for (const dialog of document.querySelectorAll("dialog")) dialog.close();
                 document.getElementById("status-text").textContent = "";`);
});

/** The updates dialog once its check has finished. */
const finishedCheck = () =>
  runUntil(
    app,
    `const dialog = document.getElementById("updates-dialog");
     if (!dialog.open || dialog.hasAttribute("aria-busy")) return null;
     return {
       installed: document.getElementById("updates-installed").textContent,
       status: document.getElementById("updates-status").textContent,
       details: document.getElementById("updates-details").textContent,
       download: !document.getElementById("updates-download").hidden,
     };`,
    () => true,
    "the update check to finish",
  );

test("this build reports the Linux platform", async () => {
  assert.deepEqual(await app.invoke("update_platform"), { answer: "linux-x64" });
});

test("Check for Updates… from the menu offers a newer release, and Download opens its installer", async () => {
  feed.serve(feedWith({ version: "1.1.9", revision: 3 }));
  const before = browser.opened().length;
  await app.click('.menu-button[data-mnemonic="h"]');
  await app.click('[data-action="check-updates"]');
  assert.deepEqual(await finishedCheck(), {
    installed: "Installed: Penrook 1.1.8 (19)",
    status: "Penrook 1.1.9 (3) is available.",
    details:
      "Download size: 52.4 MB. The installer downloads in your browser. Save your work and close the app before installing.",
    download: true,
  });
  await app.click("#updates-download");
  await until(() => browser.opened().length > before, "the installer's address to open");
  assert.deepEqual(browser.opened().slice(before), [installerUrl("1.1.9")]);
  await runUntil(
    app,
    `return document.getElementById("updates-details").textContent;`,
    (text) => text.startsWith("The download has opened in your browser."),
    "the download message",
  );
});

test("Alt+H then U runs the check; Alt+D in the dialog downloads", async () => {
  feed.serve(feedWith({ revision: 20 }));
  const before = browser.opened().length;
  await app.pressChord([KEYS.ALT, "h"]);
  await app.pressKey("u");
  assert.equal((await finishedCheck()).status, "Penrook 1.1.8 (20) is available.");
  await app.pressChord([KEYS.ALT, "d"]);
  await until(() => browser.opened().length > before, "the installer's address to open");
  assert.deepEqual(browser.opened().slice(before), [installerUrl("1.1.8")]);
});

test("the same release reports up to date, a Windows-only feed has nothing for Linux, a bad record fails", async () => {
  const cases = [
    [feedWith({ revision: 19 }), "You’re up to date."],
    [feedWith({}, "windows-x64"), "No Linux update is published for this edition yet."],
    [
      feedWith({ url: "https://elsewhere.example/penrook_1.1.8_amd64.deb" }),
      "Could not check for updates.",
    ],
    ['{"schema_version": 1,', "Could not check for updates."],
  ];
  const before = browser.opened().length;
  for (const [body, status] of cases) {
    feed.serve(body);
    const asked = feed.requests.length;
    await app.run(`window.__penrook.runAction("check-updates");`);
    const shown = await finishedCheck();
    assert.equal(shown.status, status);
    assert.equal(feed.requests.length, asked + 1, "the feed was read");
    assert.equal(shown.download, false);
    await app.run(`document.getElementById("updates-download").click();`);
  }
  await new Promise((done) => setTimeout(done, 300));
  assert.equal(browser.opened().length, before, "nothing was opened");
});

test("Tip Corvane a coffee from the menu and by Alt+H then C opens the feed's donation page", async () => {
  feed.serve({ ...feedWith(), donation_url: "https://donate.example/coffee?for=corvane" });
  const before = browser.opened().length;
  await app.click('.menu-button[data-mnemonic="h"]');
  await app.click('[data-action="tip-corvane"]');
  await until(() => browser.opened().length === before + 1, "the donation page to open");
  await app.pressChord([KEYS.ALT, "h"]);
  await app.pressKey("c");
  await until(() => browser.opened().length === before + 2, "the donation page to open again");
  assert.deepEqual(browser.opened().slice(before), [
    "https://donate.example/coffee?for=corvane",
    "https://donate.example/coffee?for=corvane",
  ]);
});

test("a donation address over http or with credentials is refused and never opened", async () => {
  const before = browser.opened().length;
  const asked = feed.requests.length;
  for (const address of [
    "http://donate.example/coffee",
    "https://corvane:secret@donate.example/",
  ]) {
    await app.run(`document.getElementById("status-text").textContent = "";`);
    feed.serve({ ...feedWith(), donation_url: address });
    await app.run(`window.__penrook.runAction("tip-corvane");`);
    await runUntil(
      app,
      `return document.getElementById("status-text").textContent;`,
      (text) => text === DONATION_FAILED,
      address,
    );
  }
  assert.equal(feed.requests.length, asked + 2, "the feed was read for each");
  assert.equal(browser.opened().length, before);
});

test("without the test's server the maker's site is out of reach: the check fails, in time", async () => {
  // The page's own address without the test's feed: the maker's site, which
  // this machine cannot reach.
  await app.navigate("penrook://app/index.html");
  await runUntil(
    app,
    "return window.__penrook.runAction ? true : null;",
    () => true,
    "the page to start",
  );
  const started = Date.now();
  await app.run(`window.__penrook.runAction("check-updates");`);
  const shown = await runUntil(
    app,
    `const dialog = document.getElementById("updates-dialog");
     return dialog.hasAttribute("aria-busy") ? null : document.getElementById("updates-status").textContent;`,
    () => true,
    "the check to end",
  );
  assert.equal(shown, "Could not check for updates.");
  // Its 15-second limit, with room for a loaded machine: a hang never ends.
  assert.ok(Date.now() - started < 20_000, "the check ended by its time limit");
});
