// The previews layer: one view per preview tab that has been started; only the active one shows.
import { useCallback, useRef } from "react";
import type { LayerProps } from "../tabs/ContentHost";
import type { PreviewHandle } from "../model/handles";
import { PreviewView } from "./PreviewView";
import { KeptLayer } from "../../ui";

export interface PreviewHostProps extends LayerProps {
  registerHandle: (tabId: number, handle: PreviewHandle | null) => void;
  onUrlChange: (tabId: number, url: string) => void;
}

export function PreviewHost({ tabs, activeId, visible, registerHandle, onUrlChange }: PreviewHostProps) {
  const props = useRef({ registerHandle, onUrlChange });
  props.current = { registerHandle, onUrlChange };
  const register = useCallback((id: number, handle: PreviewHandle | null) => props.current.registerHandle(id, handle), []);
  const change = useCallback((id: number, url: string) => props.current.onUrlChange(id, url), []);
  return (
    <div className="relative h-full" data-testid="preview-host">
      {tabs.map((tab) => {
        if (tab.kind !== "preview" || tab.cold) return null;
        const shown = visible && tab.id === activeId;
        return (
          <KeptLayer key={tab.id} shown={shown}>
            <PreviewView tabId={tab.id} url={tab.url} visible={shown} registerHandle={register} onUrlChange={change} />
          </KeptLayer>
        );
      })}
    </div>
  );
}
