// The terminal view end to end: a pane mounted in the main page, bound to a real shell in the
// native process, typed into through the emulator and read back from its buffer.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { screenshot, useApp } from "../lib/harness.mjs";
import { mountTerminal, openTerminalPage, termBuffer, termInfo, waitForLine, waitForShell } from "../lib/terminal-page.mjs";

const buffer = (page, leafId) => termBuffer(page, leafId, 200);
const STATS_MARK = "pty output stats: ";

describe("terminal view over the loopback transport", () => {
  // The native side logs each terminal's output totals.
  const session = useApp({ launch: "terminal", start: { env: { TAVRO_BENCH_STATS: "1" } } });
  let page, problems, launch;
  before(async () => {
    launch = session.launch;
    ({ page, problems } = await openTerminalPage(session));
  });

  it("shows what is typed into the emulator and the shell's answer", async () => {
    const leafId = await mountTerminal(page, launch.dir);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id)?.ptyId != null, leafId, { timeout: 15_000 });
    // The shell's first directory report comes with its first prompt.
    await waitForShell(page, leafId, 15_000);
    assert.equal((await termInfo(page, leafId)).cwd, launch.dir);

    // Keystrokes go through the emulator's own input path. Only the output has "hello-42".
    await page.locator(`[id="${leafId}"] .xterm-helper-textarea`).focus();
    await page.keyboard.type("echo hello-$((6*7))");
    await page.keyboard.press("Enter");
    await waitForLine(page, leafId, "hello-42", 15_000);
    const text = await buffer(page, leafId);
    assert.match(text, /echo hello-\$\(\(6\*7\)\)/);
    await screenshot(page, "terminal-echo");

    const info = await termInfo(page, leafId);
    assert.ok(info.renderer === "dom" || info.renderer === "webgl", `renderer ${info.renderer}`);
    assert.equal(info.hasSlot, true);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leafId);
  });

  /** Mounts a pane, waits for its shell, prints `marker` in it and waits for that output. */
  async function terminalWithMarker(marker, options) {
    const leafId = await mountTerminal(page, launch.dir, options);
    await waitForShell(page, leafId, 15_000);
    await page.evaluate(([id, m]) => window.__TAVRO_TERMINAL__.write(id, `echo ${m}-$((1+1))\r`), [leafId, marker]);
    await waitForLine(page, leafId, `${marker}-2`, 15_000);
    return leafId;
  }

  it("keeps a session through unmounting and shows it again in another element", async () => {
    const leafId = await terminalWithMarker("before");
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.unmount(id), leafId);
    // Output produced while no pane shows the session is kept.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.watchOutput(id, "while-7"), leafId);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo while-$((3+4))\r"), leafId);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.outputStats(id).found, leafId, { timeout: 15_000 });
    await page.evaluate((id) => {
      const el = document.createElement("div");
      el.style.cssText = "position:fixed;left:0;top:440px;width:700px;height:300px";
      document.body.appendChild(el);
      window.__TAVRO_TERMINAL__.mount(el, { leafId: id });
    }, leafId);
    await waitForLine(page, leafId, "while-7", 15_000);
    assert.match(await buffer(page, leafId), /before-2/);
    const info = await termInfo(page, leafId);
    assert.equal(info.hasSlot, true);
    assert.equal(info.exitCode, null);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leafId);
  });

  it("gives a sixth visible pane the least needed emulator; the evicted pane comes back from its snapshot", async () => {
    // Unfocused, so that a focused pane the workbench may show outranks them all.
    const leaves = [];
    for (let i = 1; i <= 6; i++) leaves.push(await terminalWithMarker(`pane${i}`, { focused: false }));
    const slots = (await page.evaluate((ids) => ids.map((id) => window.__TAVRO_TERMINAL__.info(id)), leaves)).map(
      (i) => i.hasSlot,
    );
    // The panes used longest ago gave theirs up (one more for each pane of the workbench).
    const lost = slots.indexOf(true);
    assert.ok(lost >= 1, `slots ${slots}`);
    assert.deepEqual(slots, leaves.map((_, i) => i >= lost));
    // Without an emulator the pane's text comes from its saved screen.
    assert.match(await buffer(page, leaves[0]), /pane1-2/);

    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leaves[5]);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.setVisible(id, false), leaves[0]);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.setVisible(id, true), leaves[0]);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id).hasSlot, leaves[0], { timeout: 20_000 });
    await waitForLine(page, leaves[0], "pane1-2", 20_000);
    // The shell behind it kept running.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo again-$((5+5))\r"), leaves[0]);
    await waitForLine(page, leaves[0], "again-10", 15_000);
    for (const id of leaves.slice(0, 5)) await page.evaluate((leaf) => window.__TAVRO_TERMINAL__.dispose(leaf), id);
  });

  it("draws with the DOM renderer when WebGL is turned off, and takes WebGL back when it is on", async () => {
    const leafId = await terminalWithMarker("render");
    const initial = (await termInfo(page, leafId)).renderer;
    const setWebgl = (on) =>
      page.evaluate(async (value) => {
        await window.__TAVRO_PREFS__.setters.setTerminalWebglEnabled(value);
      }, on);
    await setWebgl(false);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.info(id).renderer === "dom", leafId, { timeout: 20_000 });
    assert.equal(await page.locator("[data-tavro-slot] canvas").count(), 0);
    await waitForLine(page, leafId, "render-2", 20_000);
    await setWebgl(true);
    // Where this browser has WebGL the visible terminal takes it again; else the DOM renderer stays.
    await page.waitForFunction(
      ([id, want]) => window.__TAVRO_TERMINAL__.info(id).renderer === want,
      [leafId, initial],
      { timeout: 20_000 },
    );
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leafId);
  });

  /** The last "pty output stats" line the native side logged for terminal `ptyId`, parsed; null before one. */
  function nativeStats(ptyId) {
    let last = null;
    for (const line of session.app.output().split("\n")) {
      const at = line.indexOf(STATS_MARK);
      if (at < 0) continue;
      const stats = JSON.parse(line.slice(at + STATS_MARK.length));
      if (stats.id === ptyId) last = stats;
    }
    return last;
  }

  // The app tells the native side the emulator's scrollback, and the native side then leaves out
  // what a page that is behind could never show. Either way the page ends with the screen and
  // scrollback of the whole flood, and what arrived plus what was left out is all the output.
  for (const elide of [false, true]) {
    it(`a page slowed down on purpose gets ${elide ? "all it can show" : "every byte"} of a flood and keeps its connection`, async () => {
      // Counted from the terminal's first byte on: the native side's totals start there too.
      const leafId = await mountTerminal(page, launch.dir, { wholeOutput: !elide, watch: true });
      await waitForShell(page, leafId, 15_000);
      // The page spends most of its time elsewhere: it reads and parses at a fraction of its pace.
      await page.evaluate(() => {
        window.__busy = setInterval(() => {
          const end = performance.now() + 30;
          while (performance.now() < end);
        }, 40);
      });
      // 1,400,000 numbered lines: 11,488,896 bytes once the terminal turns each LF into CR LF.
      const lines = 1_400_000;
      let flood = 0;
      for (let i = 1; i <= lines; i++) flood += String(i).length + 2;
      try {
        await page.evaluate(([id, n]) => window.__TAVRO_TERMINAL__.write(id, `seq 1 ${n}; echo slow-$((40+2))-done\r`), [leafId, lines]);
        await waitForLine(page, leafId, "slow-42-done", 240_000);
      } finally {
        await page.evaluate(() => clearInterval(window.__busy));
      }
      // A full parse of the flood leaves the scrollback full of its last lines, in order.
      const scrollback = await page.evaluate(() => window.__TAVRO_PREFS__.store.getState().terminalScrollback);
      const rows = (await page.evaluate(([id, n]) => window.__TAVRO_TERMINAL__.buffer(id, n), [leafId, scrollback + 1000])).split("\n").map((row) => row.trim());
      const end = rows.lastIndexOf("slow-42-done");
      const numbered = rows.slice(0, end);
      assert.ok(numbered.length >= scrollback, `${numbered.length} rows before the end, scrollback ${scrollback}`);
      assert.deepEqual(numbered, numbered.map((_, i) => String(lines - numbered.length + 1 + i)));

      const stats = await page.evaluate((id) => window.__TAVRO_TERMINAL__.outputStats(id), leafId);
      assert.equal(stats.notices, 0);
      assert.equal((await termInfo(page, leafId)).dropped, 0);
      // Once the page has taken everything the native side logs its totals: all it sent arrived.
      const { ptyId } = await termInfo(page, leafId);
      let native = null;
      const deadline = Date.now() + 30_000;
      for (;;) {
        const arrived = (await page.evaluate((id) => window.__TAVRO_TERMINAL__.outputStats(id), leafId)).bytes;
        native = nativeStats(ptyId);
        if (native?.acked === arrived && native.sent === arrived) break;
        assert.ok(Date.now() < deadline, `${arrived} bytes arrived, the native side's totals: ${JSON.stringify(native)}`);
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(native.dropped, 0);
      assert.equal(native.notices, 0);
      // What arrived and what was left out are the flood and the shell's few lines around it.
      const accounted = native.sent + native.elided - flood;
      assert.ok(accounted >= 0 && accounted < 4096, `${native.sent} arrived + ${native.elided} left out against a flood of ${flood}`);
      if (elide) assert.ok(native.elided > 0, "the page never fell behind");
      else assert.equal(native.elided, 0);

      // The connection is the same one: this terminal answers and a new one opens.
      await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo still-$((2+3))\r"), leafId);
      await waitForLine(page, leafId, "still-5", 15_000);
      const other = await terminalWithMarker("fresh");
      for (const id of [leafId, other]) await page.evaluate((leaf) => window.__TAVRO_TERMINAL__.dispose(leaf), id);
      assert.deepEqual(problems, []);
    });
  }

  it("a hidden terminal's flood arrives whole and in order while the shown one answers its keys", async () => {
    const shown = await mountTerminal(page, launch.dir);
    await waitForShell(page, shown, 15_000);
    // Every byte is counted: the native side leaves nothing out of this one.
    const hidden = await mountTerminal(page, launch.dir, { focused: false, wholeOutput: true });
    await waitForShell(page, hidden, 15_000);
    const lines = 600_000;
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.watchOutput(id, "", ["begin\r\n", "finish"]), hidden);
    // The quotes keep the markers out of the echoed command line.
    await page.evaluate(
      ([id, n]) => window.__TAVRO_TERMINAL__.write(id, `printf 'be''gin\\n'; seq 1 ${n}; printf 'fin''ish\\n'\r`),
      [hidden, lines],
    );
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.outputStats(id).between.bytes > 0, hidden, { timeout: 15_000, polling: 10 });
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.setVisible(id, false), hidden);

    // Real keys into the shown pane while the other floods.
    await page.locator(`[id="${shown}"] .xterm-helper-textarea`).focus();
    await page.keyboard.type("echo typed-$((2*3))");
    await page.keyboard.press("Enter");
    await waitForLine(page, shown, "typed-6", 60_000);

    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.outputStats(id).between.ended, hidden, { timeout: 240_000, polling: 100 });
    let digest = 0x811c9dc5;
    let bytes = 0;
    for (let i = 1; i <= lines; i++) {
      for (const c of Buffer.from(`${i}\r\n`)) {
        digest = Math.imul(digest ^ c, 0x01000193) >>> 0;
        bytes++;
      }
    }
    const stats = await page.evaluate((id) => window.__TAVRO_TERMINAL__.outputStats(id), hidden);
    assert.equal(stats.between.bytes, bytes);
    assert.equal(stats.between.digest, digest);
    assert.equal(stats.notices, 0);
    // Shown again, it has parsed all of it and still answers.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.setVisible(id, true), hidden);
    await waitForLine(page, hidden, "finish", 60_000);
    assert.match(await buffer(page, hidden), new RegExp(`^${lines}$`, "m"));
    assert.equal((await termInfo(page, hidden)).dropped, 0);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo back-$((4+4))\r"), hidden);
    await waitForLine(page, hidden, "back-8", 15_000);
    for (const id of [shown, hidden]) await page.evaluate((leaf) => window.__TAVRO_TERMINAL__.dispose(leaf), id);
    assert.deepEqual(problems, []);
  });

  it("a page that stops reading gets the backpressure notice and recovers when it reads again", async () => {
    const leafId = await mountTerminal(page, launch.dir);
    await waitForShell(page, leafId, 15_000);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.watchOutput(id), leafId);
    // Each line shows the cursor again, which the native side never leaves out: as the page is
    // behind, only dropping the output makes room.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "yes \"$(printf '\\033[?25hy')\" | head -c 30M; echo stall-$((40+2))-done\r"), leafId);
    await page.waitForFunction((id) => window.__TAVRO_TERMINAL__.outputStats(id).bytes > 1_000_000, leafId, { timeout: 15_000, polling: 10 });
    // The page freezes for longer than the native side waits for credit.
    await page.evaluate(() => {
      const end = Date.now() + 16_000;
      while (Date.now() < end);
    });
    await waitForLine(page, leafId, "stall-42-done", 120_000);
    const stats = await page.evaluate((id) => window.__TAVRO_TERMINAL__.outputStats(id), leafId);
    assert.ok(stats.notices >= 1, "no backpressure notice arrived");
    // 30 MiB of 8-byte lines, each LF turned into CR LF.
    assert.ok(stats.bytes < ((30 << 20) / 8) * 9, `${stats.bytes} bytes arrived: nothing was dropped`);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo after-$((3+4))\r"), leafId);
    await waitForLine(page, leafId, "after-7", 15_000);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leafId);
    assert.deepEqual(problems, []);
  });

  // Headless Chromium parses a few MB a second on a small machine: 40 MB keeps the run short.
  it("stays responsive through a 40 MB flood and shows its end", async () => {
    const leafId = await mountTerminal(page, launch.dir);
    await waitForShell(page, leafId, 15_000);
    await page.evaluate(() => {
      const button = document.createElement("button");
      button.id = "probe";
      button.textContent = "probe";
      button.style.cssText = "position:fixed;right:0;top:0;z-index:20";
      button.onclick = () => {
        window.__probeClicks = (window.__probeClicks ?? 0) + 1;
      };
      document.body.appendChild(button);
    });
    const written = await page.evaluate(
      (id) => window.__TAVRO_TERMINAL__.write(id, "yes | head -c 40M; echo flood-$((40+2))-done\r"),
      leafId,
    );
    assert.equal(written, true);

    const started = Date.now();
    const slowest = { evaluate: 0, click: 0 };
    let probes = 0;
    let done = false;
    while (!done) {
      assert.ok(Date.now() - started < 300_000, "the flood did not finish within 5 minutes");
      const t0 = Date.now();
      done = await page.evaluate(
        (id) => window.__TAVRO_TERMINAL__.buffer(id, 50).split("\n").some((row) => row.trim() === "flood-42-done"),
        leafId,
      );
      const t1 = Date.now();
      // A hang check: how slow the clicks were is printed below (speed belongs to the benchmarks).
      await page.click("#probe", { timeout: 60_000 });
      const t2 = Date.now();
      slowest.evaluate = Math.max(slowest.evaluate, t1 - t0);
      slowest.click = Math.max(slowest.click, t2 - t1);
      probes++;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(probes > 1, "the flood ended before the page could be probed");
    assert.equal(await page.evaluate(() => window.__probeClicks), probes);
    await screenshot(page, "terminal-flood");

    // The terminal still works after the flood.
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.write(id, "echo after-$((2+3))\r"), leafId);
    await waitForLine(page, leafId, "after-5", 15_000);
    console.log(`flood: ${probes} probes, slowest evaluate ${slowest.evaluate} ms, click ${slowest.click} ms, ${Date.now() - started} ms in all`);
    await page.evaluate((id) => window.__TAVRO_TERMINAL__.dispose(id), leafId);
    assert.deepEqual(problems, []);
  });
});
