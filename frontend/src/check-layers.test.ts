// The layer check run on small planted trees: what it must refuse and what it must let pass.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
// @ts-expect-error: a plain script of the build, without types
import { checkLayers } from "../scripts/check-layers.mjs";

let root = "";
afterEach(() => rmSync(root, { recursive: true, force: true }));

function check(files: Record<string, string>): { ok: boolean; out: string } {
  root = mkdtempSync(join(tmpdir(), "layers-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  const { problems } = checkLayers(root) as { problems: string[] };
  return { ok: problems.length === 0, out: problems.join("\n") };
}

describe("check-layers", () => {
  const workbenchFile = { "workbench/x.ts": "export const x = 1;\n" };
  it.each([
    ["a back-import", { ...workbenchFile, "lib/a.ts": 'import { x } from "../workbench/x";\n' }, "imports \"../workbench/x\" of workbench/"],
    ["a back-import named with .js", { ...workbenchFile, "lib/a.ts": 'import { x } from "../workbench/x.js";\n' }, "imports \"../workbench/x.js\" of workbench/"],
    ["a dynamic back-import", { ...workbenchFile, "lib/a.ts": 'export const a = () => import("../workbench/x");\n' }, "of workbench/"],
    ["an import that names no file", { "lib/a.ts": 'import { x } from "../workbench/gone.js";\n' }, '"../workbench/gone.js" names no file'],
    ["a circle", { "lib/a.ts": 'import { b } from "./b";\nexport const a = b;\n', "lib/b.ts": 'import { a } from "./a";\nexport const b = a;\n' }, "import circle"],
  ])("refuses %s", (_name, files, says) => {
    const { ok, out } = check(files);
    expect(ok).toBe(false);
    expect(out).toContain(says);
  });

  it("passes imports downward, of the same folder, of stylesheets and with a bundler suffix", () => {
    const { ok, out } = check({
      "lib/a.ts": "export const a = 1;\n",
      "lib/a.css": "a {}\n",
      "workbench/x.ts": 'import { a } from "../lib/a.js";\nimport "../lib/a.css";\nimport url from "../lib/a.css?url";\nimport { y } from "./y";\nexport const x = [a, y, url];\n',
      "workbench/y.tsx": "export const y = 2;\n",
    });
    expect(out).toBe("");
    expect(ok).toBe(true);
  });
});
