#!/usr/bin/env node
// Writes resources/tools.json, the MCP tool catalogue, from the table below.
// The stored file is committed; run this only after changing a tool:
//   node tools/gen-catalogue.mjs            (writes the file)
//   node tools/gen-catalogue.mjs --check    (exit 1 when the file is stale)
//
// Form: two-space indentation, one member or array element per line, CRLF
// line breaks and a final CRLF. JSON.stringify's indented form is exactly
// that (empty objects and arrays stay "{}" and "[]"), so the only work here
// is the key order of every object, which the literals below fix.

import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const MAX_INT32 = 2147483647;

// Argument entries keep the key order type, description, enum, minimum, maximum.
const str = (description) => (description ? { type: "string", description } : { type: "string" });
const bool = () => ({ type: "boolean" });
const int = (minimum, maximum) => ({ type: "integer", minimum, maximum });
const oneOf = (...values) => ({ type: "string", enum: values });

// [name, description, properties, required, readOnly, destructive]
const TOOLS = [
  ["guide", "Read the full MCP manual.", {}, [], true, false],
  ["get_state", "Inspect the live editor state.", {}, [], true, false],
  ["get_document", "Read the current body HTML and visible text.", {}, [], true, false],
  [
    "new_document",
    "Replace the current document and reset history; requires explicit discard for unsaved edits.",
    { name: str("Document title"), discard_changes: bool() },
    [],
    false,
    true,
  ],
  [
    "open_document",
    "Open a UTF-8 HTML or text document, replacing the current document.",
    { path: str("Absolute input path"), discard_changes: bool() },
    ["path"],
    false,
    true,
  ],
  [
    "save_document",
    "Write an HTML copy; preserve the current file handle and dirty flag. Existing files require overwrite:true.",
    { path: str("Absolute HTML output path"), overwrite: bool() },
    ["path"],
    false,
    true,
  ],
  [
    "select",
    "Select all, or UTF-16 offsets across text nodes (no synthetic block separators).",
    { all: bool(), start: int(0, MAX_INT32), end: int(0, MAX_INT32) },
    [],
    false,
    false,
  ],
  [
    "insert_content",
    "Insert sanitized HTML or plain text at the selection, in one undo step.",
    { html: str("HTML fragment"), text: str("Plain text") },
    [],
    false,
    false,
  ],
  [
    "replace_document",
    "Replace body content with sanitized HTML in one undoable edit.",
    { html: str("HTML body fragment") },
    ["html"],
    false,
    false,
  ],
  [
    "format",
    "Format the selection/caret. Toggle actions need no value; font_size is in points.",
    {
      action: oneOf(
        "bold",
        "italic",
        "underline",
        "strike",
        "superscript",
        "subscript",
        "align",
        "font_size",
        "font_family",
        "color",
        "highlight",
        "clear",
      ),
      value: { type: ["string", "number"] },
    },
    ["action"],
    false,
    false,
  ],
  [
    "insert_table",
    "Insert a table at the caret.",
    { rows: int(1, 100), columns: int(1, 20) },
    ["rows", "columns"],
    false,
    false,
  ],
  [
    "page_setup",
    "Change page setup outside content undo history.",
    {
      size: oneOf("a4", "letter", "legal", "a5"),
      orientation: oneOf("portrait", "landscape"),
      margins: oneOf("normal", "narrow", "moderate", "wide"),
    },
    [],
    false,
    false,
  ],
  [
    "history",
    "Inspect or navigate undo history.",
    { action: oneOf("list", "undo", "redo", "jump"), index: int(0, MAX_INT32) },
    [],
    false,
    false,
  ],
  [
    "view",
    "Set the live window zoom.",
    { zoom: { type: "number", minimum: 0.25, maximum: 3 } },
    ["zoom"],
    false,
    false,
  ],
  [
    "agent_control",
    "Enable or disable this session HTTP access. Stdio remains available.",
    { enabled: bool() },
    ["enabled"],
    false,
    false,
  ],
];

const catalogue = TOOLS.map(([name, description, properties, required, readOnly, destructive]) => ({
  name,
  description,
  inputSchema: { type: "object", properties, required, additionalProperties: false },
  annotations: { readOnlyHint: readOnly, destructiveHint: destructive, openWorldHint: false },
}));

const text = JSON.stringify(catalogue, null, 2).replace(/\n/g, "\r\n") + "\r\n";

const target = join(dirname(fileURLToPath(import.meta.url)), "..", "resources", "tools.json");
if (process.argv.includes("--check")) {
  const stored = readFileSync(target, "latin1");
  if (stored !== text) {
    console.error("resources/tools.json is stale: run node tools/gen-catalogue.mjs");
    process.exit(1);
  }
} else {
  writeFileSync(target, text, "latin1");
  console.log(`${target}: ${Buffer.byteLength(text, "latin1")} bytes`);
}
