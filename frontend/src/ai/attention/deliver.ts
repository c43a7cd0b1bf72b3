// Delivering one agent notification: recorded in the bell, and shown as a desktop notification
// while the window has no focus, or as a toast while it has.
import { nativeNotification, type NotificationTarget } from "../../lib/native-plugins";
import type { AttentionStore, NotificationKind, NotificationSource } from "./store";

export interface AgentAlert {
  source: NotificationSource;
  agent: string;
  kind: NotificationKind;
  tabId: number;
  leafId: number;
  title: string;
  body: string;
  /** The target is on screen (its tab is active, or the dock is open). */
  visible: boolean;
  allowToast: boolean;
  activate: () => void;
}

export type DeliveryPlan = "none" | "record" | "toast" | "os";

/** What to do with an alert; everything but "none" records it. */
export function deliveryPlan(enabled: boolean, focused: boolean, visible: boolean, allowToast: boolean): DeliveryPlan {
  if (!enabled || (focused && visible)) return "none";
  if (!focused) return "os";
  return allowToast ? "toast" : "record";
}

export interface DeliveryEffects {
  enabled(): boolean;
  focused(): boolean;
  showOs(title: string, body: string, target: NotificationTarget): void;
  showToast(alert: AgentAlert): void;
}

export function deliver(store: AttentionStore, alert: AgentAlert, effects: DeliveryEffects): DeliveryPlan {
  const plan = deliveryPlan(effects.enabled(), effects.focused(), alert.visible, alert.allowToast);
  if (plan === "none") return plan;
  store.getState().pushNotification(alert.source, alert.agent, alert.kind, alert.tabId, alert.leafId);
  if (plan === "os") {
    effects.showOs(alert.title, alert.body || alert.agent, { source: alert.source, tabId: alert.tabId, leafId: alert.leafId });
  } else if (plan === "toast") {
    effects.showToast(alert);
  }
  return plan;
}

// ---- desktop notifications ------------------------------------------------------------------------

let permission: Promise<boolean> | null = null;

/** Asked once per window; a refusal is asked again next time. */
function notificationPermission(): Promise<boolean> {
  permission ??= (async () => {
    const pageState = typeof Notification === "undefined" ? "default" : Notification.permission;
    let granted = pageState === "default" ? await nativeNotification.isPermissionGranted() : pageState === "granted";
    if (!granted) granted = (await nativeNotification.requestPermission()) === "granted";
    return granted;
  })().then(
    (granted) => {
      if (!granted) permission = null;
      return granted;
    },
    (err: unknown) => {
      permission = null;
      throw err;
    },
  );
  return permission;
}

export function showOsNotification(title: string, body: string, target: NotificationTarget): void {
  void notificationPermission()
    .then((granted) => (granted ? nativeNotification.notify(title, body, target) : null))
    .catch((err: unknown) => console.warn("[tavro] os notification failed:", err));
}
