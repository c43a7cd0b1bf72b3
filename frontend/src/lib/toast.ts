// The page's toasts. Their code (sonner, about 35 KB) loads with the first toast rather than with
// the page; a toast asked for meanwhile shows once it is there, under the id it was given.
import type { ExternalToast, toast as SonnerToast } from "sonner";
import { loadOnce } from "./load-once";

type Sonner = typeof import("sonner");
type Message = Parameters<typeof SonnerToast>[0];
type ToastId = string | number;
type Kind = "message" | "success" | "error" | "warning";

const code = loadOnce<Sonner>(() => import("sonner"));
let waitingIds = 0;

/** Loads the toasts' code once; the toast layer mounts when it is here. */
export const loadToasts = code.load;

/** The toasts' code once loaded, else null. */
export const loadedToasts = code.loaded;

export const onToastsLoaded = code.subscribe;

// Whether a toast has been asked for before the code was here.
let asked = false;

function later(call: (s: Sonner) => void): void {
  asked = true;
  loadToasts().then(call, (err: unknown) => console.error("[tavro] toasts unavailable:", err));
}

function shown(s: Sonner, kind: Kind, message: Message, options?: ExternalToast): ToastId {
  if (kind === "success") return s.toast.success(message, options);
  if (kind === "error") return s.toast.error(message, options);
  if (kind === "warning") return s.toast.warning(message, options);
  return s.toast(message, options);
}

function show(kind: Kind, message: Message, options?: ExternalToast): ToastId {
  const sonner = code.loaded();
  if (sonner) return shown(sonner, kind, message, options);
  // The id is known now, so the toast can be dismissed or replaced before it shows.
  const id = options?.id ?? `waiting-${++waitingIds}`;
  later((s) => shown(s, kind, message, { ...options, id }));
  return id;
}

export const toast = Object.assign((message: Message, options?: ExternalToast) => show("message", message, options), {
  success: (message: Message, options?: ExternalToast) => show("success", message, options),
  error: (message: Message, options?: ExternalToast) => show("error", message, options),
  warning: (message: Message, options?: ExternalToast) => show("warning", message, options),
  dismiss: (id?: ToastId): void => {
    const sonner = code.loaded();
    if (sonner) sonner.toast.dismiss(id);
    // A toast asked for is on its way: it is dismissed once it shows.
    else if (asked) later((s) => s.toast.dismiss(id));
  },
});
