// Trusted folders: every folder the user answered about, and the answer, which can be changed
// or forgotten (the folder then asks again the next time it would run something).
import { useCallback, useEffect, useState } from "react";
import { useT } from "../../i18n";
import { native } from "../../lib/native";
import type { FolderTrustDecision } from "../../lib/native-results";
import { errorText } from "../../lib/utils";
import { Button } from "../../ui";
import { ErrorBanner, Rows, SectionHeader, SettingRow } from "../widgets";

const k = (key: string) => `settings.trust.${key}`;

type Entry = { folder: string; decision: FolderTrustDecision };

export function TrustSection() {
  const t = useT();
  const [entries, setEntries] = useState<Entry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A list that could not be read says so; it is not an empty one.
  const load = useCallback(() => {
    native
      .folderTrustList()
      .then(setEntries)
      .catch((failure: unknown) => {
        setEntries(null);
        setError(t(k("listFailed"), { error: errorText(failure) }));
      });
  }, [t]);
  useEffect(load, [load]);

  const change = (folder: string, decision: FolderTrustDecision) => {
    setError(null);
    native
      .folderTrustSet({ folder, decision })
      .catch((failure: unknown) => setError(t(k("failed"), { error: errorText(failure) })))
      .finally(load);
  };

  return (
    <div>
      <SectionHeader title={t(k("title"))} description={t(k("description"))} />
      {error && <ErrorBanner testId="trust-error">{error}</ErrorBanner>}
      {entries && entries.length === 0 && <p className="text-xs text-muted-foreground">{t(k("empty"))}</p>}
      <Rows>
        {(entries ?? []).map((entry) => (
          <SettingRow
            key={entry.folder}
            testId="trust-row"
            title={<span className="break-all font-mono text-[11.5px]">{entry.folder}</span>}
            description={t(k(entry.decision === "trusted" ? "trusted" : "untrusted"))}
          >
            <div className="flex gap-1.5">
              {entry.decision === "trusted" ? (
                <Button size="sm" variant="outline" onClick={() => change(entry.folder, "untrusted")}>
                  {t(k("distrust"))}
                </Button>
              ) : (
                <Button size="sm" variant="outline" onClick={() => change(entry.folder, "trusted")}>
                  {t(k("trust"))}
                </Button>
              )}
              <Button size="sm" variant="ghost" data-testid="trust-forget" onClick={() => change(entry.folder, null)}>
                {t(k("forget"))}
              </Button>
            </div>
          </SettingRow>
        ))}
      </Rows>
    </div>
  );
}
