// The page's layers as lint rules (docs/architecture.md, "Front end"). Each folder lists what it
// may not import; `npm test` runs the check, and comments cannot switch it off.
import tsParser from "@typescript-eslint/parser";

const INVOKE = {
  regex: "(^|/)ipc(/|$)",
  importNames: ["invoke"],
  message: "Only the typed wrappers (native.ts, native-*.ts) call invoke: add or use a wrapper there.",
};
const OUT_OF_IPC = {
  regex: "^\\.\\./",
  message: "ipc/ is the page's lowest layer: it imports nothing of ours.",
};
// Relative paths only: a package's own "shell" module (a shell-language mode) is no layer of ours.
const SHELL = {
  regex: "^\\.\\.?/(.*/)?shell(/|$)",
  message: "terminal/ sits below the workbench: it never imports shell/.",
};
const PAGES = {
  regex: "(^|/)(shell|settings)(/|$)",
  message: "actions/ and update/ serve both windows' pages: they import neither shell/ nor settings/.",
};

/** What a folder may not import, besides invoke (which only ipc/ itself may). */
const FOLDERS = [
  { folder: "src/ipc", forbid: [OUT_OF_IPC], ownsInvoke: true },
  { folder: "src/terminal", forbid: [SHELL] },
  { folder: "src/actions", forbid: [PAGES] },
  { folder: "src/update", forbid: [PAGES] },
];

// Typed wrappers call invoke; tests stand in for the ipc module and look at what reached it; the
// entry pages' test hooks hand it to browser automation.
const MAY_INVOKE = [
  "src/**/native.ts",
  "src/**/native-*.ts",
  "src/**/*.test.ts",
  "src/**/*.test.tsx",
  "src/**/testing/**",
  "src/test-hooks.ts",
];

const restrict = (patterns) => ({ "no-restricted-imports": ["error", { patterns }] });

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: {
      parser: tsParser,
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    linterOptions: { noInlineConfig: true, reportUnusedDisableDirectives: "off" },
  },
  // Later entries win for the files they match.
  { files: ["src/**/*.{ts,tsx}"], rules: restrict([INVOKE]) },
  { files: MAY_INVOKE, rules: restrict([]) },
  ...FOLDERS.flatMap(({ folder, forbid, ownsInvoke }) => [
    { files: [`${folder}/**/*.{ts,tsx}`], rules: restrict(ownsInvoke ? forbid : [...forbid, INVOKE]) },
    { files: MAY_INVOKE.map((glob) => glob.replace(/^src/, folder)), rules: restrict(forbid) },
  ]),
];
