// The loopback transport's token. The page address carries it once, in its fragment, which a
// browser never sends to a server; the page keeps it in memory and drops it from the address bar
// and history. Calls send it as a bearer header, the event socket as its first message. Pages in
// the app window (the tavro: origin) have none and need none.
let token: string | null = null;

function take(): void {
  const loc = globalThis.location;
  if (!loc || (loc.protocol !== "http:" && loc.protocol !== "https:")) return;
  const match = /(^#|&)token=([0-9a-fA-F]+)/.exec(loc.hash);
  if (!match) return;
  token = match[2] ?? null;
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
