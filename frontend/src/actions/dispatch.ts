// The keyboard dispatcher: one key-down listener in the capture phase, before the focused view
// sees the key. A key the focused view owns (a terminal program's control keys, an editor's
// standard keys) goes to the view unless the user bound it to an action. Otherwise the first
// action of the table whose binding matches decides: when the window has it registered and it
// applies here, the key is the workbench's alone (the terminal never gets it as well); otherwise
// the key goes on to the focused view unchanged.
import { type Binding, type KeyLike, matchesBinding, matchesDigitBinding, readBindingList } from "./binding";
import { type KeyFocus, keyFocusOf, viewOwnsKey } from "./owned-keys";
import type { Action, ActionRegistry } from "./registry";
import { bindingsOf, SHORTCUT_ACTIONS, type ShortcutAction, type ShortcutOverrides } from "./table";

/** The user's own bindings of an action; null when the preference has none for it. */
function userBindings(id: string, overrides: ShortcutOverrides | null | undefined): Binding[] | null {
  if (typeof overrides !== "object" || overrides === null || Array.isArray(overrides) || !Object.hasOwn(overrides, id)) return null;
  return readBindingList(overrides[id]);
}

export type KeyDecision =
  /** No action's binding matches: the key is not ours. */
  | { kind: "none" }
  /** An action matches but is not registered or does not apply here: the key goes on. */
  | { kind: "pass"; id: string }
  /** An auto-repeat of a key the workbench owns whose action does not repeat: nobody gets it. */
  | { kind: "swallow"; id: string }
  | { kind: "run"; id: string; action: Action };

/** The first action of the table whose binding matches the event, if any (repeats aside). */
export function matchAction(
  ev: KeyLike,
  overrides: ShortcutOverrides | null | undefined,
  mac: boolean,
  table: readonly ShortcutAction[] = SHORTCUT_ACTIONS,
  userOnly = false,
): ShortcutAction | null {
  for (const a of table) {
    const bindings = userOnly ? (userBindings(a.id, overrides) ?? []) : bindingsOf(a.id, overrides, mac);
    const hit = a.anyDigit ? bindings.some((b) => matchesDigitBinding(ev, b)) : bindings.some((b) => matchesBinding(ev, b));
    if (hit) return a;
  }
  return null;
}

export interface DispatchContext {
  overrides: ShortcutOverrides | null | undefined;
  mac: boolean;
  registry: Pick<ActionRegistry, "get">;
  table?: readonly ShortcutAction[];
  /** Where the keyboard is (nothing special when absent). */
  focus?: KeyFocus;
}

/**
 * What a key press does. A later action is never reached by a key an earlier one also matches,
 * even while the earlier one passes the key on. A held key repeats only the actions that allow it;
 * the repeats of the others stay with the workbench too, so holding Ctrl+T opens one tab and
 * types nothing into the new terminal.
 */
export function decideKey(ev: KeyLike, ctx: DispatchContext): KeyDecision {
  // The view's own keys reach the workbench only through the user's own bindings.
  const userOnly = viewOwnsKey(ev, ctx.focus ?? "other", ctx.mac);
  const hit = matchAction(ev, ctx.overrides, ctx.mac, ctx.table, userOnly);
  if (!hit) return { kind: "none" };
  const action = ctx.registry.get(hit.id);
  if (!action || action.passKey?.(ev as KeyboardEvent)) return { kind: "pass", id: hit.id };
  if (ev.repeat && !hit.allowRepeat) return { kind: "swallow", id: hit.id };
  return { kind: "run", id: hit.id, action };
}

export interface ShortcutListenerOptions {
  target: Pick<Window, "addEventListener" | "removeEventListener">;
  /** The user's bindings, read at each key press. */
  overrides: () => ShortcutOverrides | null | undefined;
  mac: boolean;
  registry: Pick<ActionRegistry, "get">;
}

/** Installs the window's dispatcher; answers the function that removes it. */
export function installShortcutListener(options: ShortcutListenerOptions): () => void {
  const onKeyDown = (ev: KeyboardEvent) => {
    // Keys an input method is composing are the composition's.
    if (ev.isComposing) return;
    const target = ev.target instanceof Element ? ev.target : document.activeElement;
    const focus = keyFocusOf(target);
    const decision = decideKey(ev, { overrides: options.overrides(), mac: options.mac, registry: options.registry, focus });
    if (decision.kind !== "run" && decision.kind !== "swallow") return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (decision.kind === "swallow") return;
    try {
      decision.action.run(ev);
    } catch (error) {
      console.error(`[tavro] action ${decision.id} failed:`, error);
    }
  };
  options.target.addEventListener("keydown", onKeyDown as EventListener, true);
  return () => options.target.removeEventListener("keydown", onKeyDown as EventListener, true);
}
