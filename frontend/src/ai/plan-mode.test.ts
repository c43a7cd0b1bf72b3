import { afterEach, describe, expect, it, vi } from "vitest";
import { sharedNative } from "../lib/testing/fake-native";
import { planChangeId, usePlanMode } from "./plan-mode";

vi.mock("../ipc", () => import("../lib/testing/mock-ipc"));

afterEach(() => {
  usePlanMode.setState({ active: false, queue: [] });
  sharedNative.reset();
});

const change = (path: string, kind: "write_file" | "create_directory" = "write_file") => ({
  kind,
  path,
  originalContent: "",
  proposedContent: kind === "write_file" ? `text of ${path}` : "",
  isNewFile: true,
});

describe("plan mode", () => {
  it("ids are q-, the time in base 36 and a counter in base 36", () => {
    const a = planChangeId(36 ** 3);
    const b = planChangeId(36 ** 3);
    expect(a).toMatch(/^q-1000-[0-9a-z]+$/);
    expect(parseInt(b.split("-")[2]!, 36)).toBe(parseInt(a.split("-")[2]!, 36) + 1);
  });

  it("switching off empties the queue", () => {
    const plan = usePlanMode.getState();
    plan.enable();
    plan.enqueue(change("/w/a"));
    plan.toggle();
    expect(usePlanMode.getState()).toMatchObject({ active: false, queue: [] });
    plan.enable();
    plan.enqueue(change("/w/b"));
    plan.disable();
    expect(usePlanMode.getState().queue).toEqual([]);
  });

  it("applyAll applies in order, reports the failing entry and still empties the queue", async () => {
    sharedNative.commands.set("fs_write_file", ({ path }) => {
      if (path === "/w/locked.txt") throw "Permission denied (os error 13)";
      return null;
    });
    sharedNative.commands.set("fs_create_dir", () => null);
    const plan = usePlanMode.getState();
    const ids = [plan.enqueue(change("/w/dir", "create_directory")), plan.enqueue(change("/w/locked.txt")), plan.enqueue(change("/w/ok.txt"))];
    expect(await usePlanMode.getState().applyAll()).toEqual([
      { id: ids[0], ok: true },
      { id: ids[1], ok: false, error: "Permission denied (os error 13)" },
      { id: ids[2], ok: true },
    ]);
    expect(usePlanMode.getState().queue).toEqual([]);
    expect(sharedNative.calls.map(([cmd, args]) => [cmd, args.path, args.content, args.source])).toEqual([
      ["fs_create_dir", "/w/dir", undefined, undefined],
      ["fs_write_file", "/w/locked.txt", "text of /w/locked.txt", "agent"],
      ["fs_write_file", "/w/ok.txt", "text of /w/ok.txt", "agent"],
    ]);
  });
});
