// One preview tab: the address bar with its port and viewport menus, and the page in a frame.
// The frame is another origin and a sandbox: it may run its own scripts and forms, never open
// windows or move the app's own document.
import {
  ArrowDown01Icon,
  Globe02Icon,
  InformationCircleIcon,
  LinkSquare02Icon,
  RefreshIcon,
} from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type CSSProperties, type KeyboardEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import { type MessageParams, type TranslationKey, useT } from "../../i18n";
import { native } from "../../lib/native";
import { nativeOpener } from "../../lib/native-plugins";
import { cn } from "../../lib/utils";
import { Button, SimpleTooltip } from "../../ui";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../ui/menu";
import type { PreviewHandle } from "../model/handles";
import { type AddressError, appLocation, normalizeAddress, originOf, previewUrlProblem } from "./address";
import { startProbe, verdictOf, verdictStore } from "./embedding";
import { frameLayout, PORT_PRESETS, portAnswers, VIEWPORTS, type ViewportId } from "./presets";

/** How long a hidden preview keeps its page before the frame is released. */
export const SUSPEND_AFTER_MS = 30_000;

/** No popups and no top navigation: the page stays inside its frame. */
export const FRAME_SANDBOX = "allow-scripts allow-same-origin allow-forms allow-downloads";

type PreviewKey = Extract<TranslationKey, `preview.${string}`>;
type ErrorText = { key: PreviewKey; params?: MessageParams };

const ERROR_KEY: Record<AddressError, PreviewKey> = {
  empty: "preview.error.empty",
  notWeb: "preview.error.notWeb",
  ownAddress: "preview.error.ownAddress",
};

function openInBrowser(url: string): void {
  nativeOpener.openUrl(url).catch((error: unknown) => console.error("[tavro] opening the browser failed:", error));
}

export interface PreviewViewProps {
  tabId: number;
  url: string;
  /** Shown and taking input: the active tab of a shown layer. */
  visible: boolean;
  registerHandle: (tabId: number, handle: PreviewHandle | null) => void;
  onUrlChange: (tabId: number, url: string) => void;
}

export function PreviewView({ tabId, url, visible, registerHandle, onUrlChange }: PreviewViewProps) {
  const t = useT();
  const [text, setText] = useState(url);
  const [viewport, setViewport] = useState<ViewportId>("responsive");
  const [live, setLive] = useState(true);
  const [reloads, setReloads] = useState(0);
  const [embedAnyway, setEmbedAnyway] = useState<string | null>(null);
  const [error, setError] = useState<ErrorText | null>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [checking, setChecking] = useState<number | null>(null);
  const [portsOpen, setPortsOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const latest = useRef({ url, onUrlChange });
  latest.current = { url, onUrlChange };

  // The bar follows the tab's URL.
  useEffect(() => setText(url), [url]);

  const reload = () => {
    setLive(true);
    setReloads((n) => n + 1);
  };

  // Made once: everything it reaches is stable or read through refs.
  const handle = useRef<PreviewHandle | null>(null);
  handle.current ??= {
    reload,
    focusAddressBar: () => {
      input.current?.focus();
      input.current?.select();
    },
    getUrl: () => latest.current.url,
  };
  useEffect(() => {
    registerHandle(tabId, handle.current);
    return () => registerHandle(tabId, null);
  }, [tabId, registerHandle]);

  // Hidden for a while, the page is let go; only a reload brings it back.
  useEffect(() => {
    if (visible) return;
    const timer = setTimeout(() => setLive(false), SUSPEND_AFTER_MS);
    return () => clearTimeout(timer);
  }, [visible]);

  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      setSize({ w: Math.round(entry.contentRect.width), h: Math.round(entry.contentRect.height) });
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const problem = url === "" ? null : previewUrlProblem(url, appLocation());
  const verdicts = useStore(verdictStore, (s) => s.verdicts);
  const verdict = problem ? null : verdictOf(verdicts, url);
  useEffect(() => {
    if (url !== "" && previewUrlProblem(url, appLocation()) === null) startProbe(url, native.httpFetchHeaders);
  }, [url]);

  const submit = (value: string) => {
    const normalized = normalizeAddress(value);
    if (!normalized.ok) return setError({ key: ERROR_KEY[normalized.error] });
    const refused = previewUrlProblem(normalized.url, appLocation());
    if (refused) return setError({ key: ERROR_KEY[refused] });
    setError(null);
    setText(normalized.url);
    if (normalized.url === latest.current.url) reload();
    else latest.current.onUrlChange(tabId, normalized.url);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit(e.currentTarget.value);
    } else if (e.key === "Escape") {
      e.preventDefault();
      setText(latest.current.url);
      e.currentTarget.blur();
    }
  };

  const choosePort = async (port: number) => {
    if (checking !== null) return;
    setChecking(port);
    const up = await portAnswers(port);
    setChecking(null);
    setPortsOpen(false);
    if (!up) return setError({ key: "preview.error.noServer", params: { port } });
    const next = `http://localhost:${port}`;
    setText(next);
    submit(next);
  };

  const origin = originOf(url);
  const embedded = verdict === "blocked" && origin !== null && embedAnyway === origin;
  const showBanner = verdict === "unknown" || embedded;
  const current = VIEWPORTS.find((v) => v.id === viewport) ?? VIEWPORTS[0]!;

  let content: ReactNode;
  if (url === "") {
    content = (
      <Notice title={t("preview.empty.title")} state="empty">
        <p>
          {t("preview.empty.before")} <strong>{t("preview.empty.ports")}</strong> {t("preview.empty.after")}
        </p>
      </Notice>
    );
  } else if (problem) {
    content = (
      <Notice title={t("preview.refused")} state="refused">
        <p>{t(ERROR_KEY[problem])}</p>
      </Notice>
    );
  } else if (verdict === "blocked" && !embedded) {
    content = (
      <Notice title={t("preview.blocked.title")} state="blocked">
        <p>{t("preview.blocked.body")}</p>
        <div className="mt-3 flex justify-center gap-2">
          <Button size="sm" onClick={() => openInBrowser(url)}>
            {t("preview.blocked.openInBrowser")}
          </Button>
          <Button size="sm" variant="outline" onClick={() => setEmbedAnyway(origin)}>
            {t("preview.blocked.tryAnyway")}
          </Button>
        </div>
      </Notice>
    );
  } else if (!live) {
    content = (
      <Notice title={t("preview.suspended.title")} state="suspended">
        <p>{t("preview.suspended.body")}</p>
        <div className="mt-3 flex justify-center">
          <Button size="sm" onClick={reload}>
            {t("preview.reload")}
          </Button>
        </div>
      </Notice>
    );
  } else {
    content = <PreviewFrame key={`${url}\n${reloads}`} url={url} title={t("preview.frameTitle")} layout={frameLayout(viewport, size.w, size.h)} />;
  }

  return (
    <div className="zoom-exempt flex h-full flex-col bg-background text-sm" data-preview-tab={tabId} data-testid="preview-view">
      <div className="flex h-10 shrink-0 items-center gap-1 border-b border-border px-2">
        <SimpleTooltip content={t("preview.reload")}>
          <Button variant="ghost" size="icon-sm" aria-label={t("preview.reload")} onClick={reload} data-testid="preview-reload">
            <HugeiconsIcon icon={RefreshIcon} strokeWidth={1.8} />
          </Button>
        </SimpleTooltip>
        <DropdownMenu open={portsOpen} onOpenChange={(open) => checking === null && setPortsOpen(open)} modal={false}>
          <MenuButton tooltip={t("preview.portsTooltip")} testId="preview-ports">
            {t("preview.ports")}
          </MenuButton>
          <DropdownMenuContent align="start" className="w-60">
            {PORT_PRESETS.map((preset) => (
              <DropdownMenuItem
                key={preset.port}
                data-port={preset.port}
                onSelect={(e) => {
                  e.preventDefault();
                  void choosePort(preset.port);
                }}
              >
                <span className="flex-1 truncate">{preset.label}</span>
                <span className="font-mono text-xs text-muted-foreground">
                  {checking === preset.port ? t("preview.checking") : `:${preset.port}`}
                </span>
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <input
          ref={input}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          placeholder={t("preview.addressPlaceholder")}
          aria-label={t("preview.address")}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          data-testid="preview-address"
          className="h-7 min-w-0 flex-1 rounded-md border border-input bg-transparent px-2 font-mono text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        />
        <DropdownMenu modal={false}>
          <MenuButton tooltip={t("preview.viewportTooltip")} testId="preview-viewport">
            {t(current.label)}
          </MenuButton>
          <DropdownMenuContent align="end" className="w-48">
            {VIEWPORTS.map((v) => (
              <DropdownMenuItem key={v.id} data-viewport={v.id} onSelect={() => setViewport(v.id)}>
                <span className="flex-1">{t(v.label)}</span>
                {v.id === viewport && <span>✓</span>}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <SimpleTooltip content={<span className="block max-w-72">{t("preview.linkHint")}</span>}>
          <Button variant="ghost" size="icon-sm" aria-label={t("preview.linkHintAria")}>
            <HugeiconsIcon icon={InformationCircleIcon} strokeWidth={1.8} />
          </Button>
        </SimpleTooltip>
        <SimpleTooltip content={t("preview.openInBrowser")}>
          <Button variant="ghost" size="icon-sm" aria-label={t("preview.openInBrowser")} disabled={url === ""} onClick={() => openInBrowser(url)}>
            <HugeiconsIcon icon={LinkSquare02Icon} strokeWidth={1.8} />
          </Button>
        </SimpleTooltip>
      </div>
      {error && (
        <div role="alert" className="flex shrink-0 items-center gap-2 border-b border-amber-500/30 bg-amber-500/10 px-3 py-1.5 text-xs text-amber-700 dark:text-amber-300" data-testid="preview-error">
          <span className="flex-1">{t(error.key, error.params)}</span>
          <Button variant="ghost" size="xs" onClick={() => setError(null)}>
            {t("preview.dismiss")}
          </Button>
        </div>
      )}
      {showBanner && url !== "" && live && (
        <div className="flex shrink-0 items-center gap-2 border-b border-border bg-muted/60 px-3 py-1.5 text-xs text-muted-foreground" data-testid="preview-banner">
          <span className="flex-1">{t("preview.banner")}</span>
          <Button variant="outline" size="xs" onClick={() => openInBrowser(url)}>
            {t("preview.blocked.openInBrowser")}
          </Button>
        </div>
      )}
      <div ref={stage} className="relative min-h-0 flex-1 overflow-hidden" data-testid="preview-stage">
        {content}
      </div>
    </div>
  );
}

/** A bar button that opens a drop-down menu: its label, the menu's arrow and a tooltip. */
function MenuButton({ tooltip, testId, children }: { tooltip: string; testId: string; children: ReactNode }) {
  return (
    <SimpleTooltip content={tooltip}>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="sm" data-testid={testId}>
          {children}
          <HugeiconsIcon icon={ArrowDown01Icon} strokeWidth={1.8} />
        </Button>
      </DropdownMenuTrigger>
    </SimpleTooltip>
  );
}

function Notice({ title, state, children }: { title: string; state: string; children: ReactNode }) {
  return (
    <div className="flex h-full items-center justify-center p-6" data-preview-state={state}>
      <div className="max-w-md text-center text-muted-foreground">
        <HugeiconsIcon icon={Globe02Icon} strokeWidth={1.5} className="mx-auto mb-3 size-8 opacity-60" />
        <h2 className="mb-1.5 text-base font-medium text-foreground">{title}</h2>
        {children}
      </div>
    </div>
  );
}

function PreviewFrame({ url, title, layout }: { url: string; title: string; layout: ReturnType<typeof frameLayout> }) {
  const frame = (style: CSSProperties) => (
    <iframe
      src={url}
      title={title}
      sandbox={FRAME_SANDBOX}
      referrerPolicy="no-referrer"
      allow="clipboard-read; clipboard-write; fullscreen"
      className="block border-0 bg-white"
      style={style}
      data-testid="preview-frame"
    />
  );
  if (layout.kind === "fill") return <div className="absolute inset-0" data-preview-state="frame">{frame({ width: "100%", height: "100%" })}</div>;
  if (layout.kind === "scaled") {
    return (
      <div className="absolute inset-0 overflow-hidden" data-preview-state="frame">
        {frame({
          width: layout.width,
          height: layout.height > 0 ? layout.height : "100%",
          transform: `scale(${layout.scale})`,
          transformOrigin: "0 0",
        })}
      </div>
    );
  }
  return (
    <div className="absolute inset-0 flex flex-col items-center overflow-hidden bg-neutral-900 pt-2" data-preview-state="frame">
      <div className="mb-1 font-mono text-[11px] text-neutral-400" data-testid="preview-device-size">
        {layout.width} × {Math.round(layout.height)}
      </div>
      <div className={cn("overflow-hidden rounded-lg border border-neutral-700")} style={{ width: layout.boxWidth, height: layout.height * layout.scale }}>
        {frame({ width: layout.width, height: layout.height, transform: `scale(${layout.scale})`, transformOrigin: "0 0" })}
      </div>
    </div>
  );
}
