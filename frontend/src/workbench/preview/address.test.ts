import { describe, expect, it } from "vitest";
import { type AppLocation, isLocalUrl, normalizeAddress, previewUrlProblem } from "./address";

describe("normalizeAddress", () => {
  it.each([
    ["localhost:5173", "http://localhost:5173"],
    ["localhost", "http://localhost"],
    ["localhost/app", "http://localhost/app"],
    ["  example.org  ", "https://example.org"],
    ["docs.example.co.uk/path?q=1", "https://docs.example.co.uk/path?q=1"],
    ["192.168.1.2/app", "http://192.168.1.2/app"],
    ["10.0.0.1:8080", "http://10.0.0.1:8080"],
    ["HTTP://Example.org", "HTTP://Example.org"],
    ["https://example.org/x", "https://example.org/x"],
    ["about:blank", "about:blank"],
    ["localhostish", "localhostish"],
    ["1.2.3", "1.2.3"],
  ])("%j gives %j", (text, url) => {
    expect(normalizeAddress(text)).toEqual({ ok: true, url });
  });

  it("refuses an empty or blank text", () => {
    expect(normalizeAddress("   ")).toEqual({ ok: false, error: "empty" });
  });
});

describe("isLocalUrl", () => {
  it.each([
    ["http://localhost:3000", true],
    ["http://127.0.0.1:8000/x", true],
    ["http://0.0.0.0:5000", true],
    ["http://[::1]:4200", true],
    ["http://app.localhost:5173", true],
    ["https://example.org", false],
    ["http://192.168.1.2", false],
    ["localhost:3000", false],
    ["not a url", false],
  ])("%s → %s", (url, local) => {
    expect(isLocalUrl(url)).toBe(local);
  });
});

describe("previewUrlProblem", () => {
  const inWindow: AppLocation = { protocol: "tavro:", hostname: "localhost", port: "" };
  const overLoopback: AppLocation = { protocol: "http:", hostname: "127.0.0.1", port: "41234" };

  it.each<[string, AppLocation, string | null]>([
    // Ordinary pages, local and remote.
    ["http://localhost:5173/", inWindow, null],
    ["https://example.org/", inWindow, null],
    ["http://127.0.0.1:41234/", inWindow, null],
    ["http://localhost:5173/", overLoopback, null],
    ["http://127.0.0.1:41235/", overLoopback, null],
    ["https://example.org:41234/", overLoopback, null],
    // Not a web page: the frame would resolve or run it against the app.
    ["about:blank", inWindow, "notWeb"],
    ["tavro://localhost/index.html", inWindow, "notWeb"],
    ["javascript:alert(1)", inWindow, "notWeb"],
    ["data:text/html,<script>1</script>", inWindow, "notWeb"],
    ["file:///etc/passwd", inWindow, "notWeb"],
    ["blob:http://localhost/abc", inWindow, "notWeb"],
    ["index.html", inWindow, "notWeb"],
    ["/ipc/pty_write", overLoopback, "notWeb"],
    // The loopback page server, under any name that reaches it.
    ["http://127.0.0.1:41234/", overLoopback, "ownAddress"],
    ["http://127.0.0.1:41234/index.html#x", overLoopback, "ownAddress"],
    ["http://localhost:41234/", overLoopback, "ownAddress"],
    ["http://LOCALHOST:41234/", overLoopback, "ownAddress"],
    ["http://[::1]:41234/", overLoopback, "ownAddress"],
    ["http://0.0.0.0:41234/", overLoopback, "ownAddress"],
    ["http://127.1.2.3:41234/", overLoopback, "ownAddress"],
    ["http://2130706433:41234/", overLoopback, "ownAddress"],
    ["http://0x7f.1:41234/", overLoopback, "ownAddress"],
    ["http://[::ffff:127.0.0.1]:41234/", overLoopback, "ownAddress"],
    ["http://app.localhost:41234/", overLoopback, "ownAddress"],
    ["https://127.0.0.1:41234/", overLoopback, "ownAddress"],
  ])("%s (app at %o) → %s", (url, app, problem) => {
    expect(previewUrlProblem(url, app)).toBe(problem);
  });

  it("refuses a page server on the default port when the app is served there", () => {
    const app: AppLocation = { protocol: "http:", hostname: "localhost", port: "" };
    expect(previewUrlProblem("http://127.0.0.1/", app)).toBe("ownAddress");
    expect(previewUrlProblem("http://127.0.0.1:8080/", app)).toBeNull();
  });
});
