// The AI dock itself.
export function AiDockPanel(_props: { open: boolean }) {
  return null;
}
