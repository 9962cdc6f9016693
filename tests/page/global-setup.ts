// Starts one page server for the whole run on a temporary copy of the built
// page (with the test harness added) and stops it afterwards. Tests read its
// address from PENROOK_PAGE_URL and the folder from PENROOK_PAGE_ROOT.
import { access } from "node:fs/promises";

import {
  builtPaths,
  preparePageRoot,
  removePageRoot,
  startPageServer,
} from "./support/served_page.mjs";

export default async function globalSetup(): Promise<() => Promise<void>> {
  const { server, pageDir } = builtPaths();
  for (const [what, path] of [
    ["page server (PENROOK_PAGE_SERVER)", server],
    ["built page (PENROOK_PAGE_DIR)", `${pageDir}/index.html`],
  ]) {
    try {
      await access(path);
    } catch {
      throw new Error(`${what} not found at ${path}; build it first`);
    }
  }
  const root = await preparePageRoot(pageDir);
  const running = await startPageServer(server, root);
  process.env.PENROOK_PAGE_URL = running.url;
  process.env.PENROOK_PAGE_ROOT = root;
  return async () => {
    try {
      await running.stop();
    } finally {
      await removePageRoot(root);
    }
  };
}
