import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { localDateKey, prefsStore } from "../lib/prefs";
import { settle, sharedNative as fake } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";
import { ThemeProvider } from "../theme";
import { maskKey, ModelsSection } from "./sections/ModelsSection";
import { formatTokens, recentDays, UsageSection } from "./sections/UsageSection";
import { typeValue } from "../test/input";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const PREFS = "tavro-settings.json";
const ACCOUNTS = ["anthropic-api-key", "openrouter-api-key", "openai-compatible-api-key", "ollama-api-key"];

describe("pure helpers", () => {
  it.each([
    ["sk-or-v1-abcdefghijkl", "sk-o••••••••ijkl"],
    ["123456789012", "1234••••••••9012"],
    // Short keys would show whole between their ends.
    ["short-key", "••••••••"],
  ])("masks %s as %s", (key, masked) => {
    expect(maskKey(key)).toBe(masked);
  });

  it.each([
    [0, "0"],
    [9999, "9,999"],
    [10_000, "10K"],
    [123_456, "123K"],
    [999_999, "1000K"],
    [1_000_000, "1.0M"],
    [12_345_678, "12.3M"],
  ])("token count %d reads %s", (n, text) => {
    expect(formatTokens(n, "en")).toBe(text);
  });

  it("keeps the last seven calendar days that have entries, newest first", () => {
    const today = new Date(2026, 2, 3);
    const day = (back: number) => localDateKey(new Date(2026, 2, 3 - back));
    const zero = { inTok: 0, outTok: 0, cacheRead: 0, cacheWrite: 0, requests: 0, turns: 0, costUsd: 0 };
    const daily = { [day(7)]: zero, [day(6)]: zero, [day(2)]: zero, [day(0)]: zero, "2099-01-01": zero };
    expect(recentDays(daily, today)).toEqual([day(0), day(2), day(6)]);
  });
});

describe("settings: models and usage", () => {
  const dom = setupReactRoot();
  let stored: Record<string, string>;

  beforeEach(async () => {
    fake.reset();
    stored = {};
    fake.commands.set("claude_code_detect", () => null);
    fake.commands.set("stt_model_states", () => []);
    fake.commands.set("secrets_get_all", (args) => (args.accounts as string[]).map((a) => stored[a] ?? null));
    fake.commands.set("secrets_get", (args) => stored[args.account as string] ?? null);
    fake.commands.set("secrets_set", (args) => {
      stored[args.account as string] = args.password as string;
      return null;
    });
    fake.commands.set("secrets_delete", (args) => {
      if (!(args.account as string in stored)) throw "No matching entry found in secure storage";
      delete stored[args.account as string];
      return null;
    });
    await prefsStore.getState().init();
    prefsStore.setState({ hydrated: true, openrouterModelId: "", ollamaModelId: "", ollamaBaseURL: "https://ollama.com/v1", aiTokenSaver: true, aiTokenSaverSaved: 0 });
  });

  const render = async (node: React.ReactNode) => {
    act(() => dom.root.render(<ThemeProvider backgroundSurface={false}>{node}</ThemeProvider>));
    await act(settle);
  };
  const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const typeInto = typeValue;

  it("says Loading… until the keys are in, reading all four in one call", async () => {
    let answer: (value: unknown) => void = () => {};
    fake.commands.set("secrets_get_all", () => new Promise((resolve) => (answer = resolve)));
    await render(<ModelsSection />);
    expect(byTestId("models-loading")?.textContent).toBe("Loading…");
    await act(async () => {
      answer([null, null, null, null]);
      await settle();
    });
    expect(byTestId("models-loading")).toBeNull();
    expect(byTestId("providers-empty")?.textContent).toContain("No providers connected yet.");
    expect(fake.calls.find(([c]) => c === "secrets_get_all")?.[1]).toEqual({ service: "tavro-ai", accounts: ACCOUNTS });
  });

  it("saving a key stores it trimmed, shows it masked, announces the change and keeps it out of the preferences", async () => {
    prefsStore.setState({ openrouterModelId: "anthropic/claude-sonnet-4-6" });
    await render(<ModelsSection />);
    expect(byTestId("provider-card-openrouter")).not.toBeNull();
    expect(byTestId("provider-card-ollama")).toBeNull();
    const save = byTestId("provider-save-key-openrouter") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    typeInto(byTestId("provider-key-input-openrouter") as HTMLInputElement, "   ");
    expect(save.disabled).toBe(true);

    typeInto(byTestId("provider-key-input-openrouter") as HTMLInputElement, "  sk-or-v1-0123456789abcd \n");
    act(() => save.click());
    await act(settle);
    expect(fake.calls.find(([c]) => c === "secrets_set")?.[1]).toEqual({
      service: "tavro-ai",
      account: "openrouter-api-key",
      password: "sk-or-v1-0123456789abcd",
    });
    expect(fake.emitted.map(([e]) => e)).toContain("tavro://ai-keys-changed");
    await act(settle);
    expect(byTestId("provider-key-openrouter")?.textContent).toBe("sk-o••••••••abcd");
    expect(byTestId("provider-card-openrouter")?.textContent).toContain("Connected");
    expect(JSON.stringify(fake.disk(PREFS))).not.toContain("0123456789");
    expect(JSON.stringify(localStorage)).not.toContain("0123456789");

    // The default-model chooser now offers the model of the keyed provider.
    expect(byTestId("default-model")).not.toBeNull();

    act(() => byTestId("provider-remove-key-openrouter")!.click());
    await act(settle);
    await act(settle);
    expect(stored).toEqual({});
    expect(byTestId("provider-key-input-openrouter")).not.toBeNull();
    expect(byTestId("default-model")).toBeNull();
  });

  it("a model id is saved on blur when it changed; removing the provider clears it and its key", async () => {
    stored["ollama-api-key"] = "ollama-key-0123456789";
    await render(<ModelsSection />);
    const input = byTestId("provider-model-ollama") as HTMLInputElement;
    expect(dom.container.textContent).toContain("Browse ids at https://ollama.com/search?c=cloud.");
    typeInto(input, "  gpt-oss ");
    act(() => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await act(settle);
    expect(fake.disk(PREFS).ollamaModelId).toBe("gpt-oss");
    expect(byTestId("provider-card-ollama")?.textContent).toContain("Connected");

    act(() => byTestId("provider-remove-ollama")!.click());
    await act(settle);
    await act(settle);
    expect(fake.disk(PREFS).ollamaModelId).toBe("");
    expect(stored).toEqual({});
    expect(byTestId("provider-card-ollama")).toBeNull();
  });

  // A refused key of a custom endpoint leads here ("Open key settings"): the endpoint is shown
  // with a field for its own key.
  it("shows the custom endpoint in use with a field for its key", async () => {
    const endpoint = { id: "e1", name: "Local vLLM", baseURL: "http://127.0.0.1:8000/v1", modelId: "qwen3-coder", contextLimit: 128000 };
    prefsStore.setState({ customEndpoints: [endpoint] });
    await render(<ModelsSection />);
    expect(byTestId("providers-empty")).toBeNull();
    expect(byTestId("endpoint-url-e1")?.textContent).toBe("http://127.0.0.1:8000/v1");
    expect(byTestId("endpoint-card-e1")?.textContent).toContain("qwen3-coder");
    typeInto(byTestId("endpoint-key-input-e1") as HTMLInputElement, " sk-local-0123456789 ");
    act(() => byTestId("endpoint-save-key-e1")!.click());
    await act(settle);
    await act(settle);
    expect(stored).toEqual({ "compat-e1-api-key": "sk-local-0123456789" });
    expect(fake.emitted.map(([e]) => e)).toContain("tavro://ai-keys-changed");
    expect(byTestId("endpoint-key-e1")?.textContent).toBe("sk-l••••••••6789");
    act(() => byTestId("endpoint-remove-key-e1")!.click());
    await act(settle);
    await act(settle);
    expect(stored).toEqual({});
    expect(byTestId("endpoint-key-input-e1")).not.toBeNull();
  });

  it("points Ollama at the hosted endpoint on open", async () => {
    prefsStore.setState({ ollamaBaseURL: "http://127.0.0.1:11434/v1" });
    await render(<ModelsSection />);
    expect(fake.disk(PREFS).ollamaBaseURL).toBe("https://ollama.com/v1");
  });

  it("puts voice typing between the Claude card and the token saver", async () => {
    await render(<ModelsSection />);
    const cards = [...dom.container.querySelectorAll<HTMLElement>("[data-testid]")]
      .map((el) => el.dataset.testid)
      .filter((id) => id === "claude-account-card" || id === "voice-card" || id === "pref-aiTokenSaver");
    expect(cards).toEqual(["claude-account-card", "voice-card", "pref-aiTokenSaver"]);
  });

  it("the token saver card links to Usage once something was saved", async () => {
    prefsStore.setState({ aiTokenSaverSaved: 12345 });
    const asked: unknown[] = [];
    const listener = (e: Event) => asked.push((e as CustomEvent).detail);
    window.addEventListener("tavro:set-settings-tab", listener);
    await render(<ModelsSection />);
    const link = byTestId("token-saver-saved")!;
    expect(link.textContent).toBe("Saved ~12,345 tokens so far");
    act(() => link.click());
    window.removeEventListener("tavro:set-settings-tab", listener);
    expect(asked).toEqual(["usage"]);

    prefsStore.setState({ aiTokenSaverSaved: 0 });
    await act(settle);
    expect(byTestId("pref-aiTokenSaver")?.textContent).toContain("Savings appear here after Tavro first trims");
    prefsStore.setState({ aiTokenSaver: false });
    await act(settle);
    expect(byTestId("pref-aiTokenSaver")?.textContent).not.toContain("Savings appear here");
  });

  it("usage shows today's tiles, the week's rows and the saver's table", async () => {
    const now = new Date();
    const today = localDateKey(now);
    const yesterday = localDateKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
    const row = (inTok: number, requests: number) => ({ inTok, outTok: 2_500_000, cacheRead: 10, cacheWrite: 0, requests, turns: 1, costUsd: 0 });
    prefsStore.setState({
      aiUsageDaily: { [today]: row(1200, 3), [yesterday]: row(20_000, 2) },
      aiTokenSaver: true,
      aiTokenSaverStats: { git: { count: 2, saved: 300, before: 1000 }, custom: { count: 1, saved: 700, before: 1000 }, tests: { count: 1, saved: 0, before: 50 } },
    });
    await render(<UsageSection />);
    const table = byTestId("usage-ai-table")!;
    const rows = [...table.querySelectorAll("tbody tr")].map((r) => [...r.querySelectorAll("td")].map((c) => c.textContent));
    expect(rows).toEqual([
      ["Today", "1,200", "2.5M", "10", "3"],
      [yesterday.slice(5), "20K", "2.5M", "10", "2"],
      ["Last 7 days", "21K", "5.0M", "", "5"],
    ]);
    expect(byTestId("usage-ai")?.textContent).toContain("Input today1,200");
    expect(byTestId("usage-efficiency")?.textContent).toBe("50%");
    const saver = [...byTestId("usage-saver-table")!.querySelectorAll("tbody tr")].map((r) => [...r.querySelectorAll("td")].map((c) => c.textContent));
    expect(saver).toEqual([
      ["custom", "1", "700", "70%"],
      ["Git", "2", "300", "30%"],
    ]);

    prefsStore.setState({ aiUsageDaily: {}, aiTokenSaverStats: {}, aiTokenSaver: false });
    await act(settle);
    expect(byTestId("usage-ai")?.textContent).toContain("No AI usage recorded yet.");
    expect(byTestId("usage-token-saver")?.textContent).toContain("Token saver is off — turn it on in Models to start saving.");
  });
});
