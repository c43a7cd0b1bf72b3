// How the real window draws under Xvfb: tooltips are the page's own (the web view's desktop
// tooltips are off), a tooltip still pending from a hover never opens over the menu a right click
// opened and leaves nothing behind; the command palette in the dark and the light mode; the settings
// window shows the theme's colour from its first frame, corners included, and follows a change of
// mode made while it is open.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { repoRoot } from "../lib/harness.mjs";
import { distinctColours, readPng } from "../lib/png.mjs";
import { checkScreenshot, driverPage, hasXvfb, withWindow } from "../lib/real-window.mjs";

const artifacts = join(repoRoot, "test-artifacts", "drawing");
const SHOTS = ["tab-tooltip", "menu-no-tooltip", "palette-dark", "palette-light", "explorer-sidebar"];
const SETTINGS_FRAMES = 20;

const DRIVER = driverPage(String.raw`
const hex = (d) => '#' + [d[0], d[1], d[2]].map((n) => n.toString(16).padStart(2, '0')).join('');
// The theme's background as the page paints it.
function themeBackground() {
  const c = document.createElement('canvas');
  c.width = c.height = 1;
  const x = c.getContext('2d');
  x.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--background').trim();
  x.fillRect(0, 0, 1, 1);
  return hex(x.getImageData(0, 0, 1, 1).data);
}
const tips = () => qa('[data-testid="title-tooltip"], [data-slot="tooltip-content"]').length;
const settingsWindow = async () => (await post('windows')).find((w) => w.label === 'settings');
const pixel = (x, y) => post('pixel', { label: 'settings', x, y });
async function setMode(mode) {
  await window.__TAVRO_PREFS__.setters.setTheme(mode);
  await waitFor(mode + ' mode', 10000, () => document.documentElement.classList.contains(mode));
  await painted();
}
async function openPalette(shot) {
  q('[data-testid="open-palette"]').click();
  const input = await waitFor('the palette', 10000, () => q('[cmdk-input]'));
  await waitFor('the palette list', 10000, () => q('[cmdk-item]'));
  await painted();
  const dialog = input.closest('[role="dialog"]');
  const panel = dialog.getBoundingClientRect();
  // The window's pixels follow the page's frames a moment later, more so on a busy machine: the
  // picture waits until the list's entries are on screen (the empty terminal under them shows a
  // colour or two).
  const list = { x: Math.round(panel.left + panel.width / 3), y: Math.round(panel.top + 60), width: Math.round(panel.width * 2 / 3 - 10), height: Math.round(panel.height - 70) };
  await waitFor('the palette on screen', 10000, async () => (await post('colours', list)) > 8);
  // What the pointer would meet in the palette: the palette itself, not a layer over it.
  const hit = document.elementFromPoint(panel.left + 20, panel.top + 100);
  const out = { onTop: dialog.contains(hit), panel: { x: panel.left, y: panel.top, width: panel.width, height: panel.height }, shot: await post('screenshot', shot) };
  await post('key', { key: 'Escape' });
  await waitFor('the palette closed', 10000, () => !q('[cmdk-input]'));
  return out;
}

await drive(async () => {
  await workbenchReady();
  await firstTerminal();
  const tab = await waitFor('a tab', 30000, () => q('[data-testid="bar-tab"]'));
  let overAt = 0;
  document.addEventListener('pointerover', (e) => { if (tab.contains(e.target)) overAt = performance.now(); }, true);

  // The tab's title shows as the page's own tooltip; the desktop shows none of its own. The real
  // pointer moves only over a window the X server has mapped (the page asks for it to show with
  // its first prompt), and to where the tab stays once its title has taken the shell's folder.
  await waitFor('the window mapped', 20000, async () => (await post('windows')).some((w) => w.label === 'main' && w.mapped));
  await post('hover', await stableCentre(tab));
  await waitFor('the hover over the tab', 10000, () => overAt > 0);
  const tip = await waitFor('the tab tooltip', 10000, () => q('[data-testid="title-tooltip"]'));
  await painted();
  await report('tooltip', { text: tip.textContent, title: tab.getAttribute('title'), popups: await post('popups'), shot: await post('screenshot', 'tab-tooltip') });
  // Away from the tab, nothing is left of it.
  const body = q('[data-testid="workspace-body"]').getBoundingClientRect();
  await post('hover', { x: body.left + body.width / 2, y: body.top + body.height / 2 });
  await waitFor('the tooltip gone', 10000, () => tips() === 0);

  // Hover again and right-click before the tooltip's delay is over: the menu opens, the
  // tooltip never does.
  overAt = 0;
  await post('hover', await stableCentre(tab));
  await waitFor('the hover over the tab', 10000, () => overAt > 0);
  await post('click', { ...centre(tab), button: 3 });
  const menu = await waitFor('the tab menu', 10000, () => q('[role="menu"]'));
  // Past the moment the pending tooltip was due (its delay is 500 ms).
  await waitFor('the tooltip delay to pass', 10000, () => performance.now() > overAt + 1500);
  await painted();
  const box = menu.getBoundingClientRect();
  await report('menu', {
    items: qa('[role="menuitem"]').map((e) => e.textContent),
    tooltips: tips(),
    popups: await post('popups'),
    box: { x: box.left, y: box.top, width: box.width, height: box.height },
    shot: await post('screenshot', 'menu-no-tooltip'),
  });
  await post('key', { key: 'Escape' });
  await waitFor('the menu closed', 10000, () => !q('[role="menu"]'));
  await painted();
  await report('after-menu', { tooltips: tips(), portals: qa('[data-radix-popper-content-wrapper]').length });

  // The sidebar at its first width holds the explorer's texts.
  const header = q('[data-testid="explorer-header"]');
  await report('sidebar', {
    width: Math.round(q('[data-testid="explorer-panel"]').getBoundingClientRect().width),
    cut: qa('[data-testid^="sidebar-switch-"] .truncate, [data-testid="explorer-root-name"] .truncate')
      .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent),
    header: !!header,
    shot: await post('screenshot', 'explorer-sidebar'),
  });

  // The palette in both modes.
  await setMode('dark');
  const dark = { ...(await openPalette('palette-dark')), background: themeBackground() };
  await setMode('light');
  const light = { ...(await openPalette('palette-light')), background: themeBackground() };
  await report('palette', { dark, light });

  // The settings window in a theme of its own colour, dark: from the first frame the window
  // shows that colour, corners included.
  await window.__TAVRO_PREFS__.setters.setThemeId('nord');
  await setMode('dark');
  await waitFor('the nord background', 10000, () => themeBackground() === '#2e3440');
  const nordDark = themeBackground();
  await window.__TAVRO_IPC__.invoke('open_settings_window', { tab: null });
  await waitFor('the settings window shown', 30000, () => settingsWindow().then((w) => w && w.visible), 2);
  // The first shots may come before the window is mapped, when there are no pixels to read yet.
  const frames = [];
  const shownAt = performance.now();
  for (let tries = 0; frames.length < ${SETTINGS_FRAMES} && tries < 500; tries++) {
    const at = Math.round(performance.now() - shownAt);
    const shot = await post('screenshot', { name: 'settings-dark-' + frames.length, label: 'settings' });
    if (typeof shot === 'string' && shot.endsWith('.png')) frames.push({ at, shot });
  }
  const size = await settingsWindow();
  await report('settings-dark', { background: nordDark, frames, width: size.width, height: size.height });

  // Hidden, switched to light and shown again: the corners follow.
  await window.__TAVRO_IPC__.invoke('plugin:window|close', { label: 'settings' });
  await waitFor('the settings window hidden', 10000, () => settingsWindow().then((w) => !w.visible));
  await setMode('light');
  const nordLight = themeBackground();
  await window.__TAVRO_IPC__.invoke('open_settings_window', { tab: null });
  await waitFor('the settings window shown', 10000, () => settingsWindow().then((w) => w && w.visible));
  await waitFor('light corners', 10000, () => pixel(1, 1).then((c) => c === nordLight));
  // Switched to dark while it is open: its page follows, and so do its corners (the page gives
  // the window its new colour).
  await setMode('dark');
  await waitFor('dark corners', 10000, () => pixel(1, 1).then((c) => c === nordDark));
  await report('settings-switch', {
    light: nordLight,
    corners: await Promise.all([[1, 1], [size.width - 2, 1], [1, size.height - 2], [size.width - 2, size.height - 2]].map(([x, y]) => pixel(x, y))),
    shot: await post('screenshot', { name: 'settings-dark-after-light', label: 'settings' }),
  });
}, async () => JSON.stringify({ dialog: !!q('[role="dialog"]'), button: !!q('[data-testid="open-palette"]'), active: document.activeElement?.outerHTML.slice(0, 120), shot: await post('screenshot', 'failed'), settings: await post('screenshot', { name: 'failed-settings', label: 'settings' }), corner: await pixel(1, 1).catch(String), bottom: await pixel(450, 690).catch(String) }));
`);

/** The colour at (x, y) as "#rrggbb". */
function at(png, x, y) {
  const i = (y * png.width + x) * png.channels;
  return `#${[0, 1, 2].map((k) => png.pixels[i + k].toString(16).padStart(2, "0")).join("")}`;
}

/** The share of the image's pixels (every 3rd of every 3rd row) in exactly this colour. */
function share(png, colour) {
  let hits = 0;
  let total = 0;
  for (let y = 0; y < png.height; y += 3) {
    for (let x = 0; x < png.width; x += 3) {
      if (at(png, x, y) === colour) hits++;
      total++;
    }
  }
  return hits / total;
}

/** The mean brightness (0-255) of a rectangle of the image. */
function brightness(png, { x, y, width, height }) {
  let sum = 0;
  let n = 0;
  for (let row = Math.ceil(y); row < Math.floor(y + height); row += 2) {
    for (let col = Math.ceil(x); col < Math.floor(x + width); col += 2) {
      const i = (row * png.width + col) * png.channels;
      sum += (png.pixels[i] + png.pixels[i + 1] + png.pixels[i + 2]) / 3;
      n++;
    }
  }
  return sum / n;
}

describe("drawing in the real window", { skip: hasXvfb ? false : "needs xvfb-run" }, () => {
  it("tooltips give way to menus, the palette and the settings window draw in the theme", (t) =>
    withWindow({ name: "drawing", artifacts }, async (w) => {
      const { steps } = await w.runClean({
        driver: DRIVER,
        shots: [...SHOTS, ...Array.from({ length: SETTINGS_FRAMES }, (_, i) => `settings-dark-${i}`), "settings-dark-after-light"],
        settings: { theme: "dark", githubBackupPromptDismissed: true },
      });
      writeFileSync(join(artifacts, "steps.json"), `${JSON.stringify(steps, null, 2)}\n`);

      // The page's tooltip shows the tab's title; GTK's own tooltip windows never show.
      assert.equal(steps.tooltip.text, steps.tooltip.title);
      assert.deepEqual(steps.tooltip.popups, []);
      checkScreenshot(steps.tooltip.shot, { moreColoursThan: 20 });

      // The right click's menu, with no tooltip of the page or of the desktop over it.
      assert.equal(steps.menu.items[0], "Rename");
      assert.equal(steps.menu.tooltips, 0);
      assert.deepEqual(steps.menu.popups, []);
      checkScreenshot(steps.menu.shot, { moreColoursThan: 20 });
      assert.deepEqual(steps["after-menu"], { tooltips: 0, portals: 0 });

      // The sidebar's view names and the folder's name fit its first width.
      assert.deepEqual(steps.sidebar.cut, []);
      checkScreenshot(steps.sidebar.shot, { moreColoursThan: 20 });

      // The palette stands out from the dimmed window behind it: in the dark mode it is lighter
      // than its surroundings, in the light mode it is the light panel on a dimmed window.
      for (const mode of ["dark", "light"]) {
        const { panel, shot, onTop } = steps.palette[mode];
        assert.equal(onTop, true, `${mode}: a layer lies over the palette`);
        const png = checkScreenshot(shot, { moreColoursThan: 20 });
        const inside = brightness(png, { x: panel.x + 8, y: panel.y + 8, width: panel.width - 16, height: 30 });
        const below = brightness(png, { x: panel.x + 8, y: Math.min(panel.y + panel.height + 8, png.height - 24), width: panel.width - 16, height: 16 });
        assert.ok(inside > below + 8, `${mode}: the palette (${inside.toFixed(0)}) does not stand out from the window behind it (${below.toFixed(0)})`);
      }

      // Every frame of the settings window from the moment it shows: its corners in the theme's
      // colour, and no area in the colours of another mode.
      const dark = steps["settings-dark"];
      assert.equal(dark.background, "#2e3440");
      const drawnAt = dark.frames.find((f) => distinctColours(readPng(f.shot)) > 20)?.at;
      t.diagnostic(`settings content drawn ${drawnAt} ms after the window showed`);
      for (const { shot: file } of dark.frames) {
        const png = readPng(file);
        const corners = [at(png, 1, 1), at(png, png.width - 2, 1), at(png, 1, png.height - 2), at(png, png.width - 2, png.height - 2)];
        assert.deepEqual(corners, Array(4).fill(dark.background), file);
        for (const foreign of ["#ffffff", "#0a0a0a"]) {
          assert.ok(share(png, foreign) < 0.01, `${file}: ${foreign} covers ${(share(png, foreign) * 100).toFixed(1)} %`);
        }
      }
      checkScreenshot(dark.frames.at(-1).shot, { minWidth: 820, minHeight: 620, moreColoursThan: 20 });
      assert.deepEqual(steps["settings-switch"].corners, Array(4).fill(dark.background));
      assert.notEqual(steps["settings-switch"].light, dark.background);
    }));
});
