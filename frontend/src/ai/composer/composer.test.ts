import type { FileUIPart } from "ai";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { eachAnswer } from "../../lib/testing/cases";
import { sharedNative as fake } from "../../lib/testing/fake-native";
import { initialAgentMeta, useChatStore } from "../chat-store";
import { NULL_LIVE_BRIDGE } from "../live-bridge";
import { DESIGN_PRESET, type Snippet } from "../snippets";
import { MAX_TEXT_ATTACHMENT_BYTES, readChosenFile } from "./attachments";
import { INIT_PROMPT, orchestratorPrompt, parseCommandLine, runCommandLine, SLASH_COMMANDS } from "./commands";
import { buildUserMessage, type MessageInput, speaksOfTerminal } from "./message";
import { type ComposerDeps, createComposerStore } from "./store";
import {
  insertSnippetHandle,
  itemTrigger,
  mentionFiles,
  mentionTrigger,
  offersTerminal,
  popoverItems,
  removeHandleWord,
  removeMention,
  removeTrigger,
} from "./triggers";
import type { Attachment } from "./types";

vi.mock("../../ipc", () => import("../../lib/testing/mock-ipc"));

const review: Snippet = { id: "sn-r", handle: "review", name: "Review", description: "Checklist", content: "Check it." };

const image = (path?: string): Attachment => ({
  id: `img-${path ?? "pasted"}`,
  name: "shot.png",
  kind: "image",
  mediaType: "image/png",
  url: "data:image/png;base64,AAAA",
  size: 3,
  ...(path ? { path } : {}),
});
const terminalSelection: Attachment = { id: "sel-1", name: "Terminal selection", kind: "selection", mediaType: "text/plain", text: "$ ls\nboom", size: 9, source: "terminal" };
const editorSelection: Attachment = { id: "sel-2", name: "Editor selection", kind: "selection", mediaType: "text/plain", text: "let x = 1;", size: 10, source: "editor" };
const textFile: Attachment = { id: "path-/w/a.md", name: "a.md", kind: "text", mediaType: "text/markdown", text: "# A", size: 3 };

function input(over: Partial<MessageInput>): MessageInput {
  return {
    text: "",
    marker: null,
    attachments: [],
    pickedSnippets: [],
    pickedSkills: [],
    snippets: [DESIGN_PRESET, review],
    claude: true,
    terminalContext: () => "$ make\nerror: missing",
    terminalPrivate: () => false,
    readSkill: async () => "Skill body",
    ...over,
  };
}

const design = `<snippet name="design">\n${DESIGN_PRESET.content}\n</snippet>`;
const reviewBlock = '<snippet name="review">\nCheck it.\n</snippet>';
const terminalBlock = '<selection source="terminal">\n$ make\nerror: missing\n</selection>';

describe("message assembly", () => {
  it.each<[string, Partial<MessageInput>, string, number]>([
    ["plain text", { text: "hello" }, "hello", 0],
    [
      "every kind of block, in order",
      {
        text: "look at #review please",
        marker: "init",
        pickedSkills: [{ name: "lint", description: "", path: "/s/lint/SKILL.md" }],
        pickedSnippets: [DESIGN_PRESET],
        attachments: [textFile, editorSelection, image("/tmp/shot.png")],
      },
      [
        '<tavro-command name="init" />',
        '<skill name="lint">\nSkill body\n</skill>',
        design,
        reviewBlock,
        '<selection source="editor">\nlet x = 1;\n</selection>',
        '<file name="a.md" mediaType="text/markdown">\n# A\n</file>',
        '<image name="shot.png" path="/tmp/shot.png" />',
        "look at  please",
      ].join("\n\n"),
      1,
    ],
    ["a picked snippet also in the text gives one block", { text: "#design now", pickedSnippets: [DESIGN_PRESET] }, `${design}\n\nnow`, 0],
    ["an unknown handle stays in the text", { text: "use #nothing here" }, "use #nothing here", 0],
    ["an image in a claude session: reference line and file part", { attachments: [image("/tmp/shot.png")] }, '<image name="shot.png" path="/tmp/shot.png" />', 1],
    ["an image in a provider session: only the file part", { claude: false, attachments: [image("/tmp/shot.png")] }, "", 1],
    ["an image without a path has no reference line", { attachments: [image()] }, "", 1],
    ["a skill read twice by path gives one block", { text: "x", pickedSkills: [{ name: "a", description: "", path: "/p" }, { name: "a", description: "", path: "/p" }] }, '<skill name="a">\nSkill body\n</skill>\n\nx', 0],
    ["a blank or failing skill is left out", { text: "x", pickedSkills: [{ name: "a", description: "", path: "/p" }], readSkill: async () => "  \n" }, "x", 0],
    ["a failing skill is left out", { text: "x", pickedSkills: [{ name: "a", description: "", path: "/p" }], readSkill: () => Promise.reject(new Error("gone")) }, "x", 0],
  ])("%s", async (_title, over, text, fileParts) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const built = await buildUserMessage(input(over));
    expect(built.text).toBe(text);
    expect(built.files).toHaveLength(fileParts);
    if (fileParts) expect(built.files[0]).toEqual({ type: "file", mediaType: "image/png", url: "data:image/png;base64,AAAA", filename: "shot.png" } satisfies FileUIPart);
  });

  it.each<[string, Partial<MessageInput>, boolean]>([
    ["a request about the last command attaches the terminal once", { text: "why did the last command fail?" }, true],
    ["not with a terminal selection already attached", { text: "why did the last command fail?", attachments: [terminalSelection] }, false],
    ["not in a provider session", { text: "explain the error", claude: false }, false],
    ["not for a private terminal", { text: "explain the error", terminalPrivate: () => true }, false],
    ["not when the terminal is blank", { text: "explain the error", terminalContext: () => " \n " }, false],
    ["not when the text does not speak of it", { text: "write a haiku" }, false],
  ])("%s", async (_title, over, added) => {
    const built = await buildUserMessage(input(over));
    expect(built.terminalAdded).toBe(added);
    expect(built.text.split(terminalBlock).length - 1).toBe(added ? 1 : 0);
  });

  eachAnswer("speaks of the terminal: %j → %j", speaksOfTerminal, [
    ["What just   happened?", true],
    ["see the STACK TRACE", true],
    ["a stacktrace", true],
    ["in the terminal", true],
    ["the errors page", false],
    ["lastcommand", false],
    ["mother terminal", false],
    ["このエラーは何？", true],
    ["さっきの結果", true],
    ["何が起きた", true],
    ["エラーを直して", false],
  ]);
});

describe("slash commands", () => {
  const plan = () => {
    let active = false;
    return { active: () => active, toggle: () => (active = !active), disable: () => (active = false) };
  };

  eachAnswer("parses %j", parseCommandLine, [
    ["/plan", { sign: "/", name: "plan", arg: "" }],
    ["#claude-code  fix   the  build ", { sign: "#", name: "claude-code", arg: "fix the build" }],
    ["/", null],
    ["hello", null],
  ]);

  it("toggles plan mode, switches it off with off or exit, and sends nothing", () => {
    const p = plan();
    expect(runCommandLine("/plan", [], p)).toEqual({ kind: "message", message: "planOn" });
    expect(runCommandLine("/plan", [], p)).toEqual({ kind: "message", message: "planOff" });
    runCommandLine("/plan", [], p);
    expect(runCommandLine("/plan exit", [], p)).toEqual({ kind: "message", message: "planOff" });
    expect(runCommandLine("#plan off", [], p)).toEqual({ kind: "message", message: "planOff" });
  });

  it.each<[string, string, string[], unknown]>([
    ["/init replaces the text", "/init", [], { kind: "send", text: INIT_PROMPT, marker: "init" }],
    ["a picked command runs with the typed text dropped", "hello", ["init"], { kind: "send", text: INIT_PROMPT, marker: "init" }],
    ["claude-code builds the orchestrator prompt", "/claude-code add a test", [], { kind: "send", text: orchestratorPrompt("add a test"), marker: "claude-code" }],
    ["a picked claude-code takes the typed text as its request", "add a test", ["claude-code"], { kind: "send", text: orchestratorPrompt("add a test"), marker: "claude-code" }],
    ["claude-code alone shows its usage", "/claude-code", [], { kind: "message", message: "claudeCodeUsage" }],
    ["another slash word is sent as typed", "/compact now", [], { kind: "send", text: "/compact now", marker: null }],
    ["a snippet handle is not a command", "#design this", [], { kind: "send", text: "#design this", marker: null }],
    ["plain text", "  hi  ", [], { kind: "send", text: "hi", marker: null }],
  ])("%s", (_title, value, picked, outcome) => {
    expect(runCommandLine(value, picked as never, plan())).toEqual(outcome);
  });

  it("the orchestrator prompt holds the request between its tags", () => {
    expect(orchestratorPrompt("do X").split("\n").slice(0, 5)).toEqual([
      "The user wants to drive a Claude Code agent through you. Their request:",
      "",
      "<request>",
      "do X",
      "</request>",
    ]);
  });
});

describe("triggers", () => {
  const at = (text: string) => [text.replace("|", ""), text.indexOf("|")] as const;
  eachAnswer("item trigger of %j", (t: string) => itemTrigger(...at(t)), [
    ["#|", { sign: "#", start: 0, query: "" }],
    ["say /Ini|", { sign: "/", start: 4, query: "ini" }],
    ["x #de-sign| more", { sign: "#", start: 2, query: "de-sign" }],
    ["a#des|", null],
    ["path/to|", null],
    ["#a b|", null],
    ["#a.b|", null],
  ]);
  eachAnswer("mention trigger of %j", (t: string) => mentionTrigger(...at(t)), [
    ["@|", { start: 0, query: "" }],
    ["see @src/Ma|", { start: 4, query: "src/Ma" }],
    ["mail a@b|", null],
    ["@a b|", null],
  ]);
  eachAnswer("terminal option for %j", offersTerminal, [
    ["", true],
    ["Ter", true],
    ["terminal", true],
    ["x", false],
    ["terminals", false],
  ]);

  it("lists the first 30 matching paths, ignoring case", () => {
    const files = Array.from({ length: 40 }, (_, i) => `src/File${i}.ts`);
    expect(mentionFiles(files, "")).toHaveLength(30);
    expect(mentionFiles(files, "file3")).toEqual(["src/File3.ts", ...Array.from({ length: 10 }, (_, i) => `src/File3${i}.ts`)]);
  });

  it("lists commands then skills for '/', commands then snippets for '#'", () => {
    const skills = [{ name: "pdf", description: "Reads PDF files", path: "/s/pdf" }];
    const kinds = (sign: "#" | "/", query: string) =>
      popoverItems({ sign, start: 0, query }, skills, [DESIGN_PRESET, review]).map((i) =>
        i.kind === "command" ? i.command.name : i.kind === "skill" ? `skill:${i.skill.name}` : `snippet:${i.snippet.handle}`,
      );
    expect(kinds("/", "")).toEqual([...SLASH_COMMANDS.map((c) => c.name), "skill:pdf"]);
    expect(kinds("#", "")).toEqual([...SLASH_COMMANDS.map((c) => c.name), "snippet:design", "snippet:review"]);
    expect(kinds("/", "workspace")).toEqual(["init"]);
    expect(kinds("/", "pdf files")).toEqual(["skill:pdf"]);
    expect(kinds("#", "checklist")).toEqual(["snippet:review"]);
    expect(kinds("#", "zzz")).toEqual([]);
  });

  it.each([
    ["a snippet replaces the trigger and adds a blank", insertSnippetHandle("see #re", 4, 7, "review"), { text: "see #review ", caret: 12 }],
    ["no blank when white space follows", insertSnippetHandle("#re now", 0, 3, "review"), { text: "#review now", caret: 7 }],
    ["a command trigger goes with the white space after it", removeTrigger("/in   hello", 0, 3), { text: "hello", caret: 0 }],
    ["a mention goes without the text after it", removeMention("see @sr x", 4, 7), { text: "see  x", caret: 4 }],
  ])("%s", (_title, edit, expected) => {
    expect(edit).toEqual(expected);
  });

  eachAnswer("removing the review chip from %j", (t: string) => removeHandleWord(t, "review"), [
    ["#review this", "this"],
    ["check #review now #review", "check now #review"],
    ["#reviewer stays", "#reviewer stays"],
    ["a#review stays", "a#review stays"],
  ]);
});

describe("attachments", () => {
  beforeEach(() => fake.reset());

  it.each([
    [MAX_TEXT_ATTACHMENT_BYTES, true],
    [MAX_TEXT_ATTACHMENT_BYTES + 1, false],
  ])("a chosen text file of %i bytes is attached: %s", async (size, attached) => {
    const file = new File([new Uint8Array(size).fill(97)], "notes.txt", { lastModified: 7 });
    const got = await readChosenFile(file);
    expect(got === null).toBe(!attached);
    if (got) expect(got).toMatchObject({ id: `notes.txt-${size}-7`, kind: "text", mediaType: "text/plain" });
  });

  it("an image is read as a data URL and written to a temporary file", async () => {
    fake.commands.set("fs_write_temp_image", (args) => `/tmp/img-${String(args.mediaType).split("/")[1]}`);
    const got = await readChosenFile(new File([new Uint8Array([1, 2, 3])], "a.png", { type: "image/png", lastModified: 1 }));
    expect(got).toMatchObject({ kind: "image", mediaType: "image/png", url: "data:image/png;base64,AQID", path: "/tmp/img-png", size: 3 });
    expect(fake.calls.find(([cmd]) => cmd === "fs_write_temp_image")?.[1]).toEqual({ base64: "AQID", mediaType: "image/png" });
  });

  it("an image whose temporary file fails is attached without a path", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.failing.set("fs_write_temp_image", "disk full");
    const got = await readChosenFile(new File([new Uint8Array([1])], "a.gif", { type: "image/gif" }));
    expect(got?.path).toBeUndefined();
    expect(warn).toHaveBeenCalledWith("materializeImagePath failed:", "disk full");
  });
});

describe("the composer store", () => {
  const sent: Array<[string, { text?: string; files?: FileUIPart[] }]> = [];
  const toasts: string[] = [];
  let planActive = false;
  const deps: ComposerDeps = {
    sendUserMessage: async (id, message) => {
      sent.push([id, message]);
      return true;
    },
    stopActiveChat: () => {},
    claudeRunsSession: () => true,
    planMode: { active: () => planActive, toggle: () => (planActive = !planActive), disable: () => (planActive = false) },
    readSkill: async () => "skill text",
    snippets: () => [DESIGN_PRESET],
    toast: (m) => void toasts.push(m),
    toastError: (m) => void toasts.push(`error: ${m}`),
    text: (key) => key,
  };

  beforeEach(() => {
    fake.reset();
    sent.length = 0;
    toasts.length = 0;
    planActive = false;
    useChatStore.setState({
      activeSessionId: "s-1",
      agentMeta: { ...initialAgentMeta(), hitStepCap: true },
      mini: { open: false },
      pendingSelections: [],
      live: { ...NULL_LIVE_BRIDGE, getTerminalContext: () => "$ make\nerror: missing" },
    });
  });

  it("sends the assembled message, clears itself and opens the dock", async () => {
    const store = createComposerStore(deps);
    store.getState().addSnippet(DESIGN_PRESET);
    store.getState().setValue("#design what happened in the terminal?");
    await store.getState().submit();
    expect(sent).toEqual([["s-1", { text: `${design}\n\n${terminalBlock}\n\nwhat happened in the terminal?` }]]);
    expect(toasts).toEqual(["terminalAutoAttached"]);
    expect(store.getState()).toMatchObject({ value: "", files: [], pickedSnippets: [] });
    expect(useChatStore.getState().mini.open).toBe(true);
    expect(useChatStore.getState().agentMeta.hitStepCap).toBe(false);
  });

  it("runs /plan without sending, keeping the attachments", async () => {
    const store = createComposerStore(deps);
    store.getState().attachTerminal();
    store.getState().setValue("/plan");
    await store.getState().submit();
    expect(planActive).toBe(true);
    expect(toasts).toEqual(["planOn"]);
    expect(sent).toEqual([]);
    expect(store.getState().value).toBe("");
    expect(store.getState().files.map((f) => f.id)).toEqual(["terminal-context"]);
  });

  it("picking /plan from the list switches plan mode at once, and the message typed next is sent", async () => {
    const store = createComposerStore(deps);
    store.getState().addCommand(SLASH_COMMANDS.find((c) => c.name === "plan")!);
    expect(planActive).toBe(true);
    expect(toasts).toEqual(["planOn"]);
    expect(store.getState().pickedCommands).toEqual([]);
    store.getState().setValue("add a health check");
    await store.getState().submit();
    expect(sent).toEqual([["s-1", { text: "add a health check" }]]);
    expect(planActive).toBe(true);
  });

  it.each([
    ["while busy", () => useChatStore.getState().patchAgentMeta({ status: "streaming" }), "hi"],
    ["without an active session", () => useChatStore.setState({ activeSessionId: null }), "hi"],
    ["with nothing typed or attached", () => {}, "   "],
  ])("sends nothing %s", async (_title, arrange, value) => {
    arrange();
    const store = createComposerStore(deps);
    store.getState().setValue(value);
    await store.getState().submit();
    expect(sent).toEqual([]);
  });

  it.each([
    ["private", { isActiveTerminalPrivate: () => true }, "error: terminalPrivate"],
    ["blank", { getTerminalContext: () => "  " }, "error: terminalEmpty"],
  ])("attaching a %s terminal only says why not", (_title, live, toast) => {
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, ...live } });
    const store = createComposerStore(deps);
    store.getState().attachTerminal();
    expect(store.getState().files).toEqual([]);
    expect(toasts).toEqual([toast]);
  });

  it("attaching the terminal again replaces the earlier attachment", () => {
    let text = "one";
    useChatStore.setState({ live: { ...NULL_LIVE_BRIDGE, getTerminalContext: () => text } });
    const store = createComposerStore(deps);
    store.getState().attachTerminal();
    text = "two";
    store.getState().attachTerminal();
    expect(store.getState().files.map((f) => [f.id, f.name, f.text, f.source])).toEqual([["terminal-context", "Terminal", "two", "terminal"]]);
  });

  it("takes queued selections once, by id", () => {
    const store = createComposerStore(deps);
    useChatStore.getState().attachSelection("  let a = 1;  ", "editor");
    const queued = useChatStore.getState().pendingSelections[0]!;
    store.getState().takeSelections();
    useChatStore.setState({ pendingSelections: [queued] });
    store.getState().takeSelections();
    expect(store.getState().files.map((f) => [f.name, f.kind, f.text])).toEqual([["Editor selection", "selection", "let a = 1;"]]);
  });

  it("removing a snippet chip removes its handle from the text", () => {
    const store = createComposerStore(deps);
    store.getState().addSnippet(review);
    store.getState().addSnippet(review);
    store.getState().setValue("#review the diff");
    store.getState().removeSnippet(review.id);
    expect(store.getState()).toMatchObject({ value: "the diff", pickedSnippets: [] });
  });

  it.each([
    ["a dropped .txt file is ignored, a .PNG attached", ["/w/notes.txt", "/w/Shot.PNG"], ["path-/w/Shot.PNG"]],
    ["a dropped image already attached is not added again", ["/w/a.png", "/w/a.png"], ["path-/w/a.png"]],
  ])("%s", async (_title, paths, ids) => {
    fake.commands.set("fs_read_image_base64", () => ({ media_type: "image/png", base64: "AQID", size: 3 }));
    const store = createComposerStore(deps);
    await store.getState().attachImagePaths(paths);
    expect(store.getState().files.map((f) => f.id)).toEqual(ids);
    expect(store.getState().files[0]).toMatchObject({ name: paths.at(-1)!.split("/").pop(), url: "data:image/png;base64,AQID", path: paths.at(-1) });
    expect(fake.calls.filter(([cmd]) => cmd === "fs_read_image_base64").map(([, a]) => a.path)).toEqual(paths.filter((p) => /png$/i.test(p)));
  });

  it("attaches a text file by path once and skips one that is not text", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.commands.set("fs_read_file", (args) =>
      String(args.path).endsWith(".bin") ? { kind: "binary", size: 9 } : { kind: "text", content: "hi", size: 2 },
    );
    const store = createComposerStore(deps);
    await store.getState().attachFileByPath("/w/src/a.ts");
    await store.getState().attachFileByPath("/w/src/a.ts");
    await store.getState().attachFileByPath("/w/b.bin");
    expect(store.getState().files.map((f) => [f.id, f.name, f.text])).toEqual([["path-/w/src/a.ts", "a.ts", "hi"]]);
    expect(warn).toHaveBeenCalledWith("attachFileByPath: skipped non-text file", "/w/b.bin");
  });
});
