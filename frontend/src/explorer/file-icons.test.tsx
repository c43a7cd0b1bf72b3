// The plain icons draw with the first render; any other waits for the set, drawing nothing
// meanwhile rather than a plain icon it would then swap.
import { act } from "react";
import icons from "virtual:file-icons";
import { describe, expect, it, vi } from "vitest";
import { setupReactRoot } from "../test/react-root";
import { FileTypeIcon, FolderIcon } from "./file-icons";

const dom = setupReactRoot();
const body = () => dom.container.querySelector("svg")?.innerHTML;
// An icon's body as the document writes it back.
function drawn(name: string): string {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.innerHTML = icons[name]?.body ?? "";
  return svg.innerHTML;
}

describe("file and folder icons", () => {
  it.each([
    ["a plain folder", <FolderIcon name="stuff" open={false} />, "folder"],
    ["an open plain folder", <FolderIcon name="stuff" open />, "folder-open"],
    ["a file of no known kind", <FileTypeIcon name="notes.zzz" />, "file"],
  ])("%s draws at once", (_, element, name) => {
    act(() => dom.root.render(element));
    expect(body()).toBe(drawn(name));
  });

  it("a named icon draws once the set is here", async () => {
    act(() => dom.root.render(<FileTypeIcon name="package.json" />));
    await vi.waitFor(() => expect(body()).toBe(drawn("package-json")));
  });
});
