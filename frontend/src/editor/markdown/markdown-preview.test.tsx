// The rendered view of a Markdown tab: fenced code shows highlighted in the chat's code cards.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { settle, sharedNative as fake } from "../../lib/testing/fake-native";
import { setupReactRoot } from "../../test/react-root";

vi.mock("../../ipc", async () => ({ ...(await import("../../lib/testing/mock-ipc")), loopbackToken: () => null }));

const { MarkdownStack } = await import("./MarkdownStack");
const { CodeCard } = await import("../../ai/messages/code-card");

const README = [
  "# Demo",
  "",
  "```ts",
  "const answer: number = 42; // the answer",
  "```",
  "",
  "```",
  "plain <b>text</b>",
  "```",
  "",
  "Inline `code` stays inline.",
].join("\n");

describe("rendered Markdown", () => {
  const dom = setupReactRoot();
  beforeEach(() => {
    fake.reset();
    fake.commands.set("fs_read_file", () => ({ kind: "text", content: README, size: README.length }));
  });

  it("highlights a fenced block that names its language; plain and inline code stay as they are", async () => {
    await act(async () => dom.root.render(<MarkdownStack tabs={[{ id: 1, kind: "markdown", path: "/p/README.md" }]} activeId={1} onSetMarkdownView={() => {}} CodeCard={CodeCard} />));
    const highlighted = () => dom.container.querySelector<HTMLElement>('[data-code-card="ts"] code[data-highlighted]');
    for (let i = 0; i < 50 && !highlighted(); i++) await act(() => settle(10));
    const code = highlighted();
    expect(code?.textContent).toBe("const answer: number = 42; // the answer");
    const classes = [...code!.querySelectorAll("span")].map((s) => s.className);
    expect(classes).toContain("tok-keyword");
    expect(classes).toContain("tok-comment");
    // The card sits where the block was, between the heading and the plain block.
    const article = dom.container.querySelector("article")!;
    expect([...article.children].map((c) => c.tagName)).toEqual(["H1", "DIV", "PRE", "P"]);
    expect(article.querySelector(":scope > pre > code")?.textContent).toBe("plain <b>text</b>\n");
    expect(article.querySelector("p > code")?.textContent).toBe("code");
  });
});
