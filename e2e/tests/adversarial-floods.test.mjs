// Floods against the real app over its loopback transport: a page that calls a command as fast
// as it can, a terminal that prints a gigabyte, a thousand terminals opened and closed. Meanwhile
// another page's calls keep being answered, and afterwards the app's memory, file descriptors and
// child processes come back to where they were, as read from /proc.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { before, after, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { openPage, useApp } from "../lib/harness.mjs";
import { mountTerminal, waitForLine, waitForShell, waitForWorkbenchKeyboard } from "../lib/terminal-page.mjs";

// Flood sizes. A flood shows a lost byte, a stall or memory that grows with it once it is several
// times what the native side holds for one terminal (4 MiB pending, a 3 MiB credit window) and far
// past the 10% the memory check allows: 64 MiB to a page's channel, 16 MiB into its emulator
// (which parses a few MB a second on two cores). TAVRO_E2E_CHANNEL_FLOOD_BYTES and
// TAVRO_E2E_FLOOD_BYTES set them (a gigabyte each for a long run).
const CHANNEL_FLOOD_BYTES = Number(process.env.TAVRO_E2E_CHANNEL_FLOOD_BYTES ?? 64 << 20);
const FLOOD_BYTES = Number(process.env.TAVRO_E2E_FLOOD_BYTES ?? 16 << 20);
const CALLS_PER_SECOND = 10_000;
const CALL_SECONDS = 10;
// Terminals opened and closed: a descriptor or a child left behind shows at once, and memory kept
// for each shows past the check's 10% (some 1.6 MiB: the app's own memory is about 16 MiB) from
// 7 KiB a terminal, less than one session's buffers. TAVRO_E2E_TERMINALS sets it for a long run.
const TERMINALS = Number(process.env.TAVRO_E2E_TERMINALS ?? 250);

// ---- the app's footprint, from /proc -----------------------------------------------------------

function descendants(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // gone meanwhile
    }
    // The command name may hold spaces and parentheses: the fields follow the last ')'.
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const out = [];
  const queue = [root];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) ?? []) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

/**
 * PSS of a process in KiB, and the part of it that is its own memory (anonymous and shared-memory
 * pages). The rest, pages of files such as its libraries, is divided among every process that
 * maps them, so it moves as other instances of the app start and end: a leak shows in the first.
 */
function pssKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return { all: field("Pss"), own: field("Pss_Anon") + field("Pss_Shmem") };
  } catch {
    return { all: 0, own: 0 }; // gone meanwhile
  }
}

/** Inodes of the TCP sockets that have a live peer (ESTABLISHED), from the app's own table. */
function establishedSockets(pid) {
  const live = new Set();
  for (const table of ["tcp", "tcp6"]) {
    let text = "";
    try {
      text = readFileSync(`/proc/${pid}/net/${table}`, "utf8");
    } catch {
      continue;
    }
    for (const line of text.split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[3] === "01") live.add(f[9]);
    }
  }
  return live;
}

/**
 * The app's footprint: PSS of it and its children, its open file descriptors (those that are a
 * browser's open connection to it aside: the browser keeps idle ones as it likes) by kind, and its
 * child processes.
 */
function footprint(pid) {
  const kids = descendants(pid);
  const live = establishedSockets(pid);
  const fds = {};
  let connections = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target;
    try {
      target = readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue;
    }
    const socket = /^socket:\[(\d+)\]$/.exec(target);
    if (socket && live.has(socket[1])) {
      connections++;
      continue;
    }
    const kind = socket ? "socket" : target.startsWith("/") ? "file" : target.replace(/[:[].*$/, "");
    fds[kind] = (fds[kind] ?? 0) + 1;
  }
  const app = pssKiB(pid);
  let pss = app.all;
  let own = app.own;
  for (const kid of kids) {
    const m = pssKiB(kid);
    pss += m.all;
    own += m.own;
  }
  const names = kids.map((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, "utf8").trim();
    } catch {
      return "?";
    }
  });
  return { pss, own, fds, fdCount: Object.values(fds).reduce((a, b) => a + b, 0), connections, children: kids.length, names };
}

const kib = (n) => `${(n / 1024).toFixed(1)} MiB`;

/**
 * Waits (bounded) until the footprint is back: the same descriptors and children as `base`, and
 * the processes' own PSS within 10% of it. Answers the last reading.
 */
async function settled(pid, base, what) {
  const deadline = Date.now() + 60_000;
  let now;
  for (;;) {
    now = footprint(pid);
    const back = now.fdCount === base.fdCount && now.children === base.children && now.own <= base.own * 1.1;
    if (back || Date.now() > deadline) break;
    await sleep(500);
  }
  console.log(
    `# ${what}: PSS ${kib(base.pss)} -> ${kib(now.pss)} (own memory ${kib(base.own)} -> ${kib(now.own)}), fds ${JSON.stringify(base.fds)} -> ${JSON.stringify(now.fds)}, ` +
      `children ${base.children} -> ${now.children} (${now.names.join(" ")})`,
  );
  assert.deepEqual(now.fds, base.fds, `${what}: open file descriptors`);
  assert.equal(now.children, base.children, `${what}: child processes ${now.names.join(" ")}`);
  assert.ok(now.own <= base.own * 1.1, `${what}: own PSS ${kib(now.own)} against ${kib(base.own)} at the start`);
  return now;
}

// ---- a page whose calls must keep being answered ------------------------------------------------

/** Starts calling a cheap command in a loop on `page`, one call at a time, timing each. */
async function startObserver(page) {
  await page.evaluate(() => {
    const state = { running: true, latencies: [], late: [], errors: [], done: null };
    window.__observer = state;
    state.done = (async () => {
      while (state.running) {
        const t0 = performance.now();
        let timer;
        const outcome = await Promise.race([
          window.__TAVRO_IPC__.invoke("get_launch_dir").then(
            () => "ok",
            (e) => `error: ${e}`,
          ),
          new Promise((r) => (timer = setTimeout(() => r("late"), 10_000))),
        ]);
        clearTimeout(timer);
        const ms = performance.now() - t0;
        if (outcome === "ok") state.latencies.push(ms);
        else if (outcome === "late") state.late.push(t0);
        else state.errors.push(outcome);
        if (outcome === "late") break;
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
  });
}

/** Stops the observer and answers what it saw; fails when a call went unanswered for 10 s. */
async function stopObserver(page, what) {
  const seen = await page.evaluate(async () => {
    const state = window.__observer;
    state.running = false;
    await state.done;
    const sorted = [...state.latencies].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
    return { calls: sorted.length, p50: at(0.5), p99: at(0.99), max: sorted.at(-1) ?? NaN, late: state.late.length, errors: state.errors };
  });
  console.log(`# ${what}: the other page's ${seen.calls} calls answered in p50 ${seen.p50.toFixed(1)} ms, p99 ${seen.p99.toFixed(1)} ms, max ${seen.max.toFixed(1)} ms`);
  assert.equal(seen.late, 0, `${what}: a call of the other page was not answered within 10 s`);
  assert.deepEqual(seen.errors, [], `${what}: the other page's calls failed`);
  assert.ok(seen.calls > 0, `${what}: the other page made no call`);
  return seen;
}

describe("floods over the loopback transport", () => {
  const session = useApp({ launch: "floods" });
  let app, pid, main, observer, observerContext, problems, base;

  before(async () => {
    ({ app } = session);
    pid = app.process.pid;
    ({ page: main, problems } = await openPage(session.browser, app, { ready: () => window.__TAVRO_TERMINAL__ !== undefined, timeout: 20_000 }));
    await waitForWorkbenchKeyboard(main);
    observerContext = await session.browser.newContext();
    ({ page: observer } = await openPage(observerContext, app, { path: "/settings.html", ready: () => window.__TAVRO_IPC__ !== undefined }));
    // Everything the pages start with has started: one round of each flood's calls, then the start.
    // Terminals open four at a time as in the flood, so the allocator's per-thread pools that
    // concurrent sessions bring are part of the start, not counted as growth.
    await main.evaluate(async (dir) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      for (let i = 0; i < 20; i++) await invoke("get_launch_dir");
      const one = async () => {
        const id = await invoke("pty_open", { cols: 80, rows: 24, cwd: dir, onData: new Channel(), onExit: new Channel() });
        await invoke("pty_write", new TextEncoder().encode("echo hi\r"), { headers: { "x-pty-id": String(id) } });
        await invoke("pty_close", { id });
      };
      for (let round = 0; round < 4; round++) await Promise.all([one(), one(), one(), one()]);
    }, session.launch.dir);
    await sleep(2_000);
    base = footprint(pid);
    console.log(`# start: PSS ${kib(base.pss)} (own memory ${kib(base.own)}), fds ${JSON.stringify(base.fds)}, children ${base.children} (${base.names.join(" ")})`);
  });

  after(async () => {
    await observerContext?.close();
  });

  it(`answers another page while one page calls a command up to ${CALLS_PER_SECOND} times a second for ${CALL_SECONDS} s`, async () => {
    await startObserver(observer);
    const result = await main.evaluate(
      async ([rate, seconds]) => {
        const { invoke } = window.__TAVRO_IPC__;
        // Calls start on schedule while fewer than this many are unanswered. The browser carries
        // a few at a time to one host and queues the rest; past about a thousand queued it fails
        // them itself (net::ERR_INSUFFICIENT_RESOURCES) before they leave the page.
        const maxInFlight = 256;
        let started = 0;
        let answered = 0;
        let inFlight = 0;
        let peak = 0;
        const errors = [];
        const t0 = performance.now();
        const end = t0 + seconds * 1000;
        await new Promise((resolve) => {
          const pump = () => {
            const now = performance.now();
            const due = Math.floor(((Math.min(now, end) - t0) * rate) / 1000);
            while (started < due && inFlight < maxInFlight) {
              started++;
              inFlight++;
              peak = Math.max(peak, inFlight);
              invoke("get_launch_dir")
                .then(
                  () => answered++,
                  (e) => errors.length < 5 && errors.push(String(e)),
                )
                .finally(() => {
                  inFlight--;
                  if (performance.now() >= end && inFlight === 0) resolve();
                });
            }
            if (now < end) setTimeout(pump, 1);
            else if (inFlight === 0) resolve();
          };
          pump();
        });
        return { started, answered, errors, peak, seconds: (performance.now() - t0) / 1000 };
      },
      [CALLS_PER_SECOND, CALL_SECONDS],
    );
    console.log(
      `# call flood: ${result.answered} of ${result.started} calls answered in ${result.seconds.toFixed(1)} s ` +
        `(${Math.round(result.answered / result.seconds)} a second, at most ${result.peak} unanswered at once)`,
    );
    await stopObserver(observer, "call flood");
    assert.deepEqual(result.errors, []);
    assert.equal(result.answered, result.started);
    assert.ok(result.started > 0);
    await settled(pid, base, "after the call flood");
  });

  it(`carries a ${CHANNEL_FLOOD_BYTES}-byte terminal flood to the page's channel while another page is answered`, async () => {
    await startObserver(observer);
    const result = await main.evaluate(
      async ([dir, n]) => {
        const { invoke, Channel } = window.__TAVRO_IPC__;
        const onData = new Channel();
        const onExit = new Channel();
        let bytes = 0;
        let z = 0;
        let owed = 0;
        let id = null;
        const t0 = performance.now();
        const exited = new Promise((resolve) => (onExit.onmessage = resolve));
        // Credit as the page takes the bytes in, as the terminal view does.
        onData.onmessage = (data) => {
          bytes += data.length;
          for (let i = 0; i < data.length; i++) if (data[i] === 0x7f) z++;
          owed += data.length;
          if (id !== null && owed >= 262_144) {
            invoke("pty_ack", { id, bytes: owed }).catch(() => {});
            owed = 0;
          }
        };
        id = await invoke("pty_open", { cols: 80, rows: 24, cwd: dir, shell: "/bin/bash", onData, onExit });
        // DEL (octal 177) is in no prompt, echo or path (the temporary folder's name can hold any
        // letter): every DEL that arrives is the flood's.
        const line = `exec sh -c 'head -c ${n} /dev/zero | tr "\\\\0" "\\\\177"'\r`;
        await invoke("pty_write", new TextEncoder().encode(line), { headers: { "x-pty-id": String(id) } });
        const code = await exited;
        onData.close();
        return { bytes, z, code, seconds: (performance.now() - t0) / 1000 };
      },
      [session.launch.dir, CHANNEL_FLOOD_BYTES],
    );
    await stopObserver(observer, "channel flood");
    console.log(
      `# channel flood: ${result.z} of ${CHANNEL_FLOOD_BYTES} flood bytes reached the page (${CHANNEL_FLOOD_BYTES - result.z} dropped, ` +
        `${result.bytes} bytes in all) in ${result.seconds.toFixed(1)} s (${(result.bytes / 1048576 / result.seconds).toFixed(0)} MiB/s)`,
    );
    assert.equal(result.code, 0);
    assert.equal(result.z, CHANNEL_FLOOD_BYTES);
    await settled(pid, base, "after the channel flood");
  });

  it(`carries a ${FLOOD_BYTES}-byte terminal flood into the page's emulator while another page is answered`, async () => {
    const leaf = await mountTerminal(main, session.launch.dir);
    await waitForShell(main, leaf, 20_000);
    await main.evaluate((id) => window.__TAVRO_TERMINAL__.watchOutput(id, "", ["begin\r\n", "finish"]), leaf);
    await startObserver(observer);
    // The quotes keep the markers out of the echoed command line; no newline inside the flood, so
    // the terminal adds no byte to it.
    await main.evaluate(
      ([id, n]) => window.__TAVRO_TERMINAL__.write(id, `printf 'be''gin\\n'; head -c ${n} /dev/zero | tr '\\0' x; printf 'fin''ish\\n'\r`),
      [leaf, FLOOD_BYTES],
    );
    await main.waitForFunction((id) => window.__TAVRO_TERMINAL__.outputStats(id).between.bytes > 0, leaf, { timeout: 20_000, polling: 10 });
    // Unmounted, nothing draws it; its emulator still parses every byte while a program runs in it.
    await main.evaluate((id) => window.__TAVRO_TERMINAL__.unmount(id), leaf);
    const started = Date.now();
    await main.waitForFunction((id) => window.__TAVRO_TERMINAL__.outputStats(id).between.ended, leaf, { timeout: 600_000, polling: 200 });
    const seconds = (Date.now() - started) / 1000;
    await stopObserver(observer, "terminal flood");
    const stats = await main.evaluate((id) => window.__TAVRO_TERMINAL__.outputStats(id), leaf);
    // FNV-1a of FLOOD_BYTES 'x' bytes.
    let digest = 0x811c9dc5;
    for (let i = 0; i < FLOOD_BYTES; i++) digest = Math.imul(digest ^ 0x78, 0x01000193) >>> 0;
    console.log(
      `# terminal flood: ${stats.between.bytes} of ${FLOOD_BYTES} bytes reached the page (${FLOOD_BYTES - stats.between.bytes} dropped, ` +
        `${stats.notices} backpressure notices) in ${seconds.toFixed(1)} s (${(FLOOD_BYTES / 1048576 / seconds).toFixed(0)} MiB/s)`,
    );
    assert.equal(stats.notices, 0);
    assert.equal(stats.between.bytes, FLOOD_BYTES);
    assert.equal(stats.between.digest, digest);
    // Shown again, it still answers.
    await main.evaluate((id) => {
      const el = document.getElementById(id);
      window.__TAVRO_TERMINAL__.mount(el, { leafId: id });
    }, leaf);
    await main.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo after-$((6*7))\r"), leaf);
    await waitForLine(main, leaf, "after-42", 30_000);
    assert.equal((await main.evaluate((id) => window.__TAVRO_TERMINAL__.info(id), leaf)).dropped, 0);
    await main.evaluate((id) => {
      window.__TAVRO_TERMINAL__.dispose(id);
      document.getElementById(id)?.remove();
    }, leaf);
    await settled(pid, base, "after the terminal flood");
  });

  it(`opens and closes ${TERMINALS} terminals while another page is answered`, async () => {
    await startObserver(observer);
    const result = await main.evaluate(
      async ([dir, count]) => {
        const { invoke, Channel } = window.__TAVRO_IPC__;
        const lanes = 4;
        let next = 0;
        let opened = 0;
        let exits = 0;
        const errors = [];
        const lane = async () => {
          while (next < count) {
            const n = next++;
            const onData = new Channel();
            const onExit = new Channel();
            onExit.onmessage = () => exits++;
            try {
              const id = await invoke("pty_open", { cols: 80, rows: 24, cwd: dir, onData, onExit });
              opened++;
              // Every other one gets to write a little first; the rest close at once.
              if (n % 2 === 0) await invoke("pty_write", new TextEncoder().encode("echo hi\r"), { headers: { "x-pty-id": String(id) } });
              await invoke("pty_close", { id });
            } catch (e) {
              if (errors.length < 5) errors.push(String(e));
            } finally {
              onData.close();
              onExit.close();
            }
          }
        };
        await Promise.all(Array.from({ length: lanes }, lane));
        return { opened, exits, errors };
      },
      [session.launch.dir, TERMINALS],
    );
    console.log(`# terminals: ${result.opened} opened and closed`);
    await stopObserver(observer, "terminals");
    assert.deepEqual(result.errors, []);
    assert.equal(result.opened, TERMINALS);
    await settled(pid, base, `after ${TERMINALS} terminals`);
    assert.deepEqual(problems, []);
  });
});
