// The composer as its tests mount it: the input and its footer over stand-in dependencies.
import { act } from "react";
import type { TestRoot } from "../../../test/react-root";
import { useSnippetsStore } from "../../snippets";
import { ComposerFooter, ComposerInput } from "..";
import { AiComposerProvider } from "../context";
import type { ComposerDeps } from "../store";

/** Dependencies that send nothing anywhere; a test overrides what it watches. */
export function composerTestDeps(overrides: Partial<ComposerDeps> = {}): ComposerDeps {
  return {
    sendUserMessage: async () => true,
    stopActiveChat: () => {},
    claudeRunsSession: () => true,
    planMode: { active: () => false, toggle: () => {}, disable: () => {} },
    readSkill: async () => "",
    snippets: () => useSnippetsStore.getState().snippets,
    toast: () => {},
    toastError: () => {},
    text: (key) => key,
    ...overrides,
  };
}

/** Renders the composer into the test's root; answers its text area. */
export async function mountComposer(dom: TestRoot, deps: ComposerDeps): Promise<HTMLTextAreaElement> {
  await act(async () => {
    dom.root.render(
      <AiComposerProvider deps={deps}>
        <ComposerInput />
        <ComposerFooter />
      </AiComposerProvider>,
    );
  });
  return dom.container.querySelector<HTMLTextAreaElement>('[data-testid="ai-composer-input"]')!;
}
