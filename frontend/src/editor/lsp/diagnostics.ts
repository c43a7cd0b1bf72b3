// publishDiagnostics → the editor's lint diagnostics.
import type { Diagnostic } from "@codemirror/lint";
import type { Text } from "@codemirror/state";
import { type PositionEncoding, rangeToOffsets } from "./positions";
import type { LspDiagnostic } from "./protocol";

export function severityName(severity: number | undefined): Diagnostic["severity"] {
  switch (severity) {
    case 2:
      return "warning";
    case 3:
    case 4:
      return "info";
    default:
      return "error";
  }
}

/** Entries whose range does not map onto the document are dropped; the rest sorted by start. */
export function mapDiagnostics(doc: Text, diagnostics: readonly LspDiagnostic[], encoding: PositionEncoding = "utf-16"): Diagnostic[] {
  const out: Diagnostic[] = [];
  for (const d of diagnostics) {
    const range = d?.range ? rangeToOffsets(doc, d.range, encoding) : null;
    if (!range) continue;
    const source = d.source ? (d.code !== undefined && d.code !== null ? `${d.source}(${d.code})` : d.source) : undefined;
    out.push({ from: range.from, to: range.to, severity: severityName(d.severity), message: String(d.message ?? ""), ...(source ? { source } : {}) });
  }
  return out.sort((a, b) => a.from - b.from);
}
