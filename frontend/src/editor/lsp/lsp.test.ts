// The language-server client against a scripted server: document sync, position conversion,
// diagnostics, rename edits and the hover markup.
import { type Diagnostic, forEachDiagnostic } from "@codemirror/lint";
import { EditorSelection, EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { TavroLspClient } from "./client";
import { mapDiagnostics } from "./diagnostics";
import { formatDocumentAndWait, languageServerWithTransport, lspInteractions, renameAt } from "./features";
import type { LspTransport } from "./jsonrpc";
import { markdownToSafeHtml, renderContents } from "./markdown";
import { columnFromLsp, columnToLsp, offsetFromPosition, positionFromOffset } from "./positions";
import type { TextEdit } from "./protocol";
import { applyOffsetEdits, editsByUri, toOffsetEdits } from "./workspace-edit";

/** A server in the test: records what the client sent and answers requests by method. */
class ScriptedServer implements LspTransport {
  readonly sent: Array<{ id?: number; method?: string; params?: any; result?: unknown }> = [];
  capabilities: Record<string, unknown> = {};
  answers = new Map<string, (params: any) => unknown>();
  private message: (text: string) => void = () => {};
  private closeCb: () => void = () => {};
  send(text: string) {
    const msg = JSON.parse(text);
    this.sent.push(msg);
    if (msg.id === undefined || msg.method === undefined) return;
    const result = msg.method === "initialize" ? { capabilities: this.capabilities } : (this.answers.get(msg.method)?.(msg.params) ?? null);
    queueMicrotask(() => this.message(JSON.stringify({ jsonrpc: "2.0", id: msg.id, result })));
  }
  push(message: unknown) {
    this.message(JSON.stringify(message));
  }
  onMessage(cb: (text: string) => void) {
    this.message = cb;
  }
  onClose(cb: () => void) {
    this.closeCb = cb;
  }
  onError() {}
  close() {
    this.closeCb();
  }
  notifications(method: string) {
    return this.sent.filter((m) => m.method === method && m.id === undefined);
  }
}

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

const URI = "file:///p/a.ts";

async function editor(doc: string, server = new ScriptedServer(), uri = URI) {
  const client = new TavroLspClient({ transport: server, rootUri: "file:///p", workspaceFolders: [{ uri: "file:///p", name: "p" }] });
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc,
      extensions: [
        lspInteractions({ client, documentUri: uri, onExternal: () => {} }),
        languageServerWithTransport({ client, transport: server, rootUri: "file:///p", workspaceFolders: null, documentUri: uri, languageId: "typescript", synchronizationMethod: "incremental" }),
      ],
    }),
  });
  views.push(view);
  await client.initializePromise;
  await Promise.resolve();
  return { client, view, server };
}

describe("document sync", () => {
  it("opens at version 0 and numbers each change from 1", async () => {
    const { view, server } = await editor("let a = 1;\n");
    expect(server.notifications("textDocument/didOpen")[0]!.params).toEqual({
      textDocument: { uri: URI, languageId: "typescript", text: "let a = 1;\n", version: 0 },
    });
    view.dispatch({ changes: { from: 4, to: 5, insert: "bb" } });
    view.dispatch({ changes: { from: 0, insert: "// x\n" } });
    const changes = server.notifications("textDocument/didChange").map((m) => m.params);
    expect(changes).toEqual([
      { textDocument: { uri: URI, version: 1 }, contentChanges: [{ range: { start: { line: 0, character: 4 }, end: { line: 0, character: 5 } }, text: "bb" }] },
      { textDocument: { uri: URI, version: 2 }, contentChanges: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, text: "// x\n" }] },
    ]);
  });

  it.each([
    {
      name: "multi-cursor insert: one entry per range, highest start first, old positions",
      doc: "ab\ncd\nef",
      changes: [{ from: 1, insert: "X" }, { from: 4, insert: "Y" }, { from: 7, insert: "Z" }],
      want: [
        { range: { start: { line: 2, character: 1 }, end: { line: 2, character: 1 } }, text: "Z" },
        { range: { start: { line: 1, character: 1 }, end: { line: 1, character: 1 } }, text: "Y" },
        { range: { start: { line: 0, character: 1 }, end: { line: 0, character: 1 } }, text: "X" },
      ],
    },
    {
      name: "a deletion across lines",
      doc: "one\ntwo\nthree",
      changes: [{ from: 2, to: 9 }],
      want: [{ range: { start: { line: 0, character: 2 }, end: { line: 2, character: 1 } }, text: "" }],
    },
    {
      name: "columns after an astral character count two units",
      doc: "x😀y",
      changes: [{ from: 3, to: 4, insert: "z" }],
      want: [{ range: { start: { line: 0, character: 3 }, end: { line: 0, character: 4 } }, text: "z" }],
    },
  ])("$name", async ({ doc, changes, want }) => {
    const { view, server } = await editor(doc);
    view.dispatch({ changes });
    const sent = server.notifications("textDocument/didChange");
    expect(sent).toHaveLength(1);
    expect(sent[0]!.params.contentChanges).toEqual(want);
    // Applying them in order to the old text gives the new one.
    const byOffsets = toOffsetEdits(Text.of(doc.split("\n")), []);
    expect(byOffsets).toEqual([]);
    let text = doc;
    for (const c of want) {
      const t = Text.of(text.split("\n"));
      text = applyOffsetEdits(text, toOffsetEdits(t, [{ range: c.range, newText: c.text }]));
    }
    expect(text).toBe(view.state.doc.toString());
  });

  it("sends nothing before the server is initialised: the open carries the text", async () => {
    const server = new ScriptedServer();
    const client = new TavroLspClient({ transport: server, rootUri: null, workspaceFolders: null });
    const view = new EditorView({
      state: EditorState.create({ doc: "a", extensions: languageServerWithTransport({ client, rootUri: null, workspaceFolders: null, documentUri: URI, languageId: "ts", synchronizationMethod: "incremental" }) }),
    });
    views.push(view);
    view.dispatch({ changes: { from: 1, insert: "b" } });
    await client.initializePromise;
    await Promise.resolve();
    expect(server.notifications("textDocument/didChange")).toHaveLength(0);
    expect(server.notifications("textDocument/didOpen")[0]!.params.textDocument.text).toBe("ab");
  });
});

describe("positions", () => {
  // "a😀é中b": a (1 byte), 😀 (4 bytes, 2 UTF-16 units, 1 code point), é (2), 中 (3), b (1).
  const line = "a😀é中b";
  it.each([
    // [utf-16 column, utf-8 byte column, utf-32 column]
    [0, 0, 0],
    [1, 1, 1],
    [3, 5, 2],
    [4, 7, 3],
    [5, 10, 4],
    [6, 11, 5],
  ])("UTF-16 column %i is byte %i and code point %i", (u16, u8, u32) => {
    expect(columnToLsp(line, u16, "utf-8")).toBe(u8);
    expect(columnFromLsp(line, u8, "utf-8")).toBe(u16);
    expect(columnToLsp(line, u16, "utf-32")).toBe(u32);
    expect(columnFromLsp(line, u32, "utf-32")).toBe(u16);
    expect(columnToLsp(line, u16, "utf-16")).toBe(u16);
  });

  it.each([
    ["a byte inside the emoji lands on its start", 3, "utf-8", 1],
    ["a byte past the end clamps to the line's length", 99, "utf-8", 6],
    ["a UTF-16 column past the end clamps too", 99, "utf-16", 6],
  ] as const)("%s", (_name, column, encoding, want) => {
    expect(columnFromLsp(line, column, encoding)).toBe(want);
  });

  it("maps lines beyond the document to nothing (or its end when asked)", () => {
    const doc = Text.of(["ab", "c😀d"]);
    expect(offsetFromPosition(doc, { line: 1, character: 3 })).toBe(6);
    expect(offsetFromPosition(doc, { line: 1, character: 5 }, "utf-8")).toBe(6);
    expect(offsetFromPosition(doc, { line: 2, character: 0 })).toBeNull();
    expect(offsetFromPosition(doc, { line: 2, character: 0 }, "utf-16", true)).toBe(doc.length);
    expect(positionFromOffset(doc, 6, "utf-8")).toEqual({ line: 1, character: 5 });
  });
});

describe("diagnostics", () => {
  const doc = Text.of(["const x: number = 'a';", "😀 = y"]);
  const range = (l1: number, c1: number, l2: number, c2: number) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });
  it("maps ranges and severities, drops what lies beyond the document and sorts by start", () => {
    const got = mapDiagnostics(doc, [
      { range: range(1, 5, 1, 6), severity: 1, message: "y?", source: "ts", code: 2304 },
      { range: range(0, 6, 0, 7), severity: 2, message: "unused" },
      { range: range(0, 18, 0, 21), severity: 3, message: "info" },
      { range: range(0, 0, 0, 5), severity: 4, message: "hint" },
      { range: range(5, 0, 5, 1), severity: 1, message: "gone" },
    ]);
    expect(got.map((d) => [d.from, d.to, d.severity, d.message, d.source])).toEqual([
      [0, 5, "info", "hint", undefined],
      [6, 7, "warning", "unused", undefined],
      [18, 21, "info", "info", undefined],
      [28, 29, "error", "y?", "ts(2304)"],
    ]);
  });
  it("converts byte columns for a server that chose UTF-8", () => {
    const [d] = mapDiagnostics(doc, [{ range: range(1, 7, 1, 8), severity: 1, message: "y" }], "utf-8");
    expect([d!.from, d!.to]).toEqual([28, 29]);
  });
  it("reaches the editor for its own document only", async () => {
    const { view, server } = await editor("let a = b;\n");
    server.push({ jsonrpc: "2.0", method: "textDocument/publishDiagnostics", params: { uri: "file:///p/other.ts", diagnostics: [{ range: range(0, 0, 0, 1), message: "no" }] } });
    server.push({ jsonrpc: "2.0", method: "textDocument/publishDiagnostics", params: { uri: URI, diagnostics: [{ range: range(0, 8, 0, 9), severity: 1, message: "Cannot find name 'b'." }] } });
    const got: Diagnostic[] = [];
    forEachDiagnostic(view.state, (d) => got.push(d));
    expect(got.map((d) => [d.from, d.to, d.message])).toEqual([[8, 9, "Cannot find name 'b'."]]);
  });
});

describe("rename edits", () => {
  const edit = (l: number, c1: number, c2: number, newText: string): TextEdit => ({ range: { start: { line: l, character: c1 }, end: { line: l, character: c2 } }, newText });
  it("groups changes and documentChanges by document", () => {
    const by = editsByUri({
      changes: { "file:///a": [edit(0, 0, 1, "A")] },
      documentChanges: [
        { textDocument: { uri: "file:///b", version: 3 }, edits: [edit(1, 0, 1, "B")] },
        { kind: "create" },
        { textDocument: { uri: "file:///a", version: null }, edits: [edit(2, 0, 1, "C")] },
      ],
    });
    expect([...by.keys()]).toEqual(["file:///a", "file:///b"]);
    expect(by.get("file:///a")!.map((e) => e.newText)).toEqual(["A", "C"]);
  });
  it("applies edits given in any order as one change of the old text", () => {
    const text = "foo(foo);\nfoo";
    const doc = Text.of(text.split("\n"));
    const edits = toOffsetEdits(doc, [edit(1, 0, 3, "bar"), edit(0, 4, 7, "bar"), edit(0, 0, 3, "bar")]);
    expect(applyOffsetEdits(text, edits)).toBe("bar(bar);\nbar");
  });
  it("renames here, in another view of the client, and hands other files on", async () => {
    const server = new ScriptedServer();
    server.capabilities = { renameProvider: true };
    server.answers.set("textDocument/rename", (p) => {
      expect(p.newName).toBe("total");
      return {
        changes: {
          [URI]: [edit(0, 4, 7, "total")],
          "file:///p/b.ts": [edit(0, 9, 12, "total")],
          "file:///p/c.ts": [edit(1, 0, 3, "total")],
        },
      };
    });
    const a = await editor("let sum = 1;", server);
    const b = new EditorView({
      state: EditorState.create({
        doc: "import { sum } from './a';",
        extensions: languageServerWithTransport({ client: a.client, rootUri: null, workspaceFolders: null, documentUri: "file:///p/b.ts", languageId: "typescript" }),
      }),
    });
    views.push(b);
    const external: Array<[string, TextEdit[]]> = [];
    a.view.dispatch({ selection: EditorSelection.cursor(5) });
    expect(await renameAt(a.view, 5, "total", (uri, edits) => void external.push([uri, edits]))).toBe(true);
    expect(a.view.state.doc.toString()).toBe("let total = 1;");
    expect(b.state.doc.toString()).toBe("import { total } from './a';");
    expect(external).toEqual([["file:///p/c.ts", [edit(1, 0, 3, "total")]]]);
  });
});

describe("formatting", () => {
  it("drops the answer when the document changed while waiting", async () => {
    const server = new ScriptedServer();
    server.capabilities = { documentFormattingProvider: true };
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    server.answers.set("textDocument/formatting", () => [edit(0, 0, 99, "formatted")]);
    const { view } = await editor("a  =  1", server);
    // Answered after a keystroke: nothing applied.
    const sendOrig = server.send.bind(server);
    server.send = (text: string) => {
      const msg = JSON.parse(text);
      if (msg.method === "textDocument/formatting") void gate.then(() => sendOrig(text));
      else sendOrig(text);
    };
    const pending = formatDocumentAndWait(view);
    view.dispatch({ changes: { from: 7, insert: ";" } });
    release();
    expect(await pending).toBe(false);
    expect(view.state.doc.toString()).toBe("a  =  1;");
    server.send = sendOrig;
    expect(await formatDocumentAndWait(view)).toBe(true);
    expect(view.state.doc.toString()).toBe("formatted");
  });
  function edit(l: number, c1: number, c2: number, newText: string): TextEdit {
    return { range: { start: { line: l, character: c1 }, end: { line: l, character: c2 } }, newText };
  }
});

describe("documentation markup", () => {
  it.each([
    ["raw HTML shows as text", "a <b onclick=x>b</b>", (h: string) => !h.includes("<b") && h.includes("&lt;b")],
    ["a javascript: link loses its target", "[x](javascript:alert(1))", (h: string) => !/javascript:/i.test(h)],
    ["script tags never survive", "<script>alert(1)</script>", (h: string) => !h.includes("<script")],
    ["an image's handler is stripped", "![a](x.png)", (h: string) => !/onerror/i.test(h)],
    ["code fences stay code", "```ts\nlet a = 1\n```", (h: string) => h.includes("<pre><code")],
  ])("%s", (_name, md, ok) => {
    expect(ok(markdownToSafeHtml(md))).toBe(true);
  });
  it("joins lists: text escaped beside markup, plain text with a blank line", () => {
    expect(renderContents([{ kind: "markdown", value: "**a**" }, "<i>"])).toEqual({ html: "<p><strong>a</strong></p>\n<br><br>&lt;i&gt;" });
    expect(renderContents(["a", { kind: "plaintext", value: "b" }])).toEqual({ text: "a\n\nb" });
    expect(renderContents({ kind: "markdown", value: "" })).toBeNull();
  });
});
