#!/usr/bin/env node
// Typing into the AI dock's composer in the real window (WebKitGTK under Xvfb), beside a plain
// textarea in the same page. Real key presses go to the window through the shell's smoke tools
// (GDK events, the path a keyboard's take) while the dock shows a conversation of some length.
// For each input, measured in the page:
// - per key: from the key's event to the end of the first frame after the input took it (keys
//   one at a time after a few words, a pause between them): median and p95;
// - a burst: KEYS keys sent back to back, from the first key's event to the frame that shows
//   the last one.
// Both inputs are measured twice once the page is quiet after the conversation opened: the
// composer's first keys (cold: the web view's script engine still compiles their code) and
// then as typing goes on (warm).
// Usage: bench/composer_window.mjs <build dir>. TAVRO_BENCH_ROUNDS (3) runs of the window;
// TAVRO_BENCH_KEYS (60) keys per input and run.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { record } from "./results.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? "build");
process.env.TAVRO_BUILD_DIR = build;
const { driverPage, hasXvfb, withWindow } = await import(join(here, "../e2e/lib/real-window.mjs"));

const rounds = Number(process.env.TAVRO_BENCH_ROUNDS ?? 3);
const keys = Number(process.env.TAVRO_BENCH_KEYS ?? 60);

// A conversation for the dock to show: answers with prose, lists and code, as a working session.
function conversation() {
  const messages = [];
  for (let i = 0; i < 12; i++) {
    messages.push({ id: `u${i}`, role: "user", parts: [{ type: "text", text: `Why does step ${i} of the build fail on the CI machine but not here?` }] });
    const code = Array.from({ length: 14 }, (_, k) => `  const value${k} = await load(${i}, ${k}); // line ${k}`).join("\n");
    const text = [
      `Step ${i} fails because the **cache key** differs between the two machines:`,
      "",
      "- the CI runner sets `HOME` to a fresh folder",
      "- the lock file is read before the install",
      `- the ${i}th job runs in parallel with the test shard`,
      "",
      "```ts",
      `export async function step${i}() {`,
      code,
      "}",
      "```",
      "",
      "Pin the key to the lock file's hash and the two runs agree. ".repeat(4),
    ].join("\n");
    messages.push({ id: `a${i}`, role: "assistant", parts: [{ type: "text", text, state: "done" }] });
  }
  return messages;
}

const DRIVER = driverPage(String.raw`
const KEYS = ${keys};
// Resolves after the frame that follows now has been produced.
const afterFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

// The input's events, from the window's first look (capture) to the frame after the input.
function watch(el) {
  const seen = { keydowns: [], frames: [] };
  const onKey = (e) => { if (e.target === el) seen.keydowns.push(e.timeStamp); };
  const onInput = (e) => {
    if (e.target !== el) return;
    const length = el.value.length;
    requestAnimationFrame(() => setTimeout(() => seen.frames.push({ at: performance.now(), length }), 0));
  };
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('input', onInput, true);
  return { seen, stop: () => { window.removeEventListener('keydown', onKey, true); window.removeEventListener('input', onInput, true); } };
}

async function clear(el) {
  el.focus();
  await post('keys', [{ key: 'a', mods: ['control'] }, { key: 'BackSpace' }]);
  await waitFor('an empty input', 5000, () => el.value === '', 20);
  await afterFrame();
}

async function measure(el) {
  await clear(el);
  // Typing goes on after some text (the Send button and the placeholder settle with the first key).
  await post('keys', [...'tell me'].map((c) => ({ key: c === ' ' ? 'space' : c })));
  await waitFor('the first words', 10000, () => el.value === 'tell me', 20);
  await afterFrame();
  const w = watch(el);
  const perKey = [];
  for (let i = 0; i < KEYS; i++) {
    const before = w.seen.frames.length;
    const downs = w.seen.keydowns.length;
    await post('key', { key: i % 2 ? 'BackSpace' : 'x' });
    await waitFor('the key to show', 10000, () => w.seen.frames.length > before && w.seen.keydowns.length > downs, 2);
    perKey.push(w.seen.frames[before].at - w.seen.keydowns[downs]);
    await sleep(30);
  }
  await clear(el);
  const downs = w.seen.keydowns.length;
  await post('keys', Array.from({ length: KEYS }, (_, i) => ({ key: String.fromCharCode(97 + (i % 26)) })));
  const last = await waitFor('the burst to show', 30000, () => w.seen.frames.find((f) => f.length >= KEYS), 2);
  const burst = last.at - w.seen.keydowns[downs];
  w.stop();
  await clear(el);
  return { perKey, burst };
}

// Waits until the page has had a second without a task that held it up for 50 ms (the
// conversation's code is highlighted in the first seconds after it opens).
async function quiet() {
  let calm = 0;
  for (let i = 0; i < 600 && calm < 20; i++) {
    const t = performance.now();
    await sleep(50);
    calm = performance.now() - t < 100 ? calm + 1 : 0;
  }
}

await drive(async () => {
  await workbenchReady();
  await firstTerminal();
  (await waitFor('the dock button', 30000, () => q('[data-testid="toggle-ai-dock"]'))).click();
  const composer = await waitFor('the composer', 30000, () => q('[data-ai-dock][data-state="open"] [data-testid="ai-composer-input"]'));
  await waitFor('the conversation', 30000, () => qa('[data-testid="ai-message"]').length >= 2);
  // A plain textarea of the same size in the same page, over the terminal.
  const plain = document.createElement('textarea');
  plain.style.cssText = 'position:fixed;left:40px;bottom:40px;width:420px;height:36px;z-index:9999;font:13px sans-serif';
  document.body.append(plain);
  await quiet();
  // Each input twice, in turns: the first time cold (the web view's script engine has not yet
  // compiled the code a key runs), the second as typing goes on.
  const bareCold = await measure(plain);
  const cold = await measure(composer);
  const warm = await measure(composer);
  const bareWarm = await measure(plain);
  await report('result', { cold, warm, bareCold, bareWarm });
});
`);

function pct(values, p) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((s.length * p) / 100))] ?? NaN;
}
const median = (values) => pct(values, 50);

if (!hasXvfb) {
  console.log("composer in a real window: needs xvfb-run");
  process.exit(0);
}

const runs = [];
await withWindow({ name: "bench-composer", artifacts: join(build, "bench", "composer") }, async (w) => {
  // The dock is there when the claude program is: a stand-in that says it is signed in.
  const bin = join(w.root, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "claude"), '#!/bin/sh\necho \'{"loggedIn":true,"email":null}\'\n', { mode: 0o755 });
  // The conversation the dock opens on.
  const data = join(w.home, "..", "data", "app.tavro.desktop");
  mkdirSync(data, { recursive: true });
  const id = "s-bench-000000";
  writeFileSync(
    join(data, "tavro-ai-sessions.json"),
    JSON.stringify({ sessions: [{ id, title: "Why does the build fail", createdAt: 1, updatedAt: 1 }], activeId: id, [`messages:${id}`]: conversation() }),
  );
  for (let round = 0; round < rounds; round++) {
    const { steps } = await w.run({ driver: DRIVER, env: { PATH: `${bin}:${process.env.PATH}` }, limitMs: 240_000 });
    const r = steps.result;
    runs.push(r);
    const show = (m) => `${median(m.perKey).toFixed(1)} ms per key (p95 ${pct(m.perKey, 95).toFixed(1)}), burst ${m.burst.toFixed(0)} ms`;
    console.log(`round ${round}: composer cold ${show(r.cold)}, warm ${show(r.warm)}; plain textarea cold ${show(r.bareCold)}, warm ${show(r.bareWarm)}`);
  }
});

const figure = (pick) => median(runs.map(pick));
const rows = [
  ["composer.key", "AI composer: key to its frame as typing goes on, median (target: within a frame, 16.7 ms)", (r) => median(r.warm.perKey), (r) => median(r.bareWarm.perKey)],
  ["composer.key_p95", "AI composer: key to its frame as typing goes on, p95", (r) => pct(r.warm.perKey, 95), (r) => pct(r.bareWarm.perKey, 95)],
  ["composer.key_cold", `AI composer: its first ${keys} keys in the page, median`, (r) => median(r.cold.perKey), (r) => median(r.bareCold.perKey)],
  ["composer.burst", `AI composer: ${keys} keys typed back to back, until the last shows`, (r) => r.warm.burst, (r) => r.bareWarm.burst],
];
for (const [id, title, mine, plain] of rows) {
  const tavro = figure(mine);
  const ref = figure(plain);
  console.log(`${title}: ${tavro.toFixed(1)} ms; plain textarea ${ref.toFixed(1)} ms (${(tavro / ref).toFixed(2)}x)`);
  record({ id, figure: title, tavro, unit: "ms", reference: "plain textarea (same page)", ref, ratio: tavro / ref });
}
