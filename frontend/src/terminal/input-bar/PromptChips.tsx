// The row above the input bar: system, folder, git branch, shell and time; the optional chips
// give way as the row gets narrow.
import {
  AppleIcon,
  Clock01Icon,
  ComputerIcon,
  ComputerTerminal01Icon,
  Folder01Icon,
  GitBranchIcon,
  WindowsNewIcon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { native } from "../../lib/native";
import { nativePath } from "../../lib/native-plugins";
import { isWindows, platformName } from "../../lib/platform";
import type { LeafId } from "../../panes/leaf-id";
import type { BlockMode } from "../leaves/leaf-registry";
import { getLeaf } from "../leaves/leaf-registry";
import { watchLeaf } from "../leaves/leaf-input";
import { chipsThatFit, clockText, shellName, systemLabel, tildePath } from "./chips";

const CLOCK_TICK_MS = 15_000;

// Asked once per page: neither changes while it runs.
let defaultShellName: Promise<string> | null = null;
let homeDir: Promise<string | null> | null = null;

function pageShellName(): Promise<string> {
  defaultShellName ??= native.ptyShellName().catch(() => "");
  return defaultShellName;
}

function pageHomeDir(): Promise<string | null> {
  homeDir ??= nativePath
    .resolveDirectory("home")
    .then((dir) => (isWindows ? dir.replace(/\\/g, "/") : dir))
    .catch(() => null);
  return homeDir;
}

export interface PromptChipsProps {
  leafId: LeafId;
  mode: BlockMode;
  cwd: () => string | null;
}

function Chip({ icon, title, children }: { icon: IconSvgElement; title: string; children?: ReactNode }) {
  return (
    <span
      title={title}
      className="inline-flex min-w-0 items-center gap-1 rounded px-1.5 py-0.5"
      style={{ background: "color-mix(in srgb, currentColor 8%, transparent)" }}
    >
      <HugeiconsIcon icon={icon} size={12} strokeWidth={1.8} className="shrink-0" />
      {children !== undefined && <span className="truncate">{children}</span>}
    </span>
  );
}

const SYSTEM_ICONS: Record<string, IconSvgElement> = { macos: AppleIcon, windows: WindowsNewIcon, linux: ComputerIcon };

export function PromptChips({ leafId, mode, cwd }: PromptChipsProps) {
  const row = useRef<HTMLDivElement>(null);
  const readDir = () => cwd() ?? getLeaf(leafId)?.initialCwd ?? null;
  const [dir, setDir] = useState<string | null>(readDir);
  const [home, setHome] = useState<string | null>(null);
  const [branch, setBranch] = useState("");
  const [shell, setShell] = useState("");
  const [clock, setClock] = useState(() => clockText(new Date()));
  const [width, setWidth] = useState(Number.POSITIVE_INFINITY);

  // A state update is made only when what is shown changes: even one that sets the same value
  // makes React schedule a pass, which wakes the web view at rest.
  const shown = useRef({ dir, clock });
  shown.current = { dir, clock };
  const latestRead = useRef(readDir);
  latestRead.current = readDir;
  const showDir = useRef(() => {
    const next = latestRead.current();
    if (next !== shown.current.dir) setDir(next);
  }).current;

  // The folder follows the shell's reports, which come with the leaf's notifications.
  useEffect(() => {
    showDir();
    return watchLeaf(leafId, showDir);
  }, [leafId, mode, showDir]);

  useEffect(() => {
    let live = true;
    void pageHomeDir().then((h) => live && setHome(h));
    return () => {
      live = false;
    };
  }, []);

  // The shell this pane's session runs, known once it opened: panes of one window may run different ones.
  useEffect(() => {
    let live = true;
    let seen: string | null = null;
    const update = () => {
      const opened = getLeaf(leafId)?.pty.openedShell ?? null;
      if (opened === null || opened === seen) return;
      seen = opened;
      if (opened === "") void pageShellName().then((s) => live && setShell(s));
      else setShell(shellName(opened));
    };
    update();
    const stop = watchLeaf(leafId, update);
    return () => {
      live = false;
      stop();
    };
  }, [leafId]);

  // Asked again when the folder changes and whenever the shell is back at its prompt.
  useEffect(() => {
    if (!dir || mode !== "prompt") return;
    let live = true;
    native
      .gitResolveRepo({ cwd: dir })
      .then((repo) => live && setBranch(repo?.branch ?? ""))
      .catch(() => live && setBranch(""));
    return () => {
      live = false;
    };
  }, [dir, mode]);

  useEffect(() => {
    // The tick also catches a folder report that came without a notification.
    const timer = setInterval(() => {
      const next = clockText(new Date());
      if (next !== shown.current.clock) setClock(next);
      showDir();
    }, CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, [showDir]);

  useEffect(() => {
    const el = row.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const fits = chipsThatFit(width);
  const system = systemLabel(platformName);
  return (
    <div ref={row} className="flex min-w-0 items-center gap-1.5 overflow-hidden text-[11px] opacity-80" data-tavro-prompt-chips="">
      {system && <Chip icon={SYSTEM_ICONS[platformName]!} title={system} />}
      {dir && (
        <Chip icon={Folder01Icon} title={dir}>
          {tildePath(dir, home)}
        </Chip>
      )}
      {branch !== "" && fits.branch && (
        <Chip icon={GitBranchIcon} title={`Branch: ${branch}`}>
          {branch}
        </Chip>
      )}
      {shell !== "" && fits.shell && (
        <Chip icon={ComputerTerminal01Icon} title={shell}>
          {shell}
        </Chip>
      )}
      {fits.time && (
        <Chip icon={Clock01Icon} title={clock}>
          {clock}
        </Chip>
      )}
    </div>
  );
}
