// Help > Check for Updates… and Help > Tip Corvane a coffee. Both read the
// maker's update feed from the page; opening an address in the user's
// browser and naming this build's platform are the desktop host's commands,
// and the host checks again what it is asked to open. Nothing is downloaded
// or run here.

import { invokeHost, isDesktop } from "../session/host";

/** The application's key in the feed and in installer addresses. */
export const APP_KEY = "Penrook";
export const PRODUCT_NAME = "Penrook";
export const INSTALLED: ReleaseVersion = { version: "1.1.8", revision: 19 };

/**
 * The maker's web site, which serves the feed and the installers; the host
 * builds download addresses on the same site. The page's policy allows
 * connections to it (page/csp.txt).
 */
export const MAKER_SITE = "penrook.halberk.example";
export const FEED_PATH = "/api/updates/";
/**
 * Tests point the feed at a server of their own with this query parameter
 * of the page's address; only a loopback http origin is taken, and the
 * page's policy must allow that origin too (builds made for testing add it
 * when PENROOK_TEST_UPDATE_FEED names it).
 */
export const FEED_OVERRIDE_PARAMETER = "update-feed";
const LOOPBACK_ORIGIN = /^http:\/\/127\.0\.0\.1:[1-9]\d{0,4}$/;

/** A check or a donation request that has not finished by then is abandoned. */
export const REQUEST_TIMEOUT_MS = 15_000;
export const WEB_ADDRESS_LIMIT = 2048;
/** What the page is outside the desktop application. */
export const UNSUPPORTED_PLATFORM = "unsupported";

export const INVALID_FEED = "Invalid update feed";
export const INVALID_RELEASE = "Invalid release";
export const INVALID_VERSION = "Invalid release version";
export const INVALID_INSTALLER = "Invalid installer details";
export const INVALID_DONATION = "Invalid donation address";

export const CHECKING = "Checking Corvane for updates…";
export const DESKTOP_ONLY = "Update checks are available in the desktop app.";
export const UP_TO_DATE = "You’re up to date.";
export const UP_TO_DATE_DETAILS = "You already have the latest published release or a newer build.";
export const CHECK_FAILED = "Could not check for updates.";
export const CHECK_FAILED_DETAILS = "Check your internet connection and try again.";
export const DOWNLOAD_OPENED =
  "The download has opened in your browser. Save your work and close the app before running the installer.";
export const DOWNLOAD_FAILED = "Could not open your browser. Try Download Update again.";
export const DONATION_FAILED =
  "Could not open the donation page. Check your internet connection and try again.";

export interface ReleaseVersion {
  version: string;
  revision: number;
}

export interface ReleaseRecord extends ReleaseVersion {
  url: string;
  bytes: number;
  sha256: string;
}

/**
 * The editions whose releases the feed may carry, by platform: the
 * system's name in messages and the installer address the host opens for a
 * version (src/lib/host.cpp builds this build's the same way).
 */
interface Edition {
  system: string;
  installer(site: string, version: string): string;
}

const windowsEdition = (arch: string): Edition => ({
  system: "Windows",
  installer: (site, version) =>
    `https://${site}/${APP_KEY}/${APP_KEY}_${version}_${arch}-setup.exe`,
});

const EDITIONS: ReadonlyMap<string, Edition> = new Map([
  ["windows-x64", windowsEdition("x64")],
  ["windows-x86", windowsEdition("x86")],
  ["windows-arm64", windowsEdition("arm64")],
  [
    "linux-x64",
    {
      system: "Linux",
      installer: (site, version) => `https://${site}/${APP_KEY}/penrook_${version}_amd64.deb`,
    },
  ],
]);

/** The status when the feed has no release for `platform`. */
export function noReleaseText(platform: string): string {
  const system = EDITIONS.get(platform)?.system;
  return system
    ? `No ${system} update is published for this edition yet.`
    : "No update is published for this edition yet.";
}

export function availableText(release: ReleaseVersion): string {
  return `${PRODUCT_NAME} ${release.version} (${release.revision}) is available.`;
}

export function downloadSizeText(bytes: number): string {
  return (
    `Download size: ${(bytes / 1_000_000).toFixed(1)} MB. The installer downloads in your ` +
    "browser. Save your work and close the app before installing."
  );
}

export function installedText(): string {
  return `Installed: ${PRODUCT_NAME} ${INSTALLED.version} (${INSTALLED.revision})`;
}

// ---- Versions and the feed ---------------------------------------------------

const VERSION = /^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$/;

function versionParts(pair: ReleaseVersion): bigint[] {
  const match = typeof pair.version === "string" ? VERSION.exec(pair.version) : null;
  if (!match || !Number.isSafeInteger(pair.revision) || pair.revision < 0) {
    throw new Error(INVALID_VERSION);
  }
  return [BigInt(match[1]!), BigInt(match[2]!), BigInt(match[3]!), BigInt(pair.revision)];
}

/**
 * Orders two releases: negative when `a` is older, 0 when the same, positive
 * when newer. Parts compare as whole numbers of any size. Throws "Invalid
 * release version" unless both are valid.
 */
export function compareReleases(a: ReleaseVersion, b: ReleaseVersion): number {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < left.length; i++) {
    if (left[i]! !== right[i]!) return left[i]! < right[i]! ? -1 : 1;
  }
  return 0;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function ownField(object: Record<string, unknown>, key: string): unknown {
  return Object.hasOwn(object, key) ? object[key] : undefined;
}

function checkedFeed(feed: unknown): Record<string, unknown> | null {
  return isRecord(feed) && feed.schema_version === 1 ? feed : null;
}

/**
 * The release `feed` publishes for `key` on `platform`, or null when it
 * publishes none. Throws the reason when the feed or the record is not
 * what the maker publishes.
 */
export function findRelease(
  feed: unknown,
  key: string,
  platform: string,
  site = MAKER_SITE,
): ReleaseRecord | null {
  const checked = checkedFeed(feed);
  const releases = checked && checked.releases;
  if (!isRecord(releases)) throw new Error(INVALID_FEED);
  const forApp = ownField(releases, key);
  if (forApp === undefined) return null;
  if (!isRecord(forApp)) throw new Error(INVALID_FEED);
  const record = ownField(forApp, platform);
  if (record === undefined) return null;
  const edition = EDITIONS.get(platform);
  if (!edition || !isRecord(record)) throw new Error(INVALID_RELEASE);
  const release = record as unknown as ReleaseRecord;
  compareReleases(release, release);
  const { url, bytes, sha256 } = release;
  if (
    url !== edition.installer(site, release.version) ||
    !Number.isSafeInteger(bytes) ||
    bytes < 64 ||
    typeof sha256 !== "string" ||
    !/^[0-9a-f]{64}$/.test(sha256)
  ) {
    throw new Error(INVALID_INSTALLER);
  }
  return { version: release.version, revision: release.revision, url, bytes, sha256 };
}

/** The donation page `feed` names, normalised; throws "Invalid donation address" otherwise. */
export function donationAddress(feed: unknown): string {
  const text = checkedFeed(feed)?.donation_url;
  // Spaces, DEL and control characters (C0 and C1) are never part of the address.
  if (
    typeof text !== "string" ||
    text.length > WEB_ADDRESS_LIMIT ||
    /[\0-\x20\x7f-\x9f]/.test(text)
  ) {
    throw new Error(INVALID_DONATION);
  }
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(INVALID_DONATION);
  }
  if (
    url.protocol !== "https:" ||
    url.hostname === "" ||
    url.username !== "" ||
    url.password !== ""
  ) {
    throw new Error(INVALID_DONATION);
  }
  return url.href;
}

/** Where the feed is read: the maker's site, or a test's loopback server named in the page's address. */
export function feedAddress(pageAddress: string = window.location.href): string {
  let override: string | null = null;
  try {
    override = new URL(pageAddress).searchParams.get(FEED_OVERRIDE_PARAMETER);
  } catch {
    override = null;
  }
  const origin =
    override !== null && LOOPBACK_ORIGIN.test(override) ? override : `https://${MAKER_SITE}`;
  return origin + FEED_PATH;
}

/** Rejects with the signal's reason when it aborts first. */
function unlessAborted<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const abort = (): void =>
      reject(signal.reason instanceof Error ? signal.reason : new Error("Aborted"));
    if (signal.aborted) return abort();
    signal.addEventListener("abort", abort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", abort));
  });
}

/** The feed, fresh, without credentials and without following redirects. */
async function fetchFeed(signal: AbortSignal, server: string): Promise<unknown> {
  const response = await fetch(feedAddress(), {
    cache: "no-store",
    credentials: "omit",
    redirect: "error",
    signal,
  });
  if (!response.ok) throw new Error(`${server} server returned ${response.status}`);
  return (await response.json()) as unknown;
}

/** An abort controller that aborts itself after REQUEST_TIMEOUT_MS; `done` stops its timer. */
function timedRequest(): { controller: AbortController; done(): void } {
  const controller = new AbortController();
  const timer = window.setTimeout(
    () => controller.abort(new Error("The server did not answer in time")),
    REQUEST_TIMEOUT_MS,
  );
  return { controller, done: () => window.clearTimeout(timer) };
}

// ---- The updates dialog ---------------------------------------------------------

export interface UpdateDialogElements {
  dialog: HTMLDialogElement;
  installed: HTMLElement;
  status: HTMLElement;
  details: HTMLElement;
  download: HTMLButtonElement;
  retry: HTMLButtonElement;
}

export class UpdateChecker {
  private generation = 0;
  private running: AbortController | null = null;
  private offered: ReleaseRecord | null = null;

  constructor(private readonly elements: UpdateDialogElements) {
    elements.installed.textContent = installedText();
    elements.download.addEventListener("click", () => void this.download());
    elements.retry.addEventListener("click", () => void this.check());
    elements.dialog.addEventListener("close", () => this.cancel());
  }

  /** Stops the running check; whatever it still finds is dropped. */
  private cancel(): void {
    this.running?.abort(new Error("Cancelled"));
    this.running = null;
    this.generation += 1;
  }

  /** Opens the dialog and runs one check, replacing any check still running. */
  async check(): Promise<void> {
    this.cancel();
    const generation = this.generation;
    const current = (): boolean => generation === this.generation;
    const { dialog, status, details, download, retry } = this.elements;
    this.offered = null;
    download.hidden = true;
    download.disabled = false;
    retry.hidden = true;
    details.textContent = "";
    status.textContent = CHECKING;
    dialog.setAttribute("aria-busy", "true");
    if (!dialog.open) dialog.showModal();
    const request = timedRequest();
    this.running = request.controller;
    const signal = request.controller.signal;
    try {
      const platform = isDesktop()
        ? await unlessAborted(invokeHost<string>("update_platform"), signal)
        : UNSUPPORTED_PLATFORM;
      if (!current()) return;
      if (platform === UNSUPPORTED_PLATFORM) {
        status.textContent = DESKTOP_ONLY;
        return;
      }
      const feed = await unlessAborted(fetchFeed(signal, "Update"), signal);
      if (!current()) return;
      const release = findRelease(feed, APP_KEY, platform);
      if (!release) {
        status.textContent = noReleaseText(platform);
      } else if (compareReleases(release, INSTALLED) > 0) {
        this.offered = release;
        status.textContent = availableText(release);
        details.textContent = downloadSizeText(release.bytes);
        download.hidden = false;
      } else {
        status.textContent = UP_TO_DATE;
        details.textContent = UP_TO_DATE_DETAILS;
      }
    } catch {
      if (!current()) return;
      status.textContent = CHECK_FAILED;
      details.textContent = CHECK_FAILED_DETAILS;
      retry.hidden = false;
    } finally {
      request.done();
      if (current()) {
        dialog.removeAttribute("aria-busy");
        this.running = null;
      }
    }
  }

  /** Asks the host to open the offered release's installer in the user's browser. */
  async download(): Promise<void> {
    const { download, details } = this.elements;
    const release = this.offered;
    if (!release || download.disabled) return;
    const generation = this.generation;
    download.disabled = true;
    let text = DOWNLOAD_OPENED;
    try {
      await invokeHost("open_update_download", { version: release.version });
    } catch {
      text = DOWNLOAD_FAILED;
    }
    if (generation !== this.generation) return;
    details.textContent = text;
    download.disabled = false;
  }
}

/** Opens the donation page the feed names: one request at a time. */
export class DonationLink {
  private busy = false;

  constructor(private readonly showStatus: (text: string) => void) {}

  async open(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    const request = timedRequest();
    const signal = request.controller.signal;
    try {
      const url = donationAddress(await unlessAborted(fetchFeed(signal, "Donation"), signal));
      if (isDesktop()) {
        await unlessAborted(invokeHost("open_donation_url", { url }), signal);
      } else {
        window.open(url, "_blank", "noopener,noreferrer");
      }
    } catch {
      this.showStatus(DONATION_FAILED);
    } finally {
      request.done();
      this.busy = false;
    }
  }
}
