// Usage: the AI's tokens and requests of the last days, and what the token saver trimmed.
import { type TranslationKey, useLanguage, useT } from "../../i18n";
import { localDateKey, prefsStore, type UsageRecord } from "../../lib/prefs";
import { cn } from "../../lib/utils";
import { Rows, SectionHeader } from "../widgets";

const DAYS_SHOWN = 7;
const KNOWN_CATEGORIES = ["git", "tests", "compilers", "linters", "packages", "builds"];

/** 1,234,567 → "1.2M"; 12,345 → "12K"; smaller numbers in the locale's grouping. */
export function formatTokens(n: number, language: string): string {
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 10_000) return `${Math.round(n / 1000)}K`;
  return new Intl.NumberFormat(language).format(n);
}

/** The dates of the last seven calendar days that have entries, newest first. */
export function recentDays(daily: Readonly<Record<string, UsageRecord>>, today: Date): string[] {
  const days: string[] = [];
  for (let i = 0; i < DAYS_SHOWN; i++) {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
    const key = localDateKey(day);
    if (daily[key]) days.push(key);
  }
  return days;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function Card({ testId, children }: { testId: string; children: React.ReactNode }) {
  return (
    <div data-testid={testId} className="rounded-lg border border-border bg-card/40 px-3.5 py-3">
      {children}
    </div>
  );
}

function Tile({ label, value, accent }: { label: string; value: string; accent?: boolean }) {
  return (
    <div className="flex-1 rounded-md border border-border px-3 py-2">
      <div className="text-[10.5px] text-muted-foreground">{label}</div>
      <div className={cn("mt-0.5 text-[15px] font-semibold tabular-nums", accent && "text-primary")}>{value}</div>
    </div>
  );
}

const CELL = "px-2 py-1 text-right tabular-nums first:text-left first:pl-0";

const AI_HEADS: readonly TranslationKey[] = [
  "settings.sections.usage.ai.colDay",
  "settings.sections.usage.ai.colIn",
  "settings.sections.usage.ai.colOut",
  "settings.sections.usage.ai.colCache",
  "settings.sections.usage.ai.colRequests",
];
const SAVER_HEADS: readonly TranslationKey[] = [
  "settings.sections.usage.colCategory",
  "settings.sections.usage.colCount",
  "settings.sections.usage.colSaved",
  "settings.sections.usage.colAvg",
];

/** A small table of figures under a muted head row; the first column is the row's label. */
function UsageTable({ testId, heads, children }: { testId: string; heads: readonly TranslationKey[]; children: React.ReactNode }) {
  const t = useT();
  return (
    <table data-testid={testId} className="mt-3 w-full text-[11px]">
      <thead className="text-muted-foreground">
        <tr>
          {heads.map((head) => (
            <th key={head} className={CELL}>
              {t(head)}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>{children}</tbody>
    </table>
  );
}

function AiUsageCard() {
  const t = useT();
  const language = useLanguage();
  const daily = prefsStore((s) => s.aiUsageDaily);
  const now = new Date();
  const todayKey = localDateKey(now);
  const tokens = (n: unknown) => formatTokens(num(n), language);
  const days = recentDays(daily, now);
  const empty = Object.keys(daily).length === 0;
  const today = daily[todayKey];
  const sum = (field: keyof UsageRecord) => days.reduce((total, day) => total + num(daily[day]?.[field]), 0);

  return (
    <Card testId="usage-ai">
      <div className="text-[12.5px] font-medium">{t("settings.sections.usage.ai.title")}</div>
      <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.usage.ai.body")}</p>
      {empty ? (
        <div className="mt-3 text-center">
          <p className="text-[12px] font-medium">{t("settings.sections.usage.ai.empty")}</p>
          <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.usage.ai.emptyHint")}</p>
        </div>
      ) : (
        <>
          <div className="mt-3 flex gap-2">
            <Tile label={t("settings.sections.usage.ai.todayIn")} value={tokens(today?.inTok)} />
            <Tile label={t("settings.sections.usage.ai.todayOut")} value={tokens(today?.outTok)} accent />
            <Tile label={t("settings.sections.usage.ai.todayRequests")} value={tokens(today?.requests)} />
          </div>
          {days.length > 0 && (
            <UsageTable testId="usage-ai-table" heads={AI_HEADS}>
              {days.map((day) => {
                const row = daily[day]!;
                return (
                  <tr key={day} className="border-t border-border">
                    <td className={CELL}>{day === todayKey ? t("settings.sections.usage.ai.today") : day.slice(5)}</td>
                    <td className={CELL}>{tokens(row.inTok)}</td>
                    <td className={CELL}>{tokens(row.outTok)}</td>
                    <td className={CELL}>{tokens(row.cacheRead)}</td>
                    <td className={CELL}>{tokens(row.requests)}</td>
                  </tr>
                );
              })}
              {days.length > 1 && (
                <tr className="border-t border-border font-medium">
                  <td className={CELL}>{t("settings.sections.usage.ai.week")}</td>
                  <td className={CELL}>{tokens(sum("inTok"))}</td>
                  <td className={CELL}>{tokens(sum("outTok"))}</td>
                  <td className={CELL} />
                  <td className={CELL}>{tokens(sum("requests"))}</td>
                </tr>
              )}
            </UsageTable>
          )}
          <p className="mt-2 text-[10px] text-muted-foreground">{t("settings.sections.usage.ai.footnote")}</p>
        </>
      )}
    </Card>
  );
}

function TokenSaverCard() {
  const t = useT();
  const language = useLanguage();
  const on = prefsStore((s) => s.aiTokenSaver);
  const stats = prefsStore((s) => s.aiTokenSaverStats);
  const rows = Object.entries(stats)
    .map(([category, stat]) => ({ category, count: num(stat?.count), saved: num(stat?.saved), before: num(stat?.before) }))
    .filter((row) => row.saved > 0)
    .sort((a, b) => b.saved - a.saved);
  const saved = rows.reduce((total, row) => total + row.saved, 0);
  const before = rows.reduce((total, row) => total + row.before, 0);
  const efficiency = before > 0 ? Math.round((saved / before) * 100) : 0;
  const label = (category: string) =>
    KNOWN_CATEGORIES.includes(category) ? t(`settings.sections.models.tokenSaver.categories.${category}`) : category;

  return (
    <Card testId="usage-token-saver">
      <div className="text-[12.5px] font-medium">{t("settings.sections.usage.tokenSaverTitle")}</div>
      <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.usage.tokenSaverBody")}</p>
      {rows.length === 0 ? (
        <div className="mt-3 text-center">
          <p className="text-[12px] font-medium">{on ? t("settings.sections.usage.empty") : t("settings.sections.usage.emptyDisabled")}</p>
          <p className="mt-0.5 text-[10.5px] text-muted-foreground">{t("settings.sections.usage.emptyHint")}</p>
        </div>
      ) : (
        <>
          <div className="mt-3">
            <div className="flex justify-between text-[11px]">
              <span className="text-muted-foreground">{t("settings.sections.usage.statEfficiency")}</span>
              <span data-testid="usage-efficiency" className="font-medium tabular-nums">
                {efficiency}%
              </span>
            </div>
            <div className="mt-1 h-1.5 overflow-hidden rounded-full bg-muted">
              <div className="h-full rounded-full bg-primary" style={{ width: `${Math.min(100, efficiency)}%` }} />
            </div>
          </div>
          <UsageTable testId="usage-saver-table" heads={SAVER_HEADS}>
            {rows.map((row) => (
              <tr key={row.category} className="border-t border-border">
                <td className={CELL}>{label(row.category)}</td>
                <td className={CELL}>{new Intl.NumberFormat(language).format(row.count)}</td>
                <td className={CELL}>{formatTokens(row.saved, language)}</td>
                <td className={CELL}>{row.before > 0 ? Math.round((row.saved / row.before) * 100) : 0}%</td>
              </tr>
            ))}
          </UsageTable>
          <p className="mt-2 text-[10px] text-muted-foreground">{t("settings.sections.usage.footnote")}</p>
        </>
      )}
    </Card>
  );
}

export function UsageSection() {
  const t = useT();
  return (
    <div>
      <SectionHeader title={t("settings.sections.usage.title")} description={t("settings.sections.usage.description")} />
      <Rows>
        <AiUsageCard />
        <TokenSaverCard />
      </Rows>
    </div>
  );
}
