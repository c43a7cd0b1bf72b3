// Once after the version changed (newer or older): which version the user is on now, and where
// the release notes are. The first start stores the version and shows nothing.
import { useEffect, useState } from "react";
import { nativeApp } from "../../lib/native-plugins";
import { whileLive } from "../../lib/utils";
import { prefsStore, setLastSeenVersion } from "../../lib/prefs";
import { lazyView } from "../../ui";

// The dialog's code loads only when there is something to tell.
const WhatsNewView = lazyView(() => import("./WhatsNewView").then((m) => m.WhatsNewView));

/** What the dialog does once per page: null (nothing), "store" (first start) or "show". */
export function whatsNewDecision(lastSeen: string, version: string): "store" | "show" | null {
  if (lastSeen === "") return "store";
  return lastSeen === version ? null : "show";
}

export function WhatsNewDialog() {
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
  return <WhatsNewView wanted={open} open={open} version={version} close={close} />;
}
