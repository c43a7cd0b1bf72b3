// Files end to end: the real tavro process over its loopback transport tells the page about
// changes that another program makes in a watched folder.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { openPage, useApp } from "../lib/harness.mjs";

describe("files over the loopback transport", () => {
  const session = useApp({ launch: "files" });

  it("reports a file that a shell creates in a watched folder as fs:changed", async () => {
    const { app, launch } = session;
    // The page URL carries the session token.
    const { page, problems } = await openPage(session.browser, app, { ready: () => window.__TAVRO_IPC__ !== undefined });
    await page.evaluate(async (dir) => {
      const { invoke, listen } = window.__TAVRO_IPC__;
      window.__changed = [];
      await listen("fs:changed", (e) => window.__changed.push(e.payload));
      // The launch folder is authorized at start-up.
      await invoke("fs_watch_add", { paths: [dir] });
    }, launch.dir);

    const code = await page.evaluate(async (dir) => {
      const { invoke, Channel } = window.__TAVRO_IPC__;
      const onData = new Channel();
      const onExit = new Channel();
      onData.onmessage = () => {};
      const exited = new Promise((resolve) => { onExit.onmessage = resolve; });
      const id = await invoke("pty_open", { cols: 80, rows: 24, cwd: dir, shell: "/bin/bash", onData, onExit });
      await invoke("pty_write", new TextEncoder().encode("echo made > from-shell.txt; exit 0\r"),
                   { headers: { "x-pty-id": String(id) } });
      return exited;
    }, launch.dir);
    assert.equal(code, 0);

    const wanted = `${launch.dir}/from-shell.txt`;
    await page.waitForFunction(
      (path) => window.__changed.some((p) => p.paths.includes(path)), wanted, { timeout: 15_000 });
    const batches = await page.evaluate(() => window.__changed);
    for (const batch of batches) assert.deepEqual(Object.keys(batch), ["paths"]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
