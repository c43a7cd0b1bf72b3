// Agents: the user's custom instructions, the personas (built-in ones to use and read, custom ones
// to create, edit and delete), and under Advanced the snippets and the tools that run without
// asking. Personas and snippets are written through their stores, the rest through preferences.
import { Add01Icon, Cancel01Icon, Delete02Icon, Edit02Icon, InformationCircleIcon, Tick02Icon, ViewIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { type AgentPersona, newAgentId, useAgentsStore } from "../../ai/agents-store";
import { personaIcon } from "../../ai/panel/AgentSwitcher";
import { useSnippetsStore } from "../../ai/snippets";
import { useT } from "../../i18n";
import { isMac, platformDisplayName, platformName } from "../../lib/platform";
import { prefsFile, prefsStore, removeAlwaysAllowTool, setCustomInstructions } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Badge, Button, SimpleTooltip } from "../../ui";
import { Collapsible, GroupCaption, logWrite } from "../widgets";
import { DeleteDialog, PersonaEditor, personaDescription, PersonaViewer, TextArea } from "./agent-dialogs";
import { SnippetList } from "./SnippetList";

const K = "settings.sections.agents";

/** The placeholder's example about the user's machine, for the system the app runs on. */
function machineExample(t: ReturnType<typeof useT>): string {
  if (isMac) return t(`${K}.machineMac`);
  return platformName ? t(`${K}.machineOther`, { platform: platformDisplayName(platformName) }) : "";
}

/** How long "Saved" stands after the custom instructions were saved. */
export const SAVED_NOTE_MS = 2000;

/** The tools the user can let run without asking, with their label keys. */
const TOOL_LABELS: Readonly<Record<string, `${typeof K}.tools.${string}`>> = {
  write_file: `${K}.tools.writeFile`,
  edit: `${K}.tools.edit`,
  multi_edit: `${K}.tools.multiEdit`,
  create_directory: `${K}.tools.createDirectory`,
};

export function AgentsSection() {
  const t = useT();
  useEffect(() => {
    useAgentsStore.getState().hydrate().catch(logWrite("reading the agents"));
    useSnippetsStore.getState().hydrate().catch(logWrite("reading the snippets"));
  }, []);
  return (
    <>
      <header className="mb-5">
        <div className="flex items-center gap-1.5">
          <h2 data-testid="section-title" className="text-[18px] leading-tight font-semibold">
            {t(`${K}.title`)}
          </h2>
          <SimpleTooltip content={t(`${K}.info`)} delayDuration={200}>
            <span role="img" aria-label={t(`${K}.infoAria`)} className="cursor-help text-muted-foreground">
              <HugeiconsIcon icon={InformationCircleIcon} size={14} />
            </span>
          </SimpleTooltip>
        </div>
        <p className="mt-1 text-xs text-muted-foreground">{t(`${K}.description`)}</p>
      </header>
      <CustomInstructions />
      <Personas />
      <Collapsible label={t(`${K}.advanced`)} testId="agents-advanced">
        <SnippetList />
        <ToolPermissions />
      </Collapsible>
    </>
  );
}

function CustomInstructions() {
  const t = useT();
  const stored = prefsStore((s) => s.customInstructions);
  const [text, setText] = useState(stored);
  const [dirty, setDirty] = useState(false);
  const [saved, setSaved] = useState(false);
  // Read by the follow effect without re-running it: clearing the flag on save must not put back
  // the old stored text before the write comes round.
  const dirtyRef = useRef(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!dirtyRef.current) setText(stored);
  }, [stored]);
  useEffect(
    () => () => {
      if (savedTimer.current) clearTimeout(savedTimer.current);
    },
    [],
  );

  const markDirty = (value: boolean) => {
    dirtyRef.current = value;
    setDirty(value);
  };
  const save = () => {
    setCustomInstructions(text).catch(logWrite("customInstructions"));
    markDirty(false);
    setSaved(true);
    if (savedTimer.current) clearTimeout(savedTimer.current);
    savedTimer.current = setTimeout(() => {
      savedTimer.current = null;
      setSaved(false);
    }, SAVED_NOTE_MS);
  };

  let status = null;
  if (dirty) {
    status = (
      <Button size="xs" data-testid="instructions-save" onClick={save}>
        {t(`${K}.save`)}
      </Button>
    );
  } else if (saved) {
    status = (
      <span data-testid="instructions-saved" className="inline-flex items-center gap-1 text-xs text-muted-foreground">
        <HugeiconsIcon icon={Tick02Icon} size={12} />
        {t(`${K}.saved`)}
      </span>
    );
  }

  return (
    <section>
      <GroupCaption right={status}>
        <label htmlFor="agents-custom-instructions">{t(`${K}.customInstructions`)}</label>
      </GroupCaption>
      <TextArea
        id="agents-custom-instructions"
        data-testid="instructions-input"
        className="min-h-[100px] text-xs"
        value={text}
        placeholder={t(`${K}.customInstructionsPlaceholder`, { machine: machineExample(t) })}
        onChange={(e) => {
          setText(e.target.value);
          markDirty(true);
        }}
      />
    </section>
  );
}

function Personas() {
  const t = useT();
  const all = useAgentsStore((s) => s.all);
  const custom = useAgentsStore((s) => s.customAgents);
  const activeId = useAgentsStore((s) => s.activeId);
  const [editing, setEditing] = useState<AgentPersona | null>(null);
  const [viewing, setViewing] = useState<AgentPersona | null>(null);
  const [deleting, setDeleting] = useState<AgentPersona | null>(null);
  const store = useAgentsStore.getState;

  const newPersona = () =>
    setEditing({ id: newAgentId(), name: t(`${K}.newAgentName`), description: "", instructions: "", icon: "spark", builtIn: false });

  return (
    <section className="mt-6">
      <GroupCaption
        right={
          <Button size="xs" variant="outline" data-testid="persona-new" onClick={newPersona}>
            <HugeiconsIcon icon={Add01Icon} />
            {t(`${K}.newAgent`)}
          </Button>
        }
      >
        {t(`${K}.agentsLabel`)}
      </GroupCaption>
      <div className="grid grid-cols-1 gap-2 md:grid-cols-2">
        {all.map((p) => (
          <PersonaCard
            key={p.id}
            persona={p}
            active={p.id === activeId}
            onUse={() => void store().setActiveId(p.id).catch(logWrite("choosing the agent"))}
            onView={() => setViewing(p)}
            onEdit={() => setEditing({ ...p })}
            onDelete={() => setDeleting(p)}
          />
        ))}
      </div>
      <PersonaEditor
        draft={editing}
        isNew={editing !== null && !custom.some((p) => p.id === editing.id)}
        onChange={setEditing}
        onClose={() => setEditing(null)}
        onSave={(persona) => {
          setEditing(null);
          store().upsert(persona).catch(logWrite("saving the agent"));
        }}
      />
      <PersonaViewer persona={viewing} onClose={() => setViewing(null)} />
      <DeleteDialog item={deleting} testId="persona" noun="agent" onClose={() => setDeleting(null)} onDelete={(id) => store().remove(id).catch(logWrite("deleting the agent"))} />
    </section>
  );
}

function PersonaCard({
  persona,
  active,
  onUse,
  onView,
  onEdit,
  onDelete,
}: {
  persona: AgentPersona;
  active: boolean;
  onUse: () => void;
  onView: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const t = useT();
  const iconButton = (label: string, icon: typeof ViewIcon, testId: string, onClick: () => void) => (
    <Button size="icon-xs" variant="ghost" title={label} aria-label={label} data-testid={testId} onClick={onClick}>
      <HugeiconsIcon icon={icon} />
    </Button>
  );
  return (
    <div
      data-testid="persona-card"
      data-persona={persona.id}
      data-active={active || undefined}
      className={cn("flex flex-col gap-2 rounded-lg border border-border bg-card/40 px-3.5 py-3", active && "border-primary/50")}
    >
      <div className="flex items-center gap-2">
        <HugeiconsIcon icon={personaIcon(persona.icon)} size={15} strokeWidth={1.75} className="shrink-0 text-muted-foreground" />
        <span data-testid="persona-name-label" className="min-w-0 truncate text-[12.5px] font-medium">
          {persona.name}
        </span>
        {persona.builtIn && <Badge variant="muted">{t(`${K}.builtIn`)}</Badge>}
      </div>
      <p className="line-clamp-2 min-h-[2lh] text-[10.5px] leading-snug text-muted-foreground">{personaDescription(t, persona)}</p>
      <div className="flex items-center gap-1">
        <Button size="xs" variant={active ? "default" : "outline"} data-testid="persona-use" onClick={onUse}>
          {active && <HugeiconsIcon icon={Tick02Icon} />}
          {t(active ? `${K}.active` : `${K}.useAgent`)}
        </Button>
        <div className="flex-1" />
        {persona.builtIn ? (
          iconButton(t(`${K}.viewAgent`), ViewIcon, "persona-view", onView)
        ) : (
          <>
            {iconButton(t(`${K}.edit`), Edit02Icon, "persona-edit", onEdit)}
            {iconButton(t(`${K}.delete`), Delete02Icon, "persona-delete", onDelete)}
          </>
        )}
      </div>
    </div>
  );
}

/**
 * The stored list as written, unknown names included: the preference store keeps only the known
 * tools, but the list shows what the file holds so that a removal visibly drops the rest too.
 */
function useStoredTools(): [readonly unknown[], () => void] {
  const known = prefsStore((s) => s.aiAlwaysAllowTools);
  const [raw, setRaw] = useState<readonly unknown[] | null>(null);
  const reread = useCallback(() => {
    prefsFile.get("aiAlwaysAllowTools").then(
      (value) => setRaw(Array.isArray(value) ? value : []),
      logWrite("reading the always-allowed tools"),
    );
  }, []);
  useEffect(reread, [known, reread]);
  return [raw ?? known, reread];
}

function ToolPermissions() {
  const t = useT();
  const [tools, reread] = useStoredTools();
  const names = tools.filter((n): n is string => typeof n === "string");
  return (
    <section data-testid="tool-permissions" className="mt-6">
      <GroupCaption>{t(`${K}.toolPermissions`)}</GroupCaption>
      <p className="mb-2 text-[10.5px] leading-snug text-muted-foreground">{t(`${K}.toolPermissionsDescription`)}</p>
      {names.length === 0 ? (
        <div data-testid="tool-permissions-empty" className="rounded-lg border border-dashed border-border px-3.5 py-4 text-center text-xs text-muted-foreground">
          {t(`${K}.toolPermissionsEmpty`)}
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {names.map((name, i) => (
            <li key={`${i}-${name}`} data-testid="tool-row" data-tool={name} className="flex items-center gap-3 rounded-lg border border-border bg-card/40 px-3.5 py-2">
              <span className="min-w-0 flex-1 truncate text-[12.5px]">{Object.hasOwn(TOOL_LABELS, name) ? t(TOOL_LABELS[name]!) : name}</span>
              <Button
                size="icon-xs"
                variant="ghost"
                title={t(`${K}.remove`)}
                aria-label={t(`${K}.remove`)}
                data-testid="tool-remove"
                onClick={() => removeAlwaysAllowTool(name).then(reread, logWrite("aiAlwaysAllowTools"))}
              >
                <HugeiconsIcon icon={Cancel01Icon} />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
