import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { type AgentSignal, type AgentSignalKind, asLeafId, type LeafId, readAgentSignal } from "../../terminal";
import type { AgentAlert } from "./deliver";
import { handleAgentSignal, type SignalContext } from "./signals";
import { createAttentionStore } from "./store";
import { checkProperty } from "../../lib/testing/property";

const KINDS: AgentSignalKind[] = ["started", "working", "attention", "finished", "exited"];
const agentName = fc.oneof(fc.constantFrom("claude", "codex", "gemini", "", "constructor", "__proto__", "toString", "hasOwnProperty"), fc.string({ maxLength: 12 }));
const signal = fc.record({ id: fc.integer({ min: 0, max: 4 }), kind: fc.constantFrom(...KINDS), agent: fc.option(agentName, { nil: null }) });

describe("agent signal properties", () => {
  it("reads a payload only when it is a signal, and never throws", () => {
    const nearSignal = fc.record(
      { id: fc.oneof(fc.integer(), fc.double(), fc.string(), fc.constant(null)), kind: fc.oneof(fc.constantFrom(...KINDS, "Started", "", "toString"), fc.string()), agent: fc.anything() },
      { requiredKeys: [] },
    );
    checkProperty(
      fc.property(fc.oneof(fc.anything(), nearSignal), (payload) => {
        const s = readAgentSignal(payload);
        if (s === null) return;
        const p = payload as Record<string, unknown>;
        expect(Number.isInteger(s.id) && s.id >= 0 && s.id <= 0xffff_ffff).toBe(true);
        expect(s).toEqual({ id: p.id, kind: p.kind, agent: typeof p.agent === "string" ? p.agent : null });
        expect(KINDS).toContain(s.kind);
      }),
      500,
    );
  });

  it("reads back every signal the native side sends", () => {
    const sent = fc.record({ id: fc.integer({ min: 0, max: 0xffff_ffff }), kind: fc.constantFrom(...KINDS), agent: fc.option(agentName, { nil: null }) });
    checkProperty(
      fc.property(sent, (s) => {
        expect(readAgentSignal(JSON.parse(JSON.stringify(s)))).toEqual(s);
      }),
    );
  });

  it("keeps the attention centre consistent under any order of signals", () => {
    checkProperty(
      fc.property(fc.array(signal, { maxLength: 25 }), (signals: AgentSignal[]) => {
        // Sessions 1..3 sit in panes 11..13 of tabs 1..3; session 0 and 4 have no pane, pane 13 no tab.
        const store = createAttentionStore({ now: () => 1000 });
        const alerts: AgentAlert[] = [];
        const finished: LeafId[] = [];
        const ctx: SignalContext = {
          store,
          paneOf: (id) => (id >= 1 && id <= 3 ? asLeafId(10 + id) : null),
          tabOf: (leaf) => (leaf === 13 ? null : { id: leaf - 10, title: `tab ${leaf - 10}` }),
          activeTabId: () => 1,
          alert: (a) => alerts.push(a),
          activate: () => {},
          managedFinished: (leaf) => finished.push(leaf),
          managedExited: () => {},
        };
        const started = new Set<number>();
        let expectedAlerts = 0;
        for (const s of signals) {
          handleAgentSignal(s, ctx);
          const leaf = s.id >= 1 && s.id <= 2 ? 10 + s.id : null;
          if (leaf === null) continue;
          if (s.kind === "started") started.add(leaf);
          if (s.kind === "exited") started.delete(leaf);
          if ((s.kind === "attention" || s.kind === "finished") && started.has(leaf)) expectedAlerts++;
        }
        const sessions = store.getState().sessions;
        expect(Object.keys(sessions).map(Number).sort()).toEqual([...started].sort());
        expect(alerts).toHaveLength(expectedAlerts);
        for (const alert of alerts) {
          expect(typeof alert.title).toBe("string");
          expect(alert.title).not.toMatch(/\[object|function/);
          expect(alert.tabId).toBe(alert.leafId - 10);
        }
        expect(finished).toHaveLength(signals.filter((s) => s.kind === "finished" && s.id >= 1 && s.id <= 3).length);
      }),
    );
  });
});
