// export_pdf over MCP against the real app: the engine prints the page's
// print copy to a file with no dialog, so the PDF has the editor's pages at
// the document's paper size, each with its header, footer and body; files
// in the way and relative paths are refused; a print that cannot take the
// target's name leaves neither a file there nor a temporary one beside it;
// and File > Export as PDF… does the same through the Save dialog.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { until } from "./lib/app.mjs";
import { openApp, runUntil } from "./lib/app_driver.mjs";
import { callTool, connectStdio, mustCall } from "./lib/mcp.mjs";
import {
  pageLines,
  pageSize,
  pageText,
  pageWords,
  pagedDocument,
  pdfInfo,
} from "./lib/pdf_files.mjs";

/** Whether a point lies within half a point of where it should. */
const near = (value, expected) => Math.abs(value - expected) < 0.5;

/** Runs `run` with an agent's session of its own window and a folder of its own, both gone afterwards. */
async function inAgentSession(run) {
  const folder = tempFolder();
  const session = await connectStdio();
  try {
    await run(session, folder);
  } finally {
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

/** A folder of the test's own, its real path (the host answers canonical paths). */
function tempFolder() {
  return realpathSync(mkdtempSync(join(tmpdir(), "penrook-pdf-")));
}

const CASES = [
  // setup descriptor, paper in whole points (1 mm = 72 / 25.4 pt)
  { setup: "a4 portrait normal", size: [595, 842] },
  { setup: "letter landscape normal", size: [792, 612] },
];

test("export_pdf writes the editor's pages at the paper size with header, body and footer on each", () =>
  inAgentSession(async (session, folder) => {
    for (const { setup, size } of CASES) {
      const source = join(folder, `${setup.split(" ")[0]}.html`);
      const bodies = ["First page body", "Second page body", "Third page body"];
      writeFileSync(source, pagedDocument(setup, bodies, "Running head", "Running foot"));
      const opened = await mustCall(session.client, "open_document", {
        path: source,
        discard_changes: true,
      });
      assert.equal(opened.document.pages, 3, setup);

      const target = join(folder, `${setup.split(" ")[0]}.pdf`);
      const exported = await mustCall(session.client, "export_pdf", { path: target });
      assert.equal(exported.saved, target);
      assert.equal(exported.pages, 3);
      assert.equal(exported.bytes, statSync(target).size);
      assert.equal(exported.state.dirty, false, "the export is no save and leaves the record be");

      const info = pdfInfo(target);
      assert.equal(info.Pages, "3", setup);
      assert.deepEqual(pageSize(info), size, setup);
      for (let page = 1; page <= 3; page++) {
        const lines = pageLines(target, page);
        assert.deepEqual(
          lines,
          ["Running head", bodies[page - 1], "Running foot"],
          `${setup} page ${page}`,
        );
      }
    }
    assert.deepEqual(readdirSync(folder).sort(), [
      "a4.html",
      "a4.pdf",
      "letter.html",
      "letter.pdf",
    ]);
  }));

test("page number fields in the footer print each page's own number and the count", () =>
  inAgentSession(async (session, folder) => {
    const source = join(folder, "numbered.html");
    const bodies = ["Body one", "Body two", "Body three"];
    const footer = 'Page <span data-field="page">1</span> of <span data-field="pages">1</span>';
    writeFileSync(source, pagedDocument("a4 portrait normal", bodies, "Numbered", footer));
    const opened = await mustCall(session.client, "open_document", { path: source });
    assert.equal(opened.document.pages, 3);
    const target = join(folder, "numbered.pdf");
    await mustCall(session.client, "export_pdf", { path: target });
    assert.equal(pdfInfo(target).Pages, "3");
    for (let page = 1; page <= 3; page++) {
      assert.deepEqual(pageLines(target, page), [
        "Numbered",
        bodies[page - 1],
        `Page ${page} of 3`,
      ]);
    }
  }));

test("export_pdf refuses a file in the way unless asked to overwrite, and relative and non-PDF paths", () =>
  inAgentSession(async (session, folder) => {
    await mustCall(session.client, "replace_document", { html: "<p>Fresh words</p>" });
    const target = join(folder, "kept.pdf");
    writeFileSync(target, "not yours");
    const refused = await callTool(session.client, "export_pdf", { path: target });
    assert.equal(refused.ok, false);
    assert.equal(refused.message, `Cannot write ${target}: File exists (os error 17)`);
    assert.equal(readFileSync(target, "utf8"), "not yours");

    assert.deepEqual(await callTool(session.client, "export_pdf", { path: "kept.pdf" }), {
      ok: false,
      message: "path must be an absolute path (got kept.pdf)",
    });
    assert.deepEqual(
      await callTool(session.client, "export_pdf", { path: join(folder, "kept.html") }),
      { ok: false, message: "Use a .pdf output path" },
    );

    const replaced = await mustCall(session.client, "export_pdf", {
      path: target,
      overwrite: true,
    });
    assert.equal(replaced.bytes, statSync(target).size);
    assert.match(pageText(target, 1), /Fresh words/);
    assert.deepEqual(readdirSync(folder), ["kept.pdf"]);
  }));

test("a document without a header or footer prints its pages as laid out, within its margins", () =>
  inAgentSession(async (session, folder) => {
    const source = join(folder, "plain.html");
    const body = Array.from({ length: 120 }, (_, i) => `<p>Paragraph ${i + 1}</p>`).join("");
    writeFileSync(
      source,
      `<!DOCTYPE html><html><head><meta charset="utf-8"><meta name="penrook:page" ` +
        `content="letter landscape wide"><title>Plain</title></head><body>${body}</body></html>`,
    );
    const opened = await mustCall(session.client, "open_document", { path: source });
    const target = join(folder, "plain.pdf");
    await mustCall(session.client, "export_pdf", { path: target });
    const info = pdfInfo(target);
    assert.equal(Number(info.Pages), opened.document.pages);
    assert.deepEqual(pageSize(info), [792, 612]);
    // Wide margins: 50.8 mm (144 pt) left and right, 25.4 mm (72 pt) at the top.
    const [first] = pageWords(target, 1);
    assert.equal(first.text, "Paragraph");
    assert.ok(near(first.x, 144) && near(first.y, 72), JSON.stringify(first));
    const [next] = pageWords(target, 2);
    assert.ok(near(next.x, 144) && near(next.y, 72), JSON.stringify(next));
  }));

test("a PDF printed whole but unable to take the target's name leaves no file behind", () =>
  inAgentSession(async (session, folder) => {
    await mustCall(session.client, "replace_document", { html: "<p>Printed in vain</p>" });
    // A folder under the PDF's name: the engine prints into the temporary
    // file, which then cannot replace a folder.
    const target = join(folder, "out.pdf");
    mkdirSync(target);
    const failed = await callTool(session.client, "export_pdf", { path: target, overwrite: true });
    assert.deepEqual(failed, {
      ok: false,
      message: `Cannot write ${target}: Is a directory (os error 21)`,
    });
    assert.match(session.stderr, /pdf printed main: written/);
    assert.deepEqual(readdirSync(folder), ["out.pdf"]);
    assert.deepEqual(readdirSync(target), []);
    // The page's print copy went with it: the next export prints the document afresh.
    await mustCall(session.client, "replace_document", { html: "<p>Printed at last</p>" });
    const next = join(folder, "next.pdf");
    await mustCall(session.client, "export_pdf", { path: next });
    assert.deepEqual(pageLines(next, 1), ["Printed at last"]);
  }));

test("a plain-text document exports in its monospaced print style, in pages with the default margins", () =>
  inAgentSession(async (session, folder) => {
    const source = join(folder, "notes.txt");
    const lines = Array.from({ length: 100 }, (_, i) => `line ${i + 1}`);
    lines.splice(50, 0, "x".repeat(300));
    writeFileSync(source, `${lines.join("\n")}\n`);
    await mustCall(session.client, "open_document", { path: source });
    const target = join(folder, "notes.pdf");
    const exported = await mustCall(session.client, "export_pdf", { path: target });
    assert.equal(exported.pages, null);
    const info = pdfInfo(target);
    assert.deepEqual(pageSize(info), [595, 842]);
    const fonts = execFileSync("pdffonts", [target], { encoding: "utf8" });
    assert.match(fonts, /Mono|Courier|Consol/i, fonts);
    const printed = [];
    for (let page = 1; page <= Number(info.Pages); page++) {
      const words = pageWords(target, page);
      // Every page within the default margins, 25.4 mm (72 pt) on each side.
      assert.ok(
        near(words[0].x, 72) && words[0].y > 72 && words[0].y < 76,
        JSON.stringify(words[0]),
      );
      assert.ok(
        words.every((word) => word.x > 71.5 && word.y < 842 - 72),
        `page ${page}`,
      );
      printed.push(...pageLines(target, page));
    }
    // Every line once and in order; the long one wrapped into pieces.
    assert.deepEqual(
      printed.filter((line) => line.startsWith("line")),
      lines.filter((line) => line.startsWith("line")),
    );
    assert.equal(printed.filter((line) => /^x+$/.test(line)).join(""), "x".repeat(300));
    assert.ok(Number(info.Pages) >= 3, info.Pages);
  }));

/** The status line and whether the print copy holds anything. */
const SHOWN = `
  const handle = window.__penrook;
  if (!handle.session || !handle.call) return null;
  return {
    status: document.getElementById("status-text").textContent,
    copy: document.getElementById("print-document").childElementCount,
  };
`;

test("File > Export as PDF asks for a PDF path with the Save dialog and writes it there", async () => {
  const folder = tempFolder();
  const script = join(folder, "dialog.json");
  const answer = (path) => writeFileSync(script, JSON.stringify({ answer: path }));
  const asked = () => readFileSync(`${script}.asked`, "utf8").trim().split("\n").map(JSON.parse);
  const app = await openApp({ env: { PENROOK_TEST_DIALOG: script } });
  const shownWhen = (predicate, what) => runUntil(app, SHOWN, predicate, what);
  const exportFromMenu = async () => {
    await app.click("#file-menu .menu-button");
    await app.click('#file-menu [data-action="export-pdf"]');
  };
  try {
    const bodies = ["Menu page one", "Menu page two", "Menu page three"];
    const html = pagedDocument("letter landscape normal", bodies, "Menu head", "Menu foot");
    await shownWhen(() => true, "the session");
    await app.run(
      `await window.__penrook.call("open_document", { name: "Quarterly.html", text: args[0] });`,
      html,
    );

    // A name typed without an extension gets .pdf.
    answer(join(folder, "Menu copy"));
    await exportFromMenu();
    const done = await shownWhen((s) => s.status.startsWith("Exported"), "the export");
    assert.deepEqual(done, { status: "Exported Menu copy.pdf", copy: 0 });
    assert.deepEqual(asked(), [
      {
        kind: "save",
        title: "Export as PDF",
        owner: "main",
        filters: [{ name: "PDF document", extensions: ["pdf"] }],
        suggestedName: "Quarterly.pdf",
        folder: asked()[0].folder,
      },
    ]);
    const target = join(folder, "Menu copy.pdf");
    const info = pdfInfo(target);
    assert.equal(info.Pages, "3");
    assert.deepEqual(pageSize(info), [792, 612]);
    assert.deepEqual(pageLines(target, 2), ["Menu head", "Menu page two", "Menu foot"]);

    // A failure is told as one, and leaves nothing behind.
    answer(join(folder, "missing", "copy.pdf"));
    await exportFromMenu();
    const failed = await shownWhen((s) => s.status.startsWith("Could not"), "the failure");
    assert.deepEqual(failed, {
      status: "Could not export the PDF: No such file or directory (os error 2)",
      copy: 0,
    });

    // Cancelling writes nothing.
    answer(null);
    await exportFromMenu();
    await until(() => asked().length === 3, "the third dialog");
    await shownWhen((s) => s.copy === 0, "the copy to be cleared");
    assert.deepEqual(readdirSync(folder).sort(), [
      "Menu copy.pdf",
      "dialog.json",
      "dialog.json.asked",
    ]);
  } finally {
    await app.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
