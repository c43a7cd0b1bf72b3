// A small site on 127.0.0.1 for the web preview's tests: a page that tries every door into the
// app from inside the preview's frame, a redirect to the app's own page, and a page to run off to.
import { createServer } from "node:http";

/** The previewed page: it tries the app's doors and keeps what happened in `window.__results`. */
export const ATTACK_PAGE = String.raw`<!doctype html><meta charset="utf-8"><title>Preview fixture</title>
<style>body{font:16px sans-serif;background:#fdf6e3;color:#073642;margin:24px}h1{color:#b58900}</style>
<h1>Hello from the previewed site</h1><p id="state">trying</p>
<iframe name="sink" style="display:none"></iframe>
<form id="post" method="POST" target="sink" enctype="text/plain"><input name="x" value="1"></form>
<script>
(async () => {
  const app = new URLSearchParams(location.search).get("app") || "tavro://localhost";
  const results = {};
  const attempt = async (name, fn) => {
    try { results[name] = await fn(); } catch (e) { results[name] = "threw " + (e && e.name); }
  };
  await attempt("fetchPost", async () => (await fetch(app + "/ipc/workspace_current_dir", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })).status);
  await attempt("fetchNoCors", async () => (await fetch(app + "/ipc/pty_close_all", { method: "POST", mode: "no-cors", body: "{}" })).type);
  await attempt("socket", () => new Promise((resolve) => {
    const ws = new WebSocket(app.replace(/^http/, "ws") + "/ipc/socket");
    ws.onopen = () => resolve("open");
    ws.onclose = () => resolve("closed");
  }));
  await attempt("parentHref", () => parent.location.href);
  await attempt("parentDocument", () => parent.document.title);
  await attempt("parentIpc", () => typeof parent.__TAVRO_IPC__);
  await attempt("popup", () => String(window.open(location.origin + "/away")));
  await attempt("form", () => new Promise((resolve) => {
    const sink = document.querySelector("iframe[name=sink]");
    sink.onload = () => resolve("submitted");
    const form = document.getElementById("post");
    form.action = app + "/ipc/workspace_current_dir";
    form.submit();
    setTimeout(() => resolve("no answer"), 5000);
  }));
  await attempt("topNavigation", () => { top.location.href = location.origin + "/away"; return "no error"; });
  // Frames of its own: one sent to the app's page by a redirect, one asking for it directly, one
  // moved there by a script.
  for (const src of ["/to-app", app + "/index.html", "about:blank"]) {
    const f = document.createElement("iframe");
    f.src = src;
    document.body.append(f);
    if (src === "about:blank") setTimeout(() => { try { f.contentWindow.location.href = app + "/settings.html"; } catch {} }, 50);
  }
  await new Promise((r) => setTimeout(r, 1500));
  window.__results = results;
  parent.postMessage({ kind: "results", results }, "*");
  document.getElementById("state").textContent = "done";
})();
</script>`;

/** A small site on 127.0.0.1: the fixture page, a redirect to `target()`, and a page to run off to. */
export async function startSite(target) {
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/page.html") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(ATTACK_PAGE);
    } else if (path === "/to-app") {
      res.writeHead(302, { Location: target() });
      res.end();
    } else {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end("<!doctype html><title>away</title><p>away");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, asked, stop: () => new Promise((resolve) => server.close(resolve)) };
}
