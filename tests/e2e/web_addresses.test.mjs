// The donation and download addresses reach the user's default browser
// unchanged and without a shell in between. The app's home names a
// recorder as the browser, which writes each address it is given on a line.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { until } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";
import { browserRecorder } from "./lib/browser_recorder.mjs";

const browser = browserRecorder();
const opened = () => browser.opened();
let app;

before(async () => {
  app = await openApp({ env: browser.env });
});
after(async () => {
  await app?.close();
  browser.remove();
});

const invoke = async (command, args) =>
  app.run(
    `const [command, commandArgs] = args;
     try {
       const answer = await window.webkit.messageHandlers.penrook.postMessage(
         JSON.stringify({ command, args: commandArgs }));
       return { answer: JSON.parse(answer) };
     } catch (error) {
       return { error: String(error && error.message !== undefined ? error.message : error) };
     }`,
    command,
    args,
  );

test("addresses that pass their checks open in the default browser exactly as given", async () => {
  // Characters a shell would act on travel as they are.
  const donation = "https://donate.example/give?who=$USER&x=`id`;echo'#top";
  const longest = "https://donate.example/" + "a".repeat(2048 - 23);
  assert.deepEqual(await invoke("open_donation_url", { url: donation }), { answer: null });
  assert.deepEqual(await invoke("open_donation_url", { url: longest }), { answer: null });
  assert.deepEqual(await invoke("open_update_download", { version: "1.1.10" }), { answer: null });
  assert.deepEqual(await invoke("open_update_download", { version: "0.0.0" }), { answer: null });
  await until(() => opened().length === 4, "four addresses opened");
  assert.deepEqual(
    opened().sort(),
    [
      donation,
      longest,
      "https://penrook.halberk.example/Penrook/penrook_0.0.0_amd64.deb",
      "https://penrook.halberk.example/Penrook/penrook_1.1.10_amd64.deb",
    ].sort(),
  );
});
