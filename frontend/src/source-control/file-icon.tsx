// The file-type icon shown beside a file name in the panel and the history view.
import { CodeIcon, File01Icon, Image01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon, type IconSvgElement } from "@hugeicons/react";
import { imageMediaType } from "./diff/image-compare";

const CODE = new Set([
  "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rs", "go", "c", "cc", "cpp", "h", "hpp", "java", "kt", "rb", "php",
  "cs", "swift", "sh", "bash", "zsh", "fish", "json", "yaml", "yml", "toml", "css", "scss", "html", "vue", "svelte", "sql", "lua",
]);

export function fileIconOf(name: string): IconSvgElement {
  if (imageMediaType(name)) return Image01Icon;
  const dot = name.lastIndexOf(".");
  return dot >= 0 && CODE.has(name.slice(dot + 1).toLowerCase()) ? CodeIcon : File01Icon;
}

export function FileIcon({ name, size = 14, className }: { name: string; size?: number; className?: string }) {
  return <HugeiconsIcon icon={fileIconOf(name)} size={size} strokeWidth={1.8} className={className} aria-hidden />;
}
