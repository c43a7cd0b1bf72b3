// The emulator's colours, read from the terminal custom properties the active theme sets on the
// document. A hidden probe element turns each value into a computed colour the emulator parses.
import type { ITheme } from "@xterm/xterm";

const FIELDS: ReadonlyArray<[keyof ITheme, string]> = [
  ["background", "--terminal-background"],
  ["foreground", "--terminal-foreground"],
  ["cursor", "--terminal-cursor"],
  ["cursorAccent", "--terminal-cursor-accent"],
  ["selectionBackground", "--terminal-selection"],
  ...(["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const).flatMap(
    (name): Array<[keyof ITheme, string]> => [
      [name, `--terminal-ansi-${name}`],
      [`bright${name[0]!.toUpperCase()}${name.slice(1)}` as keyof ITheme, `--terminal-ansi-bright-${name}`],
    ],
  ),
];

let probe: HTMLElement | null = null;

function probeElement(): HTMLElement {
  if (probe?.isConnected) return probe;
  probe = document.createElement("div");
  probe.setAttribute("aria-hidden", "true");
  probe.style.cssText = "position:absolute;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none";
  document.body.appendChild(probe);
  return probe;
}

/** The emulator theme from the CSS variables; a transparent background over a wallpaper image. */
export function terminalTheme(imageBackground = false): ITheme {
  const theme: Record<string, string> = {};
  if (typeof document === "undefined" || !document.body) return theme;
  const root = getComputedStyle(document.documentElement);
  const el = probeElement();
  for (const [field, property] of FIELDS) {
    const raw = root.getPropertyValue(property).trim();
    if (raw === "") continue;
    el.style.color = "";
    el.style.color = raw;
    const computed = el.style.color === "" ? "" : getComputedStyle(el).color;
    if (computed) theme[field] = computed;
  }
  if (imageBackground) theme.background = "rgba(0,0,0,0)";
  return theme as ITheme;
}
