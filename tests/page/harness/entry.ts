// Test harness bundle: the page's core calls and host bridge, reachable from
// Playwright through window.__penrookTest.
import * as core from "../../../page/core";
import * as host from "../../../page/shell/host";
import * as history from "../../../page/editor/history";
import * as pageSetup from "../../../page/editor/page_setup";
import * as historyScript from "./history_script";

const harness = { core, host, history, pageSetup, historyScript };

declare global {
  interface Window {
    __penrookTest: typeof harness;
  }
}

window.__penrookTest = harness;
