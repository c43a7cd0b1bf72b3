// File search and content search from a page, over the loopback transport, against a real git
// repository made here: ranked files while a query is typed, content hits, ignore rules, build
// folders listed unless no ignore file is there, and a newer interactive search superseding a
// running one.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage, tempDir, useApp } from "../lib/harness.mjs";
import { makeRepo, writeTree } from "../lib/project.mjs";

describe("search from a page", () => {
  const work = tempDir("search");
  const repo = join(work.dir, "repo");
  const big = join(work.dir, "big");
  const kept = join(work.dir, "kept");
  const plain = join(work.dir, "plain");
  const output = { "build/out.js": "x\n", "target/debug/app": "x\n", "node_modules/m/index.js": "x\n", "src/app.js": "x\n" };
  const session = useApp({
    start: () => {
      makeRepo(repo);
      writeTree(repo, {
        ".gitignore": "dist/\n*.log\n",
        "src/app/main.ts": "import { run } from './index';\n// Needle: the entry point\nrun();\n",
        "src/app/index.ts": "export function run() {}\n",
        "src/lib/domain.ts": "export const needle = 1;\n",
        "README.md": "# demo\n",
        "dist/bundle.js": "needle\n",
        "debug.log": "needle\n",
        ".env": "NEEDLE=1\n",
      });
      // Enough files that a content search over them takes a while; none of them matches.
      const hay = {};
      for (let d = 0; d < 100; d++) {
        for (let f = 0; f < 150; f++) hay[`d${d}/f${f}.txt`] = "only hay here\n";
      }
      writeTree(big, hay);
      // Folders named like build output: listed where an ignore file says what is left out,
      // left out (and said so) where none does.
      makeRepo(kept);
      writeTree(kept, { ".gitignore": "node_modules/\n", ...output });
      writeTree(plain, output);
      return {};
    },
  });
  let page;
  let problems;

  before(async () => {
    // The page address carries the token; the page's calls then pass.
    ({ page, problems } = await openPage(session.browser, session.app, { ready: () => window.__TAVRO_IPC__ !== undefined }));
  });

  after(() => work.remove());

  it("ranks files and folders as a query is typed, honouring the ignore files", async () => {
    const replies = await page.evaluate(async (root) => {
      const { invoke } = window.__TAVRO_IPC__;
      // One call per keystroke, none awaited before the next: the page keeps the latest.
      let latest = 0;
      let shown = null;
      const calls = [];
      for (const query of ["m", "ma", "mai", "main"]) {
        const n = ++latest;
        calls.push(
          invoke("fs_search", { root, query, limit: 200, showHidden: false, workspace: null }).then((r) => {
            if (n === latest) shown = r;
          }),
        );
      }
      await Promise.all(calls);
      const twoTerms = await invoke("fs_search", { root, query: "app !index" });
      return { shown, twoTerms };
    }, repo);
    const rels = replies.shown.hits.map((h) => h.rel);
    assert.equal(rels[0], "src/app/main.ts");
    assert.ok(rels.includes("src/lib/domain.ts"), rels.join(", "));
    assert.ok(!rels.some((r) => r.startsWith("dist")), rels.join(", "));
    assert.deepEqual(replies.shown.hits[0], {
      path: join(repo, "src/app/main.ts"),
      rel: "src/app/main.ts",
      name: "main.ts",
      is_dir: false,
    });
    assert.equal(replies.shown.truncated, false);
    assert.deepEqual(
      replies.twoTerms.hits.map((h) => [h.rel, h.is_dir]),
      [["src/app", true], ["src/app/main.ts", false]],
    );
  });

  it("lists build folders unless nothing but the built-in names can say what to leave out", async () => {
    const replies = await page.evaluate(
      async ({ kept, plain }) => {
        const { invoke } = window.__TAVRO_IPC__;
        const out = {};
        for (const [name, root] of Object.entries({ kept, plain })) {
          const prepared = await invoke("fs_search_prepare", { root, showHidden: false, workspace: null });
          const search = await invoke("fs_search", { root, query: "!zzz", limit: 1000 });
          const list = await invoke("fs_list_files", { root });
          out[name] = { prepared, hits: search.hits.map((h) => h.rel).sort(), skipped: search.skipped, list };
        }
        return out;
      },
      { kept, plain },
    );
    assert.equal(replies.kept.prepared, null);
    assert.deepEqual(replies.kept.list, { files: ["build/out.js", "src/app.js", "target/debug/app"], truncated: false, skipped: [] });
    assert.deepEqual(replies.kept.hits, ["build", "build/out.js", "src", "src/app.js", "target", "target/debug", "target/debug/app"]);
    assert.deepEqual(replies.kept.skipped, []);
    assert.deepEqual(replies.plain.list, { files: ["src/app.js"], truncated: false, skipped: ["node_modules", "target", "build"] });
    assert.deepEqual(replies.plain.hits, ["src", "src/app.js"]);
    assert.deepEqual(replies.plain.skipped, ["node_modules", "target", "build"]);
  });

  it("finds content with smart case, leaving ignored and hidden files out", async () => {
    const result = await page.evaluate(
      (root) => window.__TAVRO_IPC__.invoke("fs_grep_interactive", { pattern: "needle", root, maxResults: 80 }),
      repo,
    );
    const hits = result.hits.map((h) => `${h.rel}:${h.line}:${h.text}`).sort();
    assert.deepEqual(hits, ["src/app/main.ts:2:// Needle: the entry point", "src/lib/domain.ts:1:export const needle = 1;"]);
    assert.equal(result.truncated, false);
    assert.equal(result.files_scanned, 4);
    const exact = await page.evaluate(
      (root) => window.__TAVRO_IPC__.invoke("fs_grep_interactive", { pattern: "Needle", root }),
      repo,
    );
    assert.deepEqual(exact.hits.map((h) => h.rel), ["src/app/main.ts"]);
    const agent = await page.evaluate(
      (root) => window.__TAVRO_IPC__.invoke("fs_grep", { pattern: "n[e]+dle", root, glob: ["*.ts"], caseInsensitive: true }),
      repo,
    );
    assert.equal(agent.hits.length, 2);
  });

  it("stops a running interactive search when a newer one starts", async () => {
    // Two requests may reach the native side in either order; the one that arrives second is
    // the newer. A run where the second keystroke's request overtook the first, or came after
    // the first had already finished (a fast machine scans the big folder in milliseconds), is
    // tried again with another gap between the two.
    let run;
    for (const gap of [0, 2, 5, 10, 20, 50, 0, 5]) {
      run = await page.evaluate(
        async ({ big, repo, gap }) => {
          const { invoke } = window.__TAVRO_IPC__;
          const first = invoke("fs_grep_interactive", { pattern: "needle", root: big, maxResults: 2000 });
          if (gap > 0) await new Promise((r) => setTimeout(r, gap));
          const second = invoke("fs_grep_interactive", { pattern: "needle", root: repo, maxResults: 80 });
          return { older: await first, newer: await second };
        },
        { big, repo, gap },
      );
      if (run.newer.files_scanned === 4 && run.older.files_scanned < 15000) break;
    }
    const { older, newer } = run;
    assert.equal(newer.hits.length, 2);
    assert.equal(newer.files_scanned, 4);
    // The older one answered early, not as a truncated list.
    assert.ok(older.files_scanned < 15000, `scanned ${older.files_scanned}`);
    assert.deepEqual(older.hits, []);
    assert.equal(older.truncated, false);
    assert.deepEqual(problems, []);
  });
});
