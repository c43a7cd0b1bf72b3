// The area under the file tab strip: one full-size layer per family of views. Only the layer of
// the active tab's kind is visible and takes pointer input; the others stay mounted and hidden,
// so terminals, editors and previews keep their state. Layers other than the terminals mount
// the first time their family is shown.
import { type ReactNode, Suspense, useState } from "react";
import { useWorkbenchTabs } from "../model/store";
import type { TabKind, WorkbenchTab } from "../../panes/types";
import { KeptLayer } from "../../ui";

export type LayerName = "terminals" | "editors" | "previews" | "markdown" | "aiDiffs" | "gitDiffs" | "gitHistory";

export const LAYER_OF_KIND: Record<TabKind, LayerName> = {
  terminal: "terminals",
  editor: "editors",
  preview: "previews",
  markdown: "markdown",
  "ai-diff": "aiDiffs",
  "git-diff": "gitDiffs",
  "git-commit-file": "gitDiffs",
  "git-history": "gitHistory",
};

export interface LayerProps {
  /** The whole tab list: each layer draws the tabs of its family itself. */
  tabs: WorkbenchTab[];
  activeId: number;
  /** Whether this layer is the one shown. */
  visible: boolean;
}

export interface ContentHostProps {
  /** The terminal host, mounted from the start. */
  terminals: ReactNode;
  /** The other layers' views (lazy components may be used; they load on first use). */
  layers?: Partial<Record<Exclude<LayerName, "terminals">, (props: LayerProps) => ReactNode>>;
}

export function ContentHost({ terminals, layers = {} }: ContentHostProps) {
  const tabs = useWorkbenchTabs((s) => s.tabs);
  const activeId = useWorkbenchTabs((s) => s.activeId);
  const activeKind = tabs.find((t) => t.id === activeId)?.kind;
  const shown: LayerName | null = activeKind ? LAYER_OF_KIND[activeKind] : null;

  // Families shown at least once stay mounted.
  const [used, setUsed] = useState<ReadonlySet<LayerName>>(() => new Set(["terminals"]));
  if (shown && !used.has(shown)) setUsed(new Set([...used, shown]));

  const layer = (name: LayerName, content: ReactNode) => (
    <KeptLayer key={name} data-layer={name} shown={name === shown}>
      {content}
    </KeptLayer>
  );

  return (
    <div className="relative min-h-0 flex-1" data-testid="content-host">
      {layer("terminals", terminals)}
      {(Object.keys(layers) as Exclude<LayerName, "terminals">[])
        .filter((name) => used.has(name))
        .map((name) =>
          layer(name, <Suspense fallback={null}>{layers[name]?.({ tabs, activeId, visible: name === shown })}</Suspense>),
        )}
    </div>
  );
}
