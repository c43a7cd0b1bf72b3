// Editors follow an approved AI change of their file.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../../test/react-root";
import { useEditorDiskSync } from "./editor-sync";
import { type EditorHandle, editorHandles } from "./handles";
import { workbenchTabs } from "./store";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const dom = setupReactRoot();

function Sync() {
  useEditorDiskSync();
  return null;
}

describe("editor disk sync", () => {
  it("reloads the editors of a file once when its AI diff turns approved", async () => {
    await act(async () => dom.root.render(<Sync />));
    const store = workbenchTabs().getState();
    const editor = store.openFileTab("/p/a.ts");
    const reload = vi.fn(() => true);
    editorHandles.set(editor, { reload } as unknown as EditorHandle);
    store.openAiDiffTab({ path: "/p/a.ts", originalContent: "a", proposedContent: "b", approvalId: "w1", isNewFile: false });
    const diff = workbenchTabs().getState().tabs.find((t) => t.kind === "ai-diff")!;
    workbenchTabs().getState().moveTabToSpace(diff.id, "alone");
    expect(reload).not.toHaveBeenCalled();

    await act(async () => workbenchTabs().getState().closeAiDiffTab("w1"));
    expect(reload).toHaveBeenCalledTimes(1);
    await act(async () => workbenchTabs().getState().newTab("/p"));
    expect(reload).toHaveBeenCalledTimes(1);
    editorHandles.delete(editor);
  });
});
