// The page's consumer of the host's queue of files to open: the launch's
// own files, later launches' and files dropped on the window. Batches open
// strictly one after another, and one drain runs at a time; an
// announcement during a drain makes that drain ask the host again.

import { invokeHost, isDesktop, listenHost } from "./host";

export const OPEN_FILES_EVENT = "velk-open-files";

/**
 * Starts draining the host's queue into `openPaths`, now and on every
 * announcement. Failures of a batch or of the host command go to
 * `reportError`; the queue goes on. Only in the desktop application;
 * elsewhere it throws, for the caller to report that opening is
 * unavailable. Answers a function that stops listening.
 */
export function listenForOpenFiles(
  openPaths: (paths: string[]) => Promise<void>,
  reportError: (error: unknown) => void = (error) => console.error(error),
): () => void {
  if (!isDesktop()) throw new Error("The desktop host is not available");
  let chain: Promise<void> = Promise.resolve();
  let draining = false;
  let drainAgain = false;

  const enqueue = (paths: string[]): Promise<void> => {
    chain = chain.then(async () => {
      try {
        await openPaths(paths);
      } catch (error) {
        reportError(error);
      }
    });
    return chain;
  };

  const drainOpenFiles = async (): Promise<void> => {
    drainAgain = true;
    if (draining) return;
    draining = true;
    try {
      while (drainAgain) {
        drainAgain = false;
        try {
          const batches = await invokeHost<string[][]>("take_open_files");
          for (const batch of batches) await enqueue(batch);
        } catch (error) {
          reportError(error);
        }
      }
    } finally {
      draining = false;
    }
  };

  // Dropped files arrive through the same queue: the window takes the drop
  // and the host announces the batch like a later launch's.
  const stop = listenHost(OPEN_FILES_EVENT, () => void drainOpenFiles());
  void drainOpenFiles();
  return stop;
}
