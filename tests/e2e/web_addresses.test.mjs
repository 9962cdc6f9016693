// The donation and download addresses reach the user's default browser
// unchanged and without a shell in between. The app's home names a
// recorder as the browser, which writes each address it is given on a line.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "./lib/app.mjs";
import { openApp } from "./lib/app_driver.mjs";

const folder = mkdtempSync(join(tmpdir(), "penrook-browser-"));
const record = join(folder, "opened.txt");
let app;

before(async () => {
  const data = join(folder, "data");
  const config = join(folder, "config");
  mkdirSync(join(data, "applications"), { recursive: true });
  mkdirSync(config, { recursive: true });
  const recorder = join(folder, "record-address");
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(
    join(data, "applications", "penrook-test-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Recorder",
      `Exec=${recorder} %u`,
      "MimeType=x-scheme-handler/https;",
      "",
    ].join("\n"),
  );
  writeFileSync(
    join(config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/https=penrook-test-browser.desktop\n",
  );
  app = await openApp({ env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config } });
});
after(async () => {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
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

const opened = () => {
  try {
    return readFileSync(record, "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
};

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
