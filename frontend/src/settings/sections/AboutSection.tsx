// About: the application's identity and build, the project's pages where the build names them, and
// the update check. A build without an update source says so plainly; nothing here names a host
// the maker did not set.
import { Bug01Icon, Globe02Icon, MessageEdit01Icon, News01Icon, SourceCodeIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { type ReactNode, useEffect, useState } from "react";
import { useT } from "../../i18n";
import { buildSettings, newIssuePage, releasesPage } from "../../lib/build-settings";
import { nativeApp, nativeOpener } from "../../lib/native-plugins";
import { isLinux, platformArch, platformDisplayName, platformName } from "../../lib/platform";
import { AppLogo, Button } from "../../ui";
import { downloadPercent, type UpdateStatus, useUpdater } from "../../update";
import { SectionHeader } from "../widgets";

export const BUNDLE_ID = "app.tavro.desktop";

/** "Linux · x86_64"; the platform alone without an architecture; "" when unknown. */
export function platformText(platform: string = platformName, arch: string = platformArch()): string {
  if (platform === "") return "";
  const name = platformDisplayName(platform);
  return arch ? `${name} · ${arch}` : name;
}

/** The Build field: the platform text, " · v" and the version; just "v" and the version without a platform. */
export function buildText(platform: string, version: string): string {
  return platform === "" ? `v${version}` : `${platform} · v${version}`;
}

/** The repository's owner/name: the build setting, else the address's path. */
function repositoryName(): string {
  if (buildSettings.releaseRepository) return buildSettings.releaseRepository;
  try {
    return new URL(buildSettings.repositoryUrl).pathname.replace(/^\/+|\/+$/g, "");
  } catch {
    return buildSettings.repositoryUrl;
  }
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

function open(url: string): void {
  // A failure to open is not reported.
  nativeOpener.openUrl(url).catch(() => undefined);
}

/** Whether this build can look for updates at all. */
export function updatesConfigured(linux: boolean = isLinux, releaseApiUrl: string = buildSettings.releaseApiUrl): boolean {
  // Elsewhere the native updater knows whether it has a feed, and says so when asked.
  return !linux || releaseApiUrl !== "";
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 truncate select-text">{children}</dd>
    </>
  );
}

function LinkButton({ icon, children, onClick }: { icon: IconSvgElement; children: ReactNode; onClick: () => void }) {
  return (
    <Button variant="ghost" size="xs" onClick={onClick} className="text-muted-foreground hover:text-foreground">
      <HugeiconsIcon icon={icon} />
      {children}
    </Button>
  );
}

export function AboutSection() {
  const t = useT();
  const [name, setName] = useState("Tavro");
  const [version, setVersion] = useState("");

  useEffect(() => {
    let live = true;
    nativeApp.name().then(
      (n) => live && typeof n === "string" && setName(n),
      () => undefined,
    );
    nativeApp.version().then(
      (v) => live && typeof v === "string" && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const platform = platformText();
  const releases = releasesPage();
  const issues = newIssuePage();

  return (
    <div>
      <SectionHeader title={t("settings.sections.about.title")} />
      <div className="flex items-center gap-4 rounded-lg border border-border bg-card/40 p-4">
        <AppLogo />
        <div className="min-w-0">
          <div data-testid="about-name" className="text-[15px] font-semibold">
            {name}
          </div>
          <div className="text-xs text-muted-foreground">{t("settings.about.tagline")}</div>
          <div data-testid="about-version" className="mt-0.5 font-mono text-xs">{`v${version || "—"}`}</div>
        </div>
      </div>
      <dl className="mt-4 grid grid-cols-[110px_1fr] gap-x-3 gap-y-2 text-xs">
        <Field label={t("settings.about.fields.build")}>
          <span data-testid="about-build">{buildText(platform, version)}</span>
        </Field>
        <Field label={t("settings.about.fields.bundleId")}>
          <span className="font-mono">{BUNDLE_ID}</span>
        </Field>
        <Field label={t("settings.about.fields.license")}>{t("settings.about.license.value")}</Field>
        {buildSettings.repositoryUrl && (
          <Field label={t("settings.about.fields.source")}>
            <LinkButton icon={SourceCodeIcon} onClick={() => open(buildSettings.repositoryUrl)}>
              {repositoryName()}
            </LinkButton>
          </Field>
        )}
        {buildSettings.websiteUrl && (
          <Field label={t("settings.about.fields.website")}>
            <LinkButton icon={Globe02Icon} onClick={() => open(buildSettings.websiteUrl)}>
              {hostOf(buildSettings.websiteUrl)}
            </LinkButton>
          </Field>
        )}
      </dl>
      <p className="mt-2 text-[10.5px] text-muted-foreground">{t("settings.about.license.note")}</p>
      <div className="mt-5">
        <UpdateBlock />
      </div>
      {(releases || buildSettings.feedbackUrl || issues) && (
        <div className="mt-4 flex flex-wrap gap-1">
          {releases && (
            <LinkButton icon={News01Icon} onClick={() => open(releases)}>
              {t("settings.about.whatsNew")}
            </LinkButton>
          )}
          {buildSettings.feedbackUrl && (
            <LinkButton icon={MessageEdit01Icon} onClick={() => open(buildSettings.feedbackUrl)}>
              {t("settings.about.sendFeedback")}
            </LinkButton>
          )}
          {issues && (
            <LinkButton icon={Bug01Icon} onClick={() => open(issues)}>
              {t("settings.about.reportIssue")}
            </LinkButton>
          )}
        </div>
      )}
    </div>
  );
}

const LABELS: Readonly<Record<Exclude<UpdateStatus["kind"], "unconfigured">, string>> = {
  idle: "settings.about.update.check",
  checking: "settings.about.update.checking",
  uptodate: "settings.about.update.uptodate",
  available: "settings.about.update.install",
  "manual-available": "settings.about.update.manual",
  downloading: "settings.about.update.downloading",
  ready: "settings.about.update.ready",
  error: "settings.about.update.error",
};

function UpdateBlock() {
  const t = useT();
  const { status, check, install } = useUpdater({ autoCheck: false });
  if (!updatesConfigured() || status.kind === "unconfigured") {
    return (
      <p data-testid="update-unconfigured" className="rounded-lg border border-border bg-card/40 px-3.5 py-3 text-xs text-muted-foreground">
        {t("settings.about.update.unconfigured")}
      </p>
    );
  }
  const version = status.kind === "available" ? status.update.version : status.kind === "manual-available" ? status.info.version : "";
  const busy = status.kind === "checking" || status.kind === "downloading" || status.kind === "ready";
  const percent = status.kind === "downloading" ? downloadPercent(status.downloaded, status.contentLength) : null;
  return (
    <div>
      <Button
        data-testid="update-button"
        variant="outline"
        size="sm"
        disabled={busy}
        onClick={() => (status.kind === "available" ? install() : check({ manual: true }))}
      >
        {t(LABELS[status.kind], { version })}
      </Button>
      {status.kind === "error" && (
        <p data-testid="update-error" className="mt-1.5 text-xs text-destructive">
          {status.message}
        </p>
      )}
      {percent !== null && <p className="mt-1.5 text-xs text-muted-foreground tabular-nums">{`${percent}%`}</p>}
    </div>
  );
}
