// The snippet every store file starts with, once.
import type { Snippet } from "./types";

export const DESIGN_PRESET: Snippet = {
  id: "preset-design",
  handle: "design",
  name: "Design rules",
  description: "Our design system — Tailwind v4 tokens + shadcn, oklch theme",
  content: [
    "Follow our design system when writing or reviewing UI:",
    "",
    "- Styling: Tailwind CSS v4 with a token-based theme. Never hardcode colors, spacing, or radii — use theme tokens (e.g. bg-background, text-foreground, text-muted-foreground, border-border, rounded-lg).",
    "- Components: reuse shadcn/ui primitives (Button, Input, Dialog, Textarea, Popover, etc.) that already live in the repo under src/components/ui. Don't reinvent them.",
    "- Color: theme via oklch CSS variables (tweakcn-style). Respect light + dark mode; rely on semantic tokens so both themes work automatically.",
    "- Typography & spacing: keep the scale consistent with existing components. Small, tight text sizes (text-2xs–text-[13px]) and gap-based layout, matching the surrounding code.",
    "- Taste: quiet and editorial. No heavy drop shadows, no gradients unless already used, no arbitrary one-off values. Prefer subtle borders (border-border/60) and muted backgrounds (bg-card/60, bg-muted/40).",
    "- Icons: use @hugeicons/react (HugeiconsIcon) with strokeWidth ~1.5–1.75, matching existing sizing.",
    "",
    "Match the conventions already present in the file you're editing over any generic default.",
  ].join("\n"),
};

export const SNIPPET_PRESETS: readonly Snippet[] = [DESIGN_PRESET];
