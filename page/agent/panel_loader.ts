// Opens the agent connection panel. Its code, with the guide and the tool
// catalogue it shows, is a bundle of its own that is loaded at the first
// opening; the panel is built then and reused for every later opening.

import type { AgentPanel, AgentPanelHost } from "./panel";

export const PANEL_SCRIPT = "agent_panel.js";
export const PANEL_UNAVAILABLE = "The agent panel could not be loaded";

type PanelFactory = (host: AgentPanelHost) => AgentPanel;

declare global {
  interface Window {
    /** Set by the panel's bundle once it has run. */
    __penrookAgentPanel?: PanelFactory;
  }
}

function loadFactory(): Promise<PanelFactory> {
  const loaded = window.__penrookAgentPanel;
  if (loaded) return Promise.resolve(loaded);
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = PANEL_SCRIPT;
    script.addEventListener("load", () => {
      const factory = window.__penrookAgentPanel;
      if (factory) resolve(factory);
      else reject(new Error(PANEL_UNAVAILABLE));
    });
    script.addEventListener("error", () => {
      // Gone, so that a later opening tries again.
      script.remove();
      reject(new Error(PANEL_UNAVAILABLE));
    });
    document.head.append(script);
  });
}

/** The panel's opener: loads and builds the panel once, then shows it at every call. */
export function agentPanelOpener(
  host: AgentPanelHost,
  reportError: (error: unknown) => void,
): () => void {
  let panel: Promise<AgentPanel> | null = null;
  return () => {
    panel ??= loadFactory().then((create) => create(host));
    panel.then(
      (built) => built.open(),
      (error: unknown) => {
        panel = null;
        reportError(error);
      },
    );
  };
}
