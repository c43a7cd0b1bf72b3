// Models: the claude agent's card (installed, signed in, its model) and whether an agent may read
// the terminal on its own. Providers with their own keys join this section when the application
// can use them.
import { useT } from "../../i18n";
import { ClaudeAccountCard } from "../../ai/signin";
import { setAiTerminalTool } from "../../lib/prefs";
import { PrefSwitch, Rows, SectionHeader } from "../widgets";

export function ModelsSection() {
  const t = useT();
  return (
    <div>
      <SectionHeader title={t("settings.sections.models.title")} />
      <Rows>
        <ClaudeAccountCard />
        <PrefSwitch
          pref="aiTerminalTool"
          title={t("settings.sections.models.terminalTool.title")}
          description={t("settings.sections.models.terminalTool.body")}
          write={setAiTerminalTool}
        />
      </Rows>
    </div>
  );
}
