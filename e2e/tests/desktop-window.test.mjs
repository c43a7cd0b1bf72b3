// The real window under Xvfb as a desktop sees it and as a Linux terminal user works in it: the
// window's class and icon on the X server, copy and paste through the desktop's real selections
// (set and read by xclip in the terminal), and no web-view menu on a right click.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "desktop");

const DRIVER = driverPage(String.raw`
let leaf = null;
const screen = () => term().buffer(leaf, 400);
const line = (re) => new RegExp(re, 'm').test(screen());
async function run(cmd, done, ms = 20000) {
  term().write(leaf, cmd + '\r');
  await waitFor(done, ms, () => line(done));
}
async function typeAndPaste(prefix, gesture, want) {
  term().write(leaf, prefix);
  await waitFor('the prefix', 30000, () => screen().includes(prefix.trim()));
  q('[data-tavro-terminal="' + leaf + '"] .xterm-helper-textarea').focus();
  await gesture();
  await waitFor('the paste of ' + want, 10000, () => screen().includes(prefix + want));
  term().write(leaf, '\r');
  await waitFor(want, 10000, () => line('^' + want + '$'));
}
await drive(async () => {
  leaf = await firstTerminal();
  const pane = () => q('[data-tavro-terminal="' + leaf + '"]');

  await report('app', await post('app'));
  await report('view', { inputBar: !!q('[data-tavro-shell-input]'), blockBar: !!q('[data-testid="block-input-bar"]') });
  await run("for w in $(xwininfo -root -tree | awk '/\"app.tavro.desktop\" \"app.tavro.desktop\"/ {print $1}'); do " +
    "xprop -id $w WM_CLASS; echo icons=$(xprop -id $w _NET_WM_ICON | grep -c 'Icon ('); done; echo wm-$((1+1))", '^wm-2$');
  await report('wm', screen());

  // Without GPU compositing the app keeps GL drivers out of its web view's processes through
  // their environment; the programs a user runs in a terminal never see it.
  await run('gl=\${GDK_GL-unset} dmabuf=\${WEBKIT_DISABLE_DMABUF_RENDERER-unset}; web=0; ' +
    'for s in /proc/[0-9]*/stat; do read -r pid comm state ppid rest < $s 2>/dev/null || continue; ' +
    '[ "$ppid" = "$PPID" ] && [ "$comm" = "(WebKitWebProces)" ] && ' +
    "web=$((web + $(tr '\\0' '\\n' < /proc/$pid/environ | grep -c -e '^GDK_GL=disable$' -e '^WEBKIT_DISABLE_DMABUF_RENDERER=1$'))); done; " +
    'echo "env-$gl-$dmabuf-web-$web"', '^env-.*-web-[0-9]+$');
  await report('env', { graphics: window.__TAVRO_GRAPHICS__, line: screen().match(/^env-.*-web-[0-9]+$/m)?.[0] });

  // Ctrl+Shift+V and Shift+Insert paste the clipboard.
  await run("printf 'pasted-%s' clip | xclip -selection clipboard; echo set-$((2+1))", '^set-3$');
  await typeAndPaste('echo ', () => post('key', { key: 'V', mods: ['control', 'shift'] }), 'pasted-clip');
  await typeAndPaste('echo again-', () => post('key', { key: 'Insert', mods: ['shift'] }), 'pasted-clip');

  // The middle button pastes the primary selection, not the clipboard.
  await run("printf 'primary-%s' sel | xclip -selection primary; echo set-$((3+1))", '^set-4$');
  await typeAndPaste('echo ', () => post('click', { ...centre(pane()), button: 2 }), 'primary-sel');

  // Selecting terminal text makes it the primary selection for other programs.
  await run('echo mark-$((3*3))-sel', '^mark-9-sel$');
  term().selectAll(leaf);
  // The selection reaches the X server a moment after: the shell asks until xclip sees it.
  await run("for i in $(seq 200); do xclip -o -selection primary 2>/dev/null | grep -q '^mark-9-sel' && break; sleep 0.1; done; " +
    "xclip -o -selection primary | grep -q '^mark-9-sel' && echo primary-$((5+5))", '^primary-10$');

  // A right click shows no web-view menu; the page still hears it (its own menus open on it).
  let heard = 0;
  window.addEventListener('contextmenu', () => heard++, true);
  const r = pane().getBoundingClientRect();
  await post('click', { x: r.left + 40, y: r.top + 40, button: 3 });
  await post('click', { ...centre(q('[data-testid="status-bar"]')), button: 3 });
  await waitFor('both right clicks', 10000, () => heard >= 2);
  await painted();
  // The mouse's back button moves nothing: once a right click sent after it is heard, the
  // back button has been handled.
  const before = location.href;
  await post('click', { x: r.left + 40, y: r.top + 40, button: 8 });
  await post('click', { ...centre(q('[data-testid="status-bar"]')), button: 3 });
  await waitFor('the right click after the back button', 10000, () => heard >= 3);
  await report('menus', { popups: await post('popups'), heard, sameDocument: location.href === before && !!window.__TAVRO_TERMINAL__ });
}, () => (leaf ? screen() : ''));
`);

describe("the real window on the desktop", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("has the app's class and icon, pastes from the desktop's selections and shows no web-view menu", () =>
    withWindow({ name: "desktop", artifacts }, async (w) => {
      // The emulator's own paste and selection: the plain view, where it has the keyboard.
      const { steps } = await w.runClean({ driver: DRIVER, settings: { terminalEnhanced: false } });

      // The stored preference holds from the first terminal on.
      assert.deepEqual(steps.view, { inputBar: false, blockBar: false });
      assert.deepEqual(steps.app, {
        prgname: "app.tavro.desktop",
        program_class: "app.tavro.desktop",
        application_name: "Tavro",
        icons: 7,
      });
      assert.match(steps.wm, /^WM_CLASS\(STRING\) = "app\.tavro\.desktop", "app\.tavro\.desktop"$/m);
      assert.match(steps.wm, /^icons=[1-9]\d*$/m);
      // Under Xvfb there is no graphics device: the web process has both variables, the shell
      // neither.
      if (steps.env.graphics.reason === "no-device") assert.equal(steps.env.line, "env-unset-unset-web-2");
      else assert.match(steps.env.line, /^env-unset-unset-web-\d+$/);
      assert.deepEqual(steps.menus.popups, []);
      assert.equal(steps.menus.heard, 3);
      assert.equal(steps.menus.sameDocument, true);
    }));
});
