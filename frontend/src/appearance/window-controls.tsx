// Minimize, maximize/restore and close for the borderless frame.
import { type ReactNode, useEffect, useState } from "react";
import { useT } from "../i18n";
import { listen } from "../ipc";
import { nativeWindow } from "../lib/native-plugins";
import { drawsWindowChrome } from "../lib/platform";
import { cn } from "../lib/utils";

function call(command: string, run: () => Promise<unknown>): void {
  run().catch((error: unknown) => console.error(`[tavro] window ${command} failed:`, error));
}

const ICON = "size-3.5";

function MinimizeIcon() {
  return (
    <svg viewBox="0 0 14 14" className={ICON} aria-hidden="true">
      <path d="M3 7.5h8" stroke="currentColor" strokeWidth="1.2" strokeLinecap="round" />
    </svg>
  );
}

function MaximizeIcon() {
  return (
    <svg viewBox="0 0 14 14" className={ICON} aria-hidden="true">
      <rect x="3" y="3" width="8" height="8" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.2" />
    </svg>
  );
}

function RestoreIcon() {
  return (
    <svg viewBox="0 0 14 14" className={ICON} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.2">
      <rect x="2.5" y="4.5" width="7" height="7" rx="1.3" />
      <path d="M5 4.5V3.8c0-.7.6-1.3 1.3-1.3h3.9c.7 0 1.3.6 1.3 1.3v3.9c0 .7-.6 1.3-1.3 1.3h-.7" />
    </svg>
  );
}

function CloseIcon() {
  return (
    <svg viewBox="0 0 14 14" className={ICON} aria-hidden="true">
      <path d="M3.5 3.5l7 7M10.5 3.5l-7 7" stroke="currentColor" strokeWidth="1.2" strokeLinecap="round" />
    </svg>
  );
}

const BUTTON =
  "inline-flex size-7 items-center justify-center rounded-md text-muted-foreground outline-none transition-colors duration-(--dur-fast) focus-visible:ring-2 focus-visible:ring-ring/50";

function ControlButton({ label, onClick, danger = false, children }: {
  label: string;
  onClick: () => void;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={cn(
        BUTTON,
        danger ? "hover:bg-destructive hover:text-white" : "hover:bg-accent hover:text-accent-foreground",
      )}
    >
      {children}
    </button>
  );
}

/** Whether the window is maximized, read at mount and again after every resize. */
function useMaximized(enabled: boolean): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const read = () => {
      nativeWindow.isMaximized().then(
        (value) => live && setMaximized(value === true),
        () => {
          // Keep the last known state.
        },
      );
    };
    read();
    let unlisten: (() => void) | null = null;
    listen("tavro://resize", read).then(
      (stop) => (live ? (unlisten = stop) : stop()),
      () => {
        // Without an event connection the state is only read once.
      },
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [enabled]);
  return maximized;
}

export function WindowControls({ closeOnly = false, className }: { closeOnly?: boolean; className?: string }) {
  const t = useT();
  const maximized = useMaximized(drawsWindowChrome && !closeOnly);
  if (!drawsWindowChrome) return null;
  return (
    <div data-window-controls="" className={cn("flex shrink-0 items-center gap-0.5", className)}>
      {!closeOnly && (
        <>
          <ControlButton label={t("frame.window.minimize")} onClick={() => call("minimize", nativeWindow.minimize)}>
            <MinimizeIcon />
          </ControlButton>
          <ControlButton label={maximized ? t("frame.window.restore") : t("frame.window.maximize")} onClick={() => call("toggle_maximize", nativeWindow.toggleMaximize)}>
            {maximized ? <RestoreIcon /> : <MaximizeIcon />}
          </ControlButton>
        </>
      )}
      <ControlButton label={t("frame.window.close")} onClick={() => call("close", nativeWindow.close)} danger>
        <CloseIcon />
      </ControlButton>
    </div>
  );
}
