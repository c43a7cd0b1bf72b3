import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { shownSkills, skillsStore } from "../../../ai/skills-store";
import type { MarketplaceInfo, PluginInfo, SkillInfo } from "../../../lib/native";
import { settle, sharedNative as fake } from "../../../lib/testing/fake-native";
import { toasts } from "../../../lib/testing/mock-sonner";
import { setupReactRoot } from "../../../test/react-root";
import { TooltipProvider } from "../../../ui";
import { resolveSettingsTab } from "../../navigation";
import { ExtensionsSection } from "../ExtensionsSection";
import { PluginsPage } from "./PluginsPage";
import { SkillsPage } from "./SkillsPage";
import { typeValue } from "../../../test/input";

vi.mock("../../../ipc", () => import("../../../lib/testing/mock-ipc"));
vi.mock("sonner", () => import("../../../lib/testing/mock-sonner"));

const skill = (name: string, description = "", path = `/h/.claude/skills/${name}/SKILL.md`): SkillInfo => ({ name, description, path });

const dom = setupReactRoot();
const q = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const all = (id: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const texts = (id: string) => all(id).map((e) => e.textContent);
const render = async (node: React.ReactNode) => {
  act(() => dom.root.render(<TooltipProvider>{node}</TooltipProvider>));
  await act(settle);
};
const click = async (el: HTMLElement | null | undefined) => {
  if (!el) throw new Error("nothing to click");
  act(() => el.click());
  await act(settle);
};
const typeInto = (id: string, value: string) => typeValue(q(id) as HTMLInputElement, value);

beforeEach(() => {
  fake.reset();
  toasts.length = 0;
});

describe("choosing a sub-page", () => {
  beforeEach(() => {
    fake.commands.set("skills_list", () => []);
    fake.commands.set("claude_plugins_list", () => []);
    fake.commands.set("claude_marketplaces_list", () => []);
    fake.commands.set("workspace_current_dir", () => "/p");
    fake.commands.set("plugin:path|resolve_directory", () => "/h");
  });
  const sub = () => q("settings-section-extensions")?.dataset.sub;

  it("follows the tab words from outside, and comes back to the last one asked for", async () => {
    await render(<ExtensionsSection />);
    expect(sub()).toBe("skills");

    act(() => void resolveSettingsTab("addons"));
    await act(settle);
    expect(sub()).toBe("plugins");
    expect(q("plugins-page")).not.toBeNull();
    act(() => void resolveSettingsTab("connectors"));
    await act(settle);
    expect(sub()).toBe("connectors");

    // A button switches without changing what a later mount shows.
    await click(q("extensions-tab-skills"));
    expect(sub()).toBe("skills");
    expect(q("extensions-tab-skills")?.getAttribute("aria-selected")).toBe("true");
    act(() => dom.root.render(<></>));
    await render(<ExtensionsSection />);
    expect(sub()).toBe("connectors");

    // "ai" opens Models and leaves the sub-page alone.
    expect(resolveSettingsTab("ai", () => {})).toBe("models");
    expect(sub()).toBe("connectors");
  });

  it("shows Skills for an unknown sub-page id", async () => {
    await render(<ExtensionsSection />);
    act(() => void window.dispatchEvent(new CustomEvent("tavro:extensions-sub", { detail: "zzz" })));
    await act(settle);
    expect(sub()).toBe("skills");
  });
});

describe("skills: sort and search", () => {
  const skills = [skill("zsh-tips", "Shell"), skill("git-flow", "Branches"), skill("Review", "Review a Git diff"), skill("alpha", "")];
  it.each<[string, string[]]>([
    ["", ["alpha", "git-flow", "Review", "zsh-tips"]],
    ["   ", ["alpha", "git-flow", "Review", "zsh-tips"]],
    ["GIT", ["git-flow", "Review"]],
    [" shell ", ["zsh-tips"]],
    ["nothing", []],
  ])("search %j", (search, names) => {
    expect(shownSkills(skills, search).map((s) => s.name)).toEqual(names);
  });
});

describe("the Skills page", () => {
  beforeEach(() => skillsStore.setState({ skills: [], hydrated: true, loading: false }));

  it("shows the empty panel without a search field", async () => {
    fake.commands.set("skills_list", () => []);
    await render(<SkillsPage />);
    expect(q("skills-empty")?.textContent).toContain("No skills installed");
    expect(q("skills-search")).toBeNull();
  });

  it("lists by name, searches, and views a skill's text; a vanished file says so", async () => {
    skillsStore.setState({ skills: [skill("b-skill", "Second"), skill("a-skill", "First"), skill("gone", "")] });
    fake.commands.set("skills_read", (args) => {
      if (String(args.path).includes("gone")) throw "No such file or directory (os error 2)";
      return "  Do the first thing.\n";
    });
    await render(<SkillsPage />);
    expect(texts("skill-name")).toEqual(["a-skill", "b-skill", "gone"]);
    typeInto("skills-search", "SECOND");
    await act(settle);
    expect(texts("skill-name")).toEqual(["b-skill"]);
    typeInto("skills-search", "zzz");
    await act(settle);
    expect(q("skills-no-match")?.textContent).toBe("No skills match your search.");
    typeInto("skills-search", "");
    await act(settle);

    await click(all("skill-view")[0]);
    expect(q("skill-viewer-name")?.textContent).toBe("a-skill");
    expect(q("skill-viewer-text")?.textContent).toBe("Do the first thing.");
    expect(fake.calls.filter(([c]) => c === "skills_read").map(([, a]) => a)).toEqual([{ path: "/h/.claude/skills/a-skill/SKILL.md" }]);
    await click(q("skill-viewer-close"));
    expect(q("skill-viewer")).toBeNull();

    await click(all("skill-view")[2]);
    expect(q("skill-viewer-error")?.textContent).toBe("Couldn't read this skill's instructions.");
  });

  it("drops an answer that arrives after the viewer switched to another skill", async () => {
    skillsStore.setState({ skills: [skill("slow"), skill("fast")] });
    let release: (text: string) => void = () => {};
    fake.commands.set("skills_read", (args) => (String(args.path).includes("slow") ? new Promise<string>((r) => (release = r)) : "fast text"));
    await render(<SkillsPage />);
    await click(all("skill-view")[1]); // "slow", sorted after "fast"
    expect(q("skill-viewer-text")).toBeNull();
    await click(q("skill-viewer-close"));
    await click(all("skill-view")[0]);
    expect(q("skill-viewer-text")?.textContent).toBe("fast text");
    await act(async () => {
      release("slow text");
      await settle();
    });
    expect(q("skill-viewer-text")?.textContent).toBe("fast text");
  });
});

describe("the Plugins page", () => {
  const plugin = (id: string, more: Partial<PluginInfo> = {}): PluginInfo => ({
    id,
    name: id.split("@")[0]!,
    marketplace: id.split("@")[1] ?? "",
    version: "1.0.0",
    scope: "user",
    enabled: false,
    mcpServerCount: 0,
    ...more,
  });
  let plugins: PluginInfo[];
  let marketplaces: MarketplaceInfo[];
  beforeEach(() => {
    plugins = [];
    marketplaces = [];
    fake.commands.set("claude_plugins_list", () => plugins);
    fake.commands.set("claude_marketplaces_list", () => marketplaces);
  });

  it("shows loading before the first answer", async () => {
    fake.commands.set("claude_plugins_list", () => new Promise(() => {}));
    await render(<PluginsPage />);
    expect(q("plugins-loading")?.textContent).toBe("Loading plugins…");
  });

  it("shows one panel when a listing fails, without the native text, and Retry loads again", async () => {
    fake.failing.set("claude_marketplaces_list", "CLAUDE_AUTH_REQUIRED: sign in");
    await render(<PluginsPage />);
    expect(q("plugins-error")?.textContent).toContain("Couldn't reach Claude Code to list plugins.");
    expect(q("plugins-error")?.textContent).not.toContain("CLAUDE_AUTH_REQUIRED");
    fake.failing.clear();
    await click(q("plugins-retry"));
    expect(q("plugins-error")).toBeNull();
    expect(q("plugins-empty")).not.toBeNull();
  });

  it("with no plugin but a marketplace shows the empty panel and the marketplaces", async () => {
    marketplaces = [{ name: "tools", source: "directory", origin: "/m/tools" }];
    await render(<PluginsPage />);
    expect(q("plugins-empty")?.textContent).toContain("No plugins yet");
    expect(q("marketplace-row")?.textContent).toContain("/m/tools");
    marketplaces = [];
    act(() => dom.root.render(<></>));
    await render(<PluginsPage />);
    expect(q("marketplaces-list")).toBeNull();
  });

  it("shows scope badges and connector counts in the order received", async () => {
    plugins = [
      plugin("b@m", { scope: "project", mcpServerCount: 3 }),
      plugin("a@m", { scope: "local", mcpServerCount: 1 }),
      plugin("c@m", { scope: "" }),
    ];
    await render(<PluginsPage />);
    expect(texts("plugin-name")).toEqual(["b", "a", "c"]);
    expect(texts("plugin-scope")).toEqual(["This project", "You", "You"]);
    expect(texts("plugin-detail")).toEqual(["m · 3 connectors", "m · 1 connector", "m"]);
  });

  it("flips a switch at once, asks the program, and shows what it then lists; a failure flips back with a toast", async () => {
    plugins = [plugin("hello@tools")];
    let finish: () => void = () => {};
    fake.commands.set("claude_plugin_set_enabled", (args) => new Promise((r) => (finish = () => {
      plugins = [plugin("hello@tools", { enabled: args.enabled as boolean })];
      r(null);
    })));
    await render(<PluginsPage />);
    const sw = () => q("plugin-switch") as HTMLButtonElement;
    await click(sw());
    expect(sw().getAttribute("aria-checked")).toBe("true");
    expect(sw().disabled).toBe(true);
    expect(fake.calls.filter(([c]) => c === "claude_plugin_set_enabled").map(([, a]) => a)).toEqual([{ plugin: "hello@tools", enabled: true }]);
    await act(async () => {
      finish();
      await settle();
    });
    expect(sw().disabled).toBe(false);
    expect(sw().getAttribute("aria-checked")).toBe("true");

    fake.commands.delete("claude_plugin_set_enabled");
    fake.failing.set("claude_plugin_set_enabled", "Plugin not found");
    await click(sw());
    expect(toasts).toEqual([{ kind: "error", title: "Plugin not found" }]);
    expect(sw().getAttribute("aria-checked")).toBe("true");
  });

  it("removes a marketplace with a toast and lists again", async () => {
    marketplaces = [{ name: "tools", source: "directory", origin: "/m" }];
    fake.commands.set("claude_marketplace_remove", () => {
      marketplaces = [];
      return null;
    });
    await render(<PluginsPage />);
    await click(q("marketplace-remove"));
    expect(fake.calls.filter(([c]) => c === "claude_marketplace_remove").map(([, a]) => a)).toEqual([{ name: "tools" }]);
    expect(toasts).toEqual([{ kind: "success", title: "Marketplace removed." }]);
    expect(q("marketplace-row")).toBeNull();
  });

  it("adds a marketplace from the dialog; a rejection keeps the dialog and the text", async () => {
    fake.failing.set("claude_marketplace_add", "Marketplace source not found");
    await render(<PluginsPage />);
    await click(q("marketplace-add"));
    expect(document.activeElement).toBe(q("marketplace-source"));
    expect((q("marketplace-submit") as HTMLButtonElement).disabled).toBe(true);
    typeInto("marketplace-source", "   ");
    expect((q("marketplace-submit") as HTMLButtonElement).disabled).toBe(true);
    typeInto("marketplace-source", "  /m/tools ");
    await click(q("marketplace-submit"));
    expect(toasts).toEqual([{ kind: "error", title: "Marketplace source not found" }]);
    expect((q("marketplace-source") as HTMLInputElement).value).toBe("  /m/tools ");

    fake.failing.clear();
    fake.commands.set("claude_marketplace_add", () => {
      marketplaces = [{ name: "tools", source: "directory", origin: "/m/tools" }];
      return null;
    });
    act(() => void q("marketplace-source")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await act(settle);
    expect(fake.calls.filter(([c]) => c === "claude_marketplace_add").map(([, a]) => a)).toEqual([{ source: "/m/tools" }, { source: "/m/tools" }]);
    expect(toasts.at(-1)).toEqual({ kind: "success", title: "Marketplace added." });
    expect(q("marketplace-add-dialog")).toBeNull();
    expect(q("marketplace-row")?.textContent).toContain("/m/tools");
    await click(q("marketplace-add"));
    expect((q("marketplace-source") as HTMLInputElement).value).toBe("");
  });
});
