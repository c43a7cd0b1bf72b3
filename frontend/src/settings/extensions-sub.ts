// Which sub-page of the Extensions section to show, asked for from the tab words (navigation.ts)
// and followed by the section itself.

export const EXTENSIONS_SUB_EVENT = "tavro:extensions-sub";
export const EXTENSIONS_SUBS = ["skills", "connectors", "plugins"] as const;
export type ExtensionsSub = (typeof EXTENSIONS_SUBS)[number];

/** The Extensions sub-page asked for last, for an Extensions section mounted afterwards. */
export let pendingExtensionsSub: ExtensionsSub = "skills";

/** Asks for an Extensions sub-page: remembered for the next mount, and told to a mounted one. */
export function selectExtensionsSub(sub: ExtensionsSub, dispatch: (event: Event) => void = (e) => window.dispatchEvent(e)): void {
  pendingExtensionsSub = sub;
  dispatch(new CustomEvent(EXTENSIONS_SUB_EVENT, { detail: sub }));
}
