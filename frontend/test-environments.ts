// Which test files run in a DOM (happy-dom) and which in plain Node, which starts each file several
// times faster. Decided per file when the tests start, so a new file needs nothing:
// - a comment `// @vitest-environment <name>` in its first lines decides;
// - else a `.test.tsx` file (a component's) runs in the DOM;
// - else a `.test.ts` file runs in the DOM when it, or a source it imports (followed through
//   relative imports), uses a browser global, checks for one (`typeof document`: that code would
//   take its other branch in Node and pass while testing what the page never runs), imports a
//   component, or imports a package that draws; otherwise in plain Node.
// A test that still needs the DOM in plain Node fails with "document is not defined" and the
// like: the comment `// @vitest-environment happy-dom` then puts it in the DOM.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

export const DOM_ENVIRONMENT = "happy-dom";

// Used directly, these exist only in a page.
const PAGE_GLOBALS = [
  "document",
  "window",
  "navigator",
  "localStorage",
  "sessionStorage",
  "requestAnimationFrame",
  "cancelAnimationFrame",
  "requestIdleCallback",
  "getComputedStyle",
  "matchMedia",
  "getSelection",
  "HTMLElement",
  "HTMLInputElement",
  "HTMLTextAreaElement",
  "HTMLCanvasElement",
  "KeyboardEvent",
  "MouseEvent",
  "PointerEvent",
  "WheelEvent",
  "ClipboardEvent",
  "DragEvent",
  "FocusEvent",
  "InputEvent",
  "DOMParser",
  "ResizeObserver",
  "IntersectionObserver",
  "MutationObserver",
  "customElements",
  "devicePixelRatio",
];
// Checked with typeof, these (and the above) tell a page from Node.
const CHECKED_GLOBALS = [...PAGE_GLOBALS, "Element", "Node", "Image", "location", "history", "screen", "Worker", "WebSocket", "self"];

const name = (names: string[]) => `(?<![\\w$.])(?:${names.join("|")})(?![\\w$])`;
const PAGE_GLOBAL = new RegExp(name(PAGE_GLOBALS));
const TYPEOF_CHECK = new RegExp(`\\btypeof\\s+(?:globalThis\\.)?${name(CHECKED_GLOBALS)}|\\bin\\s+globalThis\\b|globalThis\\s*\\.\\s*(?:${CHECKED_GLOBALS.join("|")})\\b`);
// Packages that draw or read the page.
const PAGE_PACKAGES =
  /^(react-dom|@xterm\/|@codemirror\/view|@codemirror\/merge|@replit\/|@uiw\/|radix-ui|cmdk|sonner|streamdown|@tanstack\/react-virtual|use-stick-to-bottom|react-resizable-panels|@hugeicons\/react|happy-dom|@ai-sdk\/react|@testing-library\/)/;

const ENVIRONMENT_COMMENT = /@vitest-environment\s+([\w-]+)/;
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.(?:mock|doMock|importActual)\s*\(\s*)["']([^"']+)["']/g;

/** The environment a file's leading comment names, if any. */
export function declaredEnvironment(text: string): string | null {
  return ENVIRONMENT_COMMENT.exec(text.slice(0, 2_000))?.[1] ?? null;
}

/** Code without its comments and the text of its strings, near enough to look for names in. */
function codeOnly(text: string): string {
  return text
    .replace(/\/\*[\s\S]*?\*\//g, " ")
    .replace(/(^|[^:\\])\/\/.*$/gm, "$1")
    .replace(/"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g, '""');
}

function resolveSource(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (/\.tsx?$/.test(candidate) && existsSync(candidate)) return candidate;
  }
  return null;
}

/** Why the `.test.ts` file `file` needs the DOM; null when nothing it reaches does. */
export function domReason(file: string, root: string): string | null {
  const seen = new Set<string>();
  const queue = [file];
  while (queue.length > 0) {
    const current = queue.shift()!;
    if (seen.has(current)) continue;
    seen.add(current);
    const where = relative(root, current);
    if (current !== file && current.endsWith(".tsx")) return `it imports ${where}, a component`;
    const text = readFileSync(current, "utf8");
    for (const match of text.matchAll(IMPORT)) {
      const spec = match[1]!;
      if (spec.startsWith(".")) {
        const next = resolveSource(current, spec);
        if (next) queue.push(next);
      } else if (PAGE_PACKAGES.test(spec)) {
        return `${where} imports ${spec}`;
      }
    }
    const code = codeOnly(text);
    const found = TYPEOF_CHECK.exec(code) ?? PAGE_GLOBAL.exec(code);
    if (found) return `${where}:${code.slice(0, found.index).split("\n").length} has ${found[0]}`;
  }
  return null;
}

function testFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.test\.tsx?$/.test(e.name))
    .map((e) => join(e.parentPath, e.name));
}

/** The test files under `root`/src that run in plain Node, relative to `root`. */
export function plainNodeTests(root: string): string[] {
  const plain: string[] = [];
  for (const file of testFiles(join(root, "src"))) {
    const declared = declaredEnvironment(readFileSync(file, "utf8"));
    const node = declared !== null ? declared === "node" : file.endsWith(".test.ts") && domReason(file, root) === null;
    if (node) plain.push(relative(root, file));
  }
  return plain.sort();
}
