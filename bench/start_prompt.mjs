#!/usr/bin/env node
// Start until the prompt is on screen, as a user sees it: each terminal is started as a new user
// would (a fresh home), with bash printing a prompt that carries a block of one colour, and the X
// screen under Xvfb is watched until that block is drawn; the moment a window first draws is
// printed too. Tavro beside kitty (and xterm and xfce4-terminal when installed), interleaved in
// one loop, ROUNDS rounds (default 3), medians and minimums.
// Usage: bench/start_prompt.mjs <build dir> [<label>=<build dir> ...]
//   e.g. bench/start_prompt.mjs before=/tmp/old-build after=build
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { record } from "./results.mjs";
import { benchEnv } from "./terminal/env.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.env.ROUNDS ?? 3);
const work = mkdtempSync(join(tmpdir(), "tavro-bench-start-"));
// The prompt's block: a colour no window draws by itself.
const COLOUR = "e600c8";
const [r, g, b] = [0, 2, 4].map((i) => parseInt(COLOUR.slice(i, i + 2), 16));
const BASHRC = `PS1='\\[\\e[48;2;${r};${g};${b}m\\]            \\[\\e[0m\\] \\$ '\n`;

const has = (bin) => spawnSync("sh", ["-c", `command -v ${bin}`]).status === 0;

const tavros = (process.argv.length > 2 ? process.argv.slice(2) : ["build"]).map((arg) => {
  const eq = arg.indexOf("=");
  const [label, dir] = eq > 0 ? [arg.slice(0, eq), arg.slice(eq + 1)] : ["Tavro", arg];
  return { name: label === "Tavro" ? "Tavro" : `Tavro ${label}`, bin: join(resolve(dir), "tavro") };
});
const targets = [
  ...tavros.map((t) => ({ name: t.name, argv: () => [t.bin, work], tavro: true })),
  { name: "kitty", bin: "kitty", argv: () => ["kitty", "-o", "confirm_os_window_close=0", "bash"] },
  { name: "xterm", bin: "xterm", argv: () => ["xterm", "bash"] },
  { name: "xfce4-terminal (VTE)", bin: "xfce4-terminal", argv: () => ["xfce4-terminal", "--disable-server", "-x", "bash"] },
].filter((t) => t.tavro || has(t.bin));

function buildWatcher() {
  const out = join(work, "screen_watch");
  const cc = spawnSync("cc", ["-O2", "-o", out, join(here, "screen_watch.c"), "-lX11"], { stdio: "inherit" });
  if (cc.status !== 0) throw new Error("cannot build screen_watch (needs cc and libx11-dev)");
  return out;
}

async function startXvfb() {
  const display = `:${150 + Math.floor(Math.random() * 100)}`;
  // -br: a black root, so a window's first drawing shows.
  const x = spawn("Xvfb", [display, "-screen", "0", "1280x800x24", "-br", "-nolisten", "tcp"], { stdio: "ignore" });
  await sleep(800);
  return { display, stop: () => x.kill() };
}

function lines(stream, onLine) {
  let buf = "";
  stream.on("data", (d) => {
    buf += d;
    let nl;
    while ((nl = buf.indexOf("\n")) >= 0) {
      onLine(buf.slice(0, nl));
      buf = buf.slice(nl + 1);
    }
  });
}

let runNo = 0;
async function runOnce(target, display, watcherBin) {
  const home = join(work, `home-${runNo++}`);
  mkdirSync(join(home, "run"), { recursive: true, mode: 0o700 });
  writeFileSync(join(home, ".bashrc"), BASHRC);
  if (target.tavro) {
    // The plain terminal view, as the peers show it (the block view's input bar stands over the
    // shell's own prompt), and no getting-started card over the window.
    mkdirSync(join(home, ".local/share/app.tavro.desktop"), { recursive: true });
    writeFileSync(join(home, ".local/share/app.tavro.desktop/tavro-settings.json"), JSON.stringify({ onboardingDismissed: true, terminalEnhanced: false }));
  }
  const env = benchEnv(display, home);
  const watcher = spawn(watcherBin, [COLOUR], { env, stdio: ["pipe", "pipe", "inherit"] });
  const seen = {};
  let ready;
  const readyP = new Promise((r) => (ready = r));
  const done = new Promise((r) => {
    lines(watcher.stdout, (line) => {
      const [what, ms] = line.split(" ");
      if (what === "ready") ready();
      else seen[what] = Number(ms);
      if (what === "prompt") r();
    });
    watcher.once("exit", r);
  });
  await readyP;
  const [bin, ...args] = target.argv();
  watcher.stdin.write("go\n");
  const child = spawn(bin, args, { env, stdio: "ignore", detached: true });
  const limit = sleep(30000).then(() => "timeout");
  await Promise.race([done, limit]);
  watcher.kill();
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // gone
  }
  await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
  await sleep(500);
  return seen;
}

const stat = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return "—";
  return `median ${s[Math.floor(s.length / 2)]} ms, min ${s[0]} ms`;
};

try {
  const watcherBin = buildWatcher();
  const x = await startXvfb();
  const results = new Map(targets.map((t) => [t.name, { frame: [], prompt: [] }]));
  try {
    for (let round = 0; round < rounds; round++) {
      for (const t of targets) {
        const seen = await runOnce(t, x.display, watcherBin);
        results.get(t.name).frame.push(seen.frame);
        results.get(t.name).prompt.push(seen.prompt);
      }
    }
  } finally {
    x.stop();
  }
  const median = (xs) => {
    const s = xs.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
    return s.length ? s[Math.floor(s.length / 2)] : NaN;
  };
  const kitty = results.get("kitty");
  const kittyPrompt = kitty ? median(kitty.prompt) : NaN;
  console.log(`start until the prompt is on screen (${rounds} rounds, interleaved; fresh home each run)`);
  for (const [name, r] of results) {
    const ratio = Number.isFinite(kittyPrompt) ? ` (${(median(r.prompt) / kittyPrompt).toFixed(2)}x kitty)` : "";
    console.log(`  ${name.padEnd(26)} prompt: ${stat(r.prompt)}${ratio}; first drawing: ${stat(r.frame)}`);
    console.log(`  ${"".padEnd(26)} runs: prompt ${r.prompt.join(", ")}; frame ${r.frame.join(", ")}`);
  }
  const others = [...results].filter(([name]) => name !== "kitty" && !name.startsWith("Tavro"));
  for (const t of targets.filter((x) => x.tavro)) {
    record({
      id: `startup.prompt:${t.name}`,
      figure: `start until the prompt is on screen, fresh home${t.name === "Tavro" ? "" : ` (${t.name})`}`,
      tavro: median(results.get(t.name).prompt),
      unit: "ms",
      reference: "kitty",
      ref: kittyPrompt,
      ...(kitty ? {} : { refNote: "not installed" }),
      note: others.map(([name, r]) => `${name} ${median(r.prompt)} ms`).join(", "),
    });
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
