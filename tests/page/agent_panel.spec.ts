// The "Connect an AI agent" panel in the real page, in Chromium. The desktop
// edition starts over a stand-in for the webview shell's message handler
// (as in host.spec.ts) that keeps the endpoint's state as the host does:
// switching on fails while its port is taken, and the failure stays in
// `http_error` until a switch succeeds or turns the endpoint off.
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";

import type { Locator, Page } from "@playwright/test";

import type { AutomationInfo } from "../../page/agent/panel";

import { expect, pageUrl, test, watchPageFaults } from "./support/fixtures";

interface ShellCall {
  command: string;
  args: Record<string, unknown>;
}

interface ShellState {
  info: AutomationInfo;
  /** The text a start fails with while the port is taken; null when it is free. */
  portTaken: string | null;
  /** The text `automation_info` fails with; null when it answers. */
  infoFails: string | null;
  calls: ShellCall[];
}

type ShellWindow = Window & {
  __agentShell: ShellState;
  __penrook: { session?: unknown; runAction(name: string): boolean };
  __penrookAgentPanel?: unknown;
};

const EXE = "/opt/pen rook/lib/penrook/penrook";
const URL_SHOWN = "http://127.0.0.1:48123/mcp";
const TAKEN = "Port 48123 is unavailable: Address already in use (os error 98)";

const OFF: AutomationInfo = {
  http_running: false,
  stdio: false,
  http_error: null,
  http_url: URL_SHOWN,
  exe_path: EXE,
  guide_path: "/opt/pen rook/lib/penrook/AGENTS.md",
};

// Runs in the page before its scripts, so it must not refer to anything outside itself.
function installShell(initial: Omit<ShellState, "calls">): void {
  const state: ShellState = { ...initial, info: { ...initial.info }, calls: [] };
  (window as unknown as ShellWindow).__agentShell = state;
  window.webkit = {
    messageHandlers: {
      penrook: {
        postMessage: (message: string) => {
          const call = JSON.parse(message) as ShellCall;
          if (call.command === "automation_info" || call.command === "automation_set_http") {
            state.calls.push(call);
          }
          switch (call.command) {
            case "take_open_files":
              return Promise.resolve("[]");
            case "automation_info":
              return state.infoFails === null
                ? Promise.resolve(JSON.stringify(state.info))
                : Promise.reject(state.infoFails);
            case "automation_set_http": {
              const on = call.args.enabled === true;
              if (on && !state.info.http_running && state.portTaken !== null) {
                state.info.http_error = state.portTaken;
                return Promise.reject(state.portTaken);
              }
              state.info.http_running = on;
              state.info.http_error = null;
              return Promise.resolve("null");
            }
            default:
              return Promise.resolve("null");
          }
        },
      },
    },
  };
}

/** Loads the page as the product does; with `shell` as the desktop edition. */
async function openPage(page: Page, shell?: Partial<Omit<ShellState, "calls">>): Promise<void> {
  if (shell) {
    await page.addInitScript(installShell, {
      info: OFF,
      portTaken: null,
      infoFails: null,
      ...shell,
    });
  }
  await page.goto(pageUrl("index.html"));
  await page.waitForFunction(() => (window as unknown as ShellWindow).__penrook.session);
}

async function openPanel(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Help", exact: true }).click();
  await page.click('.menu-item[data-action="ai-help"]');
  await page.waitForSelector("#ai-dialog[open]");
}

/** What the panel shows once the host's answer is in. */
async function settled(
  page: Page,
): Promise<{ status: string; checked: boolean; disabled: boolean }> {
  await expect(page.locator("#ai-status")).not.toHaveText(/…$/);
  return page.evaluate(() => {
    const toggle = document.getElementById("ai-http-toggle") as HTMLInputElement;
    return {
      status: document.getElementById("ai-status")!.textContent!,
      checked: toggle.checked,
      disabled: toggle.disabled,
    };
  });
}

function button(page: Page, name: string): Locator {
  return page.locator("#ai-dialog").getByRole("button", { name, exact: true });
}

async function shellCalls(page: Page): Promise<ShellCall[]> {
  return page.evaluate(() => (window as unknown as ShellWindow).__agentShell.calls);
}

/** The panel's parts, in order: each block's id, else its heading or text. */
async function partsShown(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const dialog = document.getElementById("ai-dialog")!;
    const parts: string[] = [dialog.querySelector("h2")!.textContent!];
    for (const block of dialog.querySelectorAll<HTMLElement>(".agent-body > *")) {
      if (block.getClientRects().length === 0) continue;
      if (block.tagName === "SECTION") {
        for (const inner of block.children) {
          if (inner.getClientRects().length === 0) continue;
          parts.push(inner.id || inner.querySelector("[id]")?.id || inner.textContent!);
        }
      } else {
        parts.push(block.id);
      }
    }
    parts.push(
      ...[...dialog.querySelectorAll(".dialog-buttons button")].map((b) => b.textContent!),
    );
    return parts;
  });
}

/** The parts both editions show, after the desktop section or the browser note. */
const COMMON_PARTS = [
  "Command line",
  expect.stringContaining("Run these in a terminal"),
  "ai-commands",
  "Copy CLI commands",
  "ai-copy-status",
  "ai-reference",
  "ai-guide",
  "ai-guide-location",
  "Close",
];

const desktopTest = test.extend<{ desktop: Page }>({
  desktop: async ({ page, context }, use) => {
    const faults = watchPageFaults(page);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: pageUrl() });
    await openPage(page, {});
    await use(page);
    expect(faults).toEqual([]);
  },
});

desktopTest(
  "the desktop panel shows its parts in order and reads the host's state",
  async ({ desktop: page }) => {
    await openPanel(page);
    expect(await settled(page)).toEqual({
      status: "Local access is off.",
      checked: false,
      disabled: false,
    });
    expect(await partsShown(page)).toEqual([
      "Connect an AI agent",
      "Use this window",
      "ai-http-toggle",
      "ai-status",
      "ai-url",
      "Open a separate window",
      "Add this configuration to your MCP client to give it its own app window.",
      "ai-config",
      "Copy MCP settings",
      ...COMMON_PARTS,
    ]);
    await expect(page.locator("label:has(#ai-http-toggle)")).toHaveText(
      "Allow local programs to control this window for this session",
    );
    await expect(page.locator("#ai-url")).toHaveText(URL_SHOWN);
    await expect(page.locator("#ai-guide-location")).toHaveText(
      "Installed guide: /opt/pen rook/lib/penrook/AGENTS.md",
    );
    expect(await shellCalls(page)).toEqual([{ command: "automation_info", args: {} }]);
  },
);

desktopTest(
  "the configuration is JSON that starts the reported executable with --mcp",
  async ({ desktop: page }) => {
    await openPanel(page);
    await settled(page);
    const shown = await page.locator("#ai-config").textContent();
    expect(JSON.parse(shown!)).toEqual({
      mcpServers: { penrook: { command: EXE, args: ["--mcp"] } },
    });
    // Indented by two spaces, as a client's settings file is.
    expect(shown).toContain('\n  "mcpServers": {\n    "penrook": {\n      "command"');

    await button(page, "Copy MCP settings").click();
    await expect(page.locator("#ai-copy-status")).toHaveText("Copied to clipboard.");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(shown);
  },
);

desktopTest(
  "the command lines run the reported executable in a shell",
  async ({ desktop: page }) => {
    await openPanel(page);
    await settled(page);
    const lines = (await page.locator("#ai-commands").textContent())!.split("\n");
    expect(lines).toHaveLength(3);
    // A shell reads each line's words back as the panel meant them.
    const words = lines.map((line) =>
      execFileSync("sh", ["-c", `for word in ${line}; do printf '%s\\0' "$word"; done`], {
        encoding: "utf8",
      })
        .split("\0")
        .slice(0, -1),
    );
    expect(words[0]).toEqual([EXE, "--help"]);
    expect(words[1]).toEqual([EXE, "--agent"]);
    expect(words[2]!.slice(0, 5)).toEqual([
      "curl",
      "-s",
      "-H",
      "Content-Type: application/json",
      "-d",
    ]);
    expect(JSON.parse(words[2]![5]!)).toEqual({
      jsonrpc: "2.0",
      id: 1,
      method: "tools/call",
      params: { name: "get_state", arguments: {} },
    });
    expect(words[2]![6]).toBe(URL_SHOWN);
  },
);

desktopTest(
  "switching calls automation_set_http and shows the host's answer",
  async ({ desktop: page }) => {
    await openPanel(page);
    await settled(page);
    await page.click("#ai-http-toggle");
    expect(await settled(page)).toEqual({
      status: "Local access is on.",
      checked: true,
      disabled: false,
    });
    await page.click("#ai-http-toggle");
    expect(await settled(page)).toEqual({
      status: "Local access is off.",
      checked: false,
      disabled: false,
    });
    expect(await shellCalls(page)).toEqual([
      { command: "automation_info", args: {} },
      { command: "automation_set_http", args: { enabled: true } },
      { command: "automation_info", args: {} },
      { command: "automation_set_http", args: { enabled: false } },
      { command: "automation_info", args: {} },
    ]);
  },
);

desktopTest("Alt+A switches, as the checkbox's mnemonic", async ({ desktop: page }) => {
  await openPanel(page);
  await settled(page);
  await page.keyboard.press("Alt+a");
  expect(await settled(page)).toEqual({
    status: "Local access is on.",
    checked: true,
    disabled: false,
  });
});

test("a taken port shows the host's text, and a failed switch says so", async ({ page }) => {
  await openPage(page, { portTaken: TAKEN, info: { ...OFF, http_error: TAKEN } });
  await openPanel(page);
  // The start-up's failure, as the host keeps it.
  expect(await settled(page)).toEqual({ status: TAKEN, checked: false, disabled: false });
  await page.click("#ai-http-toggle");
  expect(await settled(page)).toEqual({
    status: `Could not change local access: ${TAKEN}`,
    checked: false,
    disabled: false,
  });
});

const STATES: [string, Partial<AutomationInfo>, string, boolean, boolean][] = [
  ["a stdio window", { stdio: true }, "This window is connected by stdio.", false, true],
  [
    "a stdio window with HTTP on",
    { stdio: true, http_running: true },
    "Local access is on.",
    true,
    true,
  ],
  ["an endpoint that is on", { http_running: true }, "Local access is on.", true, false],
];

for (const [title, info, status, checked, disabled] of STATES) {
  test(`the status of ${title}`, async ({ page }) => {
    await openPage(page, { info: { ...OFF, ...info } });
    await openPanel(page);
    expect(await settled(page)).toEqual({ status, checked, disabled });
  });
}

test("a failing status read is shown and leaves the dialog usable", async ({ page }) => {
  await openPage(page, { infoFails: "The bridge is gone" });
  await openPanel(page);
  expect(await settled(page)).toEqual({
    status: "Could not read local access status: The bridge is gone",
    checked: false,
    disabled: false,
  });
  // The switch's own failure is the one named when both fail.
  await page.evaluate(() => {
    (window as unknown as ShellWindow).__agentShell.portTaken = "Port 48123 is unavailable: x";
  });
  await page.click("#ai-http-toggle");
  expect((await settled(page)).status).toBe(
    "Could not read local access status: Port 48123 is unavailable: x",
  );
  await button(page, "Close").click();
  await expect(page.locator("#ai-dialog")).not.toHaveAttribute("open");
  // Closed, the panel leaves the caret in the document.
  await expect
    .poll(() => page.evaluate(() => document.activeElement?.closest("#flow") !== null))
    .toBe(true);
});

test("without an executable path nothing offers to copy a configuration", async ({ page }) => {
  await openPage(page, { info: { ...OFF, exe_path: "", http_url: "", guide_path: null } });
  await openPanel(page);
  await settled(page);
  await expect(button(page, "Copy MCP settings")).toBeDisabled();
  await expect(button(page, "Copy URL")).toBeDisabled();
  await expect(button(page, "Copy CLI commands")).toBeEnabled();
  await expect(page.locator("#ai-guide-location")).toHaveText(
    "Installed guide: AGENTS.md beside the executable",
  );
});

desktopTest(
  "the panel is loaded and built once; each opening reads the state anew",
  async ({ desktop: page }) => {
    const loads: string[] = [];
    page.on("request", (request) => {
      if (request.url().endsWith("/agent_panel.js")) loads.push(request.url());
    });
    expect(
      await page.evaluate(() => (window as unknown as ShellWindow).__penrookAgentPanel),
    ).toBeUndefined();
    await openPanel(page);
    await settled(page);
    await button(page, "Copy URL").click();
    await expect(page.locator("#ai-copy-status")).toHaveText("Copied to clipboard.");
    await page.click("#ai-dialog details#ai-guide summary");
    await page.keyboard.press("Escape");
    await expect(page.locator("#ai-dialog")).not.toHaveAttribute("open");

    await page.evaluate(() => (window as unknown as ShellWindow).__penrook.runAction("ai-help"));
    await page.waitForSelector("#ai-dialog[open]");
    await settled(page);
    expect(loads).toHaveLength(1);
    expect(await page.locator("#ai-dialog").count()).toBe(1);
    // The same dialog: what was unfolded stays so; the copy status is cleared.
    await expect(page.locator("#ai-guide")).toHaveAttribute("open");
    await expect(page.locator("#ai-copy-status")).toHaveText("");
    const infos = (await shellCalls(page)).filter((call) => call.command === "automation_info");
    expect(infos).toHaveLength(2);
  },
);

desktopTest("a copy the clipboard refuses says how to copy by hand", async ({ desktop: page }) => {
  await openPanel(page);
  await settled(page);
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new Error("denied"));
    document.execCommand = () => false;
  });
  await button(page, "Copy CLI commands").click();
  await expect(page.locator("#ai-copy-status")).toHaveText(
    "Copy failed. Select the text to copy it manually.",
  );
});

test("the browser edition shows the note, the command lines, the reference and the guide", async ({
  page,
}) => {
  const faults = watchPageFaults(page);
  await openPage(page);
  await openPanel(page);
  expect(await partsShown(page)).toEqual([
    "Connect an AI agent",
    "ai-browser-note",
    ...COMMON_PARTS,
  ]);
  await expect(page.locator("#ai-browser-note")).toHaveText(
    "MCP and CLI access are available in the desktop app. " +
      "This browser edition includes the guide and command reference.",
  );
  await expect(page.locator("#ai-commands")).toContainText("penrook --help");

  const catalogue = JSON.parse(
    await readFile(new URL("../../resources/tools.json", import.meta.url), "utf8"),
  ) as { name: string; description: string }[];
  const guide = await readFile(new URL("../../resources/AGENTS.md", import.meta.url), "utf8");
  await page.click("#ai-reference summary");
  await page.click("#ai-guide summary");
  expect(await page.locator("#ai-reference pre").textContent()).toBe(
    catalogue.map((tool) => `${tool.name} — ${tool.description}`).join("\n"),
  );
  expect(catalogue).toHaveLength(18); // the fifteen and find, replace_text, export_pdf
  expect(await page.locator("#ai-guide pre").textContent()).toBe(guide.replaceAll("\r\n", "\n"));
  expect(faults).toEqual([]);
});
