// The loopback transport's token. The page address carries it once, in its fragment, which a
// browser never sends to a server; the page drops it from the address bar and history and keeps
// it in its tab's session storage, which belongs to this origin (the port included) and this tab
// alone, so a reload of the page keeps its access (a cookie would reach every port of the host).
// Calls send it as a bearer header, the event socket as its first message. Pages in the app window
// (the tavro: origin) have none and need none.
const KEY = "tavro.loopback.token";
let token: string | null = null;

function kept(): string | null {
  try {
    const value = globalThis.sessionStorage?.getItem(KEY) ?? null;
    return value !== null && /^[0-9a-fA-F]+$/.test(value) ? value : null;
  } catch {
    return null;
  }
}

function keep(value: string): void {
  try {
    globalThis.sessionStorage?.setItem(KEY, value);
  } catch {
    // no session storage: the token lasts as long as the page
  }
}

function take(): void {
  const loc = globalThis.location;
  if (!loc || (loc.protocol !== "http:" && loc.protocol !== "https:")) return;
  const match = /(^#|&)token=([0-9a-fA-F]+)/.exec(loc.hash);
  if (!match) {
    token = kept();
    return;
  }
  token = match[2] ?? null;
  if (token) keep(token);
  const rest = loc.hash.replace(/(^#|&)token=[0-9a-fA-F]+/, (_m, lead: string) => (lead === "#" ? "#" : "")).replace(/^#&/, "#");
  try {
    globalThis.history?.replaceState(globalThis.history.state, "", loc.pathname + loc.search + (rest === "#" ? "" : rest));
  } catch {
    // no history to clean (a detached document): the token still works
  }
}

take();

/** The token this page was given, or null. */
export function loopbackToken(): string | null {
  return token;
}
