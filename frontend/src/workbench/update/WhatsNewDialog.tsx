// Once after the version changed (newer or older): which version the user is on now, and where
// the release notes are. The first start stores the version and shows nothing.
import { Dialog } from "radix-ui";
import { useEffect, useState } from "react";
import { useT } from "../../i18n";
import { releasesPage } from "../../lib/build-settings";
import { nativeApp, nativeOpener } from "../../lib/native-plugins";
import { whileLive } from "../../lib/utils";
import { prefsStore, setLastSeenVersion } from "../../lib/prefs";
import { Button, returnFocusOnClose } from "../../ui";

/** What the dialog does once per page: null (nothing), "store" (first start) or "show". */
export function whatsNewDecision(lastSeen: string, version: string): "store" | "show" | null {
  if (lastSeen === "") return "store";
  return lastSeen === version ? null : "show";
}

export function WhatsNewDialog() {
  const t = useT();
  const hydrated = prefsStore((s) => s.hydrated);
  const [version, setVersion] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [decided, setDecided] = useState(false);

  useEffect(
    () =>
      whileLive(
        nativeApp.version(),
        (v) => typeof v === "string" && setVersion(v),
        () => {
          // Without the version there is nothing to tell this time.
        },
      ),
    [],
  );

  useEffect(() => {
    if (decided || !hydrated || version === null) return;
    setDecided(true);
    const decision = whatsNewDecision(prefsStore.getState().lastSeenVersion, version);
    if (decision === "store") void setLastSeenVersion(version).catch(() => undefined);
    else if (decision === "show") setOpen(true);
  }, [decided, hydrated, version]);

  const close = () => {
    setOpen(false);
    if (version !== null) void setLastSeenVersion(version).catch(() => undefined);
  };
  const page = releasesPage();

  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          data-testid="whats-new"
          onCloseAutoFocus={returnFocusOnClose}
          className="tavro-pill-in fixed top-1/2 left-1/2 z-50 grid w-[calc(100%-2rem)] max-w-sm -translate-x-1/2 -translate-y-1/2 gap-3 rounded-xl border border-border bg-background p-5 text-foreground shadow-xl outline-none"
        >
          <Dialog.Title className="text-base font-semibold">{t("whatsNew.title", { version: version ?? "" })}</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">{t("whatsNew.body")}</Dialog.Description>
          <div className="flex justify-end gap-2">
            {page && (
              <Button variant="outline" onClick={() => void nativeOpener.openUrl(page).catch(() => undefined)}>
                {t("whatsNew.seeNotes")}
              </Button>
            )}
            <Button onClick={close}>{t("whatsNew.gotIt")}</Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
