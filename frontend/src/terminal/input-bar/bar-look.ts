// The bar's font and colours, as the terminal's settings and theme give them now: the light field
// and the editor draw with the same, so the editor takes over without a visible change.
import { resolveMonoFontFamily } from "../../appearance/fonts";
import { prefsStore } from "../../lib/prefs";
import { terminalTheme } from "../terminal-theme";

export function barLook() {
  const p = prefsStore.getState();
  return {
    fontFamily: resolveMonoFontFamily(p.terminalFontFamily),
    fontSize: Math.max(4, Math.round(p.terminalFontSize * p.zoomLevel)),
    theme: terminalTheme(),
  };
}
