// Models: the claude agent's card (installed, signed in, its model). Providers with their own keys
// join this section when the application can use them.
import { useT } from "../../i18n";
import { ClaudeAccountCard } from "../../ai/signin";
import { SectionHeader } from "../widgets";

export function ModelsSection() {
  const t = useT();
  return (
    <div>
      <SectionHeader title={t("settings.sections.models.title")} />
      <ClaudeAccountCard />
    </div>
  );
}
