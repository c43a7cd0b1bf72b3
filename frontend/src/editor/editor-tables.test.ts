// Tables of the editor's pure parts: language lookup, formatter command lines, file URIs,
// server presets, the transport's answers to server requests and colour swatches.
import { describe, expect, it, vi } from "vitest";
import { eachAnswer } from "../lib/testing/cases";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const { languageCacheHas, languageDisplayName, loadLanguage, lookupLanguage } = await import("./languages");
const { formatterFolder, shellQuotePath } = await import("./formatters");
const { fileUriToPath, folderName, pathToFileUri } = await import("./lsp/uri");
const { allServerPresets, presetForLanguage, rootMarkersOf } = await import("./lsp/presets");
const { answerServerRequest } = await import("./lsp/transport");
const { pickedLiteral, pickerValue } = await import("./color-swatches");
const { resolveEditorTheme } = await import("../theme");

describe("languages", () => {
  it.each([
    ["/x/Dockerfile", "Dockerfile"],
    ["/x/dockerfile.dev", "Dockerfile"],
    ["/x/Dockerfile.prod", "Dockerfile"],
    ["/x/Gemfile.lock", "Ruby"],
    ["/x/.env", "Properties"],
    ["/x/CMakeLists.txt", "CMake"],
    ["C:\\work\\App.TSX", "TypeScript React"],
    ["/x/theme.tavro-theme", "Tavro Theme"],
    ["/x/archive.tar.gz", null],
    ["/x/README", null],
    ["/x/name.", null],
  ])("%s → %s", (path, name) => {
    expect(lookupLanguage(path).row?.name ?? null).toBe(name);
  });
  it("caches misses under the extension or the name", async () => {
    expect(await loadLanguage("/x/archive.tar.gz")).toBeNull();
    expect(languageCacheHas("ext:gz")).toBe(true);
    expect(await loadLanguage("/x/README")).toBeNull();
    expect(languageCacheHas("name:readme")).toBe(true);
    expect(languageDisplayName("/x/README")).toBe("Readme");
    expect(languageDisplayName("")).toBe("Plain Text");
    expect((await loadLanguage("/x/a.ts"))?.id).toBe("ts");
    expect((await loadLanguage("/x/a.hpp"))?.id).toBe("cpp");
  });
});

describe("external formatters", () => {
  it.each([
    ["/work/it's.ts", false, "'/work/it'\\''s.ts'"],
    ["C:\\work\\it's.ts", true, "'C:\\work\\it''s.ts'"],
    ["/a b/$(x).ts", false, "'/a b/$(x).ts'"],
  ])("quotes %s", (path, windows, want) => {
    expect(shellQuotePath(path, windows)).toBe(want);
  });
  eachAnswer("runs in the folder of %s", formatterFolder, [
    ["C:\\work\\it's.ts", "C:/work"],
    ["/top.ts", "/"],
    ["/a/b/c.ts", "/a/b"],
  ]);
});

describe("file URIs", () => {
  it.each([
    ["/home/u/a b+c.ts", "file:///home/u/a%20b+c.ts"],
    ["C:\\work\\x.ts", "file:///C:/work/x.ts"],
    ["/p/日本.ts", "file:///p/%E6%97%A5%E6%9C%AC.ts"],
  ])("%s ⇄ %s", (path, uri) => {
    expect(pathToFileUri(path)).toBe(uri);
    expect(fileUriToPath(uri)).toBe(path.replace(/\\/g, "/"));
  });
  it("refuses other schemes and names the folder", () => {
    expect(fileUriToPath("https://x/y")).toBeNull();
    expect(folderName("/home/u/proj")).toBe("proj");
    expect(folderName("C:\\work\\proj\\")).toBe("proj");
  });
});

describe("presets", () => {
  it("built-ins come first, so a custom server never takes their extensions", () => {
    const custom = [
      { id: "custom-mytsls", name: "Mine", command: "mytsls", args: [], languages: { ts: "typescript", foo: "foo" }, rootMarkers: [] },
    ];
    expect(presetForLanguage("ts", custom)?.id).toBe("typescript");
    expect(presetForLanguage("foo", custom)?.name).toBe("Mine");
    expect(rootMarkersOf(presetForLanguage("foo", custom)!)).toEqual([".git"]);
    expect(presetForLanguage("", custom)).toBeNull();
    expect(allServerPresets(custom)).toHaveLength(18);
  });

  it("offers install commands a Debian user can run, and documentation for every server", () => {
    const commands = Object.fromEntries(allServerPresets([]).map((p) => [p.id, p.install?.command ?? null]));
    expect(commands.clangd).toBe("sudo apt install clangd");
    expect(commands.typescript).toBe("npm install -g typescript-language-server typescript");
    for (const [id, command] of Object.entries(commands)) {
      if (command !== null) expect(command, id).toMatch(/^(sudo apt install|npm install -g|rustup|go install|gem install) /);
    }
    for (const p of allServerPresets([])) expect(p.install?.docsUrl, p.id).toMatch(/^https:\/\//);
  });
});

describe("server detection", () => {
  it("asks with the project root and keeps that answer apart from PATH's; looking again forgets both", async () => {
    const { sharedNative } = await import("../lib/testing/fake-native");
    const { detectServer, redetectServer } = await import("./lsp/manager");
    const { useLspStore } = await import("./lsp/store");
    sharedNative.reset();
    let installed = false;
    sharedNative.commands.set("lsp_detect", (args) => (args.root === "/p" || installed ? `/found/${String(args.root)}` : null));
    expect(await detectServer("tls", null)).toBeNull();
    expect(await detectServer("tls", "/p")).toBe("/found//p");
    expect(sharedNative.calls.filter(([c]) => c === "lsp_detect").map(([, a]) => a)).toEqual([
      { command: "tls", root: null },
      { command: "tls", root: "/p" },
    ]);
    // Answers are kept: asking again calls nothing.
    expect(await detectServer("tls", "/p")).toBe("/found//p");
    expect(sharedNative.calls).toHaveLength(2);
    installed = true;
    expect(await redetectServer("tls")).toBe("/found/null");
    expect(Object.keys(useLspStore.getState().detected)).toEqual(["tls"]);
  });
});

describe("server requests the transport answers", () => {
  it.each([
    [{ id: 7, method: "workspace/configuration", params: { items: [{}, {}, {}] } }, { jsonrpc: "2.0", id: 7, result: [null, null, null] }],
    [{ id: "a", method: "client/registerCapability", params: {} }, { jsonrpc: "2.0", id: "a", result: null }],
    [{ id: 1, method: "window/workDoneProgress/create" }, { jsonrpc: "2.0", id: 1, result: null }],
    [{ id: 2, method: "custom/thing" }, { jsonrpc: "2.0", id: 2, error: { code: -32601, message: "unhandled method custom/thing" } }],
    [{ method: "window/logMessage", params: {} }, null],
    [{ id: 3, result: {} }, null],
  ])("%j", (message, answer) => {
    expect(answerServerRequest(JSON.stringify(message))).toEqual(answer);
  });
});

describe("colour swatches", () => {
  it.each([
    ["#f00", "#ff0000", "#00ff00", "#00ff00"],
    ["#f00c", "#ff0000", "#ff0000", "#ff0000cc"],
    ["#123456", "#123456", "#abcdef", "#abcdef"],
    ["#12345678", "#123456", "#abcdef", "#abcdef78"],
  ])("%s shows %s; picking %s writes %s", (literal, shown, picked, written) => {
    expect(pickerValue(literal)).toBe(shown);
    expect(pickedLiteral(literal, picked)).toBe(written);
  });
});

describe("editor theme", () => {
  const theme = (id: string, editorTheme: { light?: string; dark?: string }) => ({ id, name: id, editorTheme, variants: {} }) as never;
  it.each([
    ["auto", theme("t", { light: "nord" }), "light", "nord"],
    ["auto", theme("t", { light: "monokai", dark: "monokai" }), "light", "github-light"],
    ["auto", theme("t", { light: "monokai", dark: "monokai" }), "dark", "atomone"],
    ["dracula", theme("t", { light: "nord" }), "light", "dracula"],
  ] as const)("%s with %j in %s mode → %s", (pref, custom, mode, want) => {
    expect(resolveEditorTheme(pref, "t", [custom], mode)).toBe(want);
  });
});
