// The folder-trust question: what the folder would run, and the user's answer.
import type { FolderRun } from "../../lib/native-results";
import { AlertDialog, AlertDialogAction, AlertDialogCancel, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle } from "../../ui/alert-dialog";
import { type TranslationKey, useT } from "../../i18n";
import { type TrustReason, useFolderTrust } from "../../lib/folder-trust";
import type { TrustCoverage } from "../../lib/native-results";

const KIND_LABEL: Record<FolderRun["kind"], TranslationKey> = {
  hook: "ai.trust.kind.hook",
  mcp: "ai.trust.kind.mcp",
  apiKeyHelper: "ai.trust.kind.apiKeyHelper",
  helper: "ai.trust.kind.helper",
  env: "ai.trust.kind.env",
  languageServer: "ai.trust.kind.languageServer",
  unreadable: "ai.trust.kind.unreadable",
};

const COVERS: Record<TrustCoverage, TranslationKey> = {
  repository: "ai.trust.covers.repository",
  folder: "ai.trust.covers.folder",
  folderOnly: "ai.trust.covers.folderOnly",
};

const LEAD: Record<TrustReason, TranslationKey> = {
  chat: "ai.trust.lead.chat",
  delegation: "ai.trust.lead.delegation",
  connector: "ai.trust.lead.connector",
  languageServer: "ai.trust.lead.languageServer",
};

export function FolderTrustDialog() {
  const t = useT();
  const question = useFolderTrust((s) => s.question);
  const answer = useFolderTrust((s) => s.answer);
  return (
    <AlertDialog open={question !== null} onOpenChange={(open) => !open && answer(null)}>
      {question && (
        <AlertDialogContent className="max-w-lg" data-testid="folder-trust-dialog">
          <AlertDialogHeader>
            <AlertDialogTitle>{t("ai.trust.title")}</AlertDialogTitle>
            <AlertDialogDescription className="break-all font-mono text-xs" data-testid="folder-trust-folder">
              {question.folder}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <div className="grid gap-2 text-sm">
            <p>{t(LEAD[question.reason])}</p>
            {question.runs.length === 0 ? (
              <p className="text-muted-foreground">{t("ai.trust.noPrograms")}</p>
            ) : (
              <ul className="grid max-h-56 gap-1.5 overflow-auto" data-testid="folder-trust-runs">
                {question.runs.map((run, i) => (
                  <li key={i} className="rounded-md border border-border bg-muted/40 px-2 py-1.5">
                    <div className="text-[11px] font-medium text-muted-foreground">{KIND_LABEL[run.kind] ? t(KIND_LABEL[run.kind]) : run.kind}</div>
                    <div className="break-all font-mono text-xs">{run.text}</div>
                    <div className="break-all text-[11px] text-muted-foreground/80">{run.source}</div>
                  </li>
                ))}
              </ul>
            )}
            <p className="text-xs" data-testid="folder-trust-covers">
              {t(COVERS[question.covers] ?? COVERS.folderOnly)}
            </p>
            <p className="text-xs text-muted-foreground">{t("ai.trust.until")}</p>
          </div>
          <AlertDialogFooter>
            <AlertDialogCancel data-testid="folder-trust-no" onClick={() => answer("untrusted")}>
              {t("ai.trust.distrust")}
            </AlertDialogCancel>
            <AlertDialogAction data-testid="folder-trust-yes" onClick={() => answer("trusted")}>
              {t("ai.trust.trust")}
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      )}
    </AlertDialog>
  );
}
