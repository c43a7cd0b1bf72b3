#!/usr/bin/env node
// Terminals in real windows as a user meets them, Tavro beside kitty, a VTE terminal
// (xfce4-terminal) and xterm, interleaved in one loop over several rounds. Each window is
// maximised by a window manager; real key events go in through the X test extension and what
// the window shows is read back from the X server (bench/xprobe.cpp). For each terminal:
// - start until the shell's output is on screen (the shell prints a magenta block as it starts,
//   and its prompt is one);
// - idle memory: PSS of the terminal and all its processes with one shell, 3 s after that;
// - CPU of all the terminal's processes while the shell waits at a bare prompt for 15 s;
// - keystroke to echo on screen, idle and while another (hidden) tab floods; the tab is left
//   with the chord each terminal switches with, and two pictures of the window show that the
//   quiet tab is in front: it stands still and shows far less than the flooding tab's own
//   picture (the run counts only then); meanwhile, the CPU the terminal's processes spend per
//   second (the flood's own sh and cat left out) and the pace of the flood;
// - an 80 MB coloured `cat` until its end is on screen (a magenta block printed after it, then
//   the prompt): wall time and the CPU seconds of all the terminal's processes (Tavro: the app,
//   the web view's processes and the shell), and for Tavro the bytes that reached the page, those
//   left out unseen and those dropped on the way (the native side's counters: Tavro runs its
//   shipped page, with no test code in it);
// - CPU of the terminal's processes while htop redraws in the window for 10 s;
// - the same while the real claude CLI (tests/peers/claude) draws its spinner for 20 s, the
//   project's stand-in of the model API holding the answer, then sits idle at its prompt for
//   15 s, the CLI's own processes left out;
// - CPU seconds and PSS of opening tabs until there are 10 (terminals with tabs);
// - for Tavro, keystroke to echo in the block view's input bar beside the raw terminal in the
//   same pane (measureBar).
// Tavro runs in both of its views: the block view a new user gets (an input bar over command
// blocks) and the plain terminal.
// Usage: bench/terminal_window.mjs <build dir>. The environment selects:
//   TAVRO_BENCH_ROUNDS (3), TAVRO_BENCH_MB (80), TAVRO_BENCH_KEYS (keys per echo run, 60),
//   TAVRO_BENCH_CONFIGS (Tavro's renderer set-ups, "auto" leaves the choice to the app as a user
//   gets it; "webgl" and "dom" force one), TAVRO_BENCH_VIEWS ("block,plain"),
//   TAVRO_BENCH_PEERS ("kitty,vte,xterm"), TAVRO_BENCH_TABS (10), TAVRO_BENCH_CPUS (a taskset
//   core list for everything the bench starts; the last three cores when not set, so every
//   terminal runs on the same CPUs), TAVRO_BENCH_DISPLAY (an X display to use instead of a new
//   Xvfb; it needs a window manager that maximises the windows), TAVRO_BENCH_SHOTS (a folder for
//   the pictures of the tab check), TAVRO_BENCH_TAVRO (another build's program), TAVRO_BENCH_PHASES (some of "idle,echo,cat,flood,htop,tabs" for a
//   quick look; all by default).
import { spawn, spawnSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { record } from "./results.mjs";
import { benchEnv } from "./terminal/env.mjs";
import { anonByProcess, comm, cpuSeconds, killTree, pssKb, saveSmaps, tree } from "./terminal/procs.mjs";
import { standsStill } from "./terminal/shots.mjs";
import { startProbe } from "./terminal/xprobe.mjs";

const build = resolve(process.argv[2] ?? "build");
// TAVRO_BENCH_TAVRO: another build's program, to set two builds side by side.
const tavroBin = resolve(process.env.TAVRO_BENCH_TAVRO ?? join(build, "tavro"));
const probeBin = join(build, "bench", "xprobe");
const bareBin = join(build, "bench", "bare_page");
const envList = (name, fallback) => (process.env[name] ?? fallback).split(",").map((s) => s.trim()).filter(Boolean);
const rounds = Number(process.env.TAVRO_BENCH_ROUNDS ?? 3);
const sizeMb = Number(process.env.TAVRO_BENCH_MB ?? 80);
const keys = Number(process.env.TAVRO_BENCH_KEYS ?? 60);
const configs = envList("TAVRO_BENCH_CONFIGS", "auto");
const views = envList("TAVRO_BENCH_VIEWS", "block,plain");
const peerNames = envList("TAVRO_BENCH_PEERS", "kitty,vte,xterm");
const tabCount = Number(process.env.TAVRO_BENCH_TABS ?? 10);
const allPhases = new Set(envList("TAVRO_BENCH_PHASES", "idle,echo,cat,flood,htop,agent,tabs"));
const phases = allPhases;
// How long the CPU of a terminal that waits at a bare prompt is counted.
const IDLE_S = 15;
// The real claude CLI of the tests (tests/peers/claude) against the project's stand-in of the model
// API: how long its spinner is counted while the stand-in holds the answer, then how long it sits
// idle at its own prompt.
const AGENT_SPIN_S = 20;
const AGENT_IDLE_S = 15;
const repo = resolve(import.meta.dirname, "..");
const claudeBin = join(repo, "tests", "peers", "claude", "node_modules", ".bin");
// Set once the stand-in listens: what every terminal's shell needs to run the agent.
let agentEnv = {};
// Every terminal on the same few CPUs, so they meet the same machine.
const lastCores = (n) => {
  const all = cpus().length;
  return all > n ? `${all - n}-${all - 1}` : "";
};
const smapsDir = process.env.TAVRO_BENCH_SMAPS ?? "";
// With TAVRO_BENCH_SMAPS: where the memory measured goes, process by process.
function memoryDetail(root, tag) {
  if (!smapsDir) return;
  const anon = anonByProcess(root);
  const total = Object.values(anon).reduce((a, b) => a + b, 0);
  console.log(`anonymous memory, ${tag}: ${total.toFixed(1)} MiB (${Object.entries(anon).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ")})`);
  saveSmaps(root, smapsDir, tag.replace(/[^\w-]+/g, "_"));
}
const cpuList = process.env.TAVRO_BENCH_CPUS ?? lastCores(3);
const work = mkdtempSync(join(tmpdir(), "tavro-bench-term-"));
const PROMPT = "ff00ff"; // 256-colour cube 201, the same in every palette
const MARK = "printf '\\033[48;5;201m    \\033[0m\\n'"; // a magenta block, as the prompt
const shotsDir = resolve(process.env.TAVRO_BENCH_SHOTS ?? join(build, "bench", "shots"));
const wrap = (argv) => (cpuList ? ["taskset", "-c", cpuList, ...argv] : argv);
// A key whose echo never showed counts at the probe's limit, so a miss worsens the figures.
const ECHO_LIMIT_MS = 5000;
const withMisses = (run) => [...run.ms, ...Array(run.missed ?? 0).fill(ECHO_LIMIT_MS)];
const has = (bin) => spawnSync("sh", ["-c", `command -v ${bin}`]).status === 0;

// Tavro in each renderer set-up. WebGL runs on the web view's compositor (software GL here); the
// DOM renderer goes with compositing off. The settings file and the environment force the choice
// (the app would otherwise pick by the machine's graphics); "auto" is the app's own pick.
const TAVRO_SETUPS = {
  webgl: { settings: { terminalWebglEnabled: true }, env: { TAVRO_GRAPHICS: "accelerated", WEBKIT_FORCE_COMPOSITING_MODE: "1" } },
  dom: { settings: { terminalWebglEnabled: false }, env: { TAVRO_GRAPHICS: "unaccelerated", WEBKIT_DISABLE_COMPOSITING_MODE: "1" } },
  auto: { settings: {}, env: {} },
};

// How each terminal starts (with its default shell, bash here) and moves between tabs. A peer
// without tabs floods in a second window behind its own. Tavro goes back to its first tab with its
// first-tab chord (the previous-tab chord sent through the X test extension left it on the
// flooding tab): Ctrl+1, or Alt+1 where the digits leave Ctrl to the terminal's programs; the
// pictures of the window tell which one worked.
const TAVRO_PEER = { newTab: "ctrl+shift+t", back: ["ctrl+1", "alt+1"] };
const PEERS = {
  kitty: {
    name: "kitty",
    bin: "kitty",
    argv: () => ["kitty", "-o", "confirm_os_window_close=0", "-o", "cursor_blink_interval=0", "-o", "update_check_interval=0"],
    newTab: "ctrl+shift+t",
    back: "ctrl+shift+Left",
  },
  vte: { name: "xfce4-terminal (VTE)", bin: "xfce4-terminal", argv: () => ["xfce4-terminal", "--disable-server"], newTab: "ctrl+shift+t", back: "ctrl+Page_Up" },
  xterm: { name: "xterm", bin: "xterm", argv: () => ["xterm"], floodWindow: (script) => ["xterm", "-e", "sh", script] },
};

// Lines of numbered text with colour changes.
function makeCorpus(path) {
  const fd = openSync(path, "w");
  const target = sizeMb * 1_000_000;
  let written = 0;
  let i = 0;
  const words = "the quick brown fox jumps over the lazy dog while the terminal keeps up";
  while (written < target) {
    const chunk = [];
    for (let k = 0; k < 1000; k++, i++) {
      chunk.push(`${String(i).padStart(8)} \x1b[3${i % 8}m${words.slice(i % 20)}\x1b[0m \x1b[1m${i % 97}\x1b[22m ${words.slice(0, 30 + (i % 40))}\n`);
    }
    const text = chunk.join("");
    writeSync(fd, text);
    written += Buffer.byteLength(text);
  }
  closeSync(fd);
  return written;
}

// Openbox maximises and focuses every new window (as a user's maximised terminal).
const OPENBOX_RC = `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <applications><application class="*"><maximized>yes</maximized><focus>yes</focus></application></applications>
</openbox_config>
`;

async function startDisplay() {
  if (process.env.TAVRO_BENCH_DISPLAY) return { display: process.env.TAVRO_BENCH_DISPLAY, stop: () => {} };
  let display;
  do display = `:${200 + Math.floor(Math.random() * 300)}`;
  while (existsSync(`/tmp/.X11-unix/X${display.slice(1)}`) || existsSync(`/tmp/.X${display.slice(1)}-lock`));
  const [xb, ...xa] = wrap(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"]);
  const x = spawn(xb, xa, { stdio: "ignore" });
  const socket = `/tmp/.X11-unix/X${display.slice(1)}`;
  for (let i = 0; i < 200 && !existsSync(socket); i++) await sleep(50);
  writeFileSync(join(work, "openbox.xml"), OPENBOX_RC);
  const ready = join(work, "openbox-ready");
  const [ob, ...oa] = wrap(["openbox", "--config-file", join(work, "openbox.xml"), "--sm-disable", "--startup", `touch ${ready}`]);
  const wm = spawn(ob, oa, { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
  for (let i = 0; i < 400 && !existsSync(ready); i++) await sleep(50);
  if (!existsSync(ready)) throw new Error("openbox did not start");
  return {
    display,
    stop: () => {
      wm.kill();
      x.kill();
    },
  };
}

// A fresh home for each launch: bash with the bench's prompt, nothing carried over. Without
// `startMark` the shell prints no block as it starts: its prompt is then the only one on screen.
function homeFor(label, { startMark = true } = {}) {
  const home = mkdtempSync(join(work, `home-${label}-`));
  for (const d of [".config", ".local/share", ".cache", "run"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  // The block at start is what "the shell's output is on screen" looks for (the block view draws
  // no prompt of the shell's); a few rows down, below the block view's input bar.
  writeFileSync(join(home, ".bashrc"), `PS1='\\[\\e[48;5;201m\\]    \\[\\e[0m\\] '\nHISTFILE=/dev/null\n${startMark ? `printf '\\n\\n\\n\\n'; ${MARK}` : ""}\n`);
  // The agent starts in a folder it trusts, with its first-run questions answered.
  const agentDir = join(home, "agent");
  mkdirSync(agentDir);
  const state = {
    hasCompletedOnboarding: true,
    customApiKeyResponses: { approved: [(agentEnv.ANTHROPIC_API_KEY ?? "").slice(-20)], rejected: [] },
    projects: { [agentDir]: { hasTrustDialogAccepted: true } },
  };
  writeFileSync(join(home, ".claude.json"), JSON.stringify(state));
  return home;
}

// Tavro as shipped: its own page, no test code in it. What the bench asks comes from the native
// side (TAVRO_BENCH_STATS): each terminal's output totals, logged once the page has acknowledged
// all that was sent ("pty output stats: {id, sent, acked, dropped, notices}"), the graphics
// choice ("graphics: accelerated (...)"), and the page's console, where a failed WebGL renderer
// says so ("[tavro-webgl] unavailable").
const STATS_MARK = "pty output stats: ";
const GRAPHICS_MARK = /graphics: (accelerated|unaccelerated) \(([^)]*)\)/;
// The stats settle once no new line came for this long after the prompt is back.
const STATS_QUIET_MS = 1000;

async function launchTavro(setupName, view, display, { startMark = true } = {}) {
  const setup = TAVRO_SETUPS[setupName];
  const home = homeFor(`tavro-${setupName}-${view}`, { startMark });
  mkdirSync(join(home, ".local/share/app.tavro.desktop"), { recursive: true });
  writeFileSync(
    join(home, ".local/share/app.tavro.desktop/tavro-settings.json"),
    JSON.stringify({ onboardingDismissed: true, terminalEnhanced: view === "block", ...setup.settings }),
  );
  const project = join(home, "project");
  mkdirSync(project);
  const env = { ...benchEnv(display, home), ...agentEnv, ...setup.env, TAVRO_BENCH_STATS: "1" };
  const [bin, ...args] = wrap([tavroBin, project]);
  const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const totals = new Map(); // pty id -> its latest totals
  let lastLineAt = 0;
  let accelerated = null;
  let webglFailed = false;
  let buf = "";
  const feed = (d) => {
    buf += d;
    for (let nl; (nl = buf.indexOf("\n")) >= 0; buf = buf.slice(nl + 1)) {
      const line = buf.slice(0, nl);
      const at = line.indexOf(STATS_MARK);
      if (at >= 0) {
        try {
          const j = JSON.parse(line.slice(at + STATS_MARK.length));
          totals.set(j.id, j);
          lastLineAt = Date.now();
        } catch {
          // a cut record
        }
        continue;
      }
      const g = GRAPHICS_MARK.exec(line);
      if (g) accelerated = g[1] === "accelerated";
      if (line.includes("[tavro-webgl] unavailable")) webglFailed = true;
    }
  };
  child.stdout.on("data", feed);
  child.stderr.on("data", feed);
  const snapshot = () => new Map([...totals].map(([id, t]) => [id, { ...t }]));
  // The renderer the page draws with: WebGL when the setting (on by default) and the machine's
  // graphics allow it and the page did not report it unavailable.
  const renderer = () => {
    if (accelerated === null) return null;
    return setup.settings.terminalWebglEnabled !== false && accelerated && !webglFailed ? "webgl" : "dom";
  };
  const ask = async (what) => {
    if (what === "watch") return { stats: true, before: snapshot() };
    const end = Date.now() + 30_000;
    while (Date.now() < end && (lastLineAt === 0 || Date.now() - lastLineAt < STATS_QUIET_MS)) await sleep(100);
    return { stats: true, after: snapshot(), renderer: renderer() };
  };
  return { child, home, ask };
}

// The floor: a bare WebKitGTK page set up as the app's (bench/bare_page.c), showing a dark page, the
// magenta prompt block and a focused hidden text field, as a terminal at a prompt does. Keys typed
// into the field are drawn on the line under the block at once (the least a key can cost on
// screen); "htop" and Enter start redrawing every row of the window as coloured runs of text at
// htop's pace (every 1.5 s) until "q": the least a page pays for a full-screen program's frames.
const BARE_HTML = `<!doctype html><html><body style="margin:0;background:#0a0a0a;color:#ddd;font:14px monospace;overflow:hidden">
<div style="padding:60px 8px"><span style="display:inline-block;width:40px;height:18px;background:#${PROMPT}"></span></div>
<div id="line" style="padding:0 8px;white-space:pre;height:18px"></div>
<div id="rows" style="position:absolute;inset:0;white-space:pre;line-height:17px;background:#0a0a0a;display:none"></div>
<textarea id="keys" style="position:absolute;left:-9999px;opacity:0"></textarea>
<script>
const keys = document.getElementById("keys"), line = document.getElementById("line"), rows = document.getElementById("rows");
const colours = ["#8ae234", "#729fcf", "#ddd", "#ef2929", "#fce94f", "#ad7fa8"];
let timer = 0, frame = 0;
function redraw() {
  const n = Math.ceil(innerHeight / 17), cols = Math.ceil(innerWidth / 8.4);
  const lines = [];
  for (let y = 0; y < n; y++) {
    const row = document.createElement("div");
    for (let x = 0, i = 0; x < cols; i++) {
      const span = document.createElement("span");
      const w = Math.min(cols - x, 4 + ((y * 7 + i * 13 + frame) % 11));
      span.textContent = String((y * 977 + i * 131 + frame * 7919) % 1e12).padStart(w, " ").slice(-w);
      span.style.color = colours[(y + i + frame) % colours.length];
      row.appendChild(span);
      x += w;
    }
    lines.push(row);
  }
  rows.replaceChildren(...lines);
  frame++;
}
keys.addEventListener("input", () => { line.textContent = keys.value.split("\\n").pop(); });
keys.addEventListener("keydown", (e) => {
  if (e.key === "Enter" && keys.value.trim() === "htop") {
    e.preventDefault();
    keys.value = ""; line.textContent = "";
    rows.style.display = "block";
    redraw();
    timer = setInterval(redraw, 1500);
  } else if (e.key === "q" && timer) {
    e.preventDefault();
    clearInterval(timer); timer = 0;
    rows.style.display = "none"; rows.replaceChildren();
  }
});
keys.focus();
</script></body></html>`;

function launchBare(display) {
  const home = homeFor("bare");
  const page = join(home, "bare.html");
  writeFileSync(page, BARE_HTML);
  const [bin, ...args] = wrap([bareBin, page]);
  const child = spawn(bin, args, { env: { ...benchEnv(display, home), ...agentEnv }, stdio: "ignore" });
  return { child, home, ask: async () => null };
}

function launchPeer(peer, display) {
  const home = homeFor(peer.bin);
  const [bin, ...args] = wrap(peer.argv());
  const child = spawn(bin, args, { env: { ...benchEnv(display, home), ...agentEnv }, stdio: "ignore" });
  return { child, home, ask: async () => null };
}

// The whole sequence in one window.
// `only`: the phases a subject has (the bare page has no shell: start, memory, rest, echo and a
// full-screen redraw).
async function measure(label, launch, peer, display, probe, files, only = null) {
  const r = { label };
  const phases = only ? new Set([...allPhases].filter((p) => only.includes(p))) : allPhases;
  const t0 = Date.now();
  const t = await launch();
  const root = t.child.pid;
  try {
    const up = await probe.must(`wait pid:${root} ${PROMPT} 40 present 120000 20`);
    r.startMs = Math.round(up.at - t0);
    const win = up.window;
    await sleep(3000);
    r.pssMiB = pssKb(root) / 1024;
    memoryDetail(root, `${label} one shell`);
    await probe.must(`focus ${win}`);
    if (phases.has("idle")) {
      // Nothing typed, nothing printed: what the terminal costs while a shell waits.
      const c0 = cpuSeconds(root);
      await sleep(IDLE_S * 1000);
      r.idleCpuS = cpuSeconds(root) - c0;
    }
    if (phases.has("echo")) {
      const idle = await probe.must(`echo ${win} ${keys} 30 ${ECHO_LIMIT_MS}`);
      r.echoIdle = withMisses(idle);
      r.echoIdleMissed = idle.missed ?? 0;
    }
    if (phases.has("cat")) await flood(r, t, root, win, probe, files);
    if (phases.has("flood")) await floodElsewhere(r, t, root, win, peer, display, probe, files);
    if (phases.has("htop")) await htop(r, root, win, probe);
    if (phases.has("agent") && agentEnv.ANTHROPIC_BASE_URL) await agent(r, root, win, probe, t.home);
    if (phases.has("tabs")) await tabs(r, root, peer, probe);
    return r;
  } finally {
    killTree(root);
  }
}

// The 80 MB cat, until its end is on screen.
async function flood(r, t, root, win, probe, files) {
  const before = await t.ask("watch");
  const cpu0 = cpuSeconds(root);
  await probe.must(`type . ${files.cat}`);
  const c0 = Date.now();
  await probe.must("keys Return");
  await probe.must(`wait ${win} ${PROMPT} 40 absent 60000 10`);
  const back = await probe.must(`wait ${win} ${PROMPT} 40 present 900000 50`);
  r.catS = (back.at - c0) / 1000;
  r.catCpuS = cpuSeconds(root) - cpu0;
  const after = await t.ask("stats");
  if (after?.stats) {
    // The terminal the cat ran in: the one whose output grew the most.
    const zero = { sent: 0, acked: 0, dropped: 0, notices: 0, elided: 0 };
    const grown = [...after.after].map(([id, a]) => {
      const b = before.before.get(id) ?? zero;
      const d = (k) => (a[k] ?? 0) - (b[k] ?? 0);
      return { sent: d("sent"), acked: d("acked"), dropped: d("dropped"), notices: d("notices"), elided: d("elided") };
    });
    const pane = grown.sort((x, y) => y.sent + y.elided - (x.sent + x.elided))[0] ?? null;
    r.renderer = after.renderer ?? "?";
    r.pageBytes = pane?.acked ?? null;
    r.elided = pane?.elided ?? null;
    r.notices = pane?.notices ?? null;
    r.dropped = pane?.dropped ?? null;
  }
  await probe.must("type clear");
  await probe.must("keys Return");
  await sleep(1000);
}

// Bytes the flood has written: its finished rounds of the corpus, and where its running `cat`
// is in the corpus file.
function floodBytes(roots, files) {
  let rounds = 0;
  try {
    rounds = readFileSync(files.floodCount).length;
  } catch {
    // no round finished yet
  }
  let at = 0;
  for (const p of roots.flatMap((r) => tree(r)).filter((q) => comm(q) === "cat")) {
    try {
      for (const fd of readdirSync(`/proc/${p}/fd`)) {
        if (readlinkSync(`/proc/${p}/fd/${fd}`) !== files.corpus) continue;
        at = Number(/^pos:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/fdinfo/${fd}`, "utf8"))?.[1] ?? 0);
      }
    } catch {
      // the round ended meanwhile
    }
  }
  return rounds * files.corpusBytes + at;
}

// Keystrokes while another tab floods, out of sight.
async function floodElsewhere(r, t, root, win, peer, display, probe, files) {
  mkdirSync(shotsDir, { recursive: true });
  const shot = join(shotsDir, `${r.label.replace(/[^A-Za-z0-9]+/g, "-")}-round${files.round}-quiet-tab.png`);
  const look = () => standsStill(probe, win, join(work, "shot"), shot, 400, sleep);
  // The quiet tab's own picture, before the flood's tab opens.
  const quietInk = (await look()).ink;
  let floodWindow = null;
  if (peer?.floodWindow) {
    const [fb, ...fa] = wrap(peer.floodWindow(files.flood));
    floodWindow = spawn(fb, fa, { env: benchEnv(display, t.home), stdio: "ignore" });
    await sleep(2000);
  } else {
    await probe.must(`keys ${peer?.newTab ?? "ctrl+shift+t"}`);
    await sleep(3000);
    await probe.must(`type sh ${files.flood}`);
    await probe.must("keys Return");
    await sleep(1000);
  }
  // The quiet tab must be the one in front: the window shows the flood first (a loaded machine
  // may take seconds to run the typed keys), then stands still once the chord took it back.
  // The flooding tab's own picture says how much a screen of the flood shows: the window must show
  // about what the quiet tab showed before, not that, so a flooding tab that froze does not pass
  // for the quiet one by standing still.
  let floodInk = null;
  if (!floodWindow) {
    for (let i = 0; i < 30; i++) {
      const seen = await look();
      if (!seen.still) {
        // The fullest of a few moving pictures: the first may be the new tab drawing itself.
        floodInk = seen.ink;
        for (let k = 0; k < 2; k++) floodInk = Math.max(floodInk, (await look()).ink);
        break;
      }
      await sleep(500);
    }
  }
  const quiet = (seen) => seen.still && (floodInk === null || Math.abs(seen.ink - quietInk) < Math.abs(seen.ink - floodInk));
  r.quietInFront = false;
  for (const chord of floodWindow ? [null] : [peer?.back ?? TAVRO_PEER.back].flat()) {
    if (chord) await probe.must(`keys ${chord}`);
    await probe.must(`focus ${win}`);
    for (let i = 0; i < 6 && !r.quietInFront; i++) {
      await sleep(1000);
      r.quietInFront = quiet(await look());
    }
    if (r.quietInFront) break;
  }
  if (!floodWindow && floodInk === null) r.quietInFront = false; // the flood never showed
  r.quietShot = shot;
  // What the flood out of sight costs the terminal (the flood's own sh and cat left out), and how
  // fast it goes meanwhile: one terminal may read it faster than another.
  const isFlood = (p) => comm(p) === "sh" || comm(p) === "cat";
  const inTrees = () => [root, ...(floodWindow ? [floodWindow.pid] : [])];
  const cpu0 = inTrees().reduce((n, p) => n + cpuSeconds(p, isFlood), 0);
  const bytes0 = floodBytes(inTrees(), files);
  const t0 = performance.now();
  const busy = await probe.must(`echo ${win} ${keys} 30 ${ECHO_LIMIT_MS}`);
  const secs = (performance.now() - t0) / 1000;
  r.floodCpuPerS = (inTrees().reduce((n, p) => n + cpuSeconds(p, isFlood), 0) - cpu0) / secs;
  r.floodMBps = (floodBytes(inTrees(), files) - bytes0) / 1e6 / secs;
  r.echoFlood = r.quietInFront ? withMisses(busy) : [];
  r.echoFloodMissed = busy.missed ?? 0;
  const floods = inTrees().flatMap((p) => tree(p)).filter(isFlood);
  for (const p of floods) {
    try {
      process.kill(p, "SIGKILL");
    } catch {
      // gone
    }
  }
  if (floodWindow) killTree(floodWindow.pid);
  await sleep(1000);
}

// A full-screen program that redraws; its own CPU is left out.
async function htop(r, root, win, probe) {
  await probe.must(`focus ${win}`);
  await probe.must("type htop");
  await probe.must("keys Return");
  await sleep(3000);
  const isHtop = (p) => comm(p) === "htop";
  const h0 = cpuSeconds(root, isHtop);
  await sleep(10000);
  r.htopCpuS = cpuSeconds(root, isHtop) - h0;
  await probe.must("type q");
  await sleep(1000);
}

// The project's stand-in of the model API, and the environment that points the CLI at it; nothing
// when the CLI is not installed (tests/peers/install claude).
async function startAgentStandIn() {
  if (!existsSync(join(claudeBin, "claude"))) {
    console.log("claude CLI: not installed (tests/peers/install claude); no agent figures");
    return null;
  }
  // The tests' own start of the stand-in and environment of the CLI.
  const { peerEnv, startModelServer } = await import("../e2e/lib/claude-peer.mjs");
  const model = await startModelServer();
  agentEnv = { ...peerEnv("claude", model.port), DISABLE_AUTOUPDATER: "1" };
  return model;
}

// The claude CLI in the window: its spinner while the stand-in holds the answer, then idle at
// its own prompt once the answer is cancelled. The agent's own processes are left out.
async function agent(r, root, win, probe, home) {
  await probe.must(`focus ${win}`);
  await probe.must(`type cd ${join(home, "agent")}; claude`);
  await probe.must("keys Return");
  let cli = null;
  for (let i = 0; i < 300 && !cli; i++) {
    cli = tree(root).find((p) => /^claude/.test(comm(p) ?? "")) ?? null;
    if (!cli) await sleep(100);
  }
  if (!cli) return;
  // CPU seconds of the terminal's processes but the CLI's over `s` seconds.
  const without = () => {
    const own = new Set(tree(cli));
    return cpuSeconds(root, (p) => own.has(p));
  };
  const over = async (s) => {
    const c0 = without();
    await sleep(s * 1000);
    return without() - c0;
  };
  // Up and drawn at its prompt.
  await sleep(8000);
  // "[slow]": the stand-in starts the answer and never ends it.
  await probe.must("type [slow] count to ten");
  await probe.must("keys Return");
  await sleep(3000);
  r.agentSpinCpuS = await over(AGENT_SPIN_S);
  await probe.must("keys Escape");
  await sleep(3000);
  r.agentIdleCpuS = await over(AGENT_IDLE_S);
  // Twice Ctrl+C leaves the CLI.
  await probe.must("keys ctrl+c");
  await sleep(500);
  await probe.must("keys ctrl+c");
  for (let i = 0; i < 50 && comm(cli) !== null; i++) await sleep(100);
  if (comm(cli) !== null) process.kill(cli, "SIGKILL");
  await sleep(1000);
}

// Tabs until there are `tabCount` (after the flood's tab, the first one more): CPU and memory.
async function tabs(r, root, peer, probe) {
  const tabsKey = peer ? peer.newTab : TAVRO_PEER.newTab;
  if (!tabsKey || peer?.floodWindow) return;
  const t0 = cpuSeconds(root);
  const open = phases.has("flood") ? 2 : 1;
  for (let n = open; n < tabCount; n++) {
    await probe.must(`keys ${tabsKey}`);
    await sleep(1500);
  }
  await sleep(3000);
  r.tabsCpuS = cpuSeconds(root) - t0;
  r.tabsPssMiB = pssKb(root) / 1024;
  memoryDetail(root, `${r.label} ${tabCount} tabs`);
}

// The block view's input bar beside the raw terminal in the same pane: keystroke to echo on screen
// in the bar (Tavro's default view), then, after Ctrl+` hands the pane's keys to the shell's own
// line (the raw view draws the shell's prompt), the same in the terminal. Keys come 30 ms apart,
// then 10 ms apart (fast typing).
async function measureBar(setupName, display, probe) {
  // No block at start: the block view keeps the shell's start-up output on screen, and the only
  // magenta left is the shell's own prompt, which the raw terminal draws and the bar does not.
  const t = await launchTavro(setupName, "block", display, { startMark: false });
  const root = t.child.pid;
  const r = { label: `Tavro (${setupName}) block view` };
  try {
    let win = 0;
    for (let i = 0; i < 1200 && !win; i++) {
      win = (await probe.ask(`window ${root}`)).window ?? 0;
      if (!win) await sleep(100);
    }
    if (!win) throw new Error("no window");
    // The bar takes its first key once the shell's first prompt is in.
    await sleep(5000);
    // The shell's own (magenta) prompt shows only in the raw terminal: a pane that fell back to it
    // (no marks from the shell) would be measured as the bar.
    const raw = await probe.ask(`wait ${win} ${PROMPT} 40 absent 2000 20`);
    if (raw.error) throw new Error("the pane shows the raw terminal, not the input bar");
    await probe.must(`focus ${win}`);
    for (const [field, gap] of [["bar", 30], ["barFast", 10]]) {
      const run = await probe.must(`echo ${win} ${keys} ${gap} ${ECHO_LIMIT_MS}`);
      r[field] = withMisses(run);
      r[`${field}Missed`] = run.missed ?? 0;
    }
    await probe.must("keys ctrl+grave");
    await probe.must(`wait ${win} ${PROMPT} 40 present 30000 20`);
    await sleep(500);
    for (const [field, gap] of [["raw", 30], ["rawFast", 10]]) {
      const run = await probe.must(`echo ${win} ${keys} ${gap} ${ECHO_LIMIT_MS}`);
      r[field] = withMisses(run);
      r[`${field}Missed`] = run.missed ?? 0;
    }
    return r;
  } finally {
    killTree(root);
  }
}

function printBar(barRuns) {
  console.log("keystroke to echo on screen in the block view: the input bar beside the raw terminal in the same pane (target: bar median <= 16 ms, no key lost)");
  for (const [key, runs] of barRuns) {
    for (const [field, what] of [["bar", "bar, keys 30 ms apart"], ["barFast", "bar, keys 10 ms apart"], ["raw", "raw terminal, 30 ms apart"], ["rawFast", "raw terminal, 10 ms apart"]]) {
      const all = runs.flatMap((r) => r[field] ?? []);
      const missed = runs.reduce((n, r) => n + (r[`${field}Missed`] ?? 0), 0);
      console.log(`  ${key.padEnd(14)} ${what.padEnd(28)} median ${pct(all, 50).toFixed(1).padStart(6)} ms  p99 ${pct(all, 99).toFixed(1).padStart(6)} ms  (${all.length} keys, ${missed} never echoed)`);
    }
  }
}

function recordBar(barRuns) {
  for (const [key, runs] of barRuns) {
    const all = (field) => runs.flatMap((r) => r[field] ?? []);
    const missed = (field) => runs.reduce((n, r) => n + (r[`${field}Missed`] ?? 0), 0);
    const setup = key.replace("tavro-", "");
    record({
      id: `window.bar_echo:${setup}`,
      figure: `block view: keystroke to echo in the input bar, median (${setup})`,
      tavro: pct(all("bar"), 50),
      unit: "ms",
      reference: "raw terminal, same pane",
      ref: pct(all("raw"), 50),
      note: `p99 ${pct(all("bar"), 99).toFixed(1)} ms (raw ${pct(all("raw"), 99).toFixed(1)} ms); keys 10 ms apart: median ${pct(all("barFast"), 50).toFixed(1)} ms (raw ${pct(all("rawFast"), 50).toFixed(1)} ms); never echoed ${missed("bar") + missed("barFast")} (raw ${missed("raw") + missed("rawFast")})`,
    });
  }
}

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};

function printTable(subjects, results) {
  const kittyRows = results.get("kitty") ?? [];
  const row = (label, values, unit, digits, ratioOf) => {
    const ok = values.filter(Number.isFinite);
    const med = median(ok);
    const min = ok.length ? Math.min(...ok) : NaN;
    const ref = ratioOf ? median(kittyRows.map(ratioOf)) : NaN;
    const ratio = Number.isFinite(ref) && ref > 0 && label !== "kitty" ? `  ${(med / ref).toFixed(2)}x kitty` : "";
    return `  ${label.padEnd(26)} median ${med.toFixed(digits).padStart(8)} ${unit}  min ${min.toFixed(digits).padStart(8)} ${unit}${ratio}`;
  };
  const metric = (title, pick, unit, digits) => {
    console.log(title);
    for (const s of subjects) console.log(row(s.label, (results.get(s.key) ?? []).map(pick), unit, digits, pick));
  };
  metric(`${sizeMb} MB coloured cat until its end is on screen (target: <= 1.0x kitty)`, (r) => r.catS, "s", 2);
  metric("  CPU seconds of all the terminal's processes for it (target: <= 1.5x kitty)", (r) => r.catCpuS, "CPU-s", 1);
  for (const s of subjects.filter((x) => x.tavro)) {
    for (const r of results.get(s.key) ?? []) {
      console.log(`  ${s.label}: renderer ${r.renderer ?? "?"}, ${r.pageBytes ?? "?"} bytes reached the page, ${r.elided ?? "?"} left out unseen, ${r.notices ?? "?"} backpressure notices, ${r.dropped ?? "?"} bytes dropped (target: 0)`);
    }
  }
  const echo = (title, field, p) => {
    const missedOf = (r) => r[`${field}Missed`] ?? 0;
    console.log(title);
    for (const s of subjects) {
      const runs = results.get(s.key) ?? [];
      const per = runs.map((r) => pct(r[field] ?? [], p));
      const ref = median(kittyRows.map((r) => pct(r[field] ?? [], p)));
      const all = runs.flatMap((r) => r[field] ?? []);
      const med = median(per);
      const ratio = Number.isFinite(ref) && ref > 0 && s.key !== "kitty" ? `  ${(med / ref).toFixed(2)}x kitty` : "";
      const missed = runs.reduce((n, r) => n + missedOf(r), 0);
      console.log(`  ${s.label.padEnd(26)} p${p} per round: median ${med.toFixed(1).padStart(7)} ms  min ${Math.min(...per).toFixed(1).padStart(7)} ms  (all ${all.length} keys: median ${pct(all, 50).toFixed(1)}, p99 ${pct(all, 99).toFixed(1)} ms; ${missed} never echoed, counted at the 5 s limit; ${runs.length} of ${rounds} rounds)${ratio}`);
    }
  };
  echo("keystroke to echo on screen, idle: median (target: <= 0.25x kitty, <= 8 ms on a quiet machine)", "echoIdle", 50);
  echo("keystroke to echo on screen, idle: p99 (target: <= 0.5x kitty)", "echoIdle", 99);
  echo("keystroke to echo on screen while another tab floods: median (target: <= 0.25x kitty)", "echoFlood", 50);
  echo("keystroke to echo on screen while another tab floods: p99 (target: <= 0.25x kitty)", "echoFlood", 99);
  metric("CPU of the terminal's processes per second while a tab out of sight floods (the flood's sh and cat left out)", (r) => (r.quietInFront ? r.floodCpuPerS : NaN), "CPU-s/s", 2);
  metric("  the flood's pace meanwhile", (r) => (r.quietInFront ? r.floodMBps : NaN), "MB/s", 1);
  metric("start until the shell's output is on screen (target: <= 1.0x kitty)", (r) => r.startMs, "ms", 0);
  metric("idle PSS of the terminal and all its processes, one shell (target: <= 1.5x kitty)", (r) => r.pssMiB, "MiB", 1);
  metric(`CPU at a bare prompt for ${IDLE_S} s, nothing typed (target: <= 1.5x kitty; xterm is the floor)`, (r) => r.idleCpuS, "CPU-s", 3);
  metric("CPU while htop redraws in the maximised window for 10 s, htop itself left out (target: <= 1.5x kitty)", (r) => r.htopCpuS, "CPU-s", 2);
  metric(`CPU while the claude CLI's spinner runs for ${AGENT_SPIN_S} s, the CLI left out (target: <= 1.5x kitty)`, (r) => r.agentSpinCpuS, "CPU-s", 3);
  metric(`CPU while the claude CLI sits idle at its prompt for ${AGENT_IDLE_S} s, the CLI left out (target: <= 1.5x kitty)`, (r) => r.agentIdleCpuS, "CPU-s", 3);
  metric(`CPU seconds of opening tabs until there are ${tabCount}`, (r) => r.tabsCpuS, "CPU-s", 2);
  metric(`PSS with ${tabCount} tabs, all processes (target: <= 1.5x kitty)`, (r) => r.tabsPssMiB, "MiB", 1);
  for (const s of subjects) {
    for (const r of results.get(s.key) ?? []) {
      if (r.quietInFront === false) console.log(`  ${s.label}: the flooding tab stayed in front (${r.quietShot}); its echo under a flood is not counted`);
    }
  }
}

// The figures with targets, each Tavro set-up beside kitty (the other peers in the note), for
// bench/table.mjs.
function recordFigures(subjects, results) {
  const figures = [
    ["window.cat", `${sizeMb} MB coloured cat until its end is on screen`, "s", (runs) => median(runs.map((r) => r.catS))],
    ["window.cat_cpu", "  its CPU seconds, all the terminal's processes", "CPU-s", (runs) => median(runs.map((r) => r.catCpuS))],
    ["window.echo_idle", "keystroke to echo on screen, idle, median", "ms", (runs) => median(runs.map((r) => pct(r.echoIdle ?? [], 50)))],
    ["window.echo_idle_p99", "keystroke to echo on screen, idle, p99", "ms", (runs) => median(runs.map((r) => pct(r.echoIdle ?? [], 99)))],
    ["window.echo_flood_median", "keystroke to echo on screen while another tab floods, median", "ms", (runs) => median(runs.filter((r) => r.quietInFront).map((r) => pct(r.echoFlood ?? [], 50)))],
    ["window.echo_flood", "keystroke to echo on screen while another tab floods, p99", "ms", (runs) => median(runs.filter((r) => r.quietInFront).map((r) => pct(r.echoFlood ?? [], 99)))],
    ["window.flood_cpu", "CPU per second while a tab out of sight floods", "CPU-s/s", (runs) => median(runs.filter((r) => r.quietInFront).map((r) => r.floodCpuPerS))],
    ["window.flood_pace", "  the flood's pace meanwhile", "MB/s", (runs) => median(runs.filter((r) => r.quietInFront).map((r) => r.floodMBps))],
    ["window.start", "start until the shell's output is on screen (window)", "ms", (runs) => median(runs.map((r) => r.startMs))],
    ["window.pss", "idle memory, PSS of all processes with one shell", "MiB", (runs) => median(runs.map((r) => r.pssMiB))],
    ["window.tabs_pss", `PSS of all processes with ${tabCount} tabs`, "MiB", (runs) => median(runs.map((r) => r.tabsPssMiB))],
    ["window.tabs_cpu", `CPU seconds of opening tabs until there are ${tabCount}`, "CPU-s", (runs) => median(runs.map((r) => r.tabsCpuS))],
    ["window.htop", "CPU while htop redraws maximised for 10 s", "CPU-s", (runs) => median(runs.map((r) => r.htopCpuS))],
    ["window.idle_cpu", `CPU at a bare prompt for ${IDLE_S} s`, "CPU-s", (runs) => median(runs.map((r) => r.idleCpuS))],
    ["window.agent_spin", `CPU while the claude CLI's spinner runs for ${AGENT_SPIN_S} s`, "CPU-s", (runs) => median(runs.map((r) => r.agentSpinCpuS))],
    ["window.agent_idle", `CPU while the claude CLI sits idle at its prompt for ${AGENT_IDLE_S} s`, "CPU-s", (runs) => median(runs.map((r) => r.agentIdleCpuS))],
  ];
  const kitty = subjects.find((s) => s.key === "kitty");
  const kittyRuns = results.get("kitty") ?? [];
  const others = subjects.filter((s) => !s.tavro && s.key !== "kitty");
  const show = (v, unit) => (Number.isFinite(v) ? `${v.toFixed(Math.abs(v) < 10 ? 2 : 1)} ${unit}` : "—");
  for (const t of subjects.filter((s) => s.tavro)) {
    const runs = results.get(t.key) ?? [];
    for (const [id, figure, unit, pick] of figures) {
      record({
        id: `${id}:${t.key.replace("tavro-", "")}`,
        figure: `${figure} (${t.label.replace("Tavro ", "")})`,
        tavro: runs.length ? pick(runs) : NaN,
        unit,
        reference: "kitty",
        ref: kittyRuns.length ? pick(kittyRuns) : NaN,
        ...(kitty ? (kittyRuns.length ? {} : { refNote: "no run succeeded" }) : { refNote: "not installed" }),
        note: [
          ...others.map((o) => `${o.label} ${show((results.get(o.key) ?? []).length ? pick(results.get(o.key)) : NaN, unit)}`),
          ...(runs.length ? [] : ["no run succeeded"]),
        ].join(", "),
      });
    }
    const dropped = runs.map((r) => r.dropped).filter(Number.isFinite);
    record({
      id: `window.dropped:${t.key.replace("tavro-", "")}`,
      figure: `  bytes dropped on the way to the page (${t.label.replace("Tavro ", "")})`,
      tavro: dropped.length ? Math.max(...dropped) : NaN,
      unit: "bytes",
      note: `renderer ${[...new Set(runs.map((r) => r.renderer ?? "?"))].join("/")}, worst of ${dropped.length} rounds`,
    });
  }
}

try {
  if (!existsSync(tavroBin)) throw new Error(`no ${tavroBin}: build first`);
  if (!existsSync(probeBin)) throw new Error(`no ${probeBin}: make bench builds it (it needs libxtst-dev)`);
  const [l1, l5, l15] = loadavg();
  console.log(`machine: ${cpus().length} CPUs, load average ${l1.toFixed(2)} ${l5.toFixed(2)} ${l15.toFixed(2)} at start${cpuList ? `; everything on cores ${cpuList}` : ""}`);
  const corpus = join(work, "corpus.txt");
  const bytes = makeCorpus(corpus);
  const flood = join(work, "flood.sh");
  // Each round of the flood is counted, so the bytes it wrote can be read off (see floodBytes).
  const floodCount = join(work, "flood-count");
  writeFileSync(flood, `while :; do cat ${corpus}; printf x >>${floodCount}; done\n`);
  // Sourced by the shell in the window: the corpus, then the block that says its end is drawn.
  const cat = join(work, "cat.sh");
  writeFileSync(cat, `cat ${corpus}; ${MARK}\n`);
  console.log(`corpus: ${(bytes / 1e6).toFixed(1)} MB of coloured lines; ${rounds} rounds, ${keys} keys per echo run`);
  const subjects = [
    ...configs.flatMap((c) => {
      if (!TAVRO_SETUPS[c]) throw new Error(`unknown Tavro set-up ${c} (webgl, dom, auto)`);
      return views.map((v) => {
        if (v !== "block" && v !== "plain") throw new Error(`unknown Tavro view ${v} (block, plain)`);
        const name = configs.length > 1 ? `${v}, ${c}` : v;
        return { key: `tavro-${v}-${c}`, label: `Tavro (${name})`, tavro: true, launch: (d) => launchTavro(c, v, d) };
      });
    }),
    ...peerNames.flatMap((n) => {
      const peer = PEERS[n];
      if (!peer) throw new Error(`unknown peer ${n} (kitty, vte, xterm)`);
      if (!has(peer.bin)) {
        console.log(`${peer.name}: not installed (scripts/setup-deps bench installs it)`);
        return [];
      }
      return [{ key: n, label: peer.name, peer, launch: (d) => launchPeer(peer, d) }];
    }),
    ...(existsSync(bareBin) ? [{ key: "bare", label: "bare WebKitGTK page (floor)", only: ["idle", "echo", "htop"], launch: (d) => launchBare(d) }] : []),
  ];
  const model = phases.has("agent") ? await startAgentStandIn() : null;
  const x = await startDisplay();
  const probe = startProbe(probeBin, { ...process.env, DISPLAY: x.display }, wrap);
  const results = new Map();
  const barRuns = new Map();
  try {
    for (let round = 1; round <= rounds; round++) {
      // The bar once per renderer set-up: the block view's own subject measures the rest.
      for (const s of subjects.filter((x) => x.tavro && x.key.startsWith("tavro-block-"))) {
        try {
          const r = await measureBar(s.key.replace("tavro-block-", ""), x.display, probe);
          barRuns.set(s.key, [...(barRuns.get(s.key) ?? []), r]);
          console.log(`round ${round}: ${r.label}: bar ${pct(r.bar, 50).toFixed(1)} ms, raw ${pct(r.raw, 50).toFixed(1)} ms (median; ${r.barMissed + r.barFastMissed} bar keys never echoed)`);
        } catch (e) {
          console.log(`round ${round}: ${s.label} block view: failed: ${e.message}`);
        }
        await sleep(1000);
      }
      for (const s of subjects) {
        const files = { corpus, corpusBytes: bytes, flood, floodCount, cat, round };
        try {
          const r = await measure(s.label, () => s.launch(x.display), s.peer, x.display, probe, files, s.only ?? null);
          results.set(s.key, [...(results.get(s.key) ?? []), r]);
          const f = (v, d) => (Number.isFinite(v) ? v.toFixed(d) : "—");
          const tabs = r.tabsPssMiB === undefined ? "" : `, ${tabCount} tabs ${f(r.tabsCpuS, 2)} CPU-s ${f(r.tabsPssMiB, 0)} MiB`;
          const front = r.quietInFront === false ? "flooding tab stayed in front" : `${f(pct(r.echoFlood ?? [], 99), 1)} ms p99 flooding`;
          console.log(`round ${round}: ${s.label}: cat ${f(r.catS, 2)} s / ${f(r.catCpuS, 1)} CPU-s, echo ${f(pct(r.echoIdle ?? [], 50), 1)} ms idle, ${front}, start ${r.startMs} ms, ${f(r.pssMiB, 0)} MiB, idle ${f(r.idleCpuS, 3)} CPU-s, htop ${f(r.htopCpuS, 2)} CPU-s, agent ${f(r.agentSpinCpuS, 3)} / ${f(r.agentIdleCpuS, 3)} CPU-s${tabs}`);
        } catch (e) {
          console.log(`round ${round}: ${s.label}: failed: ${e.message}`);
        }
        await sleep(1000);
      }
    }
  } finally {
    probe.stop();
    x.stop();
    model?.stop();
  }
  const [e1, e5, e15] = loadavg();
  console.log(`load average at the end ${e1.toFixed(2)} ${e5.toFixed(2)} ${e15.toFixed(2)}`);
  printTable(subjects, results);
  printBar(barRuns);
  recordFigures(subjects, results);
  recordBar(barRuns);
} finally {
  rmSync(work, { recursive: true, force: true });
}
