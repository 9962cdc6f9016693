// Page tests: Debian's Chromium against the real page server on 127.0.0.1.
// PENROOK_PAGE_SERVER and PENROOK_PAGE_DIR name the built server and page
// (defaults under build/); global-setup.ts starts the server once.
import { defineConfig } from "@playwright/test";

import { CHROMIUM_ARGS, CHROMIUM_PATH } from "./support/served_page.mjs";

export default defineConfig({
  testDir: ".",
  testMatch: "**/*.spec.ts",
  globalSetup: "./global-setup.ts",
  // Two cores: one worker keeps the timings of the server and browser sane.
  workers: 1,
  fullyParallel: false,
  forbidOnly: !!process.env.CI,
  timeout: 30_000,
  expect: { timeout: 5_000 },
  reporter: process.env.CI ? "line" : "list",
  outputDir: process.env.PENROOK_TEST_OUTPUT ?? "../../build/page-test-results",
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: { executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS },
    actionTimeout: 5_000,
    navigationTimeout: 10_000,
  },
});
