// The "Connect an AI agent" dialog: the switch of this window's local HTTP
// endpoint, its URL, a client configuration that gives an MCP client its
// own window over stdio, shell command lines, the tool catalogue and the
// whole agent guide. It is built once, the first time it is opened; every
// opening asks the host for the endpoint's state again.
//
// This build runs on Linux, so the command lines are a POSIX shell's and
// name the executable by the path the host reports.

import guide from "../../resources/AGENTS.md";
import identity from "../../resources/agent.json";
import catalogue from "../../resources/tools.json";

/** What the host's `automation_info` answers. */
export interface AutomationInfo {
  http_running: boolean;
  stdio: boolean;
  http_error: string | null;
  http_url: string;
  exe_path: string;
  guide_path: string | null;
}

/** What the panel needs of the page around it. */
export interface AgentPanelHost {
  /** True in the desktop application, where host commands exist. */
  desktop: boolean;
  /** Runs a host command; rejects with an Error carrying the command's text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Marks the dialog's mnemonics, as for every dialog of the page. */
  prepareMnemonics(dialog: HTMLDialogElement): void;
  /** Gives the focus back to the document when the dialog closes. */
  focusDocument(): void;
}

export const DIALOG_ID = "ai-dialog";
export const BROWSER_NOTE =
  "MCP and CLI access are available in the desktop app. " +
  "This browser edition includes the guide and command reference.";
export const COPIED = "Copied to clipboard.";
export const COPY_FAILED = "Copy failed. Select the text to copy it manually.";

/** The executable's name where the host cannot tell its path (the browser edition). */
const COMMAND_NAME = "penrook";
const DEFAULT_URL = `http://127.0.0.1:${identity.port}/mcp`;

/** A word as a POSIX shell reads it back unchanged. */
export function shellWord(text: string): string {
  if (/^[A-Za-z0-9_@%+=:,./-]+$/.test(text)) return text;
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

/** The client configuration whose server entry starts `exe` as a stdio window. */
export function clientConfiguration(exe: string): string {
  const servers = { [identity.id]: { command: exe, args: ["--mcp"] } };
  return JSON.stringify({ mcpServers: servers }, null, 2);
}

/** Shell lines: the help, switching on the endpoint, and one tool call through it. */
export function commandLines(exe: string, url: string): string {
  const program = shellWord(exe || COMMAND_NAME);
  const call = JSON.stringify({
    jsonrpc: "2.0",
    id: 1,
    method: "tools/call",
    params: { name: "get_state", arguments: {} },
  });
  return [
    `${program} --help`,
    `${program} --agent`,
    `curl -s -H 'Content-Type: application/json' -d ${shellWord(call)} ${shellWord(url || DEFAULT_URL)}`,
  ].join("\n");
}

/** One line per tool: "{name} — {description}". */
export function referenceLines(): string {
  return catalogue.map((tool) => `${tool.name} — ${tool.description}`).join("\n");
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  properties: Partial<HTMLElementTagNameMap[K]> = {},
  children: (Node | string)[] = [],
): HTMLElementTagNameMap[K] {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

/** A copy button for `block`, with its mnemonic. */
function copyButton(label: string, mnemonic: string): HTMLButtonElement {
  const button = element("button", { type: "button", className: "agent-copy" }, [label]);
  button.dataset.mnemonic = mnemonic;
  return button;
}

/** Copies with the clipboard interface, or the engine's copy command where it has none. */
async function copyText(text: string, block: HTMLElement): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // Selected text and the copy command reach the clipboard where the interface does not.
  }
  const selection = window.getSelection();
  selection?.selectAllChildren(block);
  const copied = document.execCommand("copy");
  selection?.removeAllRanges();
  if (!copied) throw new Error(COPY_FAILED);
}

export class AgentPanel {
  readonly dialog: HTMLDialogElement;
  private readonly toggle: HTMLInputElement;
  private readonly status: HTMLElement;
  private readonly url: HTMLElement;
  private readonly copyUrl: HTMLButtonElement;
  private readonly config: HTMLElement;
  private readonly copyConfig: HTMLButtonElement;
  private readonly commands: HTMLElement;
  private readonly copyStatus: HTMLElement;
  private readonly location: HTMLElement;
  /** Counts refreshes, so an answer overtaken by a later refresh is dropped. */
  private refreshes = 0;

  constructor(private readonly host: AgentPanelHost) {
    const code = (): HTMLElement => element("pre", { className: "agent-code" });
    this.toggle = element("input", { type: "checkbox", id: "ai-http-toggle" });
    this.status = element("p", { className: "agent-status", id: "ai-status" });
    this.status.setAttribute("role", "status");
    this.url = element("code", { className: "agent-url", id: "ai-url" });
    this.copyUrl = copyButton("Copy URL", "u");
    this.config = code();
    this.config.id = "ai-config";
    this.copyConfig = copyButton("Copy MCP settings", "m");
    this.commands = code();
    this.commands.id = "ai-commands";
    const copyCommands = copyButton("Copy CLI commands", "p");
    this.copyStatus = element("p", { className: "agent-copy-status", id: "ai-copy-status" });
    this.copyStatus.setAttribute("aria-live", "polite");
    this.location = element("p", { className: "dialog-note", id: "ai-guide-location" });

    const toggleLabel = element("label", { className: "agent-toggle" }, [
      this.toggle,
      "Allow local programs to control this window for this session",
    ]);
    toggleLabel.dataset.mnemonic = "a";
    const desktopSection = element("section", { className: "agent-section", id: "ai-desktop" }, [
      element("h3", {}, ["Use this window"]),
      toggleLabel,
      this.status,
      element("div", { className: "agent-row" }, [this.url, this.copyUrl]),
      element("h3", {}, ["Open a separate window"]),
      element("p", {}, [
        "Add this configuration to your MCP client to give it its own app window.",
      ]),
      this.config,
      element("div", { className: "agent-actions" }, [this.copyConfig]),
    ]);
    const cliSection = element("section", { className: "agent-section", id: "ai-cli" }, [
      element("h3", {}, ["Command line"]),
      element("p", {}, [
        "Run these in a terminal: ",
        element("code", {}, ["--agent"]),
        " switches local access on in the running window and opens the app if it is closed; " +
          "curl then calls a tool through the endpoint.",
      ]),
      this.commands,
      element("div", { className: "agent-actions" }, [copyCommands]),
    ]);
    const fold = (title: string, id: string, text: string): HTMLDetailsElement =>
      element("details", { className: "agent-fold", id }, [
        element("summary", {}, [title]),
        element("pre", { className: "agent-text" }, [text]),
      ]);
    const note = element("p", { className: "dialog-note", id: "ai-browser-note" }, [BROWSER_NOTE]);
    const close = element("button", { type: "button", className: "primary" }, ["Close"]);
    close.dataset.close = "";
    close.dataset.mnemonic = "c";

    const parts: HTMLElement[] = host.desktop ? [desktopSection] : [note];
    parts.push(
      cliSection,
      this.copyStatus,
      fold("Command reference", "ai-reference", referenceLines()),
      fold("Full agent guide", "ai-guide", guide.replaceAll("\r\n", "\n")),
      this.location,
    );
    this.dialog = element("dialog", { id: DIALOG_ID, className: "app-dialog wide agent-dialog" }, [
      element("h2", { className: "dialog-title", id: "ai-dialog-title" }, ["Connect an AI agent"]),
      element("div", { className: "agent-body" }, parts),
      element("div", { className: "dialog-buttons" }, [close]),
    ]);
    this.dialog.setAttribute("aria-labelledby", "ai-dialog-title");
    // Until the host reports the executable's path, the lines name the installed command.
    this.commands.textContent = commandLines("", "");
    this.showLocation(null);

    this.toggle.addEventListener("change", () => void this.refresh(this.toggle.checked));
    const wire = (button: HTMLButtonElement, block: HTMLElement): void => {
      button.addEventListener("click", () => void this.copy(block));
    };
    wire(this.copyUrl, this.url);
    wire(this.copyConfig, this.config);
    wire(copyCommands, this.commands);
    this.dialog.addEventListener("close", () => host.focusDocument());
    document.body.append(this.dialog);
    host.prepareMnemonics(this.dialog);
  }

  /** Shows the dialog modally and, in the desktop application, reads the endpoint's state. */
  open(): void {
    this.copyStatus.textContent = "";
    if (!this.dialog.open) this.dialog.showModal();
    if (this.host.desktop) void this.refresh();
  }

  /** Reads the endpoint's state, after switching it to `enabled` when given. */
  async refresh(enabled?: boolean): Promise<void> {
    const turn = ++this.refreshes;
    this.status.textContent =
      enabled === undefined ? "Checking local access…" : "Changing local access…";
    this.toggle.disabled = true;
    let setError: string | null = null;
    if (enabled !== undefined) {
      try {
        // The host answers null, or the text of a failed start.
        const answer = await this.host.invoke("automation_set_http", { enabled });
        if (typeof answer === "string" && answer) setError = answer;
      } catch (error) {
        setError = errorText(error);
      }
    }
    let info: AutomationInfo;
    try {
      info = (await this.host.invoke("automation_info")) as AutomationInfo;
    } catch (error) {
      if (turn !== this.refreshes) return;
      this.status.textContent = `Could not read local access status: ${setError ?? errorText(error)}`;
      this.toggle.disabled = false;
      return;
    }
    if (turn !== this.refreshes) return;
    this.show(info, setError);
  }

  private show(info: AutomationInfo, setError: string | null): void {
    this.toggle.checked = info.http_running;
    this.toggle.disabled = info.stdio;
    this.status.textContent =
      setError !== null
        ? `Could not change local access: ${setError}`
        : info.http_running
          ? "Local access is on."
          : (info.http_error ??
            (info.stdio ? "This window is connected by stdio." : "Local access is off."));
    this.url.textContent = info.http_url;
    this.copyUrl.disabled = info.http_url === "";
    this.config.textContent = clientConfiguration(info.exe_path);
    this.copyConfig.disabled = info.exe_path === "";
    this.commands.textContent = commandLines(info.exe_path, info.http_url);
    this.showLocation(info.guide_path);
  }

  private showLocation(path: string | null): void {
    this.location.textContent = `Installed guide: ${path ?? "AGENTS.md beside the executable"}`;
  }

  private async copy(block: HTMLElement): Promise<void> {
    try {
      await copyText(block.textContent ?? "", block);
      this.copyStatus.textContent = COPIED;
    } catch {
      this.copyStatus.textContent = COPY_FAILED;
    }
  }
}
