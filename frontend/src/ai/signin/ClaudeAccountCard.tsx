// The settings card of the claude agent: whether it is installed and signed in, signing in and
// out, and the model it answers with.
import { ArrowDown01Icon, ClaudeIcon, MoreHorizontalIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import * as DropdownMenu from "radix-ui/dropdown-menu";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "../../lib/toast";
import { useT } from "../../i18n";
import { type ClaudeCodeStatus, native } from "../../lib/native";
import { nativeOpener } from "../../lib/native-plugins";
import { prefsStore, setClaudeCliModel } from "../../lib/prefs";
import { cn, errorText } from "../../lib/utils";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../../ui/frame-menu";
import { Badge, Button, Spinner, useBusyAction, useMounted } from "../../ui";
import { CLAUDE_CLI_MODELS, claudeCliModelRow } from "../runtime/models";
import { SignInCodeField } from "./SignInCodeField";
import { type ClaudeLogin, useClaudeLogin } from "./use-claude-login";

export const CLAUDE_CODE_PAGE = "https://claude.com/product/claude-code";
const KEY = "settings.sections.models.claude.";

/** What detection last answered: still asking, not installed (null), or the agent's status. */
export type Detection = "checking" | ClaudeCodeStatus | null;

/** The letter in the avatar: the address's first, upper case, or "C" without one. */
export function avatarLetter(email: string | null): string {
  const first = email?.trim().charAt(0) ?? "";
  return first === "" ? "C" : first.toUpperCase();
}

/** Asks whether the agent is installed and signed in; a failed question counts as not installed. */
function useDetection(): [Detection, () => void] {
  const [detection, setDetection] = useState<Detection>("checking");
  const asked = useRef(0);
  const mounted = useMounted();
  const recheck = useCallback(() => {
    const mine = ++asked.current;
    setDetection("checking");
    native.claudeCodeDetect().then(
      (status) => mounted.current && asked.current === mine && setDetection(status ?? null),
      () => mounted.current && asked.current === mine && setDetection(null),
    );
  }, []);
  useEffect(recheck, [recheck]);
  return [detection, recheck];
}

export function ClaudeAccountCard() {
  const t = useT();
  const login = useClaudeLogin();
  const [detection, recheck] = useDetection();
  const succeeded = login.state.status === "success";
  useEffect(() => {
    if (succeeded) recheck();
  }, [succeeded, recheck]);

  return (
    <section data-testid="claude-account-card" className="flex flex-col gap-3 rounded-lg border border-border bg-card/40 p-4">
      <header className="flex items-start gap-3">
        <div className="flex size-8 shrink-0 items-center justify-center rounded-md bg-[#d97757]/15 text-[#d97757]">
          <HugeiconsIcon icon={ClaudeIcon} size={18} />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h3 className="text-sm font-semibold">{t(`${KEY}title`)}</h3>
            <Badge variant="muted">{t(`${KEY}tag`)}</Badge>
          </div>
          <p className="mt-0.5 text-xs text-muted-foreground">{t(`${KEY}body`)}</p>
        </div>
      </header>
      <div data-testid="claude-account-state" data-state={detection === "checking" ? "checking" : detection === null ? "missing" : detection.loggedIn ? "signed-in" : "signed-out"}>
        {detection === "checking" ? (
          <div className="flex items-center gap-2 text-xs text-muted-foreground">
            <Spinner className="size-3.5" />
            {t(`${KEY}checking`)}
          </div>
        ) : detection === null ? (
          <NotInstalled onRecheck={recheck} />
        ) : detection.loggedIn ? (
          <SignedIn status={detection} login={login} onSignedOut={recheck} />
        ) : (
          <SignedOut login={login} />
        )}
      </div>
      <p className="text-[10.5px] text-muted-foreground/70">{t(`${KEY}footer`)}</p>
    </section>
  );
}

/** A state's title and the sentence under it. */
function Lead({ title, body }: { title: string; body: string }) {
  return (
    <div>
      <div className="text-xs font-medium">{title}</div>
      <p className="mt-0.5 text-xs text-muted-foreground">{body}</p>
    </div>
  );
}

function NotInstalled({ onRecheck }: { onRecheck: () => void }) {
  const t = useT();
  return (
    <div className="flex flex-col gap-2">
      <Lead title={t(`${KEY}notInstalledTitle`)} body={t(`${KEY}notInstalledBody`)} />
      <div className="flex gap-2">
        <Button
          data-testid="claude-install"
          size="sm"
          onClick={() => nativeOpener.openUrl(CLAUDE_CODE_PAGE).catch((error: unknown) => console.error("[tavro] opening the Claude Code page failed:", error))}
        >
          {t(`${KEY}getClaude`)}
        </Button>
        <Button data-testid="claude-recheck" size="sm" variant="outline" onClick={onRecheck}>
          {t(`${KEY}recheck`)}
        </Button>
      </div>
    </div>
  );
}

/** The code field while a sign-in waits at a known address, and the error after one failed. */
function LoginProgress({ login }: { login: ClaudeLogin }) {
  const { state } = login;
  if (state.status === "waiting" && state.url) return <SignInCodeField submitCode={login.submitCode} submitting={login.submitting} url={state.url} />;
  if (state.status === "error")
    return (
      <p data-testid="claude-login-error" className="text-xs break-words text-destructive select-text">
        {state.message}
      </p>
    );
  return null;
}

function waitingText(login: ClaudeLogin): `${typeof KEY}${"waitingBrowser" | "openingBrowser"}` | null {
  if (login.state.status !== "waiting") return null;
  return login.state.url ? `${KEY}waitingBrowser` : `${KEY}openingBrowser`;
}

function SignedIn({ status, login, onSignedOut }: { status: ClaudeCodeStatus; login: ClaudeLogin; onSignedOut: () => void }) {
  const t = useT();
  const model = prefsStore((s) => s.claudeCliModel);
  const [signingOut, runSignOut] = useBusyAction();
  const waiting = waitingText(login);
  const version = claudeCliModelRow(model).version;

  const signOut = () =>
    runSignOut(async () => {
      await native.claudeLogout();
      toast.success(t(`${KEY}signedOutToast`));
      onSignedOut();
    });

  return (
    <div className="flex flex-col gap-2.5">
      <div className="flex items-center gap-2.5">
        <div data-testid="claude-avatar" className="flex size-8 shrink-0 items-center justify-center rounded-full bg-primary/15 text-sm font-semibold text-primary">
          {avatarLetter(status.email)}
        </div>
        <div className="min-w-0 flex-1">
          <div data-testid="claude-account" className="truncate text-xs font-medium">
            {status.email ? t(`${KEY}signedInAs`, { email: status.email }) : t(`${KEY}signedInGeneric`)}
          </div>
          <div data-testid="claude-status-line" className="flex items-center gap-1 text-[10.5px] text-muted-foreground">
            {waiting ? (
              <>
                <Spinner className="size-3" />
                {t(waiting)}
              </>
            ) : (
              <>
                <span className="size-1.5 rounded-full bg-green-500" />
                {version ? `${t(`${KEY}ready`)} · ${version}` : t(`${KEY}ready`)}
              </>
            )}
          </div>
        </div>
        <Menu>
          <MenuTrigger asChild>
            <Button data-testid="claude-account-menu" size="icon-sm" variant="ghost" aria-label={t(`${KEY}accountOptions`)} disabled={signingOut}>
              {signingOut ? <Spinner className="size-3.5" /> : <HugeiconsIcon icon={MoreHorizontalIcon} size={14} />}
            </Button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem data-testid="claude-resignin" onSelect={() => void login.signIn()}>
              {t(`${KEY}reSignIn`)}
            </MenuItem>
            <MenuItem data-testid="claude-signout" onSelect={() => void signOut()}>
              {t(`${KEY}signOutAction`)}
            </MenuItem>
          </MenuContent>
        </Menu>
      </div>
      <LoginProgress login={login} />
      <div data-testid="claude-path" className="truncate font-mono text-[10.5px] text-muted-foreground select-text" title={status.path}>
        {status.path}
      </div>
      <ModelPicker />
    </div>
  );
}

function SignedOut({ login }: { login: ClaudeLogin }) {
  const t = useT();
  const waiting = waitingText(login);
  return (
    <div className="flex flex-col gap-2">
      <Lead title={t(`${KEY}signedOutTitle`)} body={t(`${KEY}signedOutBody`)} />
      <Button data-testid="claude-signin" size="sm" className="w-fit" onClick={() => void login.signIn()} disabled={waiting !== null}>
        {waiting ? (
          <>
            <Spinner className="size-3.5" />
            {t(waiting)}
          </>
        ) : (
          t(`${KEY}signIn`)
        )}
      </Button>
      <LoginProgress login={login} />
    </div>
  );
}

function ModelPicker() {
  const t = useT();
  const model = prefsStore((s) => s.claudeCliModel);
  const current = claudeCliModelRow(model);
  return (
    <div className="flex items-center justify-between gap-3 border-t border-border pt-2.5">
      <span className="text-xs font-medium">{t("settings.sections.models.model")}</span>
      <Menu>
        <MenuTrigger asChild>
          <Button data-testid="claude-model-picker" size="sm" variant="outline" aria-label={t("settings.sections.models.model")}>
            {current.short}
            <HugeiconsIcon icon={ArrowDown01Icon} size={12} className="text-muted-foreground" />
          </Button>
        </MenuTrigger>
        <MenuContent align="end" className="w-64">
          <DropdownMenu.RadioGroup
            value={current.id}
            onValueChange={(id) => setClaudeCliModel(claudeCliModelRow(id).id).catch((error: unknown) => toast.error(errorText(error)))}
          >
            {CLAUDE_CLI_MODELS.map((row) => (
              <DropdownMenu.RadioItem
                key={row.id}
                value={row.id}
                data-testid={`claude-model-${row.id}`}
                className={cn(
                  "flex cursor-default flex-col items-start gap-0.5 rounded-md px-2 py-1.5 outline-none select-none",
                  "data-highlighted:bg-accent data-highlighted:text-accent-foreground data-[state=checked]:bg-accent/60",
                )}
              >
                <span className="flex items-center gap-1.5 font-medium">
                  {row.short}
                  {row.version && <Badge variant="muted">{row.version}</Badge>}
                </span>
                <span className="text-[10.5px] text-muted-foreground">{row.hint}</span>
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </MenuContent>
      </Menu>
    </div>
  );
}
