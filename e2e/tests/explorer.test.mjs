// The explorer and the searches end to end: the real page in Chromium against the real native
// process over its loopback transport, on a project made in a temp folder. Files are created,
// renamed, moved by drag and trashed through the panel, a terminal's file shows up in an open
// folder, and both searches open the right file. Under a root reached through a link, changes
// made through the real path reach the tree and the open editors.
import assert from "node:assert/strict";
import { existsSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, screenshot, tempDir, useApp } from "../lib/harness.mjs";
import { writeTree } from "../lib/project.mjs";
import { firstTabShell } from "../lib/terminal-page.mjs";

const row = (path) => `[data-testid="explorer-row"][data-row-path="${path}"]`;
const activeEditor = '[data-editor-tab]:not([aria-hidden="true"])';

describe("explorer", () => {
  const work = tempDir("explorer");
  const project = join(work.dir, "project");
  const session = useApp({
    start: () => {
      writeTree(project, {
        "src/main.ts": "export const main = 1;\n",
        "src/lib/util.ts": "export function util() {}\n",
        "docs/guide.md": "# Guide\n",
        "README.md": "# Demo\n",
        "DOC.md": "# Title\n\n## Section\n\nA paragraph with `code`.\n\n- one\n- two\n\n```\nplain fence\n```\n",
        "notes/todo.txt": Array.from({ length: 30 }, (_, i) => (i === 21 ? "the hidden needle line" : `line ${i + 1}`)).join("\n") + "\n",
      });
      return { args: [project] };
    },
  });
  let app;
  let page;
  let problems;

  before(async () => {
    app = session.app;
    ({ page, problems } = await openPage(session.browser, app, { viewport: { width: 1280, height: 800 } }));
    await page.waitForSelector(`[data-testid="explorer-panel"][data-root="${project}"][data-state="loaded"]`, { timeout: 30_000 });
  });

  after(() => work.remove());

  it("expands folders, creates, renames, moves by drag and trashes", async () => {
    await page.waitForSelector(row(`${project}/src`));
    await page.click(row(`${project}/src`));
    await page.click(row(`${project}/src/lib`), { timeout: 15_000 });
    await page.waitForSelector(row(`${project}/src/lib/util.ts`), { timeout: 15_000 });

    // A new file and a new folder in the root, named in the inline field.
    await page.click('[data-testid="explorer-new-file"]');
    await page.fill('[data-testid="explorer-name-field"]', "  notes.txt ");
    await page.press('[data-testid="explorer-name-field"]', "Enter");
    await page.waitForSelector(row(`${project}/notes.txt`), { timeout: 15_000 });
    assert.ok(existsSync(join(project, "notes.txt")));

    await page.click('[data-testid="explorer-new-folder"]');
    await page.fill('[data-testid="explorer-name-field"]', "out");
    await page.press('[data-testid="explorer-name-field"]', "Enter");
    await page.waitForSelector(row(`${project}/out`), { timeout: 15_000 });
    assert.ok(existsSync(join(project, "out")));

    // A name with a slash is refused with a reason and creates nothing.
    await page.click('[data-testid="explorer-new-file"]');
    await page.fill('[data-testid="explorer-name-field"]', "a/b.txt");
    await page.press('[data-testid="explorer-name-field"]', "Enter");
    await page.waitForSelector("text=A name can't contain “/”.", { timeout: 10_000 });
    assert.ok(!existsSync(join(project, "a")));

    // Rename by double click.
    await page.dblclick(row(`${project}/README.md`));
    await page.fill('[data-testid="explorer-name-field"]', "INTRO.md");
    await page.press('[data-testid="explorer-name-field"]', "Enter");
    await page.waitForSelector(row(`${project}/INTRO.md`), { timeout: 15_000 });
    assert.ok(existsSync(join(project, "INTRO.md")) && !existsSync(join(project, "README.md")));

    // Move by drag: notes.txt onto the docs folder.
    const from = await page.locator(row(`${project}/notes.txt`)).boundingBox();
    const to = await page.locator(row(`${project}/docs`)).boundingBox();
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 30, from.y + from.height / 2 + 6, { steps: 3 });
    await page.mouse.move(to.x + 30, to.y + to.height / 2, { steps: 8 });
    await page.waitForSelector('[data-testid="explorer-drag-label"]');
    await page.mouse.up();
    await page.waitForFunction((p) => !document.querySelector(`[data-row-path="${p}"]`), `${project}/notes.txt`, { timeout: 15_000 });
    assert.ok(existsSync(join(project, "docs", "notes.txt")) && !existsSync(join(project, "notes.txt")));

    // To the trash, confirmed by a second click; the folder is in this test's own trash.
    await page.click(row(`${project}/out`), { button: "right" });
    await page.click('[data-testid="explorer-menu-trash"]');
    assert.equal((await page.textContent('[data-testid="explorer-menu-trash"]')).trim(), "Click again to confirm");
    assert.ok(existsSync(join(project, "out")), "the first click deletes nothing");
    await page.click('[data-testid="explorer-menu-trash"]');
    await page.waitForFunction((p) => !document.querySelector(`[data-row-path="${p}"]`), `${project}/out`, { timeout: 15_000 });
    assert.ok(!existsSync(join(project, "out")));
    const trash = join(app.home, ".local", "share", "Trash");
    assert.ok(readdirSync(join(trash, "files")).includes("out"), "the folder is in the trash");
    assert.ok(readdirSync(join(trash, "info")).includes("out.trashinfo"));
    await screenshot(page, "explorer-tree");
  });

  it("shows a file a terminal creates in an open folder", async () => {
    await page.waitForSelector(row(`${project}/src/lib/util.ts`));
    const id = await firstTabShell(page);
    await page.locator(`[data-tavro-terminal="${id}"]`).click();
    await page.keyboard.type(`printf 'made\\n' > '${project}/src/lib/from-terminal.ts' && echo made-$((40+2))`);
    await page.keyboard.press("Enter");
    await page.waitForFunction((leafId) => /^made-42$/m.test(window.__TAVRO_TERMINAL__.buffer(leafId, 200)), id, { timeout: 15_000 });
    // The watcher batches for a second; the row follows without any refresh.
    await page.waitForSelector(row(`${project}/src/lib/from-terminal.ts`), { timeout: 10_000 });
  });

  it("opens a file from the fuzzy search", async () => {
    await page.click('[data-testid="explorer-search-toggle"]');
    await page.fill('[data-testid="explorer-search-input"]', "utilts");
    await page.waitForSelector(`[data-testid="explorer-search-hit"][data-path="${project}/src/lib/util.ts"]`, { timeout: 15_000 });
    const first = await page.getAttribute('[data-testid="explorer-search-hit"] >> nth=0', "data-path");
    assert.equal(first, `${project}/src/lib/util.ts`);
    await page.press('[data-testid="explorer-search-input"]', "Enter");
    await page.waitForSelector(`${activeEditor} [data-editor-pane="${project}/src/lib/util.ts"] .cm-content`, { timeout: 20_000 });
    await page.press('[data-testid="explorer-search-input"]', "Escape");
    await page.waitForSelector('[data-testid="explorer-list"]');
  });

  it("shows a Markdown file as a document, in the theme's light and dark colours", async () => {
    await page.click(row(`${project}/DOC.md`));
    const article = `[data-markdown-preview="${project}/DOC.md"] article.tavro-markdown`;
    await page.waitForSelector(`${article} h2`, { timeout: 20_000 });
    const styles = async (mode) => {
      await page.evaluate((m) => window.__TAVRO_PREFS__.setters.setTheme(m), mode);
      await page.waitForFunction((m) => document.documentElement.classList.contains(m), mode);
      return page.evaluate(
        ({ sel }) => {
          const art = document.querySelector(sel);
          // What the theme's own colours compute to, on a probe of the article's.
          const probe = document.createElement("span");
          art.appendChild(probe);
          const theme = (name) => {
            probe.style.color = `var(${name})`;
            return getComputedStyle(probe).color;
          };
          const colours = { foreground: theme("--foreground"), muted: theme("--muted") };
          probe.remove();
          const of = (q) => getComputedStyle(art.querySelector(q));
          const px = (v) => Number.parseFloat(v);
          return {
            colours,
            h1: { size: px(of("h1").fontSize), weight: Number(of("h1").fontWeight), colour: of("h1").color },
            h2: { size: px(of("h2").fontSize), weight: Number(of("h2").fontWeight) },
            p: { size: px(of("p").fontSize), weight: Number(of("p").fontWeight), below: px(of("p").marginBottom) },
            list: { type: of("ul").listStyleType, indent: px(of("ul").paddingLeft), item: of("li").display, below: px(of("ul").marginBottom) },
            pre: { background: of("pre").backgroundColor, padding: px(of("pre").paddingTop), font: of("pre").fontFamily, below: px(of("pre").marginBottom) },
          };
        },
        { sel: article },
      );
    };
    for (const mode of ["light", "dark"]) {
      const s = await styles(mode);
      assert.ok(s.h1.size > s.h2.size && s.h2.size > s.p.size, `${mode}: heading sizes ${JSON.stringify(s)}`);
      assert.ok(s.h1.weight >= 600 && s.h2.weight >= 600 && s.p.weight === 400, `${mode}: weights ${JSON.stringify(s)}`);
      assert.ok(s.p.below > 0 && s.list.below > 0 && s.pre.below > 0, `${mode}: blocks are spaced ${JSON.stringify(s)}`);
      assert.equal(s.list.type, "disc");
      assert.equal(s.list.item, "list-item");
      assert.ok(s.list.indent > 0);
      // The unlabelled fence is a block of its own, in the monospace face, on the theme's muted colour.
      assert.ok(s.pre.padding > 0);
      assert.match(s.pre.font, /JetBrains Mono/);
      assert.equal(s.pre.background, s.colours.muted, `${mode}: ${JSON.stringify(s)}`);
      assert.equal(s.h1.colour, s.colours.foreground, `${mode}: ${JSON.stringify(s)}`);
    }
    const light = await styles("light");
    const dark = await styles("dark");
    assert.notEqual(light.pre.background, dark.pre.background);
    assert.notEqual(light.h1.colour, dark.h1.colour);
    await page.evaluate(() => window.__TAVRO_PREFS__.setters.setTheme("system"));
  });

  it("the palette finds each command by its keywords", async () => {
    const cases = [
      ["explorer", "Search files by name"],
      ["workspace", "Search files by name"],
      ["staging", "Toggle source control"],
      ["command blocks", "New block terminal"],
    ];
    for (const [term, title] of cases) {
      await page.getByTestId("open-palette").click();
      const input = page.locator('[data-testid="command-palette"] [cmdk-input]');
      await input.waitFor();
      await input.fill(term);
      const entry = page.locator('[data-testid="command-palette"] [cmdk-item]', { hasText: title });
      await entry.waitFor({ timeout: 15_000 }).catch(() => assert.fail(`"${term}" does not find "${title}"`));
      await page.keyboard.press("Escape");
      await page.waitForSelector('[data-testid="command-palette"]', { state: "detached" });
    }
  });

  it("opens a file at the hit line from the content search", async () => {
    await page.keyboard.press("Control+Shift+KeyH");
    await page.waitForSelector('[data-testid="command-palette"]');
    await page.keyboard.type("needle line");
    const hit = page.locator('[data-testid="command-palette"] [cmdk-item]', { hasText: "the hidden needle line" });
    await hit.waitFor({ timeout: 15_000 });
    assert.match(await hit.textContent(), /notes\/todo\.txt:22/);
    // The first hit is highlighted; Enter chooses it.
    await page.keyboard.press("Enter");
    const pane = `${activeEditor} [data-editor-pane="${project}/notes/todo.txt"]`;
    await page.waitForSelector(`${pane} .cm-content`, { timeout: 20_000 });
    await page.waitForFunction((sel) => document.querySelector(`${sel} .cm-activeLineGutter`)?.textContent === "22", pane, { timeout: 15_000 });
    // The explorer follows the active file into its folder.
    await page.waitForSelector(`${row(`${project}/notes/todo.txt`)}[aria-selected="true"]`, { timeout: 15_000 });
    await screenshot(page, "explorer-content-search");
    assert.deepEqual(problems.filter((p) => !/status of 400/.test(p)), []);
  });
});

describe("explorer under a root reached through a link", () => {
  const work = tempDir("explorer-link");
  const base = join(work.dir, "base");
  const logical = join(base, "alias", "w");
  const real = join(base, "real", "w");
  const session = useApp({
    start: () => {
      writeTree(real, { "note.txt": "one\n", "src/a.ts": "export const a = 1;\n" });
      symlinkSync(join(base, "real"), join(base, "alias"));
      return { args: [base] };
    },
  });
  let page;

  before(async () => {
    ({ page } = await openPage(session.browser, session.app, { viewport: { width: 1280, height: 800 } }));
  });
  after(() => work.remove());

  it("follows changes made through the real path, in the tree and in an open editor", async () => {
    // The shell goes in through the link, as a user's cd does; the explorer follows it there.
    const id = await firstTabShell(page);
    await page.locator(`[data-tavro-terminal="${id}"]`).click();
    await page.keyboard.type(`cd '${logical}' && echo in-$((40+2))`);
    await page.keyboard.press("Enter");
    await page.waitForFunction((leafId) => /^in-42$/m.test(window.__TAVRO_TERMINAL__.buffer(leafId, 200)), id, { timeout: 15_000 });
    await page.waitForSelector(`[data-testid="explorer-panel"][data-root="${logical}"][data-state="loaded"] ${row(`${logical}/note.txt`)}`, { timeout: 30_000 });
    await page.click(row(`${logical}/src`));
    await page.waitForSelector(row(`${logical}/src/a.ts`), { timeout: 15_000 });

    await page.evaluate((p) => window.__TAVRO_WORKBENCH__.openFile(p), `${logical}/note.txt`);
    const pane = `${activeEditor} [data-editor-pane="${logical}/note.txt"][data-state="ready"] .cm-content`;
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "one", pane, { timeout: 15_000 });

    // Another program writes through the real path.
    writeFileSync(join(real, "made-outside.txt"), "x\n");
    writeFileSync(join(real, "src", "b.ts"), "export const b = 2;\n");
    writeFileSync(join(real, "note.txt"), "two\n");
    await page.waitForSelector(row(`${logical}/made-outside.txt`), { timeout: 15_000 });
    await page.waitForSelector(row(`${logical}/src/b.ts`), { timeout: 15_000 });
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === "two", pane, { timeout: 15_000 });
  });
});
