// The getting-started checklist of the main window: a modal card on a start with nothing done,
// else a pill at the right end of the status bar, until every step is done or the user dismisses it.
import { AiChat02Icon, ArrowRight01Icon, Cancel01Icon, GithubIcon, Login03Icon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { composerAvailableNow } from "../../ai/availability";
import { useChatStore } from "../../ai/chat-store";
import { type TranslationKey, useT } from "../../i18n";
import { native } from "../../lib/native";
import { prefsStore, setOnboardingDismissed, setOnboardingSeen } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { AppLogo, Button, returnFocus } from "../../ui";
import { detectClaude, useClaudeDetected } from "../ai-host";
import { frameStore } from "../frame/frame-store";
import { useStatusBarEnd } from "../frame/status-slot";
import { overlayHoldsFocus } from "../../ui/menu-guard";
import { checklistLook, decideChecklist, STEP_COUNT, stepsDone } from "./checklist";

/** The checklist waits this long after it mounts, so that its sources can answer first. */
export const SETTLE_MS = 500;

type OnboardingKey = Extract<TranslationKey, `onboarding.${string}`>;

interface Step {
  icon: IconSvgElement;
  title: OnboardingKey;
  desc: OnboardingKey;
  action: OnboardingKey;
  run: () => void;
  delay: number;
}

function openModelsSettings(): void {
  native.openSettingsWindow({ tab: "models" }).catch((error: unknown) => console.error("[tavro] open settings failed:", error));
}

const STEPS: readonly Step[] = [
  { icon: Login03Icon, title: "onboarding.step1Title", desc: "onboarding.step1Desc", action: "onboarding.step1Action", run: openModelsSettings, delay: 120 },
  {
    icon: AiChat02Icon,
    title: "onboarding.step2Title",
    desc: "onboarding.step2Desc",
    action: "onboarding.step2Action",
    // Without anyone to answer the dock is not shown: its setup comes first.
    run: () => (composerAvailableNow() ? useChatStore.getState().focusInput(null) : openModelsSettings()),
    delay: 180,
  },
  {
    icon: GithubIcon,
    title: "onboarding.step3Title",
    desc: "onboarding.step3Desc",
    action: "onboarding.step3Action",
    run: () => frameStore().getState().showSidebarView("source-control"),
    delay: 240,
  },
];

export function GettingStarted({ upstream }: { upstream: string | null }) {
  const t = useT();
  const hydrated = prefsStore((s) => s.hydrated);
  const seen = prefsStore((s) => s.onboardingSeen);
  const dismissed = prefsStore((s) => s.onboardingDismissed);
  const signedIn = useChatStore((s) => s.claudeSignedIn);
  const sessionTitles = useChatStore((s) => s.sessions).map((s) => s.title);
  const sessionsHydrated = useChatStore((s) => s.sessionsHydrated);
  const detected = useClaudeDetected();
  const [settled, setSettled] = useState(false);
  // Skipping lasts for this page's life: a later start with no step done shows the card again.
  const [skipped, setSkipped] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const statusBarEnd = useStatusBarEnd((s) => s.el);

  useEffect(() => {
    const timer = setTimeout(() => setSettled(true), SETTLE_MS);
    return () => clearTimeout(timer);
  }, []);

  const done = stepsDone({ claudeSignedIn: signedIn, sessionTitles, upstream });
  const doneCount = done.filter(Boolean).length;
  const ready = hydrated && settled && detected && sessionsHydrated;
  const decision = decideChecklist({ ready, seen, dismissed, done: doneCount });
  const look = checklistLook(decision.shown, doneCount, skipped);

  useEffect(() => {
    if (decision.markSeen) void setOnboardingSeen(true);
    if (decision.markDismissed) void setOnboardingDismissed(true);
  }, [decision.markSeen, decision.markDismissed]);

  // A sign-in happens elsewhere (the settings window, the browser): coming back to this window
  // asks the agent again.
  const waitingForSignIn = decision.shown && !done[0];
  useEffect(() => {
    if (!waitingForSignIn) return;
    const onFocus = () => void detectClaude();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [waitingForSignIn]);

  const skip = () => setSkipped(true);
  const collapseOrSkip = () => {
    if (expanded) setExpanded(false);
    else skip();
  };

  // The modal card takes the keyboard and keeps it from the views behind it (a terminal behind
  // it focuses its prompt when its shell is up), so nothing typed while it is up goes there. A
  // dialog that opens over it (a folder-trust question) has the keyboard while it is up.
  const cardRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (look !== "modal") return;
    const card = cardRef.current;
    card?.focus();
    const onFocusIn = (e: FocusEvent) => {
      if (card && e.target instanceof Node && !card.contains(e.target) && !overlayHoldsFocus()) card.focus();
    };
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("focusin", onFocusIn);
      // Typing goes back to the work, unless the chosen step focused a view of its own.
      returnFocus();
    };
  }, [look]);

  useEffect(() => {
    if (look === "hidden") return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (look === "pill" && !expanded) return;
      e.preventDefault();
      collapseOrSkip();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  if (look === "hidden") return null;

  const choose = (step: Step) => {
    skip();
    setExpanded(false);
    step.run();
  };

  const card = (
    <div
      className={cn(
        "tavro-pill-in relative w-[380px] max-w-[calc(100vw-2rem)] rounded-xl border border-border bg-popover p-5 text-popover-foreground shadow-2xl",
      )}
      data-testid="onboarding-card"
      ref={cardRef}
      tabIndex={-1}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        collapseOrSkip();
      }}
      {...(look === "modal" ? { role: "dialog", "aria-modal": true, "aria-labelledby": "onboarding-title", "data-state": "open" } : {})}
    >
      <Button variant="ghost" size="icon-xs" className="absolute top-3 right-3" aria-label={t("onboarding.skip")} onClick={collapseOrSkip}>
        <HugeiconsIcon icon={Cancel01Icon} strokeWidth={1.8} />
      </Button>
      <AppLogo className="mb-3 size-10" />
      <h2 id="onboarding-title" className="text-base font-semibold">
        {t("onboarding.title")}
      </h2>
      <p className="mt-0.5 text-sm text-muted-foreground">{t("onboarding.subtitle")}</p>
      <ol className="mt-4 flex flex-col gap-2">
        {STEPS.map((step, i) => (
          <li key={step.title} data-onboarding-step={i + 1} data-state={done[i] ? "done" : "pending"}>
            {done[i] ? (
              <div className="flex items-center gap-3 rounded-lg border border-border px-3 py-2.5 text-muted-foreground">
                <HugeiconsIcon icon={step.icon} strokeWidth={1.8} className="size-5 shrink-0" />
                <span className="flex-1 text-sm font-medium">{t(step.title)}</span>
                <span className="inline-flex items-center gap-1 text-xs text-emerald-600 dark:text-emerald-400">
                  <HugeiconsIcon icon={Tick02Icon} strokeWidth={2} className="size-3.5" />
                  {t("onboarding.stepDone")}
                </span>
              </div>
            ) : (
              <button
                type="button"
                onClick={() => choose(step)}
                className="tavro-pill-in flex w-full items-center gap-3 rounded-lg border border-border px-3 py-2.5 text-left outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50"
                style={{ animationDelay: `${step.delay}ms`, animationFillMode: "backwards" }}
              >
                <HugeiconsIcon icon={step.icon} strokeWidth={1.8} className="size-5 shrink-0" />
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="text-sm font-medium">{t(step.title)}</span>
                  <span className="text-xs text-muted-foreground">{t(step.desc)}</span>
                </span>
                <span className="inline-flex shrink-0 items-center gap-1 text-xs font-medium text-primary">
                  {t(step.action)}
                  <HugeiconsIcon icon={ArrowRight01Icon} strokeWidth={2} className="size-3.5" />
                </span>
              </button>
            )}
          </li>
        ))}
      </ol>
      <div className="mt-4 flex justify-end">
        <Button variant="ghost" size="sm" onClick={collapseOrSkip}>
          {t("onboarding.skip")}
        </Button>
      </div>
    </div>
  );

  if (look === "modal") {
    return (
      <div className="fixed inset-0 z-50 flex items-center justify-center bg-background/40 backdrop-blur-sm" data-testid="onboarding" data-look="modal">
        {card}
      </div>
    );
  }

  // The pill sits in the status bar, so it never covers a full-screen program's last line; with
  // the status bar hidden (zen mode) it waits.
  if (!statusBarEnd) return null;
  const progress = t("onboarding.progress", { done: doneCount, total: STEP_COUNT });
  return createPortal(
    <div className="relative flex items-center" data-testid="onboarding" data-look="pill">
      {expanded && <div className="absolute right-0 bottom-full z-50 mb-2">{card}</div>}
      <div className="flex h-6 items-center gap-0.5 rounded-full border border-border bg-popover p-0.5 text-popover-foreground">
        <button
          type="button"
          onClick={() => setExpanded((e) => !e)}
          aria-expanded={expanded}
          aria-label={`${t("onboarding.pillLabel")} ${progress}`}
          className="flex h-5 items-center gap-1.5 rounded-full pr-2 pl-0.5 text-xs font-medium outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50"
          data-testid="onboarding-pill"
        >
          <AppLogo className="size-4" />
          <span>{t("onboarding.pillLabel")}</span>
          <span className="font-mono text-muted-foreground" data-testid="onboarding-progress">
            {progress}
          </span>
        </button>
        <Button variant="ghost" size="icon-xs" className="size-5 rounded-full" aria-label={t("onboarding.dismiss")} onClick={() => void setOnboardingDismissed(true)}>
          <HugeiconsIcon icon={Cancel01Icon} strokeWidth={1.8} />
        </Button>
      </div>
    </div>,
    statusBarEnd,
  );
}
