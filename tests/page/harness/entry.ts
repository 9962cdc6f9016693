// Test harness bundle: the page's core calls and host bridge, reachable from
// Playwright through window.__penrookTest.
import * as core from "../../../page/core";
import * as host from "../../../page/shell/host";

const harness = { core, host };

declare global {
  interface Window {
    __penrookTest: typeof harness;
  }
}

window.__penrookTest = harness;
