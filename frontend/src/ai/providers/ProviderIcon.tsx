// A small mark for each provider, in the settings lists and the model picker.
import { AiBrain01Icon, CloudServerIcon, Route01Icon, ServerStack01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import type { ProviderId } from "../../models/catalog";

const ICONS: Record<ProviderId, IconSvgElement> = {
  anthropic: AiBrain01Icon,
  openrouter: Route01Icon,
  "openai-compatible": ServerStack01Icon,
  ollama: CloudServerIcon,
};

export function ProviderIcon({ provider, size = 14 }: { provider: ProviderId; size?: number }) {
  return <HugeiconsIcon icon={ICONS[provider]} size={size} strokeWidth={1.75} className="shrink-0 text-muted-foreground" aria-hidden />;
}
