import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FsReadFileResult } from "../../../lib/native";
import { settle, sharedNative as fake } from "../../../lib/testing/fake-native";
import { setupReactRoot } from "../../../test/react-root";
import { TooltipProvider } from "../../../ui";
import { ConnectorsPage } from "./ConnectorsPage";
import { type ConnectorsReader, loadConnectors, parseConnectors } from "./connectors-config";
import { typeValue } from "../../../test/input";

vi.mock("../../../ipc", () => import("../../../lib/testing/mock-ipc"));

const text = (content: string): FsReadFileResult => ({ kind: "text", content, size: content.length });
const servers = (entries: Record<string, unknown>) => JSON.stringify({ mcpServers: entries });

describe("reading one configuration file", () => {
  it.each<[string, string, Array<[string, string, string]> | null]>([
    ["not JSON", "{", null],
    ["null at the top", "null", null],
    ["an array at the top", "[]", null],
    ["no mcpServers", '{"projects":{}}', []],
    ["mcpServers not an object", '{"mcpServers":[{"command":"x"}]}', []],
    ["url and command: a URL entry", servers({ a: { url: "https://a/mcp", command: "node" } }), [["a", "http", "https://a/mcp"]]],
    ["blank url with a command: a command entry", servers({ a: { url: "  ", command: "node" } }), [["a", "stdio", "node"]]],
    ["neither url nor command", servers({ a: { type: "stdio" }, b: "text", c: null }), []],
    ["sse type kept", servers({ a: { url: "https://a", type: "sse" } }), [["a", "sse", "https://a"]]],
    ["another type text kept", servers({ a: { url: "https://a", type: "websocket" } }), [["a", "websocket", "https://a"]]],
    ["a non-string type means http", servers({ a: { url: "https://a", type: 3 } }), [["a", "http", "https://a"]]],
    ["only string args", servers({ a: { command: "npx", args: ["-y", 3, "srv", null] } }), [["a", "stdio", "npx -y srv"]]],
    ["args not an array", servers({ a: { command: "npx", args: "-y" } }), [["a", "stdio", "npx"]]],
    ["sorted by name", servers({ zeta: { command: "z" }, Alpha: { command: "a" }, mid: { command: "m" } }), [
      ["Alpha", "stdio", "a"],
      ["mid", "stdio", "m"],
      ["zeta", "stdio", "z"],
    ]],
    ["only the top-level object counts", JSON.stringify({ projects: { "/p": { mcpServers: { inner: { command: "x" } } } } }), []],
  ])("%s", (_title, content, expected) => {
    const parsed = parseConnectors(content, "global");
    expect(parsed === null ? null : parsed.map((c) => [c.name, c.transport, c.detail])).toEqual(expected);
  });
});

/** A reader over a table of files; a string is the rejection of that path, `undefined` a missing file. */
function readerOf(files: Record<string, FsReadFileResult | string>, home: string | null = "/home/u/", cwd: string | null = "/work/p"): ConnectorsReader & { read: string[] } {
  const read: string[] = [];
  return {
    read,
    homeDir: () => (home === null ? Promise.reject(new Error("no home")) : Promise.resolve(home)),
    currentDir: () => (cwd === null ? Promise.reject("no cwd") : Promise.resolve(cwd)),
    readFile: (path) => {
      read.push(path);
      const file = files[path];
      if (file === undefined) return Promise.reject("No such file or directory (os error 2)");
      return typeof file === "string" ? Promise.reject(file) : Promise.resolve(file);
    },
  };
}

describe("loading both files", () => {
  it("reads the home file and the project file, global connectors first", async () => {
    const reader = readerOf({
      "/home/u/.claude.json": text(servers({ b: { command: "b" } })),
      "/work/p/.mcp.json": text(servers({ a: { url: "https://a" } })),
    });
    const loaded = await loadConnectors(reader);
    expect(reader.read).toEqual(["/home/u/.claude.json", "/work/p/.mcp.json"]);
    expect(loaded.connectors.map((c) => [c.name, c.source])).toEqual([
      ["b", "global"],
      ["a", "project"],
    ]);
    expect([loaded.globalStatus, loaded.projectStatus, loaded.projectCwd]).toEqual(["ok", "ok", "/work/p"]);
  });

  it.each<[string, FsReadFileResult | string | undefined, string]>([
    ["missing (os error 2)", undefined, "missing"],
    ["missing (not found)", "File Not Found", "missing"],
    ["denied", "Permission denied (os error 13)", "unreadable"],
    ["binary", { kind: "binary", size: 4 }, "unreadable"],
    ["too large", { kind: "toolarge", size: 9, limit: 1 }, "unreadable"],
    ["not JSON", text("{ nope"), "unreadable"],
    ["without servers", text("{}"), "ok"],
  ])("a home file that is %s counts as %s", async (_title, file, status) => {
    const loaded = await loadConnectors(readerOf(file === undefined ? {} : { "/home/u/.claude.json": file }));
    expect(loaded.globalStatus).toBe(status);
    expect(loaded.projectStatus).toBe("missing");
  });

  it("without a home folder the global file is unreadable; without a current folder no project file is read", async () => {
    const reader = readerOf({}, null, null);
    const loaded = await loadConnectors(reader);
    expect(reader.read).toEqual([]);
    expect(loaded).toEqual({ connectors: [], globalStatus: "unreadable", projectStatus: "missing", projectCwd: null });
  });
});

describe("the Connectors page", () => {
  const dom = setupReactRoot();
  beforeEach(() => fake.reset());

  const render = async (reader: ConnectorsReader) => {
    act(() =>
      dom.root.render(
        <TooltipProvider>
          <ConnectorsPage reader={reader} />
        </TooltipProvider>,
      ),
    );
    await act(settle);
  };
  const q = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const all = (id: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
  const click = async (el: HTMLElement | null) => {
    act(() => el!.click());
    await act(settle);
  };
  const typeInto = (id: string, value: string) => typeValue(q(id) as HTMLInputElement, value);

  it("with no servers and no project file shows the hint with the command line, and no note", async () => {
    await render(readerOf({ "/home/u/.claude.json": text('{"numStartups":3}') }));
    expect(q("connectors-empty")?.textContent).toContain("claude mcp add <name> <command>");
    expect(q("connectors-note")).toBeNull();
    expect(q("connectors-unreadable")).toBeNull();
  });

  it("with a broken home file and nothing else says the configuration could not be read", async () => {
    await render(readerOf({ "/home/u/.claude.json": text("{") }));
    expect(q("connectors-unreadable")?.textContent).toContain("Could not read your Claude Code configuration right now.");
  });

  it("with a broken home file and two project servers lists both and names the home file in the note", async () => {
    await render(
      readerOf({
        "/home/u/.claude.json": text("not json"),
        "/work/p/.mcp.json": text(servers({ web: { url: "https://w", type: "sse" }, files: { command: "node", args: ["s.js"] } })),
      }),
    );
    expect(all("connector-name-text").map((e) => e.textContent)).toEqual(["files", "web"]);
    expect(all("connector-transport").map((e) => e.textContent)).toEqual(["stdio", "sse"]);
    expect(all("connector-source").map((e) => e.textContent)).toEqual(["This project", "This project"]);
    expect(q("connectors-note")?.textContent).toBe("Could not read ~/.claude.json, so some connectors may be missing here. They still work as usual.");
    // Three or fewer: no toolbar.
    expect(q("connectors-toolbar")).toBeNull();
  });

  it("with more than three shows the filter and search; 'This project' only when the project has some", async () => {
    const four = servers({ a: { command: "a" }, b: { command: "b" }, c: { url: "https://c" }, d: { command: "deno run" } });
    await render(readerOf({ "/home/u/.claude.json": text(four) }));
    expect(q("connectors-toolbar")).not.toBeNull();
    expect(all("connectors-filter").flatMap((g) => [...g.querySelectorAll("button")].map((b) => b.textContent))).toEqual(["All", "Global"]);
    typeInto("connectors-search", "  DENO ");
    await act(settle);
    expect(all("connector-name-text").map((e) => e.textContent)).toEqual(["d"]);
    typeInto("connectors-search", "zzz");
    await act(settle);
    expect(q("connectors-no-match")?.textContent).toBe("No connectors match.");

    act(() => dom.root.render(<></>));
    await render(readerOf({ "/home/u/.claude.json": text(four), "/work/p/.mcp.json": text(servers({ p: { command: "p" } })) }));
    await click(q("connectors-filter-project"));
    expect(all("connector-name-text").map((e) => e.textContent)).toEqual(["p"]);
  });

  it.each([
    ["a remote server for the user", "remote", "user", { name: "gh", kind: "remote", value: "https://x/mcp", transport: "http", scope: "user", cwd: null }],
    ["a local server for this project", "local", "project", { name: "gh", kind: "local", value: "https://x/mcp", transport: null, scope: "project", cwd: "/work/p" }],
  ])("adds %s through claude_mcp_add and lists again", async (_title, kind, scope, input) => {
    const files: Record<string, FsReadFileResult> = {};
    const reader = readerOf(files);
    fake.commands.set("folder_trust_inspect", () => ({ folder: "/work/p", decision: "trusted", hasAgentFiles: true, runs: [] }));
    fake.commands.set("claude_mcp_add", () => {
      files["/home/u/.claude.json"] = text(servers({ gh: { url: "https://x/mcp", type: "http" } }));
      return null;
    });
    await render(reader);
    await click(q("connector-add"));
    typeInto("connector-name", "  gh ");
    expect((q("connector-submit") as HTMLButtonElement).disabled).toBe(true);
    typeInto("connector-value", " https://x/mcp ");
    await click(q(`connector-kind-${kind}`));
    await click(q(`connector-scope-${scope}`));
    await click(q("connector-submit"));
    expect(fake.calls.filter(([c]) => c === "claude_mcp_add").map(([, a]) => a)).toEqual([{ input }]);
    expect(q("connector-add-dialog")).toBeNull();
    expect(all("connector-name-text").map((e) => e.textContent)).toEqual(["gh"]);
  });

  it("adds nothing to a project whose folder the user did not trust", async () => {
    fake.commands.set("folder_trust_inspect", () => ({ folder: "/work/p", decision: "untrusted", hasAgentFiles: false, runs: [] }));
    await render(readerOf({}));
    await click(q("connector-add"));
    typeInto("connector-name", "gh");
    typeInto("connector-value", "npx srv");
    await click(q("connector-kind-local"));
    await click(q("connector-scope-project"));
    await click(q("connector-submit"));
    expect(q("connector-error")?.textContent).toBe("Trust this folder before adding a connector to its project.");
    expect(fake.calls.some(([c]) => c === "claude_mcp_add")).toBe(false);
  });

  it("keeps the form open with the native text when adding fails; Cancel keeps the entries, Escape drops them", async () => {
    fake.failing.set("claude_mcp_add", "Claude Code is not installed on this computer.");
    await render(readerOf({}, "/home/u", null));
    await click(q("connector-add"));
    // No current folder: this project cannot be chosen.
    expect((q("connector-scope-project") as HTMLButtonElement).disabled).toBe(true);
    typeInto("connector-name", "x");
    typeInto("connector-value", "npx srv");
    await click(q("connector-submit"));
    expect(q("connector-error")?.textContent).toBe("Claude Code is not installed on this computer.");
    expect(q("connector-submit")?.textContent).toBe("Add connector");

    await click(q("connector-cancel"));
    await click(q("connector-add"));
    expect((q("connector-name") as HTMLInputElement).value).toBe("x");
    act(() => void q("connector-name")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await act(settle);
    expect(q("connector-add-dialog")).toBeNull();
    await click(q("connector-add"));
    expect((q("connector-name") as HTMLInputElement).value).toBe("");
    expect(q("connector-error")).toBeNull();
  });
});
