#!/usr/bin/env node
// Builds the web page into one folder: main.js (the bundle of page/main.ts),
// agent_panel.js (the agent connection panel, which main.js loads when the
// panel is first opened, so start-up does not carry the guide), index.html with the content security policy of page/csp.txt written in,
// and styles.css.
//
//   node page/build.mjs --out DIR [--gresource FILE] [--sourcemap]
//
// --gresource also writes a GResource description of exactly the files built,
// each compressed, for glib-compile-resources --sourcedir DIR.
// Tests import pageBuildOptions() so that their bundles resolve like the page.

import { execFileSync } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const PAGE_DIR = dirname(fileURLToPath(import.meta.url));
export const RESOURCE_PREFIX = "/com/halberk/penrook/page/";
const CSP_PLACEHOLDER = "%PENROOK_CSP%";

// WebKitGTK 2.40 has the engine of Safari 16.4; Chromium runs the page tests.
export const PAGE_TARGET = ["es2022", "safari16.4", "chrome120"];

export function pageBuildOptions() {
  return {
    bundle: true,
    format: "iife",
    target: PAGE_TARGET,
    platform: "browser",
    charset: "utf8",
    legalComments: "none",
    // The agent panel embeds resources/AGENTS.md and resources/tools.json.
    loader: { ".md": "text", ".txt": "text", ".json": "json" },
    logLevel: "warning",
  };
}

export async function readCsp() {
  const policy = (await readFile(join(PAGE_DIR, "csp.txt"), "utf8")).trim();
  if (!policy || /["\r\n<>&]/.test(policy)) {
    throw new Error("page/csp.txt must hold the policy on one line without quotes or markup");
  }
  return policy;
}

/**
 * When the sources of this build were made, for the About dialog:
 * SOURCE_DATE_EPOCH when the packager sets it, otherwise the last commit's
 * time. Not the clock, so the same sources always give the same bundle and
 * a rebuild without changes relinks nothing.
 */
function sourceTime() {
  const epoch = process.env.SOURCE_DATE_EPOCH;
  if (epoch && /^\d+$/.test(epoch)) return new Date(Number(epoch) * 1000).toISOString();
  try {
    const time = execFileSync("git", ["log", "-1", "--format=%cI"], {
      cwd: PAGE_DIR,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
    }).trim();
    return time || undefined;
  } catch {
    return undefined;
  }
}

async function loadEsbuild() {
  try {
    return await import("esbuild");
  } catch {
    console.error(
      "penrook page build: the npm packages are missing (esbuild not found).\n" +
        "Run scripts/setup, or `npm ci` in the repository root, then build again.",
    );
    process.exit(1);
  }
}

function parseArgs(argv) {
  const options = { out: null, gresource: null, sourcemap: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--out" || arg === "--gresource") {
      const value = argv[++i];
      if (!value) throw new Error(`${arg} needs a value`);
      options[arg.slice(2)] = resolve(value);
    } else if (arg === "--sourcemap") {
      options.sourcemap = true;
    } else {
      throw new Error(`unknown argument ${arg}`);
    }
  }
  if (!options.out)
    throw new Error("usage: node page/build.mjs --out DIR [--gresource FILE] [--sourcemap]");
  return options;
}

// Rewrites a file only when its bytes change, so the resource step after the
// page build sees a stable input.
async function writeIfChanged(path, content) {
  try {
    const old = await readFile(path);
    if (old.equals(Buffer.from(content))) return;
  } catch {
    // not there yet
  }
  await mkdir(dirname(path), { recursive: true });
  await writeFile(path, content);
}

function gresourceXml(files) {
  const entries = files.map((file) => `    <file compressed="true">${file}</file>`).join("\n");
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    "<gresources>\n" +
    `  <gresource prefix="${RESOURCE_PREFIX}">\n` +
    `${entries}\n` +
    "  </gresource>\n" +
    "</gresources>\n"
  );
}

async function build(options) {
  const esbuild = await loadEsbuild();
  const policy = await readCsp();
  const time = sourceTime();
  const html = await readFile(join(PAGE_DIR, "index.html"), "utf8");
  if (!html.includes(CSP_PLACEHOLDER)) throw new Error(`page/index.html lacks ${CSP_PLACEHOLDER}`);

  const result = await esbuild.build({
    ...pageBuildOptions(),
    entryPoints: {
      main: join(PAGE_DIR, "main.ts"),
      agent_panel: join(PAGE_DIR, "agent/panel_bundle.ts"),
    },
    outdir: options.out,
    minify: true,
    sourcemap: options.sourcemap,
    define: time ? { PENROOK_BUILD_TIME: JSON.stringify(time) } : {},
    metafile: true,
  });
  const files = Object.keys(result.metafile.outputs)
    .map((output) => relative(options.out, resolve(output)))
    .filter((file) => !file.endsWith(".map"));

  await writeIfChanged(join(options.out, "index.html"), html.replaceAll(CSP_PLACEHOLDER, policy));
  await writeIfChanged(
    join(options.out, "styles.css"),
    await readFile(join(PAGE_DIR, "styles.css")),
  );
  files.push("index.html", "styles.css");
  files.sort();

  if (options.gresource) await writeIfChanged(options.gresource, gresourceXml(files));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    await build(parseArgs(process.argv.slice(2)));
  } catch (error) {
    console.error(`penrook page build: ${error instanceof Error ? error.message : error}`);
    process.exit(1);
  }
}
