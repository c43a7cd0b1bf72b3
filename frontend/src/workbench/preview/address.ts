// What the preview's address bar accepts: the text the user typed made into a URL, and the checks
// that keep the frame on ordinary web pages. The frame runs its page's scripts with that page's
// own origin, so a page at one of the app's own addresses would run with the app's rights: those
// are refused, and so is every scheme but http and https.

export type AddressError = "empty" | "notWeb" | "ownAddress";

export type Normalized = { ok: true; url: string } | { ok: false; error: "empty" };

const SCHEME = /^https?:\/\//i;
const LOCALHOST = /^localhost(?=[:/]|$)/i;
const IPV4 = /^\d{1,3}(?:\.\d{1,3}){3}(?=[:/]|$)/;
const DOMAIN = /^[\w.-]+\.[a-z]{2,}/i;

/** The address bar's text as the URL to show. */
export function normalizeAddress(text: string): Normalized {
  const t = text.trim();
  if (t === "") return { ok: false, error: "empty" };
  if (SCHEME.test(t)) return { ok: true, url: t };
  if (LOCALHOST.test(t) || IPV4.test(t)) return { ok: true, url: `http://${t}` };
  if (DOMAIN.test(t)) return { ok: true, url: `https://${t}` };
  return { ok: true, url: t };
}

const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1", "0.0.0.0", "[::1]"]);

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Whether the URL points at this machine by one of the usual local names. */
export function isLocalUrl(text: string): boolean {
  const url = parse(text);
  if (!url) return false;
  const host = url.hostname.toLowerCase();
  return LOCAL_HOSTS.has(host) || host.endsWith(".localhost");
}

/** Any name that reaches this machine's loopback interface. */
function isLoopbackHost(host: string): boolean {
  const h = host.toLowerCase();
  return LOCAL_HOSTS.has(h) || h.endsWith(".localhost") || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h) || h === "[::ffff:7f00:1]";
}

function effectivePort(url: { protocol: string; port: string }): string {
  if (url.port !== "") return url.port;
  return url.protocol === "https:" ? "443" : url.protocol === "http:" ? "80" : "";
}

/** Where the app's own page lives: the window's location. */
export interface AppLocation {
  protocol: string;
  hostname: string;
  port: string;
}

/**
 * Why a URL may not be shown in the frame, or null when it may. Only absolute http and https
 * addresses are shown (a relative text would resolve against the app's own page); an address that
 * reaches the app's own page server (same scheme, a loopback name and the same port, when the app
 * is served over loopback) is refused.
 */
export function previewUrlProblem(text: string, app: AppLocation): AddressError | null {
  const url = parse(text);
  if (!url || (url.protocol !== "http:" && url.protocol !== "https:")) return "notWeb";
  const appHttp = app.protocol === "http:" || app.protocol === "https:";
  if (appHttp && effectivePort(url) === effectivePort(app)) {
    const sameHost = url.hostname.toLowerCase() === app.hostname.toLowerCase();
    if (sameHost || (isLoopbackHost(app.hostname) && isLoopbackHost(url.hostname))) return "ownAddress";
  }
  return null;
}

/** The page's own location, for `previewUrlProblem`. */
export function appLocation(): AppLocation {
  const { protocol, hostname, port } = window.location;
  return { protocol, hostname, port };
}

/** The URL's origin when it has one ("null" origins count as none). */
export function originOf(text: string): string | null {
  const url = parse(text);
  if (!url || url.origin === "null") return null;
  return url.origin;
}
