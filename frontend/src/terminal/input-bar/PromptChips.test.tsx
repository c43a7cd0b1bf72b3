// The chips row at rest: its tick draws only when the minute or the folder changed.
import { act, Profiler } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { sharedNative as native } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const { PromptChips } = await import("./PromptChips");
const { asLeafId } = await import("../../panes/leaf-id");
const { ensureLeaf } = await import("../leaves/leaf-sessions");

const dom = setupReactRoot();

beforeEach(() => {
  native.reset();
  native.commands.set("git_resolve_repo", () => ({ repoRoot: "/p", branch: "main", upstream: null, isDetached: false }));
  native.commands.set("pty_shell_name", () => "bash");
  native.commands.set("plugin:path|resolve_directory", () => "/home/u");
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date(2024, 0, 1, 10, 0, 30));
});

afterEach(() => vi.useRealTimers());

it("draws on a tick only when the minute or the folder changed", async () => {
  const leafId = asLeafId(7001);
  ensureLeaf(leafId, "/p", true);
  let folder = "/p";
  let draws = 0;
  await act(async () =>
    dom.root.render(
      <Profiler id="chips" onRender={() => draws++}>
        <PromptChips leafId={leafId} mode="prompt" cwd={() => folder} />
      </Profiler>,
    ),
  );
  const chips = () => dom.container.querySelector("[data-tavro-prompt-chips]")?.textContent ?? "";
  await vi.waitFor(() => expect(chips()).toContain("main"));
  expect(chips()).toContain("10:00");

  // One tick (15 s) per row: [what changed, the folder then, text shown after it, whether it drew].
  const steps: Array<[string, string, string, boolean]> = [
    ["nothing (10:00:45)", "/p", "10:00", false],
    ["the minute (10:01:00)", "/p", "10:01", true],
    ["the folder, reported without a notification", "/q", "/q", true],
    ["nothing again", "/q", "10:01", false],
  ];
  for (const [what, next, text, drew] of steps) {
    folder = next;
    const before = draws;
    await act(async () => vi.advanceTimersByTime(15_000));
    expect(chips(), what).toContain(text);
    expect(draws > before, what).toBe(drew);
  }
});
