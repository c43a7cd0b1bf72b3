// Each group of a leaf's fields is written by one file (docs/architecture.md): an assignment from
// any other file of the leaves' and the blocks' code fails here. Tests may stage any state.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const terminal = join(dirname(fileURLToPath(import.meta.url)), "..");

const OWNERS: Record<string, string> = {
  pty: "leaves/leaf-pty.ts",
  slot: "leaves/leaf-slot.ts",
  osc: "leaves/leaf-osc.ts",
  block: "blocks/block-layer.ts",
  input: "leaves/leaf-input.ts",
  // The leaf itself.
  visibleNow: "leaves/leaf-sessions.ts",
  focusedNow: "leaves/leaf-sessions.ts",
  disposed: "leaves/leaf-sessions.ts",
  callbacks: "leaves/leaf-sessions.ts",
  container: "leaves/leaf-sessions.ts",
  tenant: "leaves/leaf-sessions.ts",
};
const GROUPS = ["pty", "slot", "osc", "block", "input"];

/**
 * The leaf fields `code` assigns, as "group.field" or a top-level name: `=`, `+=`, `??=` and the
 * like, not `==` or `=>`; a class's own fields (`this.disposed`) are not the leaf's.
 */
function assigned(code: string): string[] {
  const found: string[] = [];
  const assign = String.raw`\s*(?:\?\?|\|\||&&|[-+*/%])?=(?![=>])`;
  const groups = new RegExp(String.raw`(?<!\bthis)\.(${GROUPS.join("|")})\.(\w+)${assign}`, "g");
  for (const m of code.matchAll(groups)) found.push(`${m[1]}.${m[2]}`);
  const names = new RegExp(String.raw`(?<!\bthis)\.(${Object.keys(OWNERS).join("|")})${assign}`, "g");
  for (const m of code.matchAll(names)) found.push(m[1]!);
  return found;
}

function sources(folder: string): string[] {
  return readdirSync(join(terminal, folder))
    .filter((name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name))
    .map((name) => `${folder}/${name}`);
}

describe("the leaf's fields", () => {
  it("are assigned only by the file that owns their group", () => {
    const strays: string[] = [];
    for (const file of [...sources("leaves"), ...sources("blocks")]) {
      const code = readFileSync(join(terminal, file), "utf8");
      for (const field of assigned(code)) {
        const owner = OWNERS[field.split(".")[0]!];
        if (owner !== file) strays.push(`${file} assigns ${field} (owned by ${owner})`);
      }
    }
    expect(strays).toEqual([]);
  });

  it("finds assignments and only those", () => {
    const code =
      "leaf.pty.handle = null; a.block.mode === 'x'; leaf.input.draft += t; l.slot.lease ??= s; f = (x) => x.disposed; leaf.pty = p; leaf.container=null; this.disposed = true;";
    expect(assigned(code)).toEqual(["pty.handle", "input.draft", "slot.lease", "pty", "container"]);
  });
});
