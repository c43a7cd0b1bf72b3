// The in-page side of a real-window run: a driver page that the shell's smoke tools serve under
// /__smoke/ in the main window. It loads the app's own scripts, runs its steps, reports them to
// standard output ("SMOKE {...}" lines) and closes the window. Nothing here imports a package, so
// the benchmarks can use it without the e2e suite's node_modules.

/**
 * The script preamble of a driver page:
 * - `post(path, body)`: a smoke-tools request (report, screenshot, click, key, close, ...);
 * - `report(step, value)`; `sleep(ms)`; `waitFor(what, ms, fn, every = 100)`;
 * - `painted(n = 3)`: waits for the view to draw `n` frames (before a screenshot of a change);
 * - `loadApp()`: loads the app's styles and scripts from the built index.html;
 * - `q(selector)`, `qa(selector)` (an array), `centre(el)` (of its box, in viewport pixels),
 *   `stableCentre(el)` (the same, once the box has stayed put for a moment),
 *   `textCentre(el, text)` (of the first `text` in el's text, null when there is none);
 * - `term()`: the terminal test hooks; `firstTerminal(ms)`: the first terminal pane's leaf id,
 *   once its shell has reported its folder (that comes with the first prompt);
 * - `workbenchReady(ms)`: waits for the workbench frame and the hydrated preferences;
 * - `drive(steps, extra)`: loads the app, runs `steps`, reports "done" (or "failed" with the
 *   error and `await extra()`), then closes the window. Steps that end the window themselves
 *   return a function that does it, run after "done" in place of the close.
 */
/** Runs in a page: the viewport box of the first `text` in `el`'s text, null when there is none. */
export function textBox(el, text) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const i = node.textContent.indexOf(text);
    if (i < 0) continue;
    const range = document.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + text.length);
    const r = range.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }
  return null;
}

export const DRIVER_HELPERS = String.raw`
const post = (path, body) => fetch('/__smoke/' + path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: typeof body === 'string' ? body : JSON.stringify(body ?? null) }).then((r) => r.json());
const report = (step, value) => post('report', { kind: 'step', step, value });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(what, ms, fn, every = 100) {
  const end = Date.now() + ms;
  for (;;) {
    try { const v = await fn(); if (v) return v; } catch {}
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(every);
  }
}
const painted = async (n = 3) => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(() => r())); };
async function loadApp() {
  const doc = new DOMParser().parseFromString(await (await fetch('/index.html')).text(), 'text/html');
  for (const el of doc.querySelectorAll('link[rel="stylesheet"]')) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = el.getAttribute('href');
    document.head.append(link);
  }
  for (const el of doc.querySelectorAll('script[type="module"][src]')) {
    const script = document.createElement('script');
    script.type = 'module';
    script.src = el.getAttribute('src');
    document.body.append(script);
  }
}
const q = (s) => document.querySelector(s);
const qa = (s) => [...document.querySelectorAll(s)];
const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
// A real click that returns once the page has had the button's release: on a busy machine the
// release can reach the page after the test's next step, and a pane under the pointer would take
// the keyboard back then.
async function clickReleased(at) {
  const released = new Promise((r) => window.addEventListener('mouseup', () => r(), { once: true, capture: true }));
  await post('click', at);
  await Promise.race([released, sleep(5000)]);
}
// A click lands where the box was measured: a label that redraws just then (a tab's title taking
// the shell's folder) moves what follows it, and the click meets the empty strip instead.
async function stableCentre(el, ms = 5000) {
  let last = centre(el);
  await waitFor('the element to stay put', ms, async () => {
    await painted(2);
    await sleep(100);
    const now = centre(el);
    const still = now.x === last.x && now.y === last.y;
    last = now;
    return still;
  }, 0);
  return last;
}
${textBox}
const textCentre = (el, text) => { const b = textBox(el, text); return b && { x: b.x + b.width / 2, y: b.y + b.height / 2 }; };
const term = () => window.__TAVRO_TERMINAL__;
async function firstTerminal(ms = 30000) {
  const leaf = await waitFor('a terminal pane', ms, () => q('[data-tavro-terminal]')?.getAttribute('data-tavro-terminal'));
  await waitFor('the prompt', ms, () => term()?.info(leaf)?.cwd != null);
  return leaf;
}
// A raw-mode reader for the shell: it prints each byte it reads as <hex> after "READY", until it
// reads "q"; rawBytes(leaf, rows) is what it printed, null before it started.
const RAW_READER = "stty raw -echo; printf 'READ%s' Y; while b=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n'); [ \"$b\" != 71 ]; do printf '<%s>' \"$b\"; done; stty sane; echo; echo reader-$((6*7))";
const rawBytes = (leaf, rows) => {
  const text = term().buffer(leaf, rows).replace(/\n/g, '');
  const at = text.lastIndexOf('READY');
  return at < 0 ? null : [...text.slice(at).matchAll(/<([0-9a-f]{2})>/g)].map((m) => m[1]);
};
async function workbenchReady(ms = 30000) {
  await waitFor('the workbench', ms, () => window.__TAVRO_WORKBENCH__ && q('[data-testid="main-frame"]'));
  await waitFor('the preferences', ms, () => window.__TAVRO_PREFS__?.store.getState().hydrated);
}
async function drive(steps, extra = () => '') {
  let end = null;
  try {
    await loadApp();
    end = await steps();
    await report('done', true);
  } catch (e) {
    end = null;
    // WebKit's stack leaves the message out.
    let more = '';
    try { more = await extra(); } catch {}
    await report('failed', String(e) + (e && e.stack ? '\n' + e.stack : '') + (more ? '\n' + more : ''));
  }
  if (typeof end === 'function') await end();
  else await post('close');
}
`;

/**
 * Driver helpers for the AI dock, to put in front of a script that uses them: `openDock()` (with
 * its button, the composer ready), `ask(text)` (typed into the composer and sent with its Send
 * button) and `idle()` (the turn has ended).
 */
export const DOCK_HELPERS = String.raw`
async function openDock() {
  (await waitFor('the Claude button', 30000, () => q('[data-testid="toggle-ai-dock"]'))).click();
  await waitFor('the open dock', 10000, () => q('[data-ai-dock][data-state="open"] [data-testid="ai-composer-input"]'));
}
async function ask(text) {
  const input = await waitFor('the composer', 30000, () => q('[data-testid="ai-composer-input"]'));
  input.focus();
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  const send = await waitFor('Send enabled', 10000, () => { const b = q('[data-testid="ai-send"]'); return b && !b.disabled && b; });
  send.click();
}
const idle = () => waitFor('the turn to end', 60000, () => q('[data-testid="ai-send"]') && !q('[data-testid="ai-stop"]'));
`;

/** A whole driver page: the helpers, then `script` (a module script; it usually calls `drive`). */
export function driverPage(script) {
  return String.raw`<!doctype html>
<html class="dark"><head><meta charset="utf-8"><title>Tavro</title></head>
<body><div id="root"></div>
<script type="module">
${DRIVER_HELPERS}
${script}
</script></body></html>`;
}
