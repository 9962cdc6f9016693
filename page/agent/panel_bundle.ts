// The agent panel's own bundle, which the page loads when the panel is first
// opened: it hands the page a way to build the panel.

import { AgentPanel, type AgentPanelHost } from "./panel";

window.__penrookAgentPanel = (host: AgentPanelHost) => new AgentPanel(host);
