// The Skills sub-page: the agent's skill folders from the window's skills store, a search, and a
// viewer for one skill's instructions.
import { BookOpen01Icon, RefreshIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { readSkill, shownSkills, skillsStore } from "../../../ai/skills-store";
import { useT } from "../../../i18n";
import type { SkillInfo } from "../../../lib/native";
import { Button, Spinner } from "../../../ui";
import { SearchField } from "../../widgets";
import { CardRow, PageHeader, Panel, SettingsDialog } from "./parts";

const k = (key: string) => `settings.sections.skills.${key}`;

type Viewed = { state: "loading" } | { state: "error" } | { state: "ready"; text: string };

function SkillViewer({ skill, onClose }: { skill: SkillInfo | null; onClose: () => void }) {
  const t = useT();
  const [viewed, setViewed] = useState<Viewed>({ state: "loading" });
  useEffect(() => {
    if (!skill) return;
    // An answer for a skill no longer shown is dropped.
    let current = true;
    setViewed({ state: "loading" });
    readSkill(skill.path).then(
      (text) => current && setViewed({ state: "ready", text: text.trim() }),
      () => current && setViewed({ state: "error" }),
    );
    return () => {
      current = false;
    };
  }, [skill]);

  return (
    <SettingsDialog
      open={skill !== null}
      onOpenChange={(open) => !open && onClose()}
      testId="skill-viewer"
      wide
      title={
        <>
          <HugeiconsIcon icon={BookOpen01Icon} size={16} className="shrink-0 text-muted-foreground" />
          <span data-testid="skill-viewer-name">{skill?.name}</span>
        </>
      }
      description={skill?.description || undefined}
    >
      <div className="min-h-24 overflow-auto rounded-md border border-border bg-muted/30">
        {viewed.state === "loading" && (
          <div className="flex items-center gap-2 p-3 text-xs text-muted-foreground">
            <Spinner label={t(k("loading"))} />
            {t(k("loading"))}
          </div>
        )}
        {viewed.state === "error" && (
          <p data-testid="skill-viewer-error" className="p-3 text-xs text-destructive">
            {t(k("readError"))}
          </p>
        )}
        {viewed.state === "ready" && (
          <pre data-testid="skill-viewer-text" className="p-3 font-mono text-[11.5px] leading-relaxed break-words whitespace-pre-wrap">
            {viewed.text}
          </pre>
        )}
      </div>
      <div className="flex justify-end">
        <Button size="sm" variant="outline" data-testid="skill-viewer-close" onClick={onClose}>
          {t(k("close"))}
        </Button>
      </div>
    </SettingsDialog>
  );
}

export function SkillsPage() {
  const t = useT();
  const { skills, loading, hydrated } = skillsStore();
  const [search, setSearch] = useState("");
  const [viewing, setViewing] = useState<SkillInfo | null>(null);

  useEffect(() => {
    void skillsStore.getState().hydrate();
  }, []);

  const shown = shownSkills(skills, search);
  let body;
  if (!hydrated && loading) {
    body = (
      <div data-testid="skills-loading" className="flex items-center gap-2 py-6 text-xs text-muted-foreground">
        <Spinner label={t(k("loading"))} />
        {t(k("loading"))}
      </div>
    );
  } else if (skills.length === 0) {
    body = (
      <Panel testId="skills-empty">
        <p className="font-medium text-foreground">{t(k("emptyTitle"))}</p>
        <p className="mt-1">{t(k("emptyBody"))}</p>
      </Panel>
    );
  } else if (shown.length === 0) {
    body = (
      <p data-testid="skills-no-match" className="py-4 text-center text-xs text-muted-foreground">
        {t(k("noMatch"))}
      </p>
    );
  } else {
    body = (
      <ul data-testid="skills-list" className="flex flex-col gap-2">
        {shown.map((skill) => (
          <CardRow key={skill.path} data-testid="skill-row" className="items-start py-3">
            <HugeiconsIcon icon={BookOpen01Icon} size={16} className="mt-0.5 shrink-0 text-muted-foreground" />
            <div className="min-w-0 flex-1">
              <div data-testid="skill-name" className="text-[12.5px] font-medium">
                {skill.name}
              </div>
              {skill.description && <p className="mt-0.5 line-clamp-2 text-[10.5px] leading-snug text-muted-foreground">{skill.description}</p>}
            </div>
            <Button size="xs" variant="outline" data-testid="skill-view" onClick={() => setViewing(skill)}>
              {t(k("view"))}
            </Button>
          </CardRow>
        ))}
      </ul>
    );
  }

  return (
    <div data-testid="skills-page">
      <PageHeader
        keys={k}
        action={{ label: t(k("refresh")), testId: "skills-refresh", icon: RefreshIcon, disabled: loading, onClick: () => void skillsStore.getState().refresh() }}
      />
      {skills.length > 0 && <SearchField value={search} onChange={setSearch} label={t(k("searchPlaceholder"))} testId="skills-search" className="mb-3" />}
      {body}
      <SkillViewer skill={viewing} onClose={() => setViewing(null)} />
    </div>
  );
}
