// Error and warning counts of the active file, shown when either is above zero.
import { editorDiagnostics } from "./diagnostics-store";

export function DiagnosticsBadge({ path }: { path: string | null }) {
  const counts = editorDiagnostics((s) => (path ? s.byPath[path] : undefined));
  if (!counts || (counts.errors === 0 && counts.warnings === 0)) return null;
  return (
    <span className="inline-flex items-center gap-2 text-[11px]" data-testid="diagnostics-badge" data-errors={counts.errors} data-warnings={counts.warnings}>
      <span className="inline-flex items-center gap-1">
        <span className="size-1.5 rounded-full bg-destructive" />
        {counts.errors}
      </span>
      <span className="inline-flex items-center gap-1">
        <span className="size-1.5 rounded-full bg-amber-500" />
        {counts.warnings}
      </span>
    </span>
  );
}
