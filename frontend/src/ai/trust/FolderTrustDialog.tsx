// The folder-trust question: what the folder would run, and the user's answer.
import type { FolderRun } from "../../lib/native-results";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "../../ui";
import { type TrustReason, useFolderTrust } from "../../lib/folder-trust";

const KIND_LABEL: Record<FolderRun["kind"], string> = {
  hook: "Hook",
  mcp: "MCP server",
  apiKeyHelper: "API key helper",
  helper: "Helper",
  env: "Environment",
  languageServer: "Language server",
  unreadable: "Settings it could not read",
};

const LEAD: Record<TrustReason, string> = {
  chat: "Claude Code is about to work in this folder. Its own files name programs that Claude Code would run:",
  delegation: "A Claude Code agent is about to start in this folder. Its own files name programs that the agent would run:",
  connector: "A connector added to this project starts in every chat here. The folder's own files already name:",
  languageServer: "This folder brings its own language server. Trusting it lets Tavro run:",
};

export function FolderTrustDialog() {
  const question = useFolderTrust((s) => s.question);
  const answer = useFolderTrust((s) => s.answer);
  return (
    <AlertDialog open={question !== null} onOpenChange={(open) => !open && answer(null)}>
      {question && (
        <AlertDialogContent className="max-w-lg" data-testid="folder-trust-dialog">
          <AlertDialogHeader>
            <AlertDialogTitle>Trust this folder?</AlertDialogTitle>
            <AlertDialogDescription className="break-all font-mono text-xs" data-testid="folder-trust-folder">
              {question.folder}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <div className="grid gap-2 text-sm">
            <p>{LEAD[question.reason]}</p>
            {question.runs.length === 0 ? (
              <p className="text-muted-foreground">Its agent settings name no program, but they change what Claude Code may do here.</p>
            ) : (
              <ul className="grid max-h-56 gap-1.5 overflow-auto" data-testid="folder-trust-runs">
                {question.runs.map((run, i) => (
                  <li key={i} className="rounded-md border border-border bg-muted/40 px-2 py-1.5">
                    <div className="text-[11px] font-medium text-muted-foreground">{KIND_LABEL[run.kind] ?? run.kind}</div>
                    <div className="break-all font-mono text-xs">{run.text}</div>
                    <div className="break-all text-[11px] text-muted-foreground/80">{run.source}</div>
                  </li>
                ))}
              </ul>
            )}
            <p className="text-xs text-muted-foreground">
              Until you trust it, Claude Code works here with your own settings only and the folder's own servers stay off. You can
              change your answer in Settings, Trusted folders.
            </p>
          </div>
          <AlertDialogFooter>
            <AlertDialogCancel data-testid="folder-trust-no" onClick={() => answer("untrusted")}>
              Don't trust
            </AlertDialogCancel>
            <AlertDialogAction data-testid="folder-trust-yes" onClick={() => answer("trusted")}>
              Trust folder
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      )}
    </AlertDialog>
  );
}
