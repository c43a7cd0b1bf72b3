// The trusted-folders page: a list it could not read is said as such, never shown as empty.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as native } from "../lib/testing/fake-native";
import { setupReactRoot } from "../test/react-root";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

const { TrustSection } = await import("./sections/TrustSection");

const dom = setupReactRoot();
const q = (id: string) => dom.container.querySelector(`[data-testid="${id}"]`);

beforeEach(() => native.reset());

describe("TrustSection", () => {
  it("says when the list cannot be read, and lists the folders when it can", async () => {
    native.failing.set("folder_trust_list", "settings file unreadable");
    await act(async () => dom.root.render(<TrustSection />));
    await act(settle);
    expect(q("trust-error")?.textContent).toContain("settings file unreadable");
    expect(dom.container.textContent).not.toContain("You haven't answered for any folder yet.");

    native.failing.delete("folder_trust_list");
    native.commands.set("folder_trust_list", () => [{ folder: "/r", decision: "trusted" }]);
    act(() => dom.root.unmount());
    dom.root = createRoot(dom.container);
    await act(async () => dom.root.render(<TrustSection />));
    await act(settle);
    expect(q("trust-error")).toBeNull();
    expect(dom.container.querySelectorAll('[data-testid="trust-row"]')).toHaveLength(1);
  });
});
