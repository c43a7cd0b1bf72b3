// The Connectors sub-page: the MCP servers the claude agent is set up with, read from its files
// each time the page opens, and a form that registers one through the agent's own "mcp add".
import { useCallback, useEffect, useState } from "react";
import { useT } from "../../../i18n";
import { folderTrust } from "../../../lib/folder-trust";
import { native } from "../../../lib/native";
import { nativePath } from "../../../lib/native-plugins";
import { cn } from "../../../lib/utils";
import { Badge, Button, Input, SimpleTooltip } from "../../../ui";
import { ErrorBanner, SearchField } from "../../widgets";
import { type Connector, type ConnectorsLoad, type ConnectorsReader, type ConnectorSource, filterConnectors, loadConnectors } from "./connectors-config";
import { PageHeader, Panel, SettingsDialog } from "./parts";

const k = (key: string) => `settings.connectors.${key}`;

/** The native side's refusal, said before asking it. */
const PROJECT_NOT_TRUSTED = "Trust this folder before adding a connector to its project.";

/** How the page reaches the files; the home folder and the reads are always the local machine's. */
export const nativeConnectorsReader: ConnectorsReader = {
  homeDir: () => nativePath.resolveDirectory("home"),
  currentDir: () => native.workspaceCurrentDir(),
  readFile: (path) => native.fsReadFile({ path, workspace: { kind: "local" } }),
};

interface FormState {
  name: string;
  kind: "remote" | "local";
  value: string;
  scope: "user" | "project";
}

const EMPTY_FORM: FormState = { name: "", kind: "remote", value: "", scope: "user" };

/** A pair of buttons of which one is chosen. */
function TwoWay<T extends string>({
  value,
  options,
  onChange,
  label,
  testId,
}: {
  value: T;
  options: ReadonlyArray<{ value: T; label: string; disabled?: boolean }>;
  onChange: (value: T) => void;
  label: string;
  testId: string;
}) {
  return (
    <div role="radiogroup" aria-label={label} data-testid={testId} className="inline-flex w-fit rounded-md border border-border p-0.5">
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={value === o.value}
          disabled={o.disabled}
          data-testid={`${testId}-${o.value}`}
          onClick={() => onChange(o.value)}
          className={cn(
            "rounded-sm px-2.5 py-1 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50",
            value === o.value ? "bg-accent font-medium text-accent-foreground" : "text-muted-foreground hover:text-foreground",
          )}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

function AddConnectorDialog({
  open,
  setOpen,
  projectCwd,
  onAdded,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  projectCwd: string | null;
  onAdded: () => void;
}) {
  const t = useT();
  const [form, setForm] = useState<FormState>(EMPTY_FORM);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const allowed = form.name.trim() !== "" && form.value.trim() !== "" && !submitting;
  const reset = () => {
    setForm(EMPTY_FORM);
    setError(null);
    setSubmitting(false);
  };

  const submit = async () => {
    if (!allowed) return;
    setSubmitting(true);
    setError(null);
    try {
      // A project's connector runs in every chat there: the folder must be trusted first.
      if (form.scope === "project" && (await folderTrust(projectCwd, "connector", { evenWhenClean: true })) !== "trusted") {
        throw new Error(PROJECT_NOT_TRUSTED);
      }
      await native.claudeMcpAdd({
        input: {
          name: form.name.trim(),
          kind: form.kind,
          value: form.value.trim(),
          transport: form.kind === "remote" ? "http" : null,
          scope: form.scope,
          cwd: form.scope === "project" ? projectCwd : null,
        },
      });
      setOpen(false);
      reset();
      onAdded();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setSubmitting(false);
    }
  };

  const remote = form.kind === "remote";
  return (
    <SettingsDialog
      open={open}
      onOpenChange={(next) => {
        // Escape and a click outside drop what was typed; Cancel keeps it.
        if (!next) reset();
        setOpen(next);
      }}
      testId="connector-add-dialog"
      title={t(k("form.title"))}
      description={t(k("form.description"))}
    >
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label className="flex flex-col gap-1 text-xs">
          <span>{t(k("form.name"))}</span>
          <Input
            data-testid="connector-name"
            value={form.name}
            placeholder={t(k("form.namePlaceholder"))}
            onChange={(e) => setForm({ ...form, name: e.target.value })}
          />
        </label>
        <TwoWay
          label={`${t(k("form.kindRemote"))} / ${t(k("form.kindLocal"))}`}
          testId="connector-kind"
          value={form.kind}
          onChange={(kind) => setForm({ ...form, kind })}
          options={[
            { value: "remote", label: t(k("form.kindRemote")) },
            { value: "local", label: t(k("form.kindLocal")) },
          ]}
        />
        <label className="flex flex-col gap-1 text-xs">
          <span>{remote ? t(k("form.urlLabel")) : t(k("form.cmdLabel"))}</span>
          <Input
            data-testid="connector-value"
            className="font-mono text-xs"
            value={form.value}
            placeholder={remote ? t(k("form.urlPlaceholder")) : t(k("form.cmdPlaceholder"))}
            onChange={(e) => setForm({ ...form, value: e.target.value })}
          />
        </label>
        <div className="flex flex-col gap-1 text-xs">
          <span>{t(k("form.scope"))}</span>
          <TwoWay
            label={t(k("form.scope"))}
            testId="connector-scope"
            value={form.scope}
            onChange={(scope) => setForm({ ...form, scope })}
            options={[
              { value: "user", label: t(k("form.scopeGlobal")) },
              { value: "project", label: t(k("form.scopeProject")), disabled: projectCwd === null },
            ]}
          />
        </div>
        {error !== null && <ErrorBanner testId="connector-error">{error}</ErrorBanner>}
        <div className="flex justify-end gap-2">
          <Button type="button" size="sm" variant="outline" data-testid="connector-cancel" onClick={() => setOpen(false)}>
            {t(k("form.cancel"))}
          </Button>
          <Button type="submit" size="sm" data-testid="connector-submit" disabled={!allowed}>
            {submitting ? t(k("form.submitting")) : t(k("form.submit"))}
          </Button>
        </div>
      </form>
    </SettingsDialog>
  );
}

function TransportBadge({ transport }: { transport: string }) {
  const t = useT();
  const key = k(`transport.${transport}`);
  const label = t(key) === key ? transport : t(key);
  const infoKey = k(`transportInfo.${transport}`);
  const info = t(infoKey) === infoKey ? null : t(infoKey);
  const badge = (
    <Badge variant="muted" data-testid="connector-transport" tabIndex={info ? 0 : undefined}>
      {label}
    </Badge>
  );
  return info ? <SimpleTooltip content={info}>{badge}</SimpleTooltip> : badge;
}

function ConnectorRow({ connector }: { connector: Connector }) {
  const t = useT();
  return (
    <li data-testid="connector-row" data-connector={connector.name} className="rounded-lg border border-border bg-card/40 px-3.5 py-2.5">
      <div className="flex items-center gap-1.5">
        <span data-testid="connector-name-text" className="text-[12.5px] font-medium">
          {connector.name}
        </span>
        <TransportBadge transport={connector.transport} />
        <span className="flex-1" />
        <Badge variant="outline" data-testid="connector-source">
          {t(k(`source.${connector.source}`))}
        </Badge>
      </div>
      <div data-testid="connector-detail" className="mt-1 truncate font-mono text-[10.5px] text-muted-foreground" title={connector.detail}>
        {connector.detail}
      </div>
    </li>
  );
}

export function ConnectorsPage({ reader = nativeConnectorsReader }: { reader?: ConnectorsReader }) {
  const t = useT();
  const [loaded, setLoaded] = useState<ConnectorsLoad | null>(null);
  const [adding, setAdding] = useState(false);
  const [filter, setFilter] = useState<"all" | ConnectorSource>("all");
  const [search, setSearch] = useState("");

  const load = useCallback(() => {
    let live = true;
    void loadConnectors(reader).then((result) => live && setLoaded(result));
    return () => {
      live = false;
    };
  }, [reader]);
  useEffect(load, [load]);

  const unreadable = loaded
    ? [
        ...(loaded.globalStatus === "unreadable" ? [t(k("unreadableFile.global"))] : []),
        ...(loaded.projectStatus === "unreadable" ? [t(k("unreadableFile.project"))] : []),
      ]
    : [];

  let body;
  if (loaded === null) {
    body = (
      <p data-testid="connectors-loading" className="py-4 text-xs text-muted-foreground">
        {t(k("loading"))}
      </p>
    );
  } else if (loaded.connectors.length === 0) {
    body =
      unreadable.length > 0 ? (
        <Panel testId="connectors-unreadable">
          <p className="font-medium text-foreground">{t(k("unreadable.title"))}</p>
          <p className="mt-1">{t(k("unreadable.hint"))}</p>
        </Panel>
      ) : (
        <Panel testId="connectors-empty">
          <p className="text-foreground">{t(k("empty.title"))}</p>
          <p className="mt-2">{t(k("empty.hint"))}</p>
          <code className="mt-2 inline-block rounded bg-muted px-2 py-1 font-mono text-[11px] text-foreground">claude mcp add &lt;name&gt; &lt;command&gt;</code>
        </Panel>
      );
  } else {
    const withToolbar = loaded.connectors.length > 3;
    const hasProject = loaded.connectors.some((c) => c.source === "project");
    const shown = withToolbar ? filterConnectors(loaded.connectors, filter === "project" && !hasProject ? "all" : filter, search) : loaded.connectors;
    const filters: Array<{ value: "all" | ConnectorSource; label: string }> = [
      { value: "all", label: t(k("filter.all")) },
      { value: "global", label: t(k("filter.global")) },
      ...(hasProject ? [{ value: "project" as const, label: t(k("filter.project")) }] : []),
    ];
    body = (
      <>
        {withToolbar && (
          <div data-testid="connectors-toolbar" className="mb-3 flex items-center gap-2">
            <TwoWay label={t(k("title"))} testId="connectors-filter" value={filter} onChange={setFilter} options={filters} />
            <SearchField value={search} onChange={setSearch} label={t(k("searchPlaceholder"))} testId="connectors-search" className="flex-1" />
          </div>
        )}
        {shown.length === 0 ? (
          <p data-testid="connectors-no-match" className="py-4 text-center text-xs text-muted-foreground">
            {t(k("noMatch"))}
          </p>
        ) : (
          <ul data-testid="connectors-list" className="flex flex-col gap-2">
            {shown.map((c) => (
              <ConnectorRow key={`${c.source}:${c.name}`} connector={c} />
            ))}
          </ul>
        )}
        {unreadable.length > 0 && (
          <p data-testid="connectors-note" className="mt-3 text-[10.5px] text-muted-foreground">
            {t(k("unreadableNote"), { files: unreadable.join(t(k("and"))) })}
          </p>
        )}
      </>
    );
  }

  return (
    <div data-testid="connectors-page">
      <PageHeader keys={k} action={{ label: t(k("add")), testId: "connector-add", onClick: () => setAdding(true) }} />
      {body}
      <AddConnectorDialog open={adding} setOpen={setAdding} projectCwd={loaded?.projectCwd ?? null} onAdded={load} />
    </div>
  );
}
