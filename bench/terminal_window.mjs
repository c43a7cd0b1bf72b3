#!/usr/bin/env node
// Terminals in real windows under Xvfb, Tavro beside xterm, a VTE terminal (xfce4-terminal) and
// kitty, all in one run:
// - throughput: `cat` of an 80 MB file with some colour until the prompt is back; Tavro's figure
//   runs until its emulator has parsed the final marker line, and the bytes it dropped are counted;
// - keystroke-to-echo latency in Tavro's window (page writes a key, its echo arrives back), idle;
// - idle memory: PSS of each terminal and all its descendants with one shell, and start until
//   the window shows its shell.
// Tavro runs once for each graphics configuration named in TAVRO_BENCH_GRAPHICS (comma-separated,
// default "accelerated,auto"): "auto" is what the app picks on this machine, "accelerated" forces
// the web view's compositor and the terminal's WebGL renderer (on a machine without a GPU both run
// on a software rasteriser, as every build did before it chose by itself), "unaccelerated" forces
// no compositing and the DOM renderer. Each figure names the configuration it is for.
// Missing peers are installed with apt-get. Usage: bench/terminal_window.mjs <build dir>
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, openSync, writeSync, closeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { driverPage } from "../e2e/lib/driver-page.mjs";

const build = resolve(process.argv[2] ?? "build");
const tavro = join(build, "tavro");
const sizeMb = Number(process.env.TAVRO_BENCH_MB ?? 80);
const work = mkdtempSync(join(tmpdir(), "tavro-bench-term-"));
const GRAPHICS = ["auto", "accelerated", "unaccelerated"];
const configs = (process.env.TAVRO_BENCH_GRAPHICS ?? "accelerated,auto").split(",").map((c) => c.trim()).filter(Boolean);
for (const c of configs) if (!GRAPHICS.includes(c)) throw new Error(`TAVRO_BENCH_GRAPHICS: "${c}" is none of ${GRAPHICS.join(", ")}`);
const peers = [
  { name: "xterm", pkg: "xterm", bin: "xterm", argv: (cmd) => ["xterm", "-e", "sh", "-c", cmd] },
  { name: "xfce4-terminal (VTE)", pkg: "xfce4-terminal", bin: "xfce4-terminal", argv: (cmd) => ["xfce4-terminal", "--disable-server", "-x", "sh", "-c", cmd] },
  { name: "kitty", pkg: "kitty", bin: "kitty", argv: (cmd) => ["kitty", "-o", "confirm_os_window_close=0", "sh", "-c", cmd] },
];

const has = (bin) => spawnSync("sh", ["-c", `command -v ${bin}`]).status === 0;
function installMissing() {
  const missing = peers.filter((p) => !has(p.bin)).map((p) => p.pkg);
  if (!has("Xvfb")) missing.push("xvfb");
  if (missing.length === 0) return;
  const sudo = process.getuid() === 0 ? [] : ["sudo"];
  console.log(`installing ${missing.join(", ")} with apt-get`);
  const run = (args) => spawnSync(sudo.length ? "sudo" : args[0], sudo.length ? args : args.slice(1), { stdio: "inherit", env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" } });
  run(["apt-get", "update", "-qq"]);
  run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", ...missing]);
}

// Lines of numbered text with colour changes, then a marker of our own.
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

// Every descendant: a child belongs to the thread that started it (Tavro starts its shells from a
// spawner thread), so each thread's list of children is read.
const pids = (root) => {
  const out = [root];
  for (let i = 0; i < out.length; i++) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${out[i]}/task`);
    } catch {
      continue; // gone
    }
    for (const tid of tasks) {
      try {
        const kids = readFileSync(`/proc/${out[i]}/task/${tid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
        out.push(...kids.filter((k) => !out.includes(k)));
      } catch {
        // gone
      }
    }
  }
  return out;
};
// CPU seconds of the tree, with the reaped children each process waited for.
const ticks = Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim()) || 100;
const cpuSeconds = (root) =>
  pids(root).reduce((sum, pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      return sum + (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / ticks;
    } catch {
      return sum;
    }
  }, 0);
const pssKb = (root) =>
  pids(root).reduce((sum, pid) => {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      return sum + (m ? Number(m[1]) : 0);
    } catch {
      return sum;
    }
  }, 0);

async function startXvfb() {
  const display = `:${90 + Math.floor(Math.random() * 100)}`;
  const x = spawn("Xvfb", [display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], { stdio: "ignore" });
  await sleep(800);
  return { display, stop: () => x.kill() };
}

function env(display, home) {
  mkdirSync(home, { recursive: true });
  return { ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local/share"), XDG_CACHE_HOME: join(home, ".cache"), NO_AT_BRIDGE: "1" };
}

// A peer: the shell inside times its own cat (it returns once the terminal has read nearly
// everything); start-up is the time until the shell inside runs; memory is taken idle.
async function runPeer(peer, display, corpus) {
  const out = join(work, `${peer.bin}.out`);
  const startedAt = Date.now();
  const cmd = `date +%s%N > ${out}.up; s=$(date +%s%N); cat ${corpus}; e=$(date +%s%N); echo $(( (e - s) / 1000000 )) > ${out}; sleep 4`;
  const [bin, ...args] = peer.argv(cmd);
  const child = spawn(bin, args, { env: env(display, join(work, `home-${peer.bin}`)), stdio: "ignore" });
  let upMs = null;
  let pss = null;
  for (let t = 0; t < 6000; t++) {
    if (upMs === null && existsSync(`${out}.up`)) {
      const up = Number(readFileSync(`${out}.up`, "utf8")) / 1e6;
      if (up > 0) upMs = Math.round(up - startedAt);
    }
    if (existsSync(out) && readFileSync(out, "utf8").trim() !== "") break;
    await sleep(50);
  }
  const ms = existsSync(out) ? Number(readFileSync(out, "utf8")) : NaN;
  // Idle again after the cat: memory with one shell (the scrollback holds what it holds).
  await sleep(1500);
  pss = pssKb(child.pid);
  child.kill("SIGKILL");
  return { ms, upMs, pss };
}

// Tavro's real window, driven by a small page that loads the app's own scripts.
const DRIVER = (corpus) => driverPage(String.raw`
await drive(async () => {
  const leaf = await firstTerminal(60000);
  await report('up', performance.timeOrigin + performance.now());
  await report('graphics', { ...(window.__TAVRO_GRAPHICS__ ?? {}), terminal: term().info(leaf).renderer });
  await sleep(2000);
  await report('idle', true);
  await sleep(1500);
  term().watchOutput(leaf);
  // Keystroke to echo: a key written by the page, until output comes back.
  const lat = [];
  for (let i = 0; i < 60; i++) {
    const before = term().outputStats(leaf).bytes;
    const t0 = performance.now();
    term().write(leaf, i % 2 ? '\x7f' : 'x');
    await waitFor('an echo', 5000, () => term().outputStats(leaf).bytes > before, 0);
    lat.push(performance.now() - t0);
    await sleep(20);
  }
  await report('latency', lat);
  term().write(leaf, '\x15');
  await sleep(300);
  const base = term().outputStats(leaf).bytes;
  await report('flood', true);
  const t0 = performance.now();
  term().write(leaf, 'cat ${corpus}; echo tavro-bench-$((6*7))-end\r');
  await waitFor('the marker', 600000, () => term().buffer(leaf, 5).split('\n').some((r) => r.trim() === 'tavro-bench-42-end'), 20);
  const ms = performance.now() - t0;
  const stats = term().outputStats(leaf);
  await report('cat', { ms, bytes: stats.bytes - base, notices: stats.notices, dropped: term().info(leaf).dropped, renderer: term().info(leaf).renderer });
});
`);

async function runTavro(display, corpus, config) {
  const smoke = join(work, "smoke");
  mkdirSync(smoke, { recursive: true });
  writeFileSync(join(smoke, "bench.html"), DRIVER(corpus));
  const home = join(work, `home-tavro-${config}`);
  const e = env(display, home);
  delete e.WEBKIT_DISABLE_COMPOSITING_MODE;
  delete e.TAVRO_GRAPHICS;
  if (config !== "auto") e.TAVRO_GRAPHICS = config;
  Object.assign(e, {
    XDG_RUNTIME_DIR: join(work, "run"),
    TAVRO_SMOKE_DIR: smoke,
    TAVRO_SMOKE_PAGE: "/__smoke/bench.html",
    TAVRO_SMOKE_ARTIFACTS: join(work, "artifacts"),
  });
  mkdirSync(join(work, "run"), { recursive: true, mode: 0o700 });
  const startedAt = Date.now();
  const child = spawn(tavro, [work], { env: e, stdio: ["ignore", "pipe", "pipe"] });
  const steps = {};
  let buf = "";
  let pss = null;
  let cpuAtFlood = null;
  let floodCpu = null;
  const onLine = (line) => {
    if (!line.startsWith("SMOKE ")) return;
    try {
      const j = JSON.parse(line.slice(6));
      if (j.kind === "step") {
        steps[j.step] = j.value;
        if (j.step === "idle") pss = pssKb(child.pid);
        if (j.step === "flood") cpuAtFlood = cpuSeconds(child.pid);
        if (j.step === "cat" && cpuAtFlood !== null) floodCpu = cpuSeconds(child.pid) - cpuAtFlood;
      }
    } catch {
      // a cut record
    }
  };
  const feed = (d) => {
    buf += d;
    let nl;
    while ((nl = buf.indexOf("\n")) >= 0) {
      onLine(buf.slice(0, nl));
      buf = buf.slice(nl + 1);
    }
  };
  child.stdout.on("data", feed);
  child.stderr.on("data", feed);
  await new Promise((r) => child.once("exit", r));
  if (steps.failed) throw new Error(`Tavro's window: ${steps.failed}`);
  return { ms: steps.cat?.ms, cat: steps.cat, upMs: steps.up ? Math.round(steps.up - startedAt) : null, pss, latency: steps.latency ?? [], graphics: steps.graphics ?? {}, floodCpu };
}

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

try {
  if (!existsSync(tavro)) throw new Error(`no ${tavro}: build first`);
  installMissing();
  const corpus = join(work, "corpus.txt");
  const bytes = makeCorpus(corpus);
  console.log(`corpus: ${(bytes / 1e6).toFixed(1)} MB of coloured lines`);
  const x = await startXvfb();
  try {
    const rows = [];
    const tavros = [];
    for (const config of configs) {
      const t = await runTavro(x.display, corpus, config);
      const g = t.graphics;
      const how = `${g.terminal ?? "?"} renderer, compositing ${g.accelerated === false ? "off" : "on"}`;
      t.label = `Tavro ${config}`;
      console.log(`${t.label}: ${how}${g.reason ? ` (${g.reason}${g.renderer ? `: ${g.renderer}` : ""})` : ""}`);
      tavros.push(t);
      rows.push([t.label, t.ms, t.upMs, t.pss]);
    }
    for (const p of peers) {
      if (!has(p.bin)) {
        console.log(`${p.name}: not installed`);
        continue;
      }
      const r = await runPeer(p, x.display, corpus);
      rows.push([p.name, r.ms, r.upMs, r.pss]);
    }
    const kitty = rows.find((r) => r[0] === "kitty");
    console.log("throughput: cat until the prompt is back (Tavro: until the marker line is parsed)");
    for (const [name, ms, , ] of rows) {
      const ratio = kitty && kitty[1] > 0 ? ` (${(ms / kitty[1]).toFixed(2)}x kitty)` : "";
      console.log(`  ${name.padEnd(26)} ${(ms / 1000).toFixed(2)} s, ${((bytes / 1e6) / (ms / 1000)).toFixed(1)} MB/s${ratio}`);
    }
    for (const t of tavros) {
      console.log(`  ${t.label}: ${t.cat.bytes} bytes reached the page, ${t.cat.notices} backpressure notices, ${t.cat.dropped} bytes dropped by the page, ${t.floodCpu === null ? "?" : t.floodCpu.toFixed(1)} CPU-s in its processes during the flood`);
    }
    for (const t of tavros) {
      console.log(`keystroke to echo in ${t.label}'s window (idle shell, ${t.latency.length} keys): median ${pct(t.latency, 50).toFixed(1)} ms, p99 ${pct(t.latency, 99).toFixed(1)} ms`);
    }
    console.log("idle memory (PSS of the terminal and all its descendants, one shell) and start until the shell runs");
    for (const [name, , up, pss] of rows) console.log(`  ${name.padEnd(26)} ${(pss / 1024).toFixed(1)} MiB PSS, start ${up} ms`);
  } finally {
    x.stop();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
