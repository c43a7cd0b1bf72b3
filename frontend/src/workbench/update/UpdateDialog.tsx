// The main window's update dialog: a newer release found at start, its download and the restart.
// The check itself runs in UpdateCheck.tsx; this code loads once there is something to show.
// Its texts are English in every language.
import * as Dialog from "radix-ui/dialog";
import { useEffect, useState } from "react";
import { releasesPage } from "../../lib/build-settings";
import { writeClipboardText } from "../../lib/clipboard";
import { nativeOpener } from "../../lib/native-plugins";
import { cn } from "../../lib/utils";
import { Button, returnFocusOnClose } from "../../ui";
import { DISTROS, type Distro, downloadPercent, formatSize, installCommand, type UseUpdater } from "../../update";
import { updateDialogShown } from "./update-shown";

/** The dialog for a given status (the updater's own, or a test's). */
export function UpdateDialogView({ status, install, dismiss }: Pick<UseUpdater, "status" | "install" | "dismiss">) {
  const open = updateDialogShown(status);
  const dismissable = status.kind === "available" || status.kind === "manual-available";
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && dismissable && dismiss()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          data-testid="update-dialog"
          onCloseAutoFocus={returnFocusOnClose}
          aria-describedby={undefined}
          className="tavro-pill-in fixed top-1/2 left-1/2 z-50 grid w-[calc(100%-2rem)] max-w-md -translate-x-1/2 -translate-y-1/2 gap-3 rounded-xl border border-border bg-background p-5 text-foreground shadow-xl outline-none"
        >
          {status.kind === "available" && (
            <>
              <Dialog.Title className="text-base font-semibold">{`Tavro v${status.update.version} is available`}</Dialog.Title>
              <p className="max-h-48 overflow-y-auto text-sm whitespace-pre-wrap text-muted-foreground select-text">
                {status.update.body || "A new version is ready to install."}
              </p>
              <div className="flex justify-end gap-2">
                <Button variant="outline" onClick={dismiss}>
                  Later
                </Button>
                <Button onClick={install}>Install & restart</Button>
              </div>
            </>
          )}
          {status.kind === "manual-available" && <ManualUpdate version={status.info.version} current={status.info.currentVersion} onLater={dismiss} />}
          {status.kind === "downloading" && <Downloading downloaded={status.downloaded} contentLength={status.contentLength} />}
          {status.kind === "ready" && (
            <>
              <Dialog.Title className="text-base font-semibold">Update ready</Dialog.Title>
              <p className="text-sm text-muted-foreground">Restart Tavro to finish installing.</p>
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function ManualUpdate({ version, current, onLater }: { version: string; current: string; onLater: () => void }) {
  const [distro, setDistro] = useState<Distro["id"]>("arch");
  const [copied, setCopied] = useState(false);
  const command = installCommand(distro, version);
  const page = releasesPage();
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <>
      <Dialog.Title className="text-base font-semibold">{`Tavro v${version} is available`}</Dialog.Title>
      <p className="text-sm text-muted-foreground">
        {`You're on v${current}. Pick your distro and run the command${page ? ", or grab the package from the releases page." : "."}`}
      </p>
      <div className="flex gap-1" role="radiogroup" aria-label="Distribution">
        {DISTROS.map((d) => (
          <Button key={d.id} size="sm" variant="outline" role="radio" aria-checked={d.id === distro} aria-pressed={d.id === distro} onClick={() => setDistro(d.id)}>
            {d.label}
          </Button>
        ))}
      </div>
      {command && (
        <div className="flex items-center gap-2 rounded-md border border-border bg-muted px-2 py-1.5">
          <code className="min-w-0 flex-1 truncate font-mono text-xs select-text">{`$ ${command}`}</code>
          <Button
            size="xs"
            variant="ghost"
            onClick={() => {
              void writeClipboardText(command).then((ok) => {
                // On failure the label stays as it is.
                if (ok) setCopied(true);
              });
            }}
          >
            {copied ? "Copied" : "Copy"}
          </Button>
        </div>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onLater}>
          Later
        </Button>
        {page && (
          <Button onClick={() => void nativeOpener.openUrl(page).catch(() => undefined)}>Download package</Button>
        )}
      </div>
    </>
  );
}

function Downloading({ downloaded, contentLength }: { downloaded: number; contentLength: number | null }) {
  const percent = downloadPercent(downloaded, contentLength);
  return (
    <>
      <Dialog.Title className="text-base font-semibold">Downloading update…</Dialog.Title>
      <p className="text-sm text-muted-foreground">{percent === null ? formatSize(downloaded) : `${percent}% — ${formatSize(downloaded)}`}</p>
      <div className="h-1.5 overflow-hidden rounded-full bg-muted" role="progressbar" aria-label="Download progress" aria-valuenow={percent ?? undefined}>
        <div className={cn("h-full bg-primary", percent === null && "w-1/3 animate-pulse")} style={percent === null ? undefined : { width: `${percent}%` }} />
      </div>
    </>
  );
}
