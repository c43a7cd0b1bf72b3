import { before, describe, it } from "node:test";
import { openPage, useApp } from "../lib/harness.mjs";
import { waitForPanes } from "../lib/terminal-page.mjs";
describe("m", () => {
  const session = useApp({ launch: "measure" });
  it("measures", async () => {
    const { page } = await openPage(session.browser, session.app, { viewport: { width: 800, height: 600 }, ready: () => window.__TAVRO_TERMINAL__ !== undefined, timeout: 15000 });
    await waitForPanes(page, 1);
    for (let i = 0; i < 2; i++) {
      await page.getByRole("button", { name: "New tab" }).click();
      await page.getByRole("menuitem", { name: /^Terminal/ }).click();
      await page.waitForTimeout(1500);
    }
    const out = await page.evaluate(() => {
      const bar = document.querySelector('[data-testid="title-bar"]');
      const walk = (el, depth) => [...el.children].map((c) => ({ tag: c.tagName, tid: c.getAttribute("data-testid"), cls: (c.className?.baseVal ?? c.className ?? "").toString().slice(0, 60), w: Math.round(c.getBoundingClientRect().width), kids: depth > 0 ? walk(c, depth - 1) : undefined }));
      return walk(bar, 2);
    });
    console.log(JSON.stringify(out, null, 1));
    await page.screenshot({ path: "/tmp/x/bar800.png", clip: { x: 0, y: 0, width: 800, height: 60 } });
  });
});
