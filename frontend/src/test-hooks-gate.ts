// Whether this page sets up the doors for browser automation. They are loaded only for test runs:
// in the window when the shell says it runs one (its page script marks `__TAVRO_WINDOW__`), over
// the loopback transport when the page's address asks for them (`#...&test-hooks`). A user's
// window never asks, never loads them, and the shell would not serve them to it.
export const TEST_HOOKS_MARK = "test-hooks";

export function testHooksWanted(loc: Pick<Location, "protocol" | "hash"> | undefined = globalThis.location): boolean {
  const win = (globalThis as { __TAVRO_WINDOW__?: { testHooks?: unknown } }).__TAVRO_WINDOW__;
  if (win?.testHooks === true) return true;
  if (!loc || (loc.protocol !== "http:" && loc.protocol !== "https:")) return false;
  return loc.hash.slice(1).split("&").includes(TEST_HOOKS_MARK);
}
