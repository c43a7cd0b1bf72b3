// The settings window opens hidden and is shown once its page has drawn its content in the
// user's theme and settings, so it never opens on an empty or half-styled page.
let resolveDrawn: () => void = () => {};

/** Settles once the page's content is in place. */
export const settingsDrawn = new Promise<void>((resolve) => {
  resolveDrawn = resolve;
});

/** The preferences are in and the page has rendered them: waits for its fonts, then settles. */
export function markSettingsDrawn(doc: Document = document): void {
  const fonts = (doc as { fonts?: FontFaceSet }).fonts;
  // Layout now, so the fonts the page uses have started loading when their readiness is asked.
  void doc.body?.getBoundingClientRect();
  void (fonts?.ready ?? Promise.resolve()).then(
    () => resolveDrawn(),
    () => resolveDrawn(),
  );
}
