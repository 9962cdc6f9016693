// Agent operations on the live document. AI agents and scripts reach the
// page through the host (or `window.__penrook.call` in a plain browser) and
// act on the same body editor, document and undo history as the user. Every
// operation goes through the editor's command table or the document session;
// this module only checks arguments, orders calls and reports state.
//
// Calls run one at a time: each waits for the previous one to finish, failed
// or not, so a call always sees the result of the one sent before it. An
// operation that changes content is exactly one history step (new and open
// replace the history instead); insertions, formatting and history moves
// seal the history first so the user's typing never merges with them.

import { toggle } from "../editor/commands/formatting";
import type { CommandTable } from "../editor/commands/command_table";
import {
  DEFAULT_PAGE_SETUP,
  MARGIN_PRESETS,
  MARGIN_PRESET_KEYS,
  PAPER_SIZES,
  PAPER_SIZE_KEYS,
  type PageSetup,
} from "../editor/document/page_setup";
import {
  findMatches,
  matchContext,
  pointAtOffset,
  searchText,
  type SearchOptions,
  type SearchText,
} from "../editor/document/text_search";
import type { Editor } from "../editor/state/editor";
import type { FormattingState } from "../editor/state/formatting_state";
import { readHtmlDocument, sanitizeFragment, textToHtml } from "../formats/document_html";
import { base64ToBytes, bytesToBase64 } from "../session/documents";
import { wellFormedJson } from "../session/host";
import type { Printing } from "../session/printing";
import { htmlLanguage } from "../session/spelling";
import type { DocumentFormat, DocumentSession } from "../session/types";
import { MARGINS_TOO_LARGE } from "../shell/page_setup_panel";

/** Arguments of a call, as the agent sent them. */
export type CallArgs = Record<string, unknown>;

/** The `document` part of the state report, also every reply's summary. */
export interface DocumentReport {
  name: string;
  dirty: boolean;
  setup: PageSetup;
  type: "text" | "document";
  format: DocumentFormat;
  /** Null in plain-text mode. */
  pages: number | null;
  words: number;
}

export interface StateReport {
  document: DocumentReport;
  selection: string;
  formatting: FormattingState | null;
  history: { index: number; entries: string[] };
  zoom: number;
}

/** `messages`: what the call told the user besides its result, when it told anything. */
export type CallReply =
  | { ok: true; value: unknown; summary: DocumentReport; messages?: string[] }
  | { ok: false; error: string };

/** What the page gives the agent side: the body editor and the operations it may call. */
export interface AutomationDeps {
  /** The body editor; operations never act on a header or footer. */
  editor: Editor;
  /** The command table, running its commands on the body editor. */
  commands: CommandTable;
  /** The document record and the session's loads. */
  session: Pick<DocumentSession, "doc" | "loadDocument" | "openFile" | "exportDocument">;
  /**
   * Applies page setup fields over the current setup and marks the document
   * unsaved; refuses (with its status message) custom margins that leave too
   * little text area. Answers whether it applied them.
   */
  applyPageSetup(changes: Partial<PageSetup>): boolean;
  /** The document as a complete saved HTML file. */
  serialize(): string;
  /** Sets the zoom, keeping the centre of the view in place. */
  setZoom(zoom: number): void;
  zoom(): number;
  /** Resolves with the page count once background layout has settled. */
  settled(): Promise<number>;
  /**
   * Whether what background layout has left is cheap to place at once
   * (pushes drawn as translations); margin pushes are left to their slices,
   * which keep input flowing.
   */
  canPlaceNow(): boolean;
  /** Places what background layout has left at once, since a reply waits for it anyway; the page count. */
  placeNow(): number;
  /** Ends the editing of a header or footer. */
  leaveRegions(): void;
  /** The print copy the host prints for export_pdf; absent where nothing prints. */
  pdf?: Pick<Printing, "preparePdf" | "clear">;
}

export const UNSAVED_WORK =
  "Unsaved work: save a copy first or explicitly pass discard_changes:true";
export const NO_FORMATTING = "Formatting is unavailable in plain-text documents";
export const NO_TABLES = "Tables are unavailable in plain-text documents";
export const BAD_FONT_SIZE = "font_size must be 1..300 points";
export const BAD_COLOUR = "Invalid CSS colour";
export const UNKNOWN_FORMAT = "Unknown formatting action";
export const BAD_HISTORY_ACTION = "Use list, undo, redo or jump";
export const BAD_ZOOM = "zoom must be 0.25..3";

const MAX_TABLE_ROWS = 100;
const MAX_TABLE_COLUMNS = 20;
const MIN_FONT_POINTS = 1;
const MAX_FONT_POINTS = 300;
const MIN_ZOOM = 0.25;
const MAX_ZOOM = 3;

const ALIGNMENTS = ["left", "center", "right", "justify"] as const;
const ORIENTATIONS = ["portrait", "landscape"] as const;
const MARGIN_WORDS = [...MARGIN_PRESET_KEYS, "custom"] as const;

/** The engine command of each toggle action; the history label is "Agent {action}". */
const TOGGLES: Readonly<Record<string, string>> = Object.freeze({
  bold: "bold",
  italic: "italic",
  underline: "underline",
  strike: "strikeThrough",
  superscript: "superscript",
  subscript: "subscript",
});

// CSS-wide keywords pass the engine's colour test but name no colour.
const NOT_A_COLOUR = /^\s*(inherit|initial|unset|revert|revert-layer)\s*$|var\(/i;

const FIND_LIMIT = 100;
const MAX_FIND_LIMIT = 10_000;
const NOTHING_FOUND = "Nothing matches the query";

const OPEN_EXTENSION = /\.(html|htm|txt)$/i;
const TEXT_EXTENSION = /\.txt$/i;
const WORD_EXTENSION = /\.docx$/i;

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(error);
}

// ---- Argument checks ----------------------------------------------------------

function requireString(value: unknown, name: string): string {
  if (typeof value !== "string") throw new Error(`${name} must be a string`);
  return value;
}

function requireQuery(value: unknown): string {
  if (typeof value !== "string" || value === "")
    throw new Error("query must be a non-empty string");
  return value;
}
function optionalFlag(value: unknown, name: string): boolean {
  if (value !== undefined && typeof value !== "boolean") throw new Error(`${name} must be boolean`);
  return value === true;
}
function searchOptions(args: CallArgs): SearchOptions {
  return {
    matchCase: optionalFlag(args.match_case, "match_case"),
    wholeWords: optionalFlag(args.whole_words, "whole_words"),
  };
}
function requireInteger(value: unknown, name: string, min: number, max: number): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw new Error(`${name} must be an integer from ${min} to ${max}`);
  }
  return value;
}

function requireWord<Word extends string>(
  value: unknown,
  what: string,
  words: readonly Word[],
): Word {
  if (typeof value !== "string" || !(words as readonly string[]).includes(value)) {
    throw new Error(`Invalid ${what}; use ${words.join(", ")}`);
  }
  return value as Word;
}

function isColour(value: unknown): value is string {
  return typeof value === "string" && !NOT_A_COLOUR.test(value) && CSS.supports("color", value);
}

function base64Bytes(text: string): Uint8Array {
  try {
    return base64ToBytes(text);
  } catch {
    throw new Error("docx_base64 must be standard base64 text");
  }
}

const EXPORT_FORMATS: readonly DocumentFormat[] = ["html", "txt", "docx"];

type Operation = (args: CallArgs) => unknown;

export class EditorAutomation {
  private tail: Promise<unknown> = Promise.resolve();
  private readonly operations: Readonly<Record<string, Operation>>;
  /** What the running call told the user; calls never overlap, so one list serves. */
  private notes: string[] = [];
  /** The state report the running call took last, if any. */
  private lastState: StateReport | null = null;

  constructor(private readonly deps: AutomationDeps) {
    this.operations = this.operationTable();
  }

  /** Runs `method` after every earlier call has finished; never rejects. */
  readonly call = (method: string, args: CallArgs = {}): Promise<CallReply> => {
    const reply = this.tail.then(() => this.perform(method, args));
    this.tail = reply;
    return reply;
  };

  private async perform(method: unknown, args: unknown): Promise<CallReply> {
    try {
      const name = String(method);
      // Own entries only: "toString" or "__proto__" are no operations.
      if (!Object.hasOwn(this.operations, name)) throw new Error(`Unknown command ${name}`);
      const record = typeof args === "object" && args !== null ? (args as CallArgs) : {};
      // An agent may act or read anywhere: blocks of a long document just
      // opened that still wait for the engine's layout are laid out first.
      this.deps.editor.paginator.revealWaiting?.();
      this.notes = [];
      this.lastState = null;
      const value: unknown = await this.operations[name]!(record);
      // A state report taken as the operation's last step is the moment after
      // the call: counting words and pages again would only repeat the work.
      const taken = this.lastState as StateReport | null;
      const summary =
        taken !== null && value === taken
          ? structuredClone(taken.document)
          : await this.documentReport();
      const messages = this.notes;
      return messages.length > 0
        ? { ok: true, value, summary, messages }
        : { ok: true, value, summary };
    } catch (error) {
      return { ok: false, error: messageOf(error) };
    }
  }

  // ---- Reports ------------------------------------------------------------------

  /** Whether the report's layout figures can be read at once rather than after settling. */
  private readsAtOnce(): boolean {
    return this.deps.editor.plainText || this.deps.canPlaceNow();
  }

  private async documentReport(): Promise<DocumentReport> {
    const { editor, session } = this.deps;
    let words: number;
    let pages: number | null = null;
    if (this.readsAtOnce()) {
      // Words first: reading the rendered text needs the engine's layout,
      // which is still clean after an edit but not once placing has moved
      // the page starts. Both are read in one task: one moment.
      words = editor.wordCount();
      if (!editor.plainText) pages = this.deps.placeNow();
    } else {
      // Page counts are only true once background layout has finished; the
      // words are read afterwards, so the report describes one moment.
      pages = await this.deps.settled();
      words = editor.wordCount();
    }
    const doc = session.doc;
    return {
      name: doc.name || "Untitled",
      dirty: editor.history.dirty,
      setup: structuredClone(doc.setup),
      type: editor.plainText ? "text" : "document",
      format: doc.format,
      pages,
      words,
    };
  }

  private async stateReport(): Promise<StateReport> {
    const { editor } = this.deps;
    const history = editor.history;
    // The selection's text and formatting read the engine's layout too:
    // before placing moves the page starts, or after settling.
    const atOnce = this.readsAtOnce();
    const before = atOnce ? { selection: this.selectedText(), formatting: editor.state() } : null;
    const report = await this.documentReport();
    const { selection, formatting } = before ?? {
      selection: this.selectedText(),
      formatting: editor.state(),
    };
    this.lastState = {
      document: report,
      selection,
      formatting,
      history: { index: history.index, entries: history.states.map((state) => state.label) },
      zoom: this.deps.zoom(),
    };
    return this.lastState;
  }

  private selectedText(): string {
    const { editor } = this.deps;
    const input = editor.plainInput;
    if (editor.plainText && input)
      return input.value.slice(input.selectionStart, input.selectionEnd);
    return document.getSelection()?.toString() ?? "";
  }

  // ---- Helpers --------------------------------------------------------------------

  private requireDiscardable(args: CallArgs): void {
    if (this.deps.editor.history.dirty && args.discard_changes !== true) {
      throw new Error(UNSAVED_WORK);
    }
  }

  /** Gives the body the focus, ending any header or footer editing. */
  private focusBody(): void {
    this.deps.leaveRegions();
    this.deps.editor.focus();
  }

  /** The text a search reads, as `select` counts it: the body's, or the plain-text view's. */
  private searchable(): { text: string; breaks: number[] } {
    const { editor } = this.deps;
    const input = editor.plainInput;
    return editor.plainText && input ? { text: input.value, breaks: [] } : searchText(editor.flow);
  }

  private requireRich(message: string): void {
    if (this.deps.editor.plainText) throw new Error(message);
  }

  // ---- Operations -------------------------------------------------------------------

  private operationTable(): Readonly<Record<string, Operation>> {
    const { editor, commands, session } = this.deps;
    const history = editor.history;
    const state = (): Promise<StateReport> => this.stateReport();

    return {
      get_state: state,

      get_document: async () => {
        const input = editor.plainInput;
        const text = editor.plainText && input ? input.value : editor.flow.innerText;
        return { html: editor.html, text, ...(await state()) };
      },

      new_document: (args) => {
        this.requireDiscardable(args);
        const name = args.name === undefined ? "" : requireString(args.name, "name");
        session.loadDocument(
          { html: "", setup: DEFAULT_PAGE_SETUP },
          { name, label: "New document" },
        );
        return state();
      },

      open_document: async (args) => {
        this.requireDiscardable(args);
        const name = requireString(args.name, "name");
        if (args.docx_base64 !== undefined) {
          const bytes = base64Bytes(requireString(args.docx_base64, "docx_base64"));
          // The session reads the format from the file name: a Word file's must say so.
          const fileName = WORD_EXTENSION.test(name) ? name : `${name}.docx`;
          await session.openFile(new File([bytes as BlobPart], fileName), null);
          return state();
        }
        const text = requireString(args.text, "text");
        const plain = TEXT_EXTENSION.test(name);
        const content = plain
          ? { html: textToHtml(text), setup: DEFAULT_PAGE_SETUP }
          : { ...readHtmlDocument(text), language: htmlLanguage(text) };
        session.loadDocument(content, {
          name: name.replace(OPEN_EXTENSION, ""),
          format: plain ? "txt" : "html",
          label: "Open",
        });
        return state();
      },

      // The host's side of save_document: a copy in the format of the path
      // it writes, the record untouched. Word is written preservingly when
      // the opened Word file allows it, converted otherwise, never asking.
      export_document: async (args) => {
        const format = args.format ?? "html";
        if (!EXPORT_FORMATS.includes(format as DocumentFormat)) {
          throw new Error("format must be html, txt or docx");
        }
        if (format === "html") return { html: this.deps.serialize() };
        const content = await session.exportDocument(format as DocumentFormat);
        return typeof content === "string"
          ? { text: content }
          : { docx_base64: await bytesToBase64(content) };
      },

      // The host's side of export_pdf: the print copy stands from
      // prepare_pdf until end_pdf, while the host prints it to a file.
      prepare_pdf: () => {
        if (!this.deps.pdf) throw new Error("PDF export is unavailable here");
        return this.deps.pdf.preparePdf();
      },
      end_pdf: () => {
        this.deps.pdf?.clear();
        return null;
      },

      select: (args) => {
        this.focusBody();
        const all = args.all === true;
        const input = editor.plainInput;
        if (editor.plainText && input) {
          const length = input.value.length;
          if (all) {
            input.setSelectionRange(0, length);
          } else {
            const start = requireInteger(args.start, "start", 0, length);
            const end = requireInteger(args.end ?? start, "end", start, length);
            const from = characterEdge(input.value, start, -1);
            input.setSelectionRange(
              from,
              end === start ? from : characterEdge(input.value, end, 1),
            );
          }
          return state();
        }
        const range = document.createRange();
        if (all) {
          range.selectNodeContents(editor.flow);
        } else {
          // The same offsets `find` answers.
          const search = searchText(editor.flow);
          const total = search.text.length;
          const start = requireInteger(args.start, "start", 0, total);
          const end = requireInteger(args.end ?? start, "end", start, total);
          const from = pointAt(editor.flow, search, start, -1);
          const to = end === start ? from : pointAt(editor.flow, search, end, 1);
          range.setStart(from.node, from.offset);
          range.setEnd(to.node, to.offset);
        }
        editor.select(range);
        return state();
      },

      insert_content: (args) => {
        const html = args.html !== undefined ? requireString(args.html, "html") : undefined;
        const text = typeof args.text === "string" ? args.text : undefined;
        if (html === undefined) requireString(args.text, "text");
        history.seal();
        this.focusBody();
        commands.run("insert-content", { html, text }, "Agent insert");
        return state();
      },

      replace_document: (args) => {
        const html = sanitizeFragment(requireString(args.html, "html"));
        this.focusBody();
        const input = editor.plainInput;
        if (editor.plainText && input) {
          input.setSelectionRange(0, input.value.length);
          commands.run("insert-content", { html }, "Agent replace");
          return state();
        }
        editor.edit("Agent replace", () => {
          editor.flow.innerHTML = html.trim() === "" ? "<p><br></p>" : html;
          // Loose text becomes paragraphs first, so the last element is a block.
          editor.normalize();
          editor.caretTo(editor.flow.lastElementChild, true);
        });
        return state();
      },

      format: (args) => {
        this.requireRich(NO_FORMATTING);
        history.seal();
        const action = typeof args.action === "string" ? args.action : "";
        const value = args.value;
        if (Object.hasOwn(TOGGLES, action)) {
          this.focusBody();
          toggle(editor, TOGGLES[action]!, `Agent ${action}`);
          return state();
        }
        switch (action) {
          case "align": {
            const alignment = requireWord(value, "alignment", ALIGNMENTS);
            this.focusBody();
            commands.run(`align-${alignment}`);
            break;
          }
          case "font_size": {
            const points = Number(value);
            if (!Number.isFinite(points) || points < MIN_FONT_POINTS || points > MAX_FONT_POINTS) {
              throw new Error(BAD_FONT_SIZE);
            }
            this.focusBody();
            commands.run("inline-style", "font-size", `${points}pt`, "Font size");
            break;
          }
          case "font_family": {
            const family = requireString(value, "value");
            this.focusBody();
            commands.run("inline-style", "font-family", family, "Font");
            break;
          }
          case "color":
          case "highlight": {
            if (!isColour(value)) throw new Error(BAD_COLOUR);
            this.focusBody();
            commands.run(action === "color" ? "font-color" : "highlight", value);
            break;
          }
          case "clear":
            this.focusBody();
            commands.run("clear-format");
            break;
          default:
            throw new Error(UNKNOWN_FORMAT);
        }
        return state();
      },

      insert_table: (args) => {
        this.requireRich(NO_TABLES);
        const rows = requireInteger(args.rows, "rows", 1, MAX_TABLE_ROWS);
        const columns = requireInteger(args.columns, "columns", 1, MAX_TABLE_COLUMNS);
        this.focusBody();
        commands.run("insert-table", rows, columns);
        return state();
      },

      page_setup: (args) => {
        const current = session.doc.setup;
        const size = requireWord(args.size ?? current.size, "size", PAPER_SIZE_KEYS);
        const orientation = requireWord(
          args.orientation ?? current.orientation,
          "orientation",
          ORIENTATIONS,
        );
        const margins = requireWord(args.margins ?? current.margins, "margins", MARGIN_WORDS);
        // A refusal tells the user why in the status bar, and the agent in
        // the reply's messages; the unchanged setup is the answer.
        if (!this.deps.applyPageSetup({ size, orientation, margins })) {
          this.notes.push(MARGINS_TOO_LARGE);
        }
        return state();
      },

      history: (args) => {
        history.seal();
        const action = args.action ?? "list";
        switch (action) {
          case "list":
            break;
          case "undo":
            commands.run("undo");
            break;
          case "redo":
            commands.run("redo");
            break;
          case "jump":
            history.jumpTo(requireInteger(args.index, "index", 0, history.states.length - 1));
            break;
          default:
            throw new Error(BAD_HISTORY_ACTION);
        }
        return state();
      },

      view: (args) => {
        const zoom = args.zoom;
        if (
          typeof zoom !== "number" ||
          !Number.isFinite(zoom) ||
          zoom < MIN_ZOOM ||
          zoom > MAX_ZOOM
        ) {
          throw new Error(BAD_ZOOM);
        }
        this.deps.setZoom(zoom);
        return state();
      },

      // Offsets as `select` takes them; a match stays within one block.
      find: (args) => {
        const query = requireQuery(args.query);
        const options = searchOptions(args);
        const limit =
          args.limit === undefined
            ? FIND_LIMIT
            : requireInteger(args.limit, "limit", 1, MAX_FIND_LIMIT);
        const { text, breaks } = this.searchable();
        const matches = findMatches(text, breaks, query, options);
        return {
          total: matches.length,
          matches: matches
            .slice(0, limit)
            .map((match) => ({ ...match, ...matchContext(text, breaks, match) })),
        };
      },

      replace_text: async (args) => {
        const query = requireQuery(args.query);
        const replacement = requireString(args.replacement, "replacement");
        const options = searchOptions(args);
        const all = optionalFlag(args.all, "all");
        const nth = args.nth === undefined ? 1 : requireInteger(args.nth, "nth", 1, 2147483647);
        this.focusBody();
        const { text, breaks } = this.searchable();
        const count = findMatches(text, breaks, query, options).length;
        if (count === 0) throw new Error(NOTHING_FOUND);
        if (!all && nth > count) throw new Error(`nth must be an integer from 1 to ${count}`);
        history.seal();
        const label = all ? "Replace all" : "Replace";
        commands.run("replace-text", query, replacement, options, all ? "all" : nth - 1, label);
        return { replaced: all ? count : 1, ...(await state()) };
      },
    };
  }
}

/**
 * The point at text offset `offset`, a border between two nodes being the
 * end of the earlier one; an offset inside a character moves to its edge in
 * `direction`.
 */
function pointAt(
  root: Node,
  search: SearchText,
  offset: number,
  direction: -1 | 1,
): { node: Node; offset: number } {
  const point = pointAtOffset(search, offset, "end");
  if (!point) return { node: root, offset: 0 };
  return { node: point.node, offset: characterEdge(point.node.data, point.offset, direction) };
}

const isHighSurrogate = (unit: number): boolean => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number): boolean => unit >= 0xdc00 && unit <= 0xdfff;

/**
 * `offset`, or when it falls between the two halves of a character beyond
 * the 16-bit range, that character's start (-1) or end (1): a selection that
 * split one would report half a character, and typing over it would leave
 * the other half in the document.
 */
function characterEdge(text: string, offset: number, direction: -1 | 1): number {
  const splits =
    offset > 0 &&
    offset < text.length &&
    isHighSurrogate(text.charCodeAt(offset - 1)) &&
    isLowSurrogate(text.charCodeAt(offset));
  return splits ? offset + direction : offset;
}

// ---- The desktop host's entry ---------------------------------------------------------

/** Runs host commands (the page's host bridge). */
export type HostInvoker = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    /** The host evaluates calls of `run` in the page; each answers through "automation_reply". */
    __penrookAutomation?: {
      run(id: number, method: string, args?: CallArgs): void;
    };
  }
}

/**
 * Lets the desktop host run calls: each call's reply goes back with its id
 * through "automation_reply". Then tells the host, once, that calls may come.
 */
export function exposeToHost(automation: EditorAutomation, invoke: HostInvoker): void {
  window.__penrookAutomation = {
    run(id, method, args = {}) {
      void automation
        .call(method, args)
        .then((reply) => invoke("automation_reply", { id, reply: wellFormedJson(reply) }))
        .catch((error: unknown) => console.error("automation reply", error));
    },
  };
  invoke("automation_ready").catch((error: unknown) => console.error("automation ready", error));
}
