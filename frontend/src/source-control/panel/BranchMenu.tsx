// The branch switcher in the panel's header: local branches, branches of other working trees and
// remote branches, filtered by a search box. Choosing a branch checks it out.
import { GitBranchIcon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useT } from "../../i18n";
import type { GitBranch } from "../../lib/git-types";
import { native } from "../../lib/native";
import { cn, errorText } from "../../lib/utils";
import { Input, Popover, PopoverContent, PopoverTrigger, Spinner, useBusyAction } from "../../ui";

type Group = GitBranch["kind"];
const GROUPS: Group[] = ["local", "remote", "worktree"];
const TAB_KEY: Record<Group, string> = { local: "local", remote: "remote", worktree: "worktrees" };

/** A remote branch without its remote's name: "origin/feature/x" checks out "feature/x". */
export function remoteBranchParts(name: string): { remote: string; branch: string } {
  const cut = name.indexOf("/");
  return cut < 0 ? { remote: "", branch: name } : { remote: name.slice(0, cut), branch: name.slice(cut + 1) };
}

export interface BranchMenuProps {
  repoRoot: string;
  label: string;
  disabled: boolean;
  /** After a checkout: refresh as the refresh button does. */
  onCheckedOut: () => void;
  onNavigateToPath: (folder: string) => void;
}

export function BranchMenu({ repoRoot, label, disabled, onCheckedOut, onNavigateToPath }: BranchMenuProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [branches, setBranches] = useState<GitBranch[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<Group | null>(null);
  const [checkingOut, runCheckout] = useBusyAction(t("sourceControl.error.unknown"));
  const loads = useRef(0);

  useEffect(() => {
    if (!open) return;
    const load = ++loads.current;
    setBranches(null);
    setError(null);
    setQuery("");
    setTab(null);
    native.gitListBranches({ repoRoot }).then(
      (reply) => load === loads.current && setBranches(reply.branches),
      (e: unknown) => load === loads.current && setError(errorText(e, t("sourceControl.error.unknown"))),
    );
  }, [open, repoRoot, t]);

  const groups = useMemo(() => {
    const q = query.trim().toLowerCase();
    return GROUPS.map((kind) => {
      const all = (branches ?? []).filter((b) => b.kind === kind);
      return { kind, all, shown: q === "" ? all : all.filter((b) => b.name.toLowerCase().includes(q)) };
    }).filter((g) => g.all.length > 0);
  }, [branches, query]);
  const current = groups.find((g) => g.kind === tab) ?? groups[0];

  const checkout = async (branch: string) => {
    if (checkingOut) return;
    setOpen(false);
    await runCheckout(async () => {
      await native.gitCheckoutBranch({ repoRoot, branch });
      setBranches(null);
      onCheckedOut();
    });
  };

  const choose = (b: GitBranch) => {
    if (b.kind === "worktree") {
      setOpen(false);
      if (b.worktreePath) onNavigateToPath(b.worktreePath);
    } else {
      void checkout(b.kind === "remote" ? remoteBranchParts(b.name).branch : b.name);
    }
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          data-testid="scm-branch"
          disabled={disabled || checkingOut}
          className="inline-flex h-7 min-w-0 items-center gap-1.5 rounded-md px-1.5 text-xs font-medium hover:bg-sidebar-accent disabled:opacity-50"
        >
          {checkingOut ? <Spinner className="size-3.5" /> : <HugeiconsIcon icon={GitBranchIcon} size={14} aria-hidden />}
          <span className="truncate">{label}</span>
        </button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-72 p-0" data-testid="scm-branch-menu" onKeyDown={(e) => e.stopPropagation()}>
        <div className="border-b border-border p-2">
          <Input
            autoFocus
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={t("sourceControl.branches.searchPlaceholder")}
            className="h-7 text-xs"
          />
        </div>
        {error !== null ? (
          <p className="p-3 text-xs text-destructive">{error}</p>
        ) : branches === null ? (
          <p className="flex items-center gap-2 p-3 text-xs text-muted-foreground">
            <Spinner className="size-3.5" />
            {t("sourceControl.branches.loading")}
          </p>
        ) : !current ? (
          <p className="p-3 text-xs text-muted-foreground">{t("sourceControl.branches.empty")}</p>
        ) : (
          <>
            <div role="tablist" className="flex gap-1 border-b border-border px-2 py-1">
              {groups.map((g) => (
                <button
                  key={g.kind}
                  type="button"
                  role="tab"
                  aria-selected={g.kind === current.kind}
                  onClick={() => setTab(g.kind)}
                  className="rounded px-2 py-0.5 text-xs text-muted-foreground aria-selected:bg-accent aria-selected:text-accent-foreground"
                >
                  {t(`sourceControl.branches.tab.${TAB_KEY[g.kind]}`)} <span className="opacity-60">{g.all.length}</span>
                </button>
              ))}
            </div>
            <ul className="max-h-72 overflow-y-auto p-1">
              {current.shown.length === 0 && <li className="p-2 text-xs text-muted-foreground">{t("sourceControl.branches.searchEmpty")}</li>}
              {current.shown.map((b) => {
                const remote = b.kind === "remote" ? remoteBranchParts(b.name) : null;
                return (
                  <li key={`${b.kind}:${b.name}`}>
                    <button
                      type="button"
                      data-testid="scm-branch-item"
                      onClick={() => choose(b)}
                      className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-xs hover:bg-accent"
                    >
                      <span className="size-3.5 shrink-0">{b.isHead && <HugeiconsIcon icon={Tick02Icon} size={14} aria-hidden />}</span>
                      <span className={cn("min-w-0 flex-1 truncate", b.isHead && "font-medium")}>{remote ? remote.branch : b.name}</span>
                      {remote && <span className="shrink-0 text-muted-foreground">{remote.remote}</span>}
                      {b.kind === "worktree" && <span className="min-w-0 max-w-32 truncate text-muted-foreground">{b.worktreePath}</span>}
                    </button>
                  </li>
                );
              })}
            </ul>
          </>
        )}
      </PopoverContent>
    </Popover>
  );
}
