// The status bar: the workspace environment picker, the breadcrumbs of the active place, and the
// private-terminal badge. The language-server status and the agent chip come with their own
// subsystems and take the slots given here.
import { ArrowDown01Icon, ArrowRight01Icon, Home01Icon, LockIcon, MoreHorizontalIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type ReactNode, useEffect, useMemo, useRef, useState } from "react";
import { isWindows, platformDisplayName, platformName } from "../../lib/platform";
import { prefsStore } from "../../lib/prefs";
import { errorText } from "../../lib/utils";
import { type WorkspaceEnv, workspaceStore } from "../../lib/workspace-store";
import { refreshWslDistros } from "../../lib/native-wsl";
import { Badge, keyboardStaysWithWork, SimpleTooltip } from "../../ui";
import { displayDir } from "../lifecycle/boot";
import { native } from "../../lib/native";
import { findLeaf } from "../../panes/pane-tree";
import { useWorkbenchTabs } from "../model/store";
import type { WorkbenchTab } from "../../panes/types";
import { changeLeafDir } from "./change-dir";
import { type Crumb, crumbsFor, fileCrumbs, joinRepoPath } from "./crumbs";
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "../../ui/frame-menu";
import { setStatusBarEnd } from "./status-slot";
import { useShellText } from "./texts";

const localLabel = platformName === "" ? "Local" : platformDisplayName(platformName);

// ---- workspace environment picker ----------------------------------------------------------------

/** Shown on Windows, and elsewhere once a WSL listing has found distributions. */
function useEnvPickerShown(): boolean {
  const distros = workspaceStore((s) => s.distros);
  useEffect(() => {
    if (isWindows) return;
    void refreshWslDistros();
  }, []);
  return isWindows || distros.length > 0;
}

function EnvPicker({ onSwitch }: { onSwitch: (env: WorkspaceEnv) => void }) {
  const text = useShellText();
  const env = workspaceStore((s) => s.env);
  const distros = workspaceStore((s) => s.distros);
  const loading = workspaceStore((s) => s.loading);
  const error = workspaceStore((s) => s.error);
  const label = env.kind === "wsl" ? text("frame.envWsl", { name: env.distro }) : localLabel;

  let listLine: string | null = null;
  if (loading) listLine = text("frame.wslLoading");
  else if (error !== null) listLine = text("frame.wslUnavailable");
  else if (distros.length === 0) listLine = text("frame.wslNone");

  return (
    <Menu
      onOpenChange={(open) => {
        const s = workspaceStore.getState();
        if (open && s.distros.length === 0 && !s.loading) void refreshWslDistros();
      }}
    >
      <SimpleTooltip content={text("frame.workspaceEnv")}>
        <MenuTrigger asChild>
          <button type="button" data-testid="env-picker" className="inline-flex h-6 items-center gap-1 rounded px-1.5 hover:bg-accent">
            <span>{label}</span>
            <HugeiconsIcon icon={ArrowDown01Icon} size={11} />
          </button>
        </MenuTrigger>
      </SimpleTooltip>
      <MenuContent align="start" side="top">
        <MenuItem onSelect={() => onSwitch({ kind: "local" })}>{text("frame.envLocal", { platform: localLabel })}</MenuItem>
        <MenuSeparator />
        {listLine !== null ? (
          <MenuItem disabled>{listLine}</MenuItem>
        ) : (
          distros.map((d) => (
            <MenuItem key={d.name} onSelect={() => onSwitch({ kind: "wsl", distro: d.name })}>
              {text("frame.envWsl", { name: d.name })}
            </MenuItem>
          ))
        )}
        <MenuSeparator />
        <MenuItem
          onSelect={(e) => {
            e.preventDefault();
            void refreshWslDistros();
          }}
        >
          {text("frame.refresh")}
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}

// ---- breadcrumbs ---------------------------------------------------------------------------------

function activeFileOf(tab: WorkbenchTab | undefined): string | null {
  switch (tab?.kind) {
    case "editor":
      return tab.path;
    case "git-diff":
      return joinRepoPath(tab.repoRoot, tab.path);
    case "git-commit-file":
      return `${tab.repoRoot.replace(/\/+$/, "")}/${tab.path}`;
    default:
      return null;
  }
}

function activeDirOf(tab: WorkbenchTab | undefined): string | null {
  switch (tab?.kind) {
    case "terminal":
      return findLeaf(tab.paneTree, tab.activeLeafId)?.cwd ?? tab.cwd ?? null;
    // The commit graph and diffs are of a repository: its folder.
    case "git-diff":
    case "git-history":
    case "git-commit-file":
      return tab.repoRoot;
    default:
      return null;
  }
}

type Listing = { state: "loading" } | { state: "done"; names: string[] } | { state: "failed"; error: string };

function SubfolderMenu({ crumb, onPick }: { crumb: Crumb; onPick: (path: string) => void }) {
  const text = useShellText();
  const [listing, setListing] = useState<Listing>({ state: "loading" });
  const load = () => {
    setListing({ state: "loading" });
    native.listSubdirs({ path: crumb.path, showHidden: prefsStore.getState().showHidden }).then(
      (names) => setListing({ state: "done", names: Array.isArray(names) ? names : [] }),
      (error: unknown) => setListing({ state: "failed", error: errorText(error, String(error)) }),
    );
  };
  const join = (name: string) => (crumb.path.endsWith("/") ? `${crumb.path}${name}` : `${crumb.path}/${name}`);
  return (
    <Menu onOpenChange={(open) => open && load()}>
      <MenuTrigger asChild>
        <button type="button" data-testid="crumb-last" className="inline-flex h-6 items-center gap-0.5 rounded px-1 font-medium text-foreground hover:bg-accent">
          <CrumbLabel crumb={crumb} />
          <HugeiconsIcon icon={ArrowDown01Icon} size={11} />
        </button>
      </MenuTrigger>
      <MenuContent align="start" side="top">
        {listing.state === "loading" && <MenuItem disabled>{text("frame.loading")}</MenuItem>}
        {listing.state === "failed" && <MenuItem disabled>{listing.error}</MenuItem>}
        {listing.state === "done" && listing.names.length === 0 && <MenuItem disabled>{text("frame.noSubfolders")}</MenuItem>}
        {listing.state === "done" &&
          listing.names.map((name) => (
            <MenuItem key={name} onSelect={() => onPick(join(name))}>
              {name}
            </MenuItem>
          ))}
      </MenuContent>
    </Menu>
  );
}

function CrumbLabel({ crumb }: { crumb: Crumb }) {
  const text = useShellText();
  if (!crumb.home) return <span className="truncate">{crumb.label}</span>;
  return (
    <span className="inline-flex items-center gap-1">
      <HugeiconsIcon icon={Home01Icon} size={12} />
      {text("frame.home")}
    </span>
  );
}

const Chevron = () => <HugeiconsIcon icon={ArrowRight01Icon} size={10} className="shrink-0 text-muted-foreground/60" />;

function Breadcrumbs({ homeDir, narrow }: { homeDir: string | null; narrow: boolean }) {
  const text = useShellText();
  const tab = useWorkbenchTabs((s) => s.tabs.find((t) => t.id === s.activeId));
  const file = activeFileOf(tab);
  const dir = activeDirOf(tab);
  const leaf = tab?.kind === "terminal" ? tab.activeLeafId : null;
  const booted = useWorkbenchTabs((s) => s.booted);

  const crumbs = useMemo(() => {
    if (file) return fileCrumbs(displayDir(file), homeDir);
    if (dir) return crumbsFor(displayDir(dir), homeDir);
    return null;
  }, [file, dir, homeDir]);

  // Nothing until the saved layout is back: the tab shown before it is about to be replaced.
  if (!booted) return <span data-testid="breadcrumbs" data-state="starting" />;
  if (!crumbs) return <span data-testid="breadcrumbs" className="truncate text-muted-foreground">{text("statusbar.noFolder")}</span>;

  const go = (path: string) => {
    if (leaf !== null) void changeLeafDir(leaf, path);
  };
  const last = crumbs[crumbs.length - 1]!;
  const first = crumbs[0]!;
  const middle = crumbs.slice(1, -1);
  // Without a terminal pane (a file, a commit graph) a crumb has no shell to change: it is text.
  const crumbText = (c: Crumb) => (
    <span key={c.path} className="inline-flex h-6 min-w-0 items-center px-1" title={c.path}>
      <CrumbLabel crumb={c} />
    </span>
  );
  const plain = (c: Crumb) =>
    c.current ? (
      <span key={c.path} className="truncate font-medium text-foreground" data-testid="crumb-current">
        {c.label}
      </span>
    ) : leaf === null ? (
      crumbText(c)
    ) : (
      <button key={c.path} type="button" onClick={() => go(c.path)} className="inline-flex h-6 min-w-0 items-center rounded px-1 hover:bg-accent" title={c.path}>
        <CrumbLabel crumb={c} />
      </button>
    );

  const parts: ReactNode[] = [];
  if (crumbs.length > 1) {
    parts.push(plain(first));
    if (narrow && middle.length > 0 && leaf === null) {
      parts.push(
        <span key="hidden" className="inline-flex h-6 items-center px-1" title={middle.map((c) => c.label).join("/")}>
          <HugeiconsIcon icon={MoreHorizontalIcon} size={12} />
        </span>,
      );
    } else if (narrow && middle.length > 0) {
      parts.push(
        <Menu key="hidden">
          <MenuTrigger asChild>
            <button type="button" title={text("frame.hiddenCrumbs")} aria-label={text("frame.hiddenCrumbs")} className="inline-flex h-6 items-center rounded px-1 hover:bg-accent">
              <HugeiconsIcon icon={MoreHorizontalIcon} size={12} />
            </button>
          </MenuTrigger>
          <MenuContent align="start" side="top">
            {middle.map((c) => (
              <MenuItem key={c.path} onSelect={() => go(c.path)}>
                {c.label}
              </MenuItem>
            ))}
          </MenuContent>
        </Menu>,
      );
    } else {
      parts.push(...middle.map(plain));
    }
  }
  parts.push(last.current || leaf === null ? plain(last) : <SubfolderMenu key={last.path} crumb={last} onPick={go} />);

  return (
    <nav data-testid="breadcrumbs" data-path={last.path} className="flex min-w-0 items-center gap-0.5 overflow-hidden">
      {parts.flatMap((p, i) => (i === 0 ? [p] : [<Chevron key={`c${i}`} />, p]))}
    </nav>
  );
}

// ---- the bar -------------------------------------------------------------------------------------

export interface StatusBarProps {
  homeDir: string | null;
  onSwitchEnv: (env: WorkspaceEnv) => void;
  /** The language-server status of the active file. */
  lspStatus?: ReactNode;
  /** The built-in agent's activity chip. */
  agentChip?: ReactNode;
}

export function StatusBar({ homeDir, onSwitchEnv, lspStatus, agentChip }: StatusBarProps) {
  const text = useShellText();
  const showPicker = useEnvPickerShown();
  const privateTab = useWorkbenchTabs((s) => {
    const t = s.tabs.find((x) => x.id === s.activeId);
    return t?.kind === "terminal" && t.private === true;
  });
  const bar = useRef<HTMLDivElement>(null);
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setNarrow(el.clientWidth < 640));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  return (
    <footer
      ref={bar}
      data-testid="status-bar"
      {...keyboardStaysWithWork}
      className="flex h-8 shrink-0 items-center gap-2 border-t border-border bg-background px-2 text-xs text-muted-foreground"
    >
      {showPicker && <EnvPicker onSwitch={onSwitchEnv} />}
      <Breadcrumbs homeDir={homeDir} narrow={narrow} />
      {lspStatus}
      {privateTab && (
        <SimpleTooltip content={text("frame.privateHint")}>
          <Badge variant="secondary" data-testid="private-badge" className="gap-1">
            <HugeiconsIcon icon={LockIcon} size={11} />
            {text("frame.private")}
          </Badge>
        </SimpleTooltip>
      )}
      <div className="flex-1" />
      {agentChip}
      <div ref={setStatusBarEnd} data-testid="status-bar-end" className="flex items-center empty:hidden" />
    </footer>
  );
}
