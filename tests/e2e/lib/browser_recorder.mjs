// A stand-in for the user's default browser: a home whose https handler is
// a script that writes each address it is given on a line of a file. The
// app started with `env` opens web addresses there.
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function browserRecorder() {
  const folder = mkdtempSync(join(tmpdir(), "penrook-browser-"));
  const record = join(folder, "opened.txt");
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
  return {
    env: { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config },
    /** The addresses opened so far, in order. */
    opened() {
      try {
        return readFileSync(record, "utf8").split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}
