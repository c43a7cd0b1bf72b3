// File and folder icons from the Catppuccin icon set: a name picks the icon (file-icon-names.ts),
// the icons those names can pick load once, on first use, as their own chunk.
import { useEffect, useState } from "react";
import plainIcons from "virtual:file-icons/plain";
import { loadOnce } from "../lib/load-once";
import { cn, whileLive } from "../lib/utils";
import { BY_EXT, BY_NAME, FOLDERS } from "./file-icon-names";

type IconSet = Record<string, { body: string; width?: number; height?: number }>;

/** The icon of a file by its name. */
export function fileIconName(name: string): string {
  const lower = name.toLowerCase();
  const own = BY_NAME[lower];
  if (own) return own;
  if (lower.startsWith(".env.")) return "env";
  if (lower.startsWith("dockerfile")) return "docker";
  // The longest known extension wins: "a.test.ts" before "a.ts".
  for (let i = lower.indexOf("."); i >= 0; i = lower.indexOf(".", i + 1)) {
    const ext = BY_EXT[lower.slice(i + 1)];
    if (ext && i > 0) return ext;
    if (ext && i === 0 && !lower.slice(1).includes(".")) return ext;
  }
  return "file";
}

/** The icon of a folder by its name and whether it is open; an unknown name gets the plain folder. */
export function folderIconName(name: string, open: boolean): string {
  const own = FOLDERS[name.toLowerCase()];
  if (!own) return open ? "folder-open" : "folder";
  return open ? `folder-${own}-open` : `folder-${own}`;
}

// The icons the name tables can pick, cut from the whole set when the page is built.
const iconSet = loadOnce(() => import("virtual:file-icons").then((m) => m.default as IconSet));

/** The whole set once it is here; none is fetched for a plain icon, which the page has. */
function useIconSet(plain: boolean): IconSet | null {
  const [set, setSet] = useState<IconSet | null>(iconSet.loaded);
  useEffect(() => {
    if (set || plain) return;
    return whileLive(iconSet.load(), setSet, () => {});
  }, [set, plain]);
  return set;
}

export function CatppuccinIcon({ icon, size = 16, className }: { icon: string; size?: number; className?: string }) {
  const plain = Object.hasOwn(plainIcons, icon) ? (plainIcons as IconSet)[icon] : undefined;
  const set = useIconSet(plain !== undefined);
  const found = plain ?? (set ? (set[icon] ?? set[icon.startsWith("folder") ? "folder" : "file"]) : undefined);
  return (
    <svg
      aria-hidden
      data-icon={icon}
      width={size}
      height={size}
      viewBox={`0 0 ${found?.width ?? 16} ${found?.height ?? 16}`}
      className={cn("shrink-0", className)}
      // The bodies come from the icon package bundled with the app, never from outside.
      dangerouslySetInnerHTML={{ __html: found?.body ?? "" }}
    />
  );
}

export function FileTypeIcon({ name, size, className }: { name: string; size?: number; className?: string }) {
  return <CatppuccinIcon icon={fileIconName(name)} size={size} className={className} />;
}

export function FolderIcon({ name, open, size, className }: { name: string; open: boolean; size?: number; className?: string }) {
  return <CatppuccinIcon icon={folderIconName(name, open)} size={size} className={className} />;
}
