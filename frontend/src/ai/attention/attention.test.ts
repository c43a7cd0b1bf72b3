import { describe, expect, it, vi } from "vitest";
import { asLeafId, type AgentSignal, type LeafId } from "../../terminal";
import type { AgentStatus } from "../chat-store";
import { type AgentAlert, deliver, type DeliveryEffects, deliveryPlan } from "./deliver";
import { localAgentAlert, localAgentEntry } from "./local-agent";
import { handleAgentSignal, type SignalContext } from "./signals";
import {
  ageOf,
  agentDisplayName,
  agentIconKind,
  type AttentionSession,
  badgeCount,
  badgeText,
  createAttentionStore,
  jumpTarget,
  MAX_NOTIFICATIONS,
} from "./store";
import { eachAnswer } from "../../lib/testing/cases";

function clockStore() {
  let t = 1000;
  const store = createAttentionStore({ now: () => t });
  return { store, tick: (ms = 1) => (t += ms), now: () => t };
}

const sig = (id: number, kind: AgentSignal["kind"], agent: string | null = null): AgentSignal => ({ id, kind, agent });

/** A window with terminal sessions 1..3 in panes 11..13 of tabs 1..3; tab 1 is active. */
function harness() {
  const clock = clockStore();
  const alerts: AgentAlert[] = [];
  const finished: LeafId[] = [];
  const exited: LeafId[] = [];
  const panes = new Map<number, LeafId>([
    [1, asLeafId(11)],
    [2, asLeafId(12)],
    [3, asLeafId(13)],
  ]);
  const ctx: SignalContext = {
    store: clock.store,
    paneOf: (id) => panes.get(id) ?? null,
    tabOf: (leaf) => (leaf === 13 ? null : { id: leaf - 10, title: `tab ${leaf - 10}` }),
    activeTabId: () => 1,
    alert: (a) => alerts.push(a),
    activate: () => {},
    managedFinished: (l) => finished.push(l),
    managedExited: (l) => exited.push(l),
  };
  const run = (...signals: AgentSignal[]) => {
    for (const s of signals) {
      handleAgentSignal(s, ctx);
      clock.tick();
    }
  };
  return { ...clock, ctx, alerts, finished, exited, run };
}

const view = (sessions: Readonly<Record<number, AttentionSession>>) =>
  Object.fromEntries(Object.values(sessions).map((s) => [s.leafId, [s.agent, s.tabId, s.status, s.attentionSince]]));

describe("agent signals", () => {
  it.each<[string, AgentSignal[], Record<number, [string, number, string, number | null]>, Array<[string, number]>]>([
    ["started: working in its pane and tab", [sig(2, "started", "claude")], { 12: ["claude", 2, "working", null] }, []],
    ["attention: waiting since then, one alert", [sig(2, "started", "codex"), sig(2, "attention")], { 12: ["codex", 2, "waiting", 1001] }, [["attention", 12]]],
    ["finished then working: back to work", [sig(2, "started"), sig(2, "finished"), sig(2, "working")], { 12: ["agent", 2, "working", null] }, [["finished", 12]]],
    ["a second waiting signal keeps the first time", [sig(2, "started", "claude"), sig(2, "attention"), sig(2, "finished")], { 12: ["claude", 2, "waiting", 1001] }, [["attention", 12], ["finished", 12]]],
    ["exited: gone", [sig(2, "started", "claude"), sig(2, "exited")], {}, []],
    ["attention without a start: nothing", [sig(2, "attention"), sig(2, "finished")], {}, []],
    ["an unknown session: nothing", [sig(9, "started", "claude"), sig(9, "attention")], {}, []],
    ["a pane in no terminal tab: nothing", [sig(3, "started", "claude"), sig(3, "attention")], {}, []],
    ["two terminals apart", [sig(1, "started", "claude"), sig(2, "started", "gemini"), sig(1, "exited"), sig(2, "finished")], { 12: ["gemini", 2, "waiting", 1003] }, [["finished", 12]]],
  ])("%s", (_name, signals, sessions, alerts) => {
    const h = harness();
    h.run(...signals);
    expect(view(h.store.getState().sessions)).toEqual(sessions);
    expect(h.alerts.map((a) => [a.kind, a.leafId])).toEqual(alerts);
  });

  it("words the alerts, with the tab's title, and visible only for the active tab", () => {
    const h = harness();
    h.run(sig(1, "started", "claude"), sig(1, "attention"), sig(2, "started", "codex"), sig(2, "finished"));
    expect(h.alerts.map(({ title, body, visible, allowToast, tabId }) => ({ title, body, visible, allowToast, tabId }))).toEqual([
      { title: "Claude Code needs your input", body: "tab 1", visible: true, allowToast: true, tabId: 1 },
      { title: "Codex finished", body: "tab 2", visible: false, allowToast: false, tabId: 2 },
    ]);
  });

  it("clear from the badge when the agent moves on or the list is read", () => {
    const h = harness();
    const badge = () => badgeCount(h.store.getState());
    h.ctx.alert = (a) => void h.store.getState().pushNotification(a.source, a.agent, a.kind, a.tabId, a.leafId);
    h.run(sig(2, "started", "claude"), sig(2, "attention"));
    expect(badge()).toBe(1);
    h.run(sig(2, "working"));
    expect(badge()).toBe(0);
    h.run(sig(2, "finished"));
    expect(badge()).toBe(2);
    h.store.getState().markAllRead();
    expect(badge()).toBe(1);
    h.run(sig(2, "exited"));
    expect(badge()).toBe(0);
  });

  it("tells the review of managed agents about finished and exited panes", () => {
    const h = harness();
    h.run(sig(2, "started", "claude"), sig(2, "finished"), sig(2, "exited"), sig(9, "finished"));
    expect(h.finished).toEqual([12]);
    expect(h.exited).toEqual([12]);
  });
});

describe("notifications", () => {
  it("refresh an unread duplicate; once read, the next one is new", () => {
    const { store, tick } = clockStore();
    const push = () => store.getState().pushNotification("terminal", "claude", "attention", 2, 12);
    push();
    tick(5000);
    store.getState().pushNotification("terminal", "codex", "finished", 3, 13);
    tick(5000);
    push();
    expect(store.getState().notifications.map((n) => [n.id, n.agent, n.at])).toEqual([
      ["n1", "claude", 11000],
      ["n2", "codex", 6000],
    ]);
    store.getState().markAllRead();
    push();
    expect(store.getState().notifications.map((n) => [n.id, n.read])).toEqual([
      ["n3", false],
      ["n1", true],
      ["n2", true],
    ]);
  });

  it("keep the newest 50: the 51st drops the oldest", () => {
    const { store } = clockStore();
    for (let i = 1; i <= MAX_NOTIFICATIONS + 1; i++) store.getState().pushNotification("terminal", "claude", "finished", i, i);
    const list = store.getState().notifications;
    expect(list).toHaveLength(MAX_NOTIFICATIONS);
    expect(list[0]?.tabId).toBe(51);
    expect(list.at(-1)?.tabId).toBe(2);
  });

  it("are dismissed one by one or cleared", () => {
    const { store } = clockStore();
    store.getState().pushNotification("local", "Tavro", "error", 0, 0);
    store.getState().pushNotification("terminal", "claude", "finished", 1, 11);
    store.getState().dismissNotification("n1");
    expect(store.getState().notifications.map((n) => n.id)).toEqual(["n2"]);
    store.getState().clearNotifications();
    expect(store.getState().notifications).toEqual([]);
  });

  it("keep the local entry when the same agent and status come again", () => {
    const { store } = clockStore();
    store.getState().setLocalAgent({ agent: "Tavro", status: "working" });
    const first = store.getState().localAgent;
    store.getState().setLocalAgent({ agent: "Tavro", status: "working" });
    expect(store.getState().localAgent).toBe(first);
    store.getState().setLocalAgent(null);
    expect(store.getState().localAgent).toBeNull();
  });
});

describe("delivery", () => {
  it.each<[boolean, boolean, boolean, boolean, string]>([
    // enabled, focused, visible, allowToast
    [false, false, false, true, "none"],
    [true, true, true, true, "none"],
    [true, true, false, true, "toast"],
    [true, true, false, false, "record"],
    [true, false, true, true, "os"],
    [true, false, false, false, "os"],
  ])("enabled %s, focused %s, visible %s, toast allowed %s: %s", (enabled, focused, visible, allowToast, plan) => {
    expect(deliveryPlan(enabled, focused, visible, allowToast)).toBe(plan);
  });

  it("records what it shows, and the desktop notification falls back to the agent's name", () => {
    const { store } = clockStore();
    const effects: DeliveryEffects = { enabled: () => true, focused: () => false, showOs: vi.fn(), showToast: vi.fn() };
    const alert: AgentAlert = {
      source: "terminal",
      agent: "claude",
      kind: "finished",
      tabId: 2,
      leafId: 12,
      title: "Claude Code finished",
      body: "",
      visible: true,
      allowToast: false,
      activate: () => {},
    };
    expect(deliver(store, alert, effects)).toBe("os");
    expect(effects.showOs).toHaveBeenCalledWith("Claude Code finished", "claude", { source: "terminal", tabId: 2, leafId: 12 });
    expect(store.getState().notifications).toHaveLength(1);

    effects.focused = () => true;
    expect(deliver(store, alert, effects)).toBe("none");
    expect(deliver(store, { ...alert, visible: false, kind: "attention", allowToast: true }, effects)).toBe("toast");
    expect(effects.showToast).toHaveBeenCalledTimes(1);
    expect(store.getState().notifications).toHaveLength(2);
  });
});

describe("the local agent", () => {
  it.each<[AgentStatus, AgentStatus, string | null]>([
    ["idle", "thinking", null],
    ["thinking", "streaming", null],
    ["streaming", "awaiting-approval", "attention Tavro needs your approval / Approve a tool to continue"],
    ["awaiting-approval", "streaming", null],
    ["thinking", "idle", "finished Tavro finished / Your task is ready"],
    ["streaming", "idle", "finished Tavro finished / Your task is ready"],
    ["awaiting-approval", "idle", "finished Tavro finished / Your task is ready"],
    ["idle", "idle", null],
    ["error", "idle", null],
    ["streaming", "error", "error Tavro run failed / rate limited"],
  ])("%s to %s", (prev, next, alert) => {
    const a = localAgentAlert(prev, next, "rate limited");
    expect(a ? `${a.kind} ${a.title} / ${a.body}` : null).toBe(alert);
  });

  eachAnswer("status %s is entry %j", localAgentEntry, [
    ["awaiting-approval", { agent: "Tavro", status: "waiting" }],
    ["thinking", { agent: "Tavro", status: "working" }],
    ["streaming", { agent: "Tavro", status: "working" }],
    ["idle", null],
    ["error", null],
  ]);
});

describe("what the bell shows", () => {
  const session = (leafId: number, status: "working" | "waiting", since: number | null = null): AttentionSession => ({
    leafId: asLeafId(leafId),
    tabId: 1,
    agent: "claude",
    status,
    startedAt: 0,
    lastActivityAt: 0,
    attentionSince: since,
  });
  const note = (source: "terminal" | "local", kind: "attention" | "finished" | "error", leafId: number, read = false) => ({
    id: `n${leafId}`,
    source,
    agent: "claude",
    kind,
    tabId: 1,
    leafId,
    at: 0,
    read,
  });

  it.each<[string, Parameters<typeof badgeCount>[0], number]>([
    ["nothing", { sessions: {}, localAgent: null, notifications: [] }, 0],
    ["waiting sessions and the waiting local agent", { sessions: { 1: session(1, "waiting"), 2: session(2, "working") }, localAgent: { agent: "Tavro", status: "waiting" }, notifications: [] }, 2],
    ["an attention for a tracked agent counts once", { sessions: { 1: session(1, "waiting") }, localAgent: null, notifications: [note("terminal", "attention", 1)] }, 1],
    ["an attention whose agent is gone counts", { sessions: {}, localAgent: null, notifications: [note("terminal", "attention", 1), note("local", "attention", 0)] }, 2],
    ["a local attention while the local agent runs does not", { sessions: {}, localAgent: { agent: "Tavro", status: "working" }, notifications: [note("local", "attention", 0)] }, 0],
    ["unread finished and errors count, read ones do not", { sessions: {}, localAgent: null, notifications: [note("terminal", "finished", 1), note("local", "error", 0), note("terminal", "finished", 2, true)] }, 2],
  ])("badge: %s", (_name, input, count) => {
    expect(badgeCount(input)).toBe(count);
  });

  eachAnswer("badge text of %j", badgeText, [
    [0, null],
    [1, "1"],
    [9, "9"],
    [10, "9+"],
  ]);

  eachAnswer("age of %j ms", (ms: number) => ageOf(0, ms), [
    [59_999, { key: "justNow" }],
    [60_000, { key: "minutesAgo", m: 1 }],
    [3_599_999, { key: "minutesAgo", m: 59 }],
    [3_600_000, { key: "hoursAgo", h: 1 }],
    [86_399_999, { key: "hoursAgo", h: 23 }],
    [86_400_000 * 3, { key: "daysAgo", d: 3 }],
  ]);

  eachAnswer("display name of %j", agentDisplayName, [
    ["claude", "Claude Code"],
    ["CODEX", "Codex"],
    ["gemini", "Gemini"],
    ["Tavro", "Tavro"],
    ["aider", "Aider"],
    ["", "Agent"],
    ["constructor", "Constructor"],
    ["__proto__", "__proto__"],
    ["toString", "ToString"],
  ]);

  eachAnswer("icon of %j", agentIconKind, [
    ["Tavro", "tavro"],
    ["claude", "claude"],
    ["gemini", "gemini"],
    ["codex", "openai"],
    ["gpt-engineer", "openai"],
    ["agent", "generic"],
  ]);

  it("jumps to the agent that started waiting last", () => {
    expect(jumpTarget({})).toBeNull();
    expect(jumpTarget({ 1: session(1, "working") })).toBeNull();
    expect(jumpTarget({ 1: session(1, "waiting", 50), 2: session(2, "waiting", 70), 3: session(3, "working") })?.leafId).toBe(2);
    expect(jumpTarget({ 1: session(1, "waiting", null), 2: session(2, "waiting", 5) })?.leafId).toBe(2);
    expect(jumpTarget({ 1: session(1, "waiting", null) })?.leafId).toBe(1);
  });
});
