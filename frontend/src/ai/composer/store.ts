// The composer's state and operations, one store per main window. React-free, so that submitting
// can be driven in tests with the window's parts handed in.
import type { FileUIPart } from "ai";
import { createStore, type StoreApi } from "zustand/vanilla";
import { useChatStore } from "../chat-store";
import type { Snippet } from "../snippets";
import { readChosenFile, readDroppedImages, readFileByPath, withAttachments } from "./attachments";
import { runCommandLine, type PlanModeControl } from "./commands";
import { buildUserMessage } from "./message";
import { removeHandleWord } from "./triggers";
import { TERMINAL_ATTACHMENT_ID, type Attachment, type SkillRef, type SlashCommand, type SlashCommandName } from "./types";

export interface ComposerDeps {
  sendUserMessage(sessionId: string, message: { text?: string; files?: FileUIPart[] }): Promise<boolean>;
  stopActiveChat(): void;
  claudeRunsSession(): boolean;
  planMode: PlanModeControl;
  readSkill(path: string): Promise<string>;
  snippets(): readonly Snippet[];
  toast(message: string): void;
  toastError(message: string): void;
  /** The texts the composer shows as toasts, in the current language. */
  text(key: ComposerText): string;
}

export type ComposerText = "terminalPrivate" | "terminalEmpty" | "terminalAutoAttached" | "planOn" | "planOff" | "claudeCodeUsage";

export interface ComposerState {
  value: string;
  files: Attachment[];
  pickedSnippets: Snippet[];
  pickedCommands: SlashCommand[];
  pickedSkills: SkillRef[];
  isDropTarget: boolean;

  /** The new text, or how to make it from the current one. */
  setValue(value: string | ((current: string) => string)): void;
  addFiles(files: Iterable<File>): Promise<void>;
  attachFileByPath(path: string): Promise<void>;
  attachImagePaths(paths: readonly string[]): Promise<void>;
  removeFile(id: string): void;
  attachTerminal(): void;
  /** Moves the selections waiting in the dock store into the attachments. */
  takeSelections(): void;
  addSnippet(snippet: Snippet): void;
  removeSnippet(id: string): void;
  addCommand(command: SlashCommand): void;
  removeCommand(name: SlashCommandName): void;
  addSkill(skill: SkillRef): void;
  removeSkill(path: string): void;
  setDropTarget(over: boolean): void;
  /** Resolves once the message went out (or nothing was sent). */
  submit(): Promise<void>;
  stop(): void;
  /** The input registers how to focus it. */
  setFocusInput(focus: (() => void) | null): void;
  focus(): void;
}

export type ComposerStore = StoreApi<ComposerState>;

export const isBusyStatus = (status: string) => status === "thinking" || status === "streaming";

export function canSendNow(s: Pick<ComposerState, "value" | "files" | "pickedSnippets" | "pickedCommands" | "pickedSkills">, busy: boolean): boolean {
  if (busy) return false;
  return s.value.trim().length > 0 || s.files.length > 0 || s.pickedSnippets.length > 0 || s.pickedCommands.length > 0 || s.pickedSkills.length > 0;
}

const SELECTION_NAMES = { editor: "Editor selection", terminal: "Terminal selection" } as const;

export function createComposerStore(deps: ComposerDeps): ComposerStore {
  let focusInput: (() => void) | null = null;

  return createStore<ComposerState>()((set, get) => {
    const add = (added: readonly Attachment[]) => set((s) => ({ files: withAttachments(s.files, added) }));

    return {
      value: "",
      files: [],
      pickedSnippets: [],
      pickedCommands: [],
      pickedSkills: [],
      isDropTarget: false,

      setValue: (value) => set((s) => ({ value: typeof value === "function" ? value(s.value) : value })),
      addFiles: async (files) => {
        const read: Attachment[] = [];
        for (const file of files) {
          try {
            const a = await readChosenFile(file);
            if (a) read.push(a);
          } catch (error) {
            console.warn("addFiles failed:", error);
          }
        }
        add(read);
      },
      attachFileByPath: async (path) => {
        try {
          const a = await readFileByPath(path);
          if (!a) return;
          add([a]);
          get().focus();
        } catch (error) {
          console.error("attachFileByPath failed:", error);
        }
      },
      attachImagePaths: async (paths) => {
        try {
          add(await readDroppedImages(paths));
        } catch (error) {
          console.error("attachImagePaths failed:", error);
        }
      },
      removeFile: (id) => set((s) => ({ files: s.files.filter((f) => f.id !== id) })),
      attachTerminal: () => {
        const live = useChatStore.getState().live;
        if (live.isActiveTerminalPrivate()) {
          deps.toastError(deps.text("terminalPrivate"));
          return;
        }
        const context = live.getTerminalContext();
        if (!context || !context.trim()) {
          deps.toastError(deps.text("terminalEmpty"));
          return;
        }
        const terminal: Attachment = {
          id: TERMINAL_ATTACHMENT_ID,
          name: "Terminal",
          kind: "selection",
          mediaType: "text/plain",
          text: context,
          size: context.length,
          source: "terminal",
        };
        set((s) => ({ files: [...s.files.filter((f) => f.id !== TERMINAL_ATTACHMENT_ID), terminal] }));
      },
      takeSelections: () => {
        const waiting = useChatStore.getState().consumeSelections();
        if (waiting.length === 0) return;
        add(
          waiting.map((sel) => ({
            id: sel.id,
            name: SELECTION_NAMES[sel.source],
            kind: "selection",
            mediaType: "text/plain",
            text: sel.text,
            size: sel.text.length,
            source: sel.source,
          })),
        );
      },
      addSnippet: (snippet) =>
        set((s) => (s.pickedSnippets.some((x) => x.id === snippet.id) ? s : { pickedSnippets: [...s.pickedSnippets, snippet] })),
      removeSnippet: (id) =>
        set((s) => {
          const snippet = s.pickedSnippets.find((x) => x.id === id);
          if (!snippet) return s;
          return { pickedSnippets: s.pickedSnippets.filter((x) => x.id !== id), value: removeHandleWord(s.value, snippet.handle) };
        }),
      addCommand: (command) => {
        // Plan mode is a switch: picked, it switches at once, and the message typed next is
        // sent as a message (as a chip it would be read as the switch's argument and dropped).
        if (command.name === "plan") {
          const outcome = runCommandLine(command.invocation, [], deps.planMode);
          if (outcome.kind === "message") deps.toast(deps.text(outcome.message));
          return;
        }
        set((s) => (s.pickedCommands.some((x) => x.name === command.name) ? s : { pickedCommands: [...s.pickedCommands, command] }));
      },
      removeCommand: (name) => set((s) => ({ pickedCommands: s.pickedCommands.filter((x) => x.name !== name) })),
      addSkill: (skill) => set((s) => (s.pickedSkills.some((x) => x.path === skill.path) ? s : { pickedSkills: [...s.pickedSkills, skill] })),
      removeSkill: (path) => set((s) => ({ pickedSkills: s.pickedSkills.filter((x) => x.path !== path) })),
      setDropTarget: (isDropTarget) => {
        if (get().isDropTarget !== isDropTarget) set({ isDropTarget });
      },
      submit: async () => {
        const s = get();
        const chat = useChatStore.getState();
        if (!canSendNow(s, isBusyStatus(chat.agentMeta.status))) return;
        const outcome = runCommandLine(
          s.value,
          s.pickedCommands.map((c) => c.name),
          deps.planMode,
        );
        if (outcome.kind === "message") {
          // The command ran; its chip goes with the text, the attachments stay.
          set({ value: "", pickedCommands: [] });
          deps.toast(deps.text(outcome.message));
          return;
        }
        const sessionId = chat.activeSessionId;
        if (!sessionId) return;
        chat.patchAgentMeta({ hitStepCap: false, compactionNotice: null });
        if (!chat.mini.open) chat.openMini();
        set({ value: "", files: [], pickedSnippets: [], pickedCommands: [], pickedSkills: [] });
        get().focus();
        const live = chat.live;
        try {
          const message = await buildUserMessage({
            text: outcome.text,
            marker: outcome.marker,
            attachments: s.files,
            pickedSnippets: s.pickedSnippets,
            pickedSkills: s.pickedSkills,
            snippets: deps.snippets(),
            claude: deps.claudeRunsSession(),
            terminalContext: () => live.getTerminalContext(),
            terminalPrivate: () => live.isActiveTerminalPrivate(),
            readSkill: deps.readSkill,
          });
          if (message.terminalAdded) deps.toast(deps.text("terminalAutoAttached"));
          await deps.sendUserMessage(sessionId, {
            ...(message.text ? { text: message.text } : {}),
            ...(message.files.length > 0 ? { files: message.files } : {}),
          });
        } catch (error) {
          console.error("[tavro] sending the message failed:", error);
        }
      },
      stop: () => deps.stopActiveChat(),
      setFocusInput: (focus) => {
        focusInput = focus;
      },
      focus: () => focusInput?.(),
    };
  });
}
