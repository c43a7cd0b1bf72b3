// Bindings as views show them: they follow the user's bindings in the preferences at once.
import { isMac } from "../lib/platform";
import { prefsStore } from "../lib/prefs";
import { bindingsOf, shownBindingLabel, shownBindingParts, type ShortcutOverrides } from "./table";
import type { Binding } from "./binding";
import { useHasAction } from "./registry";

/** The user's bindings of this window (the `shortcuts` preference). */
export function useShortcutOverrides(): ShortcutOverrides {
  return prefsStore((s) => s.shortcuts);
}

export function currentOverrides(): ShortcutOverrides {
  return prefsStore.getState().shortcuts;
}

/**
 * The label of the binding that works for a registered action ("Ctrl Shift P", or joined
 * "Ctrl+Shift+P"); null while the action has no binding or nobody registered it.
 */
export function useShortcutLabel(id: string, style: "blank" | "joined" = "blank"): string | null {
  const overrides = useShortcutOverrides();
  const registered = useHasAction(id);
  return registered ? shownBindingLabel(id, overrides, isMac, style) : null;
}

/** The parts of an action's first binding, for key caps; null without one. */
export function useShortcutParts(id: string): string[] | null {
  return shownBindingParts(id, useShortcutOverrides(), isMac);
}

export function useBindings(id: string): Binding[] {
  return bindingsOf(id, useShortcutOverrides(), isMac);
}
