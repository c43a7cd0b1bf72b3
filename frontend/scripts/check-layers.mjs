// Fails when a file of the page imports a folder that the order below puts on its own floor or
// higher, or when files import each other in a circle. The top folders of src are the layers;
// the table is the order, lowest floor first (docs/architecture.md, "Front end"). A file may
// import its own folder and every folder on a floor below its own; folders on one floor never
// import each other. Tests, `testing/` folders and src/test (the test set-up) are left out: they
// may mount anything.
// Usage: node scripts/check-layers.mjs [src folder]
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";

// One floor a line, lowest first. "." is the files at the top of src: the entry pages and the
// test doors they open.
const table = `
ipc
lib
i18n ui
actions appearance update
theme
models panes
terminal editor explorer source-control voice
ai
workbench
settings
.
`;

const floorOf = new Map();
table
  .trim()
  .split("\n")
  .forEach((line, floor) => {
    for (const folder of line.trim().split(/\s+/)) floorOf.set(folder, floor);
  });

/** The problems of the page's files under `src`: imports against the order, names that lead
 * nowhere, circles. */
export function checkLayers(src) {
  const isTestOnly = (path) => /\.test\.tsx?$/.test(path) || /(^|\/)testing\//.test(path) || /^test\//.test(path);

  const files = [];
  (function walk(dir) {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.tsx?$/.test(name) && !name.endsWith(".d.ts") && !isTestOnly(relative(src, path))) files.push(path);
    }
  })(src);

  const isFile = (path) => existsSync(path) && statSync(path).isFile();
  // The source file an import names, `{ other: true }` for a file of another kind (a stylesheet),
  // or null when the name leads nowhere; Vite's "?url"-style suffixes are not part of the name.
  const resolveImport = (from, spec) => {
    const base = resolve(dirname(from), spec.replace(/\?.*$/, ""));
    // "./x.js" names ./x.ts, as TypeScript and the bundler read it.
    const script = base.replace(/\.(js|jsx|mjs)$/, "");
    for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${script}.ts`, `${script}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
      if (/\.tsx?$/.test(candidate) && isFile(candidate)) return candidate;
    }
    return isFile(base) && !/\.(js|jsx|mjs)$/.test(base) ? { other: true } : null;
  };
  const folderOf = (file) => {
    const path = relative(src, file);
    return path.includes("/") ? path.slice(0, path.indexOf("/")) : ".";
  };

  const problems = [];
  const unplaced = new Set();
  const imports = new Map();
  for (const file of files) {
    const from = relative(src, file);
    const mine = folderOf(file);
    if (!floorOf.has(mine) && !unplaced.has(mine)) {
      unplaced.add(mine);
      problems.push(`${from}: the folder ${mine}/ has no place in the order`);
    }
    const text = readFileSync(file, "utf8");
    const targets = [];
    // Type-only and dynamic imports count too: each ties the two files together all the same.
    for (const { fileName, pos } of ts.preProcessFile(text, true, true).importedFiles) {
      if (!fileName.startsWith(".")) continue;
      const target = resolveImport(file, fileName);
      if (target === null) {
        // A name the check cannot follow would hide whatever it leads to from the order.
        const line = text.slice(0, pos).split("\n").length;
        problems.push(`${from}:${line}: "${fileName}" names no file of the page`);
        continue;
      }
      if (target.other) continue;
      targets.push(relative(src, target));
      const theirs = folderOf(target);
      if (theirs === mine || !floorOf.has(mine) || !floorOf.has(theirs)) continue;
      if (floorOf.get(theirs) >= floorOf.get(mine)) {
        const line = text.slice(0, pos).split("\n").length;
        const where = floorOf.get(theirs) === floorOf.get(mine) ? "beside it" : "above it";
        problems.push(`${from}:${line}: ${mine}/ imports "${fileName}" of ${theirs}/, which the order puts ${where}`);
      }
    }
    imports.set(from, targets);
  }

  // Circles between files: the strongly connected parts of the import graph (Tarjan), each shown
  // as one round from its first file.
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const circles = [];
  const visit = (file) => {
    index.set(file, counter);
    low.set(file, counter++);
    stack.push(file);
    onStack.add(file);
    for (const next of imports.get(file) ?? []) {
      if (!imports.has(next)) continue;
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file), low.get(next)));
      } else if (onStack.has(next)) low.set(file, Math.min(low.get(file), index.get(next)));
    }
    if (low.get(file) !== index.get(file)) return;
    const part = new Set();
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      part.add(member);
    } while (member !== file);
    if (part.size > 1 || (imports.get(file) ?? []).includes(file)) circles.push(part);
  };
  for (const file of imports.keys()) if (!index.has(file)) visit(file);

  const roundFrom = (start, part) => {
    // A shortest way back to the start through the part's own files.
    const came = new Map([[start, null]]);
    const queue = [start];
    while (queue.length > 0) {
      const file = queue.shift();
      for (const next of imports.get(file) ?? []) {
        if (next === start) {
          const round = [start];
          for (let at = file; at !== start; at = came.get(at)) round.splice(1, 0, at);
          return [...round, start];
        }
        if (part.has(next) && !came.has(next)) {
          came.set(next, file);
          queue.push(next);
        }
      }
    }
    return [start, start];
  };
  for (const part of circles) {
    const start = [...part].sort()[0];
    problems.push(`import circle: ${roundFrom(start, part).join(" -> ")}`);
  }
  return { files: files.length, problems };
}

const isMain = process.argv[1] !== undefined && import.meta.url === pathToFileURL(resolve(process.argv[1])).href;
if (isMain) {
  const { files, problems } = checkLayers(resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), "..", "src")));
  if (problems.length > 0) {
    for (const problem of problems) console.error(problem);
    const order = table
      .trim()
      .split("\n")
      .map((line) => line.trim().split(/\s+/).join(", "))
      .join(" < ");
    console.error(`check-layers: the order of the page's folders: ${order}`);
    console.error("check-layers: an import reaches up or sideways, names no file, or files import each other in a circle; see docs/architecture.md (Front end)");
    process.exit(1);
  }
  console.log(`check-layers: the page's ${files} files follow the folder order, with no import circle`);
}
