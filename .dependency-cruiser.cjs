// The editor's layers import one way. A layer may import those listed
// before it, never one after it:
//   document → history → state (the editor core) → commands → input
//   document → layout;  state, layout → view
// editor/body_editor.ts and page/main.ts compose them and may import all.
// Document formats (page/formats) sit beside the editor and know only its
// document folder. The agent operations (page/agent) sit above the editor,
// the formats, the session and the shell; only page/main.ts builds them.
// The session (page/session) owns the document's life and knows the
// editor and the formats, never the interface around the page (page/shell).
const EDITOR = "^page/editor/";

/** Forbids `from` (a layer folder) importing any of `to`. */
function layer(name, from, to) {
  return {
    name,
    severity: "error",
    from: { path: `${EDITOR}${from}/` },
    to: { path: `${EDITOR}(${to.join("|")})(/|\\.ts$)` },
  };
}

module.exports = {
  forbidden: [
    layer("document-is-the-bottom", "document", [
      "history",
      "state",
      "commands",
      "input",
      "layout",
      "view",
      "body_editor",
    ]),
    layer("history-below-the-core", "history", [
      "state",
      "commands",
      "input",
      "layout",
      "view",
      "body_editor",
    ]),
    layer("core-imports-no-command", "state", [
      "commands",
      "input",
      "layout",
      "view",
      "body_editor",
    ]),
    layer("commands-below-input", "commands", ["input", "layout", "view", "body_editor"]),
    layer("input-calls-commands-only", "input", ["layout", "view", "body_editor"]),
    layer("layout-knows-no-editor", "layout", [
      "history",
      "state",
      "commands",
      "input",
      "view",
      "body_editor",
    ]),
    layer("view-on-top", "view", ["commands", "input", "body_editor"]),
    {
      // Formats read and write documents: of the editor they know only the
      // document's own data (blocks, page setup, headers and footers).
      name: "formats-know-only-the-document",
      severity: "error",
      from: { path: "^page/formats/" },
      to: { path: `${EDITOR}(?!document/)|^page/(main|session/|shell/|agent/)` },
    },
    {
      name: "editor-not-above-the-page",
      severity: "error",
      from: { path: EDITOR },
      to: { path: "^page/(main|session/|shell/|agent/)" },
    },
    {
      // Agents call the editor and the session, never the other way round.
      name: "agent-is-built-by-the-root",
      severity: "error",
      from: { path: "^page/(core|session|shell)/" },
      to: { path: "^page/agent/" },
    },
    {
      // The document's life (session, files, saving) stands apart from the
      // interface around the page: the shell calls the session, never the
      // other way round.
      name: "session-knows-no-interface",
      severity: "error",
      from: { path: "^page/session/" },
      to: { path: "^page/(main|shell/)" },
    },
    {
      name: "no-cycles-between-modules",
      severity: "error",
      from: { path: "^page/" },
      to: { circular: true, dependencyTypesNot: ["type-only"] },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    // The project's TypeScript is newer than the cruiser reads; swc parses for it.
    parser: "swc",
    tsConfig: { fileName: "tsconfig.json" },
  },
};
