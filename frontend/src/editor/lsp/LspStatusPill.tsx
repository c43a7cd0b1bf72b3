// The active file's language-server state in the status bar, with the actions that go with it.
import { Cancel01Icon, CodeIcon, Copy01Icon, Loading03Icon, RefreshIcon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { useEffect, useState } from "react";
import { folderTrust, inspectFolder } from "../../lib/folder-trust";
import { prefsStore, setLspActivation } from "../../lib/prefs";
import { whileLive } from "../../lib/utils";
import { workspaceStore } from "../../lib/workspace-store";
import { Button, Popover, PopoverContent, PopoverTrigger } from "../../ui";
import { lookupLanguage } from "../languages";
import { nativeEditorOpener } from "../native-editor";
import { detectionKey, detectServer, projectRoot, redetectServer, restartPreset } from "./manager";
import { presetForLanguage, type ServerPreset } from "./presets";
import { type LspStatus, lspPillShows, lspStatusOf } from "./status";
import { useLspStore } from "./store";

export { CodeIcon as LspCodeIcon };
export type { LspStatus };

/** The language key of a path: the language's id, else the extension. */
export function languageKeyOf(path: string): string {
  const { row } = lookupLanguage(path);
  if (row?.exts[0]) return row.exts[0];
  const dot = path.lastIndexOf(".");
  return dot >= 0 ? path.slice(dot + 1).toLowerCase() : "";
}

export function useLspStatus(filePath: string | null): LspStatus {
  const custom = prefsStore((s) => s.lspCustomServers);
  const activation = prefsStore((s) => s.lspActivation);
  const local = workspaceStore((s) => s.env.kind === "local");
  const preset = filePath ? presetForLanguage(languageKeyOf(filePath), custom) : null;
  const state = preset ? activation?.[preset.id] : undefined;
  // The file's project root, where a project may keep its own server (node_modules/.bin).
  const [found, setFound] = useState<{ file: string; presetId: string; root: string | null } | null>(null);
  const presetId = preset?.id ?? null;
  useEffect(() => {
    if (!preset || !local || !filePath) return;
    return whileLive(projectRoot(preset, filePath), (root) => setFound({ file: filePath, presetId: preset.id, root }));
    // The preset object is rebuilt with the custom servers; its id and markers decide.
  }, [presetId, preset?.rootMarkers.join("\u0000"), filePath, local]);
  const root = found && found.file === filePath && found.presetId === presetId ? found.root : undefined;
  const key = preset && root !== undefined ? detectionKey(preset.command, root) : null;
  const detected = useLspStore((s) => (key !== null && Object.hasOwn(s.detected, key) ? s.detected[key] : undefined));
  const failed = useLspStore((s) => (preset ? s.failed[preset.id] : undefined));
  const session = useLspStore((s) => (preset ? Object.values(s.sessions).find((x) => x.presetId === preset.id) : undefined));
  useEffect(() => {
    if (preset && local && state === undefined && root !== undefined) void detectServer(preset.command, root);
  }, [preset, local, state, root]);
  return lspStatusOf({ preset, local, activation: state, root, detected, session, failed });
}

const pill = "tavro-pill-in inline-flex h-6 items-center gap-1.5 rounded-full border border-border px-2 text-[10.5px] text-muted-foreground hover:text-foreground";

function Dismiss({ preset }: { preset: ServerPreset }) {
  return (
    <button type="button" title="Dismiss (you can re-enable from Settings)" aria-label="Dismiss (you can re-enable from Settings)" className="rounded-full p-0.5 hover:bg-accent" onClick={() => void setLspActivation(preset.id, "dismissed")}>
      <HugeiconsIcon icon={Cancel01Icon} size={10} />
    </button>
  );
}

/** The project's own copy of the server, which runs only once the user trusts the folder. */
function LocalServerOffer({ preset, root }: { preset: ServerPreset; root: string }) {
  const [local, setLocal] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void inspectFolder(root, [preset.command]).then((seen) => {
      const run = seen?.decision === "trusted" ? undefined : seen?.runs.find((r) => r.kind === "languageServer");
      if (live) setLocal(run?.text ?? null);
    });
    return () => {
      live = false;
    };
  }, [preset.command, root]);
  if (!local) return null;
  return (
    <div className="space-y-1.5 rounded border border-border px-2 py-1.5" data-testid="lsp-local-offer">
      <p>
        This folder brings its own <code className="break-all">{local}</code>. Tavro runs it only once you trust the folder.
      </p>
      <Button
        size="sm"
        variant="outline"
        onClick={() =>
          void folderTrust(root, "languageServer", { programs: [preset.command] }).then((outcome) => {
            if (outcome === "trusted") void redetectServer(preset.command, root);
          })
        }
      >
        Trust folder…
      </Button>
    </div>
  );
}

function InstallPopover({ preset, root }: { preset: ServerPreset; root: string | null }) {
  const [copied, setCopied] = useState(false);
  const [checking, setChecking] = useState(false);
  const install = preset.install;
  return (
    <PopoverContent side="top" align="start" className="w-80 space-y-2 text-xs">
      <div className="font-medium">{preset.name} language server</div>
      {root && <LocalServerOffer preset={preset} root={root} />}
      <p>
        Tavro found no <code>{preset.command}</code> on your PATH or in the project's node_modules/.bin. Install it, then check again
        {install?.command ? ":" : "."}
      </p>
      {install?.command && (
        <div className="flex items-center gap-2 rounded bg-muted px-2 py-1 font-mono select-text">
          <span className="flex-1 break-all">{install.command}</span>
          <button
            type="button"
            title="Copy command"
            aria-label="Copy command"
            onClick={() => {
              void nativeEditorOpener.writeClipboard(install.command!);
              setCopied(true);
              setTimeout(() => setCopied(false), 1500);
            }}
          >
            <HugeiconsIcon icon={copied ? Tick02Icon : Copy01Icon} size={12} />
          </button>
        </div>
      )}
      <div className="flex justify-end gap-2">
        {install && (
          <Button size="sm" variant="ghost" onClick={() => void nativeEditorOpener.openUrl(install.docsUrl).catch(() => {})}>
            Documentation
          </Button>
        )}
        <Button
          size="sm"
          disabled={checking}
          onClick={() => {
            setChecking(true);
            void redetectServer(preset.command, root).finally(() => setChecking(false));
          }}
        >
          {checking ? "Checking..." : "Check again"}
        </Button>
      </div>
    </PopoverContent>
  );
}

function ManagePopover({ preset, heading, line, reason, width }: { preset: ServerPreset; heading: string; line?: string; reason?: string; width: string }) {
  return (
    <PopoverContent side="top" align="start" className={`${width} space-y-2 text-xs`}>
      <div className="font-medium">{heading}</div>
      {reason !== undefined && <p className="break-words whitespace-pre-wrap text-muted-foreground">{reason}</p>}
      {line !== undefined && (
        <p>
          <code>{preset.command}</code> {line} for this workspace.
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="ghost" onClick={() => void restartPreset(preset.id)}>
          <HugeiconsIcon icon={RefreshIcon} size={12} /> Restart
        </Button>
        <Button size="sm" variant="ghost" onClick={() => void setLspActivation(preset.id, "dismissed")}>
          Disable
        </Button>
      </div>
    </PopoverContent>
  );
}

export function LspStatusPill({ filePath }: { filePath: string | null }) {
  const show = prefsStore((s) => s.showLspStatus);
  const status = useLspStatus(filePath);
  if (!lspPillShows(status, show) || status.kind === "nothing") return null;
  const { preset } = status;
  switch (status.kind) {
    case "enable":
      return (
        <span className="inline-flex items-center gap-0.5" data-testid="lsp-pill" data-kind="enable">
          <button type="button" className={pill} title={`Start ${preset.command} for this workspace`} onClick={() => void setLspActivation(preset.id, "enabled")}>
            <HugeiconsIcon icon={CodeIcon} size={11} /> Enable {preset.name} LSP
          </button>
          <Dismiss preset={preset} />
        </span>
      );
    case "install":
      return (
        <span className="inline-flex items-center gap-0.5" data-testid="lsp-pill" data-kind="install">
          <Popover>
            <PopoverTrigger asChild>
              <button type="button" className={pill}>
                <HugeiconsIcon icon={CodeIcon} size={11} /> Install {preset.name} LSP
              </button>
            </PopoverTrigger>
            <InstallPopover preset={preset} root={status.root} />
          </Popover>
          <Dismiss preset={preset} />
        </span>
      );
    case "error":
      return (
        <Popover>
          <PopoverTrigger asChild>
            <button type="button" className={pill} title="Language server stopped" data-testid="lsp-pill" data-kind="error">
              <span className="size-1.5 rounded-full bg-red-500" /> {preset.name} LSP
            </button>
          </PopoverTrigger>
          <ManagePopover preset={preset} heading={`${preset.name} language server stopped`} reason={status.reason} width="w-72" />
        </Popover>
      );
    case "active":
      return (
        <Popover>
          <PopoverTrigger asChild>
            <button
              type="button"
              className={pill}
              title={status.status === "starting" ? "Language server starting" : "Language server active"}
              data-testid="lsp-pill"
              data-kind="active"
              data-status={status.status}
            >
              {status.status === "starting" ? <HugeiconsIcon icon={Loading03Icon} size={11} className="animate-spin" /> : <span className="size-1.5 rounded-full bg-green-500" />}
              {preset.name} LSP
            </button>
          </PopoverTrigger>
          <ManagePopover preset={preset} heading={`${preset.name} language server`} line={status.status === "starting" ? "is starting" : "is running"} width="w-64" />
        </Popover>
      );
  }
}
