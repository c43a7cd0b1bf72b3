import { describe, expect, it, vi } from "vitest";

const shown: unknown[][] = [];
vi.mock("sonner", () => {
  let id = 0;
  const toast = Object.assign(
    (message: string, options?: { id?: string }) => {
      shown.push(["message", message, options]);
      return options?.id ?? ++id;
    },
    {
      error: (message: string, options?: { id?: string }) => {
        shown.push(["error", message, options]);
        return options?.id ?? ++id;
      },
      dismiss: (toastId?: string | number) => void shown.push(["dismiss", toastId]),
    },
  );
  return { toast, Toaster: () => null };
});

const { loadedToasts, toast } = await import("./toast");

describe("toasts", () => {
  it("asked before their code is here, show once it is, in order, under the ids they were given", async () => {
    expect(loadedToasts()).toBeNull();
    const first = toast("Saved");
    const second = toast.error("Failed", { id: "save" });
    toast.dismiss(first);
    expect(second).toBe("save");
    expect(shown).toEqual([]);
    await vi.waitFor(() => expect(loadedToasts()).not.toBeNull());
    expect(shown).toEqual([
      ["message", "Saved", { id: first }],
      ["error", "Failed", { id: "save" }],
      ["dismiss", first],
    ]);
    // Once here, a toast goes straight through, with sonner's own id.
    expect(toast("Again")).toBe(1);
    expect(shown.at(-1)).toEqual(["message", "Again", undefined]);
  });
});
