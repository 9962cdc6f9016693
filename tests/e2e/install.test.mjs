// The installed layout and the Debian package, from the real build: files an
// agent finds beside the executable, the desktop entry, and a package whose
// extracted executable runs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readlinkSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { EXE } from "./lib/app.mjs";

const BUILD = dirname(dirname(EXE));
const RESOURCES = new URL("../../resources/", import.meta.url).pathname;
const COMPANIONS = ["AGENTS.md", "tools.json", "agent.json", "cli-help.txt"];

function withTemp(body) {
  const dir = mkdtempSync(join(tmpdir(), "penrook-install-"));
  try {
    return body(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("cmake --install puts the companion files beside the executable and links it into bin", () => {
  withTemp((prefix) => {
    execFileSync("cmake", ["--install", BUILD, "--prefix", prefix], { stdio: "ignore" });
    const app = join(prefix, "lib/penrook");
    assert.equal(readlinkSync(join(prefix, "bin/penrook")), "../lib/penrook/penrook");
    for (const name of COMPANIONS) {
      assert.deepEqual(readFileSync(join(app, name)), readFileSync(join(RESOURCES, name)), name);
    }
    const listed = execFileSync(join(prefix, "bin/penrook"), ["--list"]);
    assert.deepEqual(
      listed,
      Buffer.concat([readFileSync(join(app, "tools.json")), Buffer.from("\n")]),
    );

    const entry = readFileSync(
      join(prefix, "share/applications/com.halberk.penrook.desktop"),
      "utf8",
    );
    assert.match(entry, /^Exec=penrook %F$/m);
    const types = /^MimeType=(.*)$/m.exec(entry)[1].split(";").filter(Boolean);
    for (const type of [
      "text/html",
      "text/plain",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    ]) {
      assert.ok(types.includes(type), type);
    }
    readFileSync(join(prefix, "share/icons/hicolor/scalable/apps/penrook.svg"));
  });
});

test("cpack builds a package whose executable runs once extracted", () => {
  withTemp((dir) => {
    execFileSync("cpack", ["-G", "DEB", "-B", dir, "--config", join(BUILD, "CPackConfig.cmake")], {
      stdio: "ignore",
    });
    const deb = join(dir, "penrook_1.1.8_amd64.deb");
    const fields = execFileSync("dpkg-deb", ["-f", deb, "Package", "Version", "Depends"], {
      encoding: "utf8",
    });
    assert.match(fields, /^Package: penrook$/m);
    assert.match(fields, /^Version: 1\.1\.8$/m);
    assert.match(fields, /libwebkit2gtk-4\.1-0/);
    // The fonts that stand in for Word's common families come with the
    // package, and so does the spell checker's British English dictionary.
    const recommends = execFileSync("dpkg-deb", ["-f", deb, "Recommends"], { encoding: "utf8" });
    for (const fonts of [
      "fonts-crosextra-carlito",
      "fonts-crosextra-caladea",
      "fonts-liberation2",
      "fonts-liberation",
      "hunspell-en-gb",
    ]) {
      assert.ok(recommends.split(/[\s,]+/).includes(fonts), `${fonts} in ${recommends}`);
    }
    const root = join(dir, "root");
    execFileSync("dpkg-deb", ["-x", deb, root]);
    for (const name of COMPANIONS) readFileSync(join(root, "usr/lib/penrook", name));
    // The package carries the entry with its document types and registers
    // them with the desktop when installed and removed.
    const entry = readFileSync(
      join(root, "usr/share/applications/com.halberk.penrook.desktop"),
      "utf8",
    );
    assert.match(entry, /^Exec=penrook %F$/m);
    assert.match(
      entry,
      /^MimeType=.*application\/vnd\.openxmlformats-officedocument\.wordprocessingml\.document;/m,
    );
    const control = join(dir, "control");
    execFileSync("dpkg-deb", ["-e", deb, control]);
    for (const script of ["postinst", "postrm"]) {
      const text = readFileSync(join(control, script), "utf8");
      assert.match(text, /update-desktop-database -q \/usr\/share\/applications/, script);
      assert.ok(statSync(join(control, script)).mode & 0o100, `${script} is executable`);
    }
    assert.equal(
      execFileSync(join(root, "usr/bin/penrook"), ["--version"], { encoding: "utf8" }),
      "Penrook 1.1.8 (19)\n\n",
    );
  });
});
