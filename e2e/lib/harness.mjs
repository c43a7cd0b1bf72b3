// Starts the real native process headless with its loopback transport and drives its pages in
// Debian's Chromium. Nothing here downloads a browser.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../..");
export const buildDir = resolve(join(here, ".."), process.env.TAVRO_BUILD_DIR ?? "../build");
export const artifactsDir = join(repoRoot, "test-artifacts", "e2e");

/** In a loopback page's address fragment: the page loads the doors for automation. */
export const TEST_HOOKS_MARK = "test-hooks";
/**
 * The doors' scripts, from the front-end build: the executable carries none, so the browser's
 * requests for them are answered here (and the window's by the smoke tools, from this folder).
 */
export const testAssetsDir = join(repoRoot, "frontend", "dist", "assets", "test");
const TEST_ASSETS_PATH = "/assets/test/";

const CHROMIUM = process.env.TAVRO_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--headless=new",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** A folder of our own under the system temp dir, removed by the returned function. */
export function tempDir(prefix) {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), `tavro-e2e-${prefix}-`)));
  return { dir, remove: () => removeTree(dir) };
}

/**
 * Removes a folder; a window's web process can outlive the window for a few seconds on a loaded
 * machine and keep filling its shader cache, so a folder that refills is tried again for a while.
 */
function removeTree(dir) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 3, retryDelay: 50 });
      return;
    } catch (error) {
      if (!["ENOTEMPTY", "EBUSY"].includes(error?.code) || Date.now() > deadline) throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 500);
    }
  }
}

/**
 * Starts `<build>/tavro --headless --loopback=0 --loopback-url-file=<tmp>/url [args...]` with its
 * own HOME and XDG folders, and waits for the page URL.
 * `workDir`: a folder the caller owns (from `tempDir`) to hold HOME and the XDG folders, so that a
 * later start with the same folder finds what this one wrote; stop() then leaves it in place.
 * `env`: variables set on top of the test's own (PATH with the test peers, for one).
 * `onboarding`: leave the getting-started checklist as a new user meets it (else it starts
 * dismissed). `settings`: stored preferences the app starts with (a first start only).
 * `keyring`: run the app under tests/secrets/secret_service.sh, with a fresh, unlocked GNOME
 * Keyring on a private session bus, so that the secrets commands reach a real Secret Service.
 * The URL carries the token in its fragment, and the mark that makes the page load its automation
 * doors (`window.__TAVRO_IPC__`, `__TAVRO_TERMINAL__`, ...): `page(path)` gives the address of
 * another page with both, `page(path, { testHooks: false })` the address a user's page would have.
 * Returns { url, writtenUrl (as the app wrote it), origin, token, page(path, options), urlFileMode, process (under `keyring`, the script
 * that runs the app), home, dataDir, output(), stop() }.
 */
export async function startApp({ args = [], timeoutMs = 20_000, workDir = null, env = {}, onboarding = false, settings: stored = {}, keyring = false } = {}) {
  const binary = join(buildDir, "tavro");
  if (!existsSync(binary)) throw new Error(`no ${binary}: build the native side first, or set TAVRO_BUILD_DIR`);
  const work = workDir ? { dir: workDir, remove: () => {} } : tempDir("app");
  const home = join(work.dir, "home");
  const runtime = join(work.dir, "runtime");
  for (const d of [home, join(home, ".config"), join(home, ".local", "share"), join(home, ".cache")]) mkdirSync(d, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  // The getting-started card would cover the window of every test: it is dismissed unless a test
  // is about it (or the folder already holds the user's settings).
  const settings = join(home, ".local", "share", "app.tavro.desktop", "tavro-settings.json");
  if (!existsSync(settings) && (!onboarding || Object.keys(stored).length > 0)) {
    mkdirSync(dirname(settings), { recursive: true });
    writeFileSync(settings, JSON.stringify({ ...(onboarding ? {} : { onboardingDismissed: true }), ...stored }));
  }
  const urlFile = join(work.dir, "url");
  // A reused folder still holds the previous run's URL.
  rmSync(urlFile, { force: true });

  const appArgs = ["--headless", "--loopback=0", `--loopback-url-file=${urlFile}`, ...args];
  const appEnv = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime,
    ...env,
  };
  // The keyring script points HOME and the XDG folders at a temp folder of its own (where the
  // keyring lives); the app gets ours back, and writes its process id, since SIGTERM has to reach
  // the app itself for the script to end the keyring and the bus after it.
  const pidFile = join(work.dir, "app.pid");
  const [command, commandArgs] = keyring
    ? [
        join(repoRoot, "tests", "secrets", "secret_service.sh"),
        ["keyring", "env", ...Object.entries(appEnv).filter(([, v]) => v !== undefined).map(([k, v]) => `${k}=${v}`), "sh", "-c", 'echo $$ >"$0" && exec "$@"', pidFile, binary, ...appArgs],
      ]
    : [binary, appArgs];
  if (keyring) rmSync(pidFile, { force: true });
  const child = spawn(command, commandArgs, {
    cwd: work.dir,
    env: { ...process.env, ...appEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  let exited = null;
  const exitedPromise = new Promise((res) =>
    child.once("exit", (code, signal) => {
      exited = { code, signal };
      res(exited);
    }),
  );
  child.once("error", (err) => {
    exited = { code: null, signal: null, error: err };
  });

  const appPid = () => {
    if (!keyring) return child.pid;
    try {
      return Number(readFileSync(pidFile, "utf8").trim()) || null;
    } catch {
      return null;
    }
  };
  const signal = (sig, pids = [appPid(), child.pid]) => {
    for (const pid of new Set(pids)) {
      try {
        if (pid) process.kill(pid, sig);
      } catch {
        // gone already
      }
    }
  };
  const stop = async () => {
    if (exited === null) {
      // Under the keyring script only the app is signalled: the script then ends the rest.
      if (keyring) signal("SIGTERM", [appPid() ?? child.pid]);
      else child.kill("SIGTERM");
      const done = await Promise.race([exitedPromise, sleep(5_000).then(() => null)]);
      if (done === null) {
        signal("SIGKILL");
        await exitedPromise;
      }
    }
    work.remove();
  };

  const deadline = Date.now() + timeoutMs;
  let url = "";
  while (Date.now() < deadline) {
    if (exited !== null) {
      await stop();
      throw new Error(`tavro exited before writing its URL (${JSON.stringify(exited)}):\n${output}`);
    }
    try {
      url = readFileSync(urlFile, "utf8").trim();
    } catch {
      url = "";
    }
    if (url !== "") break;
    await sleep(50);
  }
  if (url === "") {
    await stop();
    throw new Error(`tavro wrote no URL to ${urlFile} within ${timeoutMs} ms:\n${output}`);
  }
  const parsed = new URL(url);
  const token = new URLSearchParams(parsed.hash.slice(1)).get("token");
  const page = (path, { testHooks = true } = {}) => `${parsed.origin}${path}#token=${token}${testHooks ? `&${TEST_HOOKS_MARK}` : ""}`;
  return {
    url: page(parsed.pathname),
    writtenUrl: url,
    origin: parsed.origin,
    token,
    page,
    urlFileMode: statSync(urlFile).mode & 0o777,
    process: child,
    home,
    dataDir: join(home, ".local", "share", "app.tavro.desktop"),
    output: () => output,
    stop,
  };
}

/**
 * Debian's Chromium through playwright-core; `launch` gives each browser a fresh profile folder.
 * `args`: switches on top of ours (a host resolver rule, for one).
 */
export async function launchBrowser({ args = [] } = {}) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: [...CHROMIUM_ARGS, ...args] });
  // Every context serves the doors' scripts from the build, as the app no longer does.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...a) => {
    const context = await newContext(...a);
    await context.route((url) => url.pathname.startsWith(TEST_ASSETS_PATH), serveTestAsset);
    return context;
  };
  browser.newPage = async (...a) => (await browser.newContext(...a)).newPage();
  return browser;
}

async function serveTestAsset(route) {
  const name = new URL(route.request().url()).pathname.slice(TEST_ASSETS_PATH.length);
  let body = null;
  try {
    if (/^[A-Za-z0-9._-]+$/.test(name) && !name.startsWith(".")) body = readFileSync(join(testAssetsDir, name));
  } catch {
    // not built
  }
  await route.fulfill(body ? { status: 200, contentType: "text/javascript", body } : { status: 404, contentType: "text/plain", body: "Not Found\n" });
}

/**
 * The app and a browser for the tests of the enclosing describe block: both start before its
 * tests and stop after them. `launch`: a temp folder of that prefix, passed as the launch
 * directory and removed at the end. `start`: startApp's options, or a function (run first in the
 * before hook) that answers them, for what must be in place before the app starts.
 * Answers { app, browser, launch }, filled in before the tests run; a test that restarts the app
 * sets `app` to the new one, which is then the one stopped.
 */
export function useApp({ launch = null, start = {} } = {}) {
  const session = { app: null, browser: null, launch: launch ? tempDir(launch) : null };
  before(async () => {
    const options = typeof start === "function" ? await start() : start;
    const args = [...(session.launch ? [session.launch.dir] : []), ...(options.args ?? [])];
    session.app = await startApp({ ...options, args });
    session.browser = await launchBrowser();
  });
  after(async () => {
    await session.browser?.close();
    await session.app?.stop();
    session.launch?.remove();
  });
  return session;
}

/**
 * Opens a page of the app (`path`, else the main page) with the token, in `target`: a browser
 * (the page gets a fresh context, of `viewport` when given) or a context. `beforeGoto(page)`
 * runs before the page loads (routes, listeners); `ready`, a page function, is waited for after.
 * The page has `window.__recording` (see recordingChannel). Answers { page, problems } (the
 * page's errors, see watchPage).
 */
export async function openPage(target, app, { path = null, viewport = null, ready = null, timeout = 30_000, beforeGoto = null } = {}) {
  const context = typeof target.newContext === "function" ? await target.newContext(viewport ? { viewport } : {}) : target;
  const page = await context.newPage();
  const problems = watchPage(page);
  await page.addInitScript(recordingChannel);
  if (beforeGoto) await beforeGoto(page);
  await page.goto(path ? app.page(path) : app.url);
  if (ready) await page.waitForFunction(ready, null, { timeout });
  return { page, problems };
}

/**
 * Page code: `window.__recording(until)` answers a fresh Channel (`channel`) that keeps every
 * message in `seen`, and `reached`, a promise of the first message `until` accepts.
 */
function recordingChannel() {
  window.__recording = (until) => {
    const channel = new window.__TAVRO_IPC__.Channel();
    const seen = [];
    let reach;
    const reached = new Promise((resolve) => (reach = resolve));
    channel.onmessage = (m) => {
      seen.push(m);
      if (until(m)) reach(m);
    };
    return { channel, seen, reached };
  };
}

/** The placeholder for a channel in call arguments written as data (see installChannelFiller). */
export const CHANNEL = "$channel";

/**
 * Puts `window.__withChannels(args)` into the page: `args` with every CHANNEL string, at any
 * depth, replaced by a fresh Channel whose messages are dropped, for calls written as data.
 */
export async function installChannelFiller(page) {
  await page.evaluate((mark) => {
    const { Channel } = window.__TAVRO_IPC__;
    const fill = (v) => {
      if (v === mark) {
        const c = new Channel();
        c.onmessage = () => {};
        return c;
      }
      if (Array.isArray(v)) return v.map(fill);
      if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, fill(x)]));
      return v;
    };
    window.__withChannels = fill;
  }, CHANNEL);
}

/**
 * Calls `ai_http_stream` from `page` with `args` and a channel of its own (`args.json`, when
 * given, sent as the body): answers the command's reply and the channel's messages up to its end
 * or error event, body chunks as arrays of bytes.
 */
export function streamFromPage(page, args) {
  return page.evaluate(async ({ json, ...args }) => {
    const { channel: onEvent, seen, reached } = window.__recording((m) => m.kind === "end" || m.kind === "error");
    if (json !== undefined) args.body = Array.from(new TextEncoder().encode(JSON.stringify(json)));
    const reply = await window.__TAVRO_IPC__.invoke("ai_http_stream", { ...args, allowPrivateNetwork: true, onEvent });
    // The reply can overtake the channel's last events: the end event is the end.
    await reached;
    return { reply, messages: seen.map((m) => (m instanceof Uint8Array ? Array.from(m) : m)) };
  }, args);
}

/**
 * Waits until the app's store file `name` (in its data folder) holds what `holds` accepts, and
 * answers the parsed file. A page shows a change before the store has written it, so a test that
 * checks the file waits for the write.
 */
export async function storedJson(app, name, holds, timeoutMs = 20_000) {
  const file = join(app.dataDir, name);
  const end = Date.now() + timeoutMs;
  for (;;) {
    let value = null;
    try {
      value = JSON.parse(readFileSync(file, "utf8"));
    } catch {
      // Not written yet.
    }
    if (value !== null && holds(value)) return value;
    if (Date.now() > end) throw new Error(`${name} did not come to hold what was awaited within ${timeoutMs} ms; it holds ${JSON.stringify(value)}`);
    await sleep(50);
  }
}

/** Saves a screenshot of the page under test-artifacts/e2e/<name>.png. */
export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const file = join(artifactsDir, `${name.replace(/[^\w.-]+/g, "_")}.png`);
  // Animations run to their end first, so the picture shows where they settle.
  await page.screenshot({ path: file, fullPage: true, animations: "disabled" });
  return file;
}

/** Collects the page's console errors and uncaught exceptions, for the failure message. */
export function watchPage(page) {
  const problems = [];
  page.on("pageerror", (err) => problems.push(`pageerror: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  return problems;
}

/**
 * A `beforeGoto` for pages that open the settings window: headless there is no window to open, so
 * each open_settings_window call is recorded in `calls` (its arguments) and answered here.
 */
export function recordSettingsWindow(calls) {
  return (page) =>
    page.route(/\/ipc\/open_settings_window$/, async (route) => {
      calls.push(JSON.parse(route.request().postData() ?? "null"));
      await route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
}
