// The dialog that tells which version the user is on now, and where the release notes are.
import * as Dialog from "radix-ui/dialog";
import { useT } from "../../i18n";
import { releasesPage } from "../../lib/build-settings";
import { nativeOpener } from "../../lib/native-plugins";
import { Button, returnFocusOnClose } from "../../ui";

export function WhatsNewView({ open, version, close }: { open: boolean; version: string | null; close: () => void }) {
  const t = useT();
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
