// What the window can do right now: each feature registers its actions when its view mounts and
// removes them when it goes. The keyboard dispatcher, the palette, the new-tab menu and the title
// bar read this one registry, so an action nobody registered is neither caught nor shown.
import type { IconSvgElement } from "@hugeicons/react";
import { useSyncExternalStore } from "react";
import type { AnyKey } from "../i18n";

export const PALETTE_GROUPS = ["General", "Spaces", "Tabs", "Panes", "Git", "Search", "View", "AI"] as const;
export type PaletteGroup = (typeof PALETTE_GROUPS)[number];

/** How the command palette lists an action. */
export interface PaletteSpec {
  /** Translation key of the title, or a ready text (dynamic entries such as a space's name). */
  title: AnyKey | { text: string };
  group: PaletteGroup;
  /** Extra words the filter matches. */
  keywords: readonly string[];
  icon?: IconSvgElement;
  /** The shortcut action whose first binding is shown at the right (the action's own id by default). */
  shortcutId?: string | null;
  /** A sigil shown at the right instead of a binding. */
  trailing?: string;
  /** Translation key or text of why the entry cannot be chosen now; null when it can. */
  disabledReason?: () => AnyKey | { text: string } | null;
}

export interface Action {
  /** Dotted id; the id of the shortcut action where one exists. */
  id: string;
  run: (event?: KeyboardEvent) => void;
  /** Keyboard only: leave this key press to the focused view (the action does not apply there now). */
  passKey?: (event: KeyboardEvent) => boolean;
  /** Present when the palette lists the action. */
  palette?: PaletteSpec;
}

type Listener = () => void;

export class ActionRegistry {
  private readonly actions = new Map<string, Action>();
  /** Registration order, for the palette's built order of entries it has no place for. */
  private readonly order: string[] = [];
  private readonly listeners = new Set<Listener>();
  private version = 0;

  /** Adds actions (replacing those with the same ids); the returned function removes them again. */
  register(actions: readonly Action[]): () => void {
    for (const a of actions) {
      if (!this.actions.has(a.id)) this.order.push(a.id);
      this.actions.set(a.id, a);
    }
    this.changed();
    return () => {
      let removed = false;
      for (const a of actions) {
        // A later registration of the same id stays.
        if (this.actions.get(a.id) !== a) continue;
        this.actions.delete(a.id);
        this.order.splice(this.order.indexOf(a.id), 1);
        removed = true;
      }
      if (removed) this.changed();
    };
  }

  get(id: string): Action | undefined {
    return this.actions.get(id);
  }

  has(id: string): boolean {
    return this.actions.has(id);
  }

  /** Every registered action, in registration order. */
  list(): Action[] {
    return this.order.map((id) => this.actions.get(id)).filter((a): a is Action => a !== undefined);
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): number => this.version;

  private changed(): void {
    this.version += 1;
    for (const l of [...this.listeners]) l();
  }
}

/** The page's registry. */
export const actionRegistry = new ActionRegistry();

export function registerActions(actions: readonly Action[]): () => void {
  return actionRegistry.register(actions);
}

/** Re-renders the caller whenever actions come or go; answers the registry's version. */
export function useActionsVersion(registry: ActionRegistry = actionRegistry): number {
  return useSyncExternalStore(registry.subscribe, registry.snapshot, registry.snapshot);
}

/** Whether an action is registered now (the caller re-renders when that changes). */
export function useHasAction(id: string, registry: ActionRegistry = actionRegistry): boolean {
  useActionsVersion(registry);
  return registry.has(id);
}

/** Runs a registered action; false when nobody registered it. */
export function runAction(id: string, registry: ActionRegistry = actionRegistry): boolean {
  const a = registry.get(id);
  if (!a) return false;
  a.run();
  return true;
}
