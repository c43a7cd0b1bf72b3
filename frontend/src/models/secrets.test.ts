import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  deleteApiKey,
  getAllApiKeys,
  getCompatKeys,
  getApiKey,
  hasAnyApiKey,
  setApiKey,
} from "./secrets";
import { sharedNative as fake } from "../lib/testing/fake-native";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

// A credential store: account -> secret.
let vault: Map<string, string>;

beforeEach(() => {
  fake.clearCommands();
  vault = new Map();
  fake.commands.set("secrets_get", (a) => vault.get(a.account as string) ?? null);
  fake.commands.set("secrets_get_all", (a) => (a.accounts as string[]).map((acc) => vault.get(acc) ?? null));
  fake.commands.set("secrets_set", (a) => {
    vault.set(a.account as string, a.password as string);
    return null;
  });
  fake.commands.set("secrets_delete", (a) => {
    if (!vault.delete(a.account as string)) throw "No matching entry found in secure storage";
    return null;
  });
});

const commandsCalled = () => fake.calls.map(([cmd]) => cmd);

describe("provider keys", () => {
  it("stores a trimmed key under the provider's account and reads it back", async () => {
    await setApiKey("anthropic", "  sk-ant-1 \n");
    expect(fake.calls.at(-1)).toEqual([
      "secrets_set",
      { service: "tavro-ai", account: "anthropic-api-key", password: "sk-ant-1" },
    ]);
    await expect(getApiKey("anthropic")).resolves.toBe("sk-ant-1");
  });

  it.each([
    ["anthropic", "   ", "API key is empty"],
    ["mistral", "k", "Unknown provider: mistral"],
  ])("setApiKey(%j, %j) fails with %j and calls nothing", async (provider, key, error) => {
    await expect(setApiKey(provider, key)).rejects.toBe(error);
    expect(commandsCalled()).toEqual([]);
  });

  it("a failing store passes its error through", async () => {
    fake.failing.set("secrets_set", "no Secret Service answered");
    await expect(setApiKey("ollama", "k")).rejects.toBe("no Secret Service answered");
  });

  it("reads give null for an empty entry, an unknown provider and any failure", async () => {
    vault.set("openrouter-api-key", "");
    await expect(getApiKey("openrouter")).resolves.toBeNull();
    await expect(getApiKey("nope")).resolves.toBeNull();
    fake.failing.set("secrets_get", "locked");
    vault.set("anthropic-api-key", "k");
    await expect(getApiKey("anthropic")).resolves.toBeNull();
  });

  it("deleteApiKey ignores every failure, the missing entry included", async () => {
    await expect(deleteApiKey("anthropic")).resolves.toBeUndefined();
    fake.failing.set("secrets_delete", "locked");
    await expect(deleteApiKey("ollama")).resolves.toBeUndefined();
  });

  it("getAllApiKeys reads all four in one call; an empty text counts as no key", async () => {
    vault.set("anthropic-api-key", "a");
    vault.set("openrouter-api-key", "");
    vault.set("ollama-api-key", "o");
    const keys = await getAllApiKeys();
    expect(keys).toEqual({ anthropic: "a", openrouter: null, "openai-compatible": null, ollama: "o" });
    expect(fake.calls).toEqual([
      [
        "secrets_get_all",
        {
          service: "tavro-ai",
          accounts: ["anthropic-api-key", "openrouter-api-key", "openai-compatible-api-key", "ollama-api-key"],
        },
      ],
    ]);
    expect(hasAnyApiKey(keys)).toBe(true);
    expect(hasAnyApiKey({ anthropic: "", other: "x" })).toBe(false);
  });

  it("getAllApiKeys falls back to one read per provider when the batch read fails", async () => {
    fake.failing.set("secrets_get_all", "batch unsupported");
    vault.set("openai-compatible-api-key", "c");
    await expect(getAllApiKeys()).resolves.toEqual({
      anthropic: null,
      openrouter: null,
      "openai-compatible": "c",
      ollama: null,
    });
    expect(commandsCalled().filter((c) => c === "secrets_get")).toHaveLength(4);
  });
});

describe("custom endpoint keys", () => {
  it("an empty list gives an empty map and calls nothing", async () => {
    await expect(getCompatKeys([])).resolves.toEqual({});
    expect(commandsCalled()).toEqual([]);
  });

  it("reads the endpoints' accounts in one call, else one by one", async () => {
    vault.set("compat-1a2b3c4d-api-key", "k1");
    const endpoints = [{ id: "1a2b3c4d" }, { id: "ffff0000" }];
    await expect(getCompatKeys(endpoints)).resolves.toEqual({ "1a2b3c4d": "k1", ffff0000: null });
    expect(fake.calls.at(-1)?.[1].accounts).toEqual(["compat-1a2b3c4d-api-key", "compat-ffff0000-api-key"]);

    fake.failing.set("secrets_get_all", "batch unsupported");
    await expect(getCompatKeys(endpoints)).resolves.toEqual({ "1a2b3c4d": "k1", ffff0000: null });
  });
});
