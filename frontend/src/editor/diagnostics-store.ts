// Error and warning counts per open file, for the status bar.
import { create } from "zustand";

export interface DiagnosticCounts {
  errors: number;
  warnings: number;
}

interface State {
  byPath: Record<string, DiagnosticCounts>;
  report: (path: string, counts: DiagnosticCounts | null) => void;
}

export const editorDiagnostics = create<State>()((set) => ({
  byPath: {},
  report: (path, counts) =>
    set((s) => {
      const now = s.byPath[path];
      if (counts === null) {
        if (!now) return s;
        const next = { ...s.byPath };
        delete next[path];
        return { byPath: next };
      }
      if (now && now.errors === counts.errors && now.warnings === counts.warnings) return s;
      return { byPath: { ...s.byPath, [path]: counts } };
    }),
}));
