import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { configDefaults, defineConfig } from "vitest/config";
import { namedIcons, PLAIN_ICONS } from "./src/explorer/file-icon-names.ts";
import { DOM_ENVIRONMENT, plainNodeTests } from "./test-environments.ts";

const root = fileURLToPath(new URL(".", import.meta.url));
const plainTests = plainNodeTests(root);

// The automation doors of test runs (see src/test-hooks-gate.ts). Their chunks go to a folder of
// their own, which the native side serves only to test runs.
const TEST_HOOK_MODULES = ["test-hooks.ts", "terminal-test-hook.ts", "workbench-test-hook.ts", "main-test-hooks.ts", "settings-test-hooks.ts"].map(
  (name) => resolve(root, "src", name),
);
const TEST_ASSETS_DIR = "assets/test";
// A chunk that the pages share is named after one of its modules; it is the pages' common code.
// A generated module's chunk takes its name without the mark of a virtual module.
const productName = (name: string | undefined) =>
  name?.includes("test-hook") ? "common" : name?.startsWith("_virtual_") ? name.slice("_virtual_".length) : "[name]";

// The explorer's icons: only those its name tables can pick, not the whole Catppuccin set (a
// third of its size). The plain file and folder icons are a module of their own, small enough to
// come with the page: a tree of plain names draws without waiting for the set.
function fileIcons(): Plugin {
  const modules: Record<string, () => string[]> = {
    "virtual:file-icons": namedIcons,
    "virtual:file-icons/plain": () => [...PLAIN_ICONS],
  };
  return {
    name: "tavro-file-icons",
    resolveId: (source) => (source in modules ? "\0" + source : null),
    load(resolved) {
      const names = resolved.startsWith("\0") ? modules[resolved.slice(1)] : undefined;
      if (!names) return null;
      const file = createRequire(import.meta.url).resolve("@iconify-json/catppuccin/icons.json");
      const all = JSON.parse(readFileSync(file, "utf8")) as { icons: Record<string, unknown> };
      const kept = Object.fromEntries(names().flatMap((name) => (all.icons[name] ? [[name, all.icons[name]]] : [])));
      return `export default ${JSON.stringify(kept)};`;
    },
  };
}

// One HTML page per window. Every script is an external module file: the native side
// serves the pages under a Content-Security-Policy that only allows hashed inline scripts.
export default defineConfig({
  plugins: [react(), tailwindcss(), fileIcons()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: resolve(root, "index.html"),
        settings: resolve(root, "settings.html"),
      },
      output: {
        // ASCII only: a script with any character past Latin-1 is kept by WebKit as UTF-16, twice its size.
        charset: "ascii",
        chunkFileNames: (chunk) =>
          chunk.moduleIds.length > 0 && chunk.moduleIds.every((id) => TEST_HOOK_MODULES.includes(id))
            ? `${TEST_ASSETS_DIR}/[name]-[hash].js`
            : `assets/${productName(chunk.name)}-[hash].js`,
        assetFileNames: (asset) => `assets/${productName(asset.names[0])}-[hash][extname]`,
      },
    },
  },
  test: {
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // A limit against hangs, not a speed check: on a loaded machine a sound test can take
    // several seconds, and the 5 s default then fails it and the tests after it.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // Vitest leaves a core to its main process by default, which on 2 cores is half the machine
    // idle: the main process does little once the files are running.
    maxWorkers: Math.max(2, availableParallelism()),
    // Files that need no DOM run in plain Node (test-environments.ts decides, per file); every
    // other file, a new one included, runs in the DOM. (A project's include adds to the root's,
    // so the root names none.)
    projects: [
      { extends: true, test: { name: "node", environment: "node", include: plainTests } },
      {
        extends: true,
        test: { name: "dom", environment: DOM_ENVIRONMENT, include: ["src/**/*.test.{ts,tsx}"], exclude: [...configDefaults.exclude, ...plainTests] },
      },
    ],
  },
});
