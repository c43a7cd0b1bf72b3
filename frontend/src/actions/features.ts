// Features that bring their own actions. A feature lists itself here when it lands and registers
// its actions when its view mounts; until then its actions are neither caught nor listed, so no
// menu entry, binding or palette entry leads nowhere.
export type Feature =
  | "blocks"
  | "editor"
  | "preview"
  | "explorer"
  | "sourceControl"
  | "ai"
  | "contentSearch";

const BUILT: ReadonlySet<Feature> = new Set<Feature>(["blocks", "editor", "preview", "explorer", "sourceControl", "ai", "contentSearch"]);

export function hasFeature(feature: Feature): boolean {
  return BUILT.has(feature);
}
