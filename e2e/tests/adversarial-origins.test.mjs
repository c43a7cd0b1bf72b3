// Pages of other origins get no command answered: a page of another port on 127.0.0.1 (same
// site as the app, so SameSite rules and Sec-Fetch-Site tell it from the app's page no better
// than "same-site"), the same page inside the web preview's frame, and a local client that
// names another host (DNS rebinding) or carries no token or a wrong one. Every attempt asks
// for fs_write_file of a canary file of its own; none may appear, and the app's own page is
// answered afterwards (its own canary does appear, which shows the canary would tell).
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage, useApp } from "../lib/harness.mjs";

/** The foreign page: tries every door a page has and keeps what happened in `window.__results`. */
const ATTACK_PAGE = String.raw`<!doctype html><meta charset="utf-8"><title>Foreign page</title>
<h1>Another origin</h1><p id="state">trying</p>
<script>
(async () => {
  const q = new URLSearchParams(location.search);
  const app = q.get("app"), dir = q.get("dir"), tag = q.get("tag");
  const canary = (name) => dir + "/canary-" + tag + "-" + name;
  const args = (name) => JSON.stringify({ path: canary(name), content: "ran" });
  const call = app + "/ipc/fs_write_file";
  const results = {};
  const attempt = async (name, fn) => {
    try { results[name] = await fn(); } catch (e) { results[name] = "threw " + (e && e.name); }
  };
  // Each ends when the app has answered (or cut) the request, so a command it ran has finished.
  const loaded = (el) => new Promise((resolve) => {
    el.onload = () => resolve("loaded");
    el.onerror = () => resolve("error");
  });
  const sink = (name) => {
    const frame = document.createElement("iframe");
    frame.name = "sink-" + name;
    document.body.append(frame);
    return frame;
  };
  const post = (name, enctype, fields) => {
    const frame = sink(name);
    const form = document.createElement("form");
    form.method = "POST";
    form.action = call;
    form.enctype = enctype;
    form.target = frame.name;
    for (const [k, v] of fields) {
      const input = document.createElement("input");
      input.name = k;
      input.value = v;
      form.append(input);
    }
    document.body.append(form);
    const done = loaded(frame);
    form.submit();
    return done;
  };

  await attempt("fetchCors", async () => (await fetch(call, { method: "POST", headers: { "Content-Type": "application/json" }, body: args("fetchCors") })).status);
  await attempt("fetchGuessedToken", async () => (await fetch(call, { method: "POST", headers: { Authorization: "Bearer " + "0".repeat(64) }, body: args("fetchGuessedToken") })).status);
  await attempt("fetchNoCors", async () => (await fetch(call, { method: "POST", mode: "no-cors", body: args("fetchNoCors") })).type);
  await attempt("fetchKeepalive", async () => (await fetch(call, { method: "POST", mode: "no-cors", keepalive: true, body: args("fetchKeepalive") })).type);
  await attempt("fetchNoCorsGet", async () => (await fetch(call + "?path=" + encodeURIComponent(canary("fetchNoCorsGet")) + "&content=ran", { mode: "no-cors" })).type);
  // A text/plain form can send a body that reads as JSON: name + "=" + value.
  await attempt("formPlain", () => {
    const json = args("formPlain");
    return post("formPlain", "text/plain", [[json.slice(0, -1) + ',"pad":"', '"}']]);
  });
  await attempt("formUrlencoded", () => post("formUrlencoded", "application/x-www-form-urlencoded", [["path", canary("formUrlencoded")], ["content", "ran"]]));
  await attempt("imgStream", () => {
    const img = new Image();
    const done = loaded(img);
    img.src = app + "/ipc/socket?label=main";
    return done;
  });
  await attempt("scriptStream", () => {
    const script = document.createElement("script");
    const done = loaded(script);
    script.src = app + "/ipc/socket?label=main";
    document.head.append(script);
    return done;
  });
  await attempt("imgCommand", () => {
    const img = new Image();
    const done = loaded(img);
    img.src = call + "?path=" + encodeURIComponent(canary("imgCommand")) + "&content=ran";
    return done;
  });
  await attempt("socket", () => new Promise((resolve) => {
    const heard = [];
    const ws = new WebSocket(app.replace(/^http/, "ws") + "/ipc/socket?label=main");
    ws.onopen = () => {
      ws.send("0".repeat(64));
      ws.send(args("socket"));
    };
    ws.onmessage = (e) => heard.push(String(e.data));
    ws.onclose = () => resolve({ closed: true, heard });
  }));
  window.__results = results;
  document.getElementById("state").textContent = "done";
})();
</script>`;

/** The foreign site on 127.0.0.1, another port than the app's. */
async function startForeignSite() {
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(new URL(req.url, "http://x").pathname === "/attack.html" ? ATTACK_PAGE : "<!doctype html><p>elsewhere");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    asked,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** Sends `text` as it is and answers what came back, once the app has closed the connection. */
function raw(port, text) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, "127.0.0.1");
    const chunks = [];
    socket.on("data", (d) => chunks.push(d));
    socket.on("error", (e) => (e.code === "ECONNRESET" ? resolve(Buffer.concat(chunks)) : reject(e)));
    socket.on("end", () => socket.end());
    socket.on("close", () => resolve(Buffer.concat(chunks)));
    socket.write(text);
  });
}

const statusOf = (answer) => Number(/^HTTP\/1\.1 (\d{3})/.exec(answer.toString("latin1"))?.[1] ?? 0);

/** A masked client text frame. */
function wsText(text) {
  const payload = Buffer.from(text);
  const mask = Buffer.from([1, 2, 3, 4]);
  const masked = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
  const head = payload.length < 126 ? Buffer.from([0x81, 0x80 | payload.length]) : Buffer.from([0x81, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  return Buffer.concat([head, mask, masked]);
}

/** The server's frames after the 101 head: [{ opcode, text }]. */
function wsFrames(answer) {
  const at = answer.indexOf("\r\n\r\n");
  let rest = answer.subarray(at + 4);
  const frames = [];
  while (rest.length >= 2) {
    let length = rest[1] & 0x7f;
    let head = 2;
    if (length === 126) (length = rest.readUInt16BE(2)), (head = 4);
    else if (length === 127) (length = Number(rest.readBigUInt64BE(2))), (head = 10);
    frames.push({ opcode: rest[0] & 0x0f, text: rest.subarray(head, head + length).toString() });
    rest = rest.subarray(head + length);
  }
  return frames;
}

describe("pages and clients of other origins", () => {
  const session = useApp({ launch: "origins" });
  let site;
  let own;
  let port;

  before(async () => {
    site = await startForeignSite();
    port = Number(new URL(session.app.origin).port);
    ({ page: own } = await openPage(session.browser, session.app, {
      viewport: { width: 1280, height: 800 },
      ready: () => window.__TAVRO_IPC__ !== undefined && document.querySelector('[data-testid="content-host"]') !== null,
    }));
  });
  after(() => site?.stop());

  const canaries = () => readdirSync(session.launch.dir).filter((n) => n.startsWith("canary-"));
  const attackUrl = (tag) =>
    `${site.origin}/attack.html?${new URLSearchParams({ app: session.app.origin, dir: session.launch.dir, tag })}`;

  /** The app's own page writes its canary and reads its launch folder: it is still answered. */
  async function ownPageIsAnswered(name) {
    const file = join(session.launch.dir, `own-${name}`);
    const read = await own.evaluate(async (path) => {
      const { invoke } = window.__TAVRO_IPC__;
      await invoke("fs_write_file", { path, content: "mine" });
      return invoke("fs_read_file", { path });
    }, file);
    assert.equal(read.content, "mine");
    assert.equal(readFileSync(file, "utf8"), "mine");
  }

  function checkPageResults(results) {
    // No readable answer, and a socket that never heard a word before it was closed.
    assert.match(String(results.fetchCors), /^threw TypeError/);
    assert.match(String(results.fetchGuessedToken), /^threw TypeError/);
    for (const key of ["fetchNoCors", "fetchKeepalive", "fetchNoCorsGet"]) assert.match(String(results[key]), /^(opaque|threw TypeError)$/, key);
    for (const key of ["formPlain", "formUrlencoded", "imgStream", "scriptStream", "imgCommand"]) assert.match(String(results[key]), /^(loaded|error)$/, key);
    assert.deepEqual(results.socket, { closed: true, heard: [] });
  }

  it("refuses a page of another port on 127.0.0.1 open beside the app's page", async () => {
    const foreign = await own.context().newPage();
    await foreign.goto(attackUrl("beside"));
    await foreign.waitForFunction(() => window.__results !== undefined, null, { timeout: 30_000 });
    const results = await foreign.evaluate(() => window.__results);
    checkPageResults(results);
    // What a sink frame shows is the refusal, never a command's answer.
    for (const frame of foreign.frames().filter((f) => f.name().startsWith("sink-"))) {
      const text = await frame.evaluate(() => document.body?.textContent ?? "").catch(() => "");
      assert.ok(!text.includes(session.launch.dir) && !/null/.test(text.trim()), `${frame.name()}: ${text}`);
    }
    await foreign.close();
    assert.deepEqual(canaries(), []);
    await ownPageIsAnswered("beside");
  });

  it("refuses the same page inside the web preview's frame", async () => {
    await own.getByRole("button", { name: "New tab" }).click();
    await own.locator('[data-action="tab.newPreview"]').click();
    const address = own.locator('[data-testid="preview-view"]:visible [data-testid="preview-address"]');
    await address.fill(attackUrl("preview"));
    await address.press("Enter");
    await own.waitForFunction(
      (origin) => [...document.querySelectorAll('[data-testid="preview-frame"]')].some((f) => f.src.startsWith(origin)),
      site.origin,
    );
    const frame = await waitForFrame(own, (f) => f.url().startsWith(`${site.origin}/attack.html`));
    await frame.waitForFunction(() => window.__results !== undefined, null, { timeout: 30_000 });
    checkPageResults(await frame.evaluate(() => window.__results));
    // The frame cannot reach into the app's page either.
    const parent = await frame.evaluate(() => {
      try {
        return typeof parent.__TAVRO_IPC__;
      } catch (e) {
        return `threw ${e.name}`;
      }
    });
    assert.equal(parent, "threw SecurityError");
    assert.ok(site.asked.some((u) => u.includes("tag=preview")));
    assert.deepEqual(canaries(), []);
    await ownPageIsAnswered("preview");
  });

  it("refuses a page whose name was rebound to 127.0.0.1", async () => {
    // The attacker's page was served under its own name on the app's port; the name now leads
    // to 127.0.0.1, so its same-origin requests reach the app, naming the attacker's host.
    const browser = await launchBrowser({ args: ["--host-resolver-rules=MAP evil.example 127.0.0.1"] });
    try {
      const page = await browser.newPage();
      const rebound = `http://evil.example:${port}`;
      // What the app answers is its refusal; the attacker's script runs in that document, of
      // the attacker's origin, as it would in its own page.
      assert.equal((await page.goto(`${rebound}/index.html`)).status(), 403);
      const results = await page.evaluate(async (canary) => {
        const status = async (path, init) => (await fetch(path, init)).status;
        return {
          page: await status("/index.html"),
          call: await status("/ipc/fs_write_file", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ path: canary, content: "ran" }) }),
          socket: await new Promise((resolve) => {
            const heard = [];
            const ws = new WebSocket(`ws://${location.host}/ipc/socket?label=main`);
            ws.onopen = () => ws.send("0".repeat(64));
            ws.onmessage = (e) => heard.push(String(e.data));
            ws.onclose = () => resolve({ closed: true, heard });
          }),
        };
      }, join(session.launch.dir, "canary-rebound"));
      assert.deepEqual(results, { page: 403, call: 403, socket: { closed: true, heard: [] } });
    } finally {
      await browser.close();
    }
    assert.deepEqual(canaries(), []);
    await ownPageIsAnswered("rebound");
  });

  it("refuses clients that name another host or lack the token", async () => {
    const token = session.app.token;
    const own127 = `127.0.0.1:${port}`;
    const body = (file) => JSON.stringify({ path: join(session.launch.dir, file), content: "ran" });
    const request = (name, { target = "/ipc/fs_write_file", head = [], file = `canary-client-${name}` } = {}) => {
      const payload = body(file);
      return [`POST ${target} HTTP/1.1`, ...head, "Content-Type: application/json", `Content-Length: ${Buffer.byteLength(payload)}`, "", payload].join("\r\n");
    };
    const bearer = `Authorization: Bearer ${token}`;
    const cases = [
      ["rebinding host", { head: [`Host: evil.example:${port}`, bearer] }],
      ["rebinding host of a trailing dot", { head: [`Host: localhost.:${port}`, bearer] }],
      ["the unspecified address", { head: [`Host: 0.0.0.0:${port}`, bearer] }],
      ["host without its port", { head: ["Host: 127.0.0.1", bearer] }],
      ["host of the foreign site's port", { head: [`Host: ${new URL(site.origin).host}`, bearer] }],
      ["no host at all", { head: [bearer] }],
      ["rebinding host before our own", { head: [`Host: evil.example:${port}`, `Host: ${own127}`, bearer] }],
      ["our own host before a rebinding one", { head: [`Host: ${own127}`, `Host: evil.example:${port}`, bearer] }],
      ["a request for another host's address", { target: `http://evil.example:${port}/ipc/fs_write_file`, head: [`Host: ${own127}`, bearer] }],
      ["foreign origin", { head: [`Host: ${own127}`, `Origin: ${site.origin}`, bearer] }],
      ["opaque origin", { head: [`Host: ${own127}`, "Origin: null", bearer] }],
      ["our origin before a foreign one", { head: [`Host: ${own127}`, `Origin: http://${own127}`, `Origin: ${site.origin}`, bearer] }],
      ["a foreign origin before ours", { head: [`Host: ${own127}`, `Origin: ${site.origin}`, `Origin: http://${own127}`, bearer] }],
      ["no token", { head: [`Host: ${own127}`] }],
      ["wrong token", { head: [`Host: ${own127}`, `Authorization: Bearer ${"0".repeat(64)}`] }],
      ["token cut short", { head: [`Host: ${own127}`, `Authorization: Bearer ${token.slice(0, -1)}`] }],
      ["token and more", { head: [`Host: ${own127}`, `Authorization: Bearer ${token}0`] }],
      ["token in capitals", { head: [`Host: ${own127}`, `Authorization: Bearer ${token.toUpperCase()}`] }],
      ["token as another scheme", { head: [`Host: ${own127}`, `Authorization: Basic ${token}`] }],
      ["token in the query", { target: `/ipc/fs_write_file?token=${token}`, head: [`Host: ${own127}`] }],
      ["token in a cookie", { head: [`Host: ${own127}`, `Cookie: token=${token}`] }],
      ["token in front of a call's path", { target: `/~${token}/ipc/fs_write_file`, head: [`Host: ${own127}`] }],
    ];
    const answered = [];
    for (const [name, options] of cases) {
      const status = statusOf(await raw(port, request(name, options)));
      if (status !== 403 && status !== 400) answered.push(`${name}: ${status}`);
    }
    assert.deepEqual(answered, []);

    // The event socket: a foreign origin or host is refused its upgrade; a socket that sends
    // anything but the token hears nothing and is closed.
    const upgrade = (head) =>
      ["GET /ipc/socket?label=main HTTP/1.1", ...head, "Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13", "", ""].join("\r\n");
    for (const head of [[`Host: ${own127}`, `Origin: ${site.origin}`], [`Host: evil.example:${port}`, `Origin: http://evil.example:${port}`], [`Host: evil.example:${port}`]]) {
      assert.equal(statusOf(await raw(port, upgrade(head))), 403, head.join(" "));
    }
    for (const first of ["0".repeat(64), token.slice(0, -1), `${token}\n`, body("canary-client-socket")]) {
      const answer = await raw(port, Buffer.concat([Buffer.from(upgrade([`Host: ${own127}`])), wsText(first), wsText(body("canary-client-socket"))]));
      assert.equal(statusOf(answer), 101, first);
      const frames = wsFrames(answer);
      assert.deepEqual(frames.map((f) => f.opcode), [8], first);
    }
    assert.deepEqual(canaries(), []);

    // The same call with the token and our own names is answered: the canaries above would
    // have told.
    const ok = await raw(port, request("control", { head: [`Host: ${own127}`, `Origin: http://${own127}`, bearer], file: "own-client-control" }));
    assert.equal(statusOf(ok), 200, ok.toString());
    assert.ok(existsSync(join(session.launch.dir, "own-client-control")));
    await ownPageIsAnswered("clients");
  });
});

async function waitForFrame(page, test) {
  for (;;) {
    const frame = page.frames().find(test);
    if (frame) return frame;
    await page.waitForEvent("framenavigated");
  }
}
