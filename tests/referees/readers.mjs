// The independent readers of the Word files we write: LibreOffice headless,
// which converts packages to plain text in batches (one process converts
// many files, far faster than one process per file), and python-docx, which
// opens packages in one Python process. Both are Debian packages installed
// by scripts/setup; python-docx is the system Python's, so it runs with
// /usr/bin/python3 whatever python3 comes first on the path.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, symlink } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SOFFICE = process.env.PENROOK_SOFFICE ?? "/usr/bin/soffice";
export const SYSTEM_PYTHON = "/usr/bin/python3";
export const PDFTOTEXT = "/usr/bin/pdftotext";
const PDFINFO = "/usr/bin/pdfinfo";

// A batch that hangs loses only its own files, converted again one by one.
const BATCH_SIZE = 40;
const BATCH_TIMEOUT_MS = 240_000;
const SINGLE_TIMEOUT_MS = 60_000;

// Each program runs in a process group of its own, which a time limit ends
// whole: soffice starts a second process that outlives its parent. The
// groups still running end with this process too, when a time limit
// around the whole run stops it.
const running = new Set();

function endGroup(child) {
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    child.kill("SIGKILL");
  }
}

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  process.once(signal, () => {
    for (const child of running) endGroup(child);
    process.exit(128 + 15);
  });
}

/** Runs a program to its end or its time limit; answers {code, stdout, stderr, timedOut}. */
export function run(program, args, { input, timeoutMs = 120_000, env } = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, args, {
      stdio: ["pipe", "pipe", "pipe"],
      env: env ?? process.env,
      detached: true,
    });
    running.add(child);
    child.once("exit", () => running.delete(child));
    let stdout = "";
    let stderr = "";
    let timedOut = false;
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      timedOut = true;
      endGroup(child);
    }, timeoutMs);
    child.on("error", (error) => {
      clearTimeout(timer);
      resolve({ code: -1, stdout, stderr: `${stderr}${error.message}`, timedOut });
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr, timedOut });
    });
    child.stdin.end(input ?? "");
  });
}

/**
 * The text of each page of a PDF, one pdftotext run per page; null when
 * the file cannot be read.
 */
export async function pdfPageTexts(path) {
  const info = await run(PDFINFO, [path], { timeoutMs: 30_000 });
  const count = Number(/^Pages:\s+(\d+)/m.exec(info.stdout)?.[1] ?? NaN);
  if (info.code !== 0 || !Number.isFinite(count)) return null;
  const pages = [];
  for (let n = 1; n <= count; n++) {
    const page = await run(PDFTOTEXT, ["-f", String(n), "-l", String(n), path, "-"], {
      timeoutMs: 30_000,
    });
    if (page.code !== 0) return null;
    pages.push(page.stdout);
  }
  return pages;
}

/** Whether both readers are installed. */
export function readersMissing() {
  const missing = [];
  if (!existsSync(SOFFICE)) missing.push(`LibreOffice (${SOFFICE})`);
  if (!existsSync(SYSTEM_PYTHON)) missing.push(`the system Python (${SYSTEM_PYTHON})`);
  return missing;
}

/**
 * A LibreOffice of our own: a private profile in a temporary folder, so
 * that no user's settings or running instance take part. `close()` removes it.
 */
export async function libreOffice() {
  const home = await mkdtemp(join(tmpdir(), "penrook-soffice-"));
  const profile = `file://${join(home, "profile")}`;
  let batch = 0;

  /** One soffice run over `paths` into `outdir` with the filter `target`. */
  async function convert(paths, target, outdir, timeoutMs) {
    return run(
      SOFFICE,
      [
        `-env:UserInstallation=${profile}`,
        "--headless",
        "--norestore",
        "--nolockcheck",
        "--convert-to",
        target,
        "--outdir",
        outdir,
        ...paths,
      ],
      { timeoutMs, env: { ...process.env, HOME: home } },
    );
  }

  /**
   * Converts `files` ({name, path}) with the filter `target` (such as
   * "txt:Text (encoded):UTF8") and answers a Map from name to
   * {ok, path} or {ok: false, message}. Inputs are linked first, under
   * their own base names where those are plain and no other file shares
   * them (a file name field then shows the file's own name), else under
   * numbered names: LibreOffice names each output after its input, and the
   * corpus repeats base names across folders.
   */
  async function convertAll(files, target, extension) {
    const folder = join(home, `batch-${++batch}`);
    const inputs = join(folder, "in");
    const outputs = join(folder, "out");
    await mkdir(inputs, { recursive: true });
    await mkdir(outputs, { recursive: true });
    // A file's own name without its extension: outputs differ only there.
    const ownStem = (file) => file.path.replace(/^.*\//, "").replace(/\.[^.]*$/, "");
    const shared = new Map();
    for (const file of files) shared.set(ownStem(file), (shared.get(ownStem(file)) ?? 0) + 1);
    const linked = [];
    for (const [index, file] of files.entries()) {
      const extensionOf = file.path.match(/\.[^./]*$/)?.[0] ?? ".docx";
      const own = ownStem(file);
      const stem =
        shared.get(own) === 1 && /^\w[\w .()+-]*$/.test(own) && !/^f\d+$/.test(own)
          ? own
          : `f${index}`;
      const source = join(inputs, `${stem}${extensionOf}`);
      await symlink(file.path, source);
      linked.push({ ...file, source, output: join(outputs, `${stem}.${extension}`) });
    }
    const results = new Map();
    const settle = (file, outcome) => {
      if (existsSync(file.output)) results.set(file.name, { ok: true, path: file.output });
      else results.set(file.name, { ok: false, message: outcome });
    };
    for (let i = 0; i < linked.length; i += BATCH_SIZE) {
      const group = linked.slice(i, i + BATCH_SIZE);
      const outcome = await convert(
        group.map((file) => file.source),
        target,
        outputs,
        BATCH_TIMEOUT_MS,
      );
      if (!outcome.timedOut) {
        for (const file of group) settle(file, "LibreOffice wrote nothing");
        continue;
      }
      // One file hung the batch: the rest go one by one.
      for (const file of group) {
        if (existsSync(file.output)) {
          settle(file, "");
          continue;
        }
        const single = await convert([file.source], target, outputs, SINGLE_TIMEOUT_MS);
        settle(
          file,
          single.timedOut
            ? `LibreOffice did not finish within ${SINGLE_TIMEOUT_MS / 1000} s`
            : "LibreOffice wrote nothing",
        );
      }
    }
    return results;
  }

  return {
    convertAll,
    /** Plain text of each package: a Map from name to {ok, text} or {ok: false, message}. */
    async texts(files) {
      const converted = await convertAll(files, "txt:Text (encoded):UTF8", "txt");
      const texts = new Map();
      for (const [name, outcome] of converted) {
        if (!outcome.ok) texts.set(name, outcome);
        else
          texts.set(name, {
            ok: true,
            text: (await readFile(outcome.path, "utf8")).replace(/^\ufeff/, ""),
          });
      }
      return texts;
    },
    async close() {
      await rm(home, { recursive: true, force: true });
    },
  };
}

const PYTHON_DOCX_CHECK = `
import json, sys
import docx
results = {}
for path in json.load(sys.stdin):
    try:
        document = docx.Document(path)
        # Reading the paragraphs, tables and section parts walks what was parsed.
        # A table's cells are read in one pass: row.cells lays the grid out
        # again for every row, minutes for the corpus's longest tables.
        sum(len(p.text) for p in document.paragraphs)
        for table in document.tables:
            sum(len(cell.text) for cell in table._cells)
        for section in document.sections:
            section.header.paragraphs
            section.footer.paragraphs
        results[path] = None
    except Exception as error:
        results[path] = type(error).__name__ + ": " + str(error)
json.dump(results, sys.stdout)
`;

/** Opens every package of `paths` with python-docx; answers a Map from path to null or the error. */
export async function pythonDocxOpens(paths) {
  const outcome = await run(SYSTEM_PYTHON, ["-c", PYTHON_DOCX_CHECK], {
    input: JSON.stringify(paths),
    timeoutMs: 300_000,
  });
  if (outcome.code !== 0) {
    throw new Error(`python-docx check failed (${outcome.code}): ${outcome.stderr.slice(-2000)}`);
  }
  return new Map(Object.entries(JSON.parse(outcome.stdout)));
}
