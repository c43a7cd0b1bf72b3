// Only the typed wrappers call invoke (docs/architecture.md, "Front end"); `npm test` runs the
// check, and comments cannot switch it off. The folder order is scripts/check-layers.mjs.
import tsParser from "@typescript-eslint/parser";

const INVOKE = {
  regex: "(^|/)ipc(/|$)",
  importNames: ["invoke"],
  message: "Only the typed wrappers (native.ts, native-*.ts) call invoke: add or use a wrapper there.",
};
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
  // ipc/ itself defines invoke.
  { files: ["src/ipc/**/*.{ts,tsx}"], rules: restrict([]) },
];
