// Whether a remote site lets itself be shown inside another page: asked once per origin for the
// page's life, through the native HTTP client (the page itself cannot read another site's
// headers), and shared by every preview tab.
import { createStore } from "zustand/vanilla";
import type { AiHttpResponse } from "../../lib/native-ai-http";
import { isLocalUrl, originOf } from "./address";

export type Verdict = "probing" | "clean" | "blocked" | "unknown";

/** How long the test may take before the site counts as unknown. */
export const PROBE_LIMIT_MS = 2500;

/** Whether a site's reply headers (names in lower case) forbid showing it in a frame. */
export function forbidsFraming(headers: Record<string, string>): boolean {
  const xfo = headers["x-frame-options"];
  if (xfo !== undefined && xfo.trim().toLowerCase() !== "allowall") return true;
  const csp = headers["content-security-policy"];
  if (csp === undefined) return false;
  // Several policies may arrive joined by commas; each one's frame-ancestors applies.
  for (const policy of csp.split(",")) {
    for (const directive of policy.split(";")) {
      const [name, ...sources] = directive.trim().split(/\s+/);
      if (name?.toLowerCase() === "frame-ancestors" && !sources.includes("*")) return true;
    }
  }
  return false;
}

export type FetchHeaders = (url: string, method: string, signal: AbortSignal) => Promise<AiHttpResponse>;

/** HEAD, then GET when HEAD is refused; "unknown" on failure or after the time limit. */
export async function probeFraming(url: string, fetchHeaders: FetchHeaders, limitMs = PROBE_LIMIT_MS): Promise<Verdict> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    let reply = await fetchHeaders(url, "HEAD", abort.signal);
    if (reply.status >= 400) reply = await fetchHeaders(url, "GET", abort.signal);
    return forbidsFraming(reply.headers) ? "blocked" : "clean";
  } catch {
    return "unknown";
  } finally {
    clearTimeout(timer);
  }
}

export const verdictStore = createStore<{ verdicts: Record<string, Verdict> }>()(() => ({ verdicts: {} }));

/** The verdict for a URL as far as it is known; null for local URLs and no URL (never tested). */
export function verdictOf(verdicts: Readonly<Record<string, Verdict>>, url: string): Verdict | null {
  if (url === "" || isLocalUrl(url)) return null;
  const origin = originOf(url);
  if (origin === null) return "unknown";
  return verdicts[origin] ?? "probing";
}

/** Starts the test of a URL's origin unless one has run or runs (once per origin and page). */
export function startProbe(url: string, fetchHeaders: FetchHeaders): void {
  if (url === "" || isLocalUrl(url)) return;
  const origin = originOf(url);
  if (origin === null || verdictStore.getState().verdicts[origin]) return;
  const set = (v: Verdict) => verdictStore.setState((s) => ({ verdicts: { ...s.verdicts, [origin]: v } }));
  set("probing");
  void probeFraming(url, fetchHeaders).then(set);
}
