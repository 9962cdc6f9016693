// Page start-up: the application frame, the debug handle and, in the desktop
// app, the drain of files the host queued for opening. The editor and the
// document session hook in here as they arrive.

import { invokeHost, isDesktop, listenHost } from "./shell/host";

declare global {
  interface Window {
    /** Debug handle for tests and the developer console. */
    __penrook: Record<string, unknown>;
  }
}

const OPEN_FILES_EVENT = "velk-open-files";

function showStatus(text: string): void {
  const status = document.getElementById("status-text");
  if (status) status.textContent = text;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// One drain at a time; an announcement during a drain makes it ask again, so
// no queued batch waits for the next announcement.
let draining = false;
let drainAgain = false;

async function drainOpenFiles(): Promise<void> {
  drainAgain = true;
  if (draining) return;
  draining = true;
  try {
    while (drainAgain) {
      drainAgain = false;
      try {
        const batches = await invokeHost<string[][]>("take_open_files");
        // Until the document session opens them, show what arrived.
        for (const paths of batches) showStatus(paths.join(", "));
      } catch (error) {
        showStatus(errorText(error));
      }
    }
  } finally {
    draining = false;
  }
}

window.__penrook = {};

function start(): void {
  if (isDesktop()) {
    listenHost(OPEN_FILES_EVENT, () => void drainOpenFiles());
    void drainOpenFiles();
  }
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", start, { once: true });
} else {
  start();
}
