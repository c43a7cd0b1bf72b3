// The chips row and the input, with the "#"/"/" item popover and the "@" mention popover.
import { Cancel01Icon, CodeIcon, ComputerTerminal01Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import { type KeyboardEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { FileTypeIcon } from "../../explorer/file-icons";
import { useT } from "../../i18n";
import { cn } from "../../lib/utils";
import { Spinner } from "../../ui";
import { useChatStore } from "../chat-store";
import { skillsStore } from "../skills-store";
import { useSnippetsStore } from "../snippets";
import { cachedFileIndex, fileIndex } from "./file-index";
import { useComposerPart, useComposerStore } from "./context";
import { isBusyStatus } from "./store";
import {
  type Edit,
  insertSnippetHandle,
  itemTrigger,
  type ItemTrigger,
  joinRoot,
  mentionFiles,
  mentionTrigger,
  type MentionTrigger,
  offersTerminal,
  type PopoverItem,
  popoverItems,
  removeMention,
  removeTrigger,
} from "./triggers";
import type { Attachment } from "./types";

const MENTION_DEBOUNCE_MS = 50;
const MAX_INPUT_HEIGHT = 160;
// One line: its line height and padding.
const MIN_INPUT_HEIGHT = 36;

type MentionRow = { kind: "terminal" } | { kind: "file"; rel: string };

export function ComposerInput() {
  const t = useT();
  // The text lives in the input itself while the user types: a key costs no render of the
  // composer (in the web view a render per key was most of the lag). The store hears of every
  // change, and text set from elsewhere (a prefill, a transcript, a pick) goes into the input.
  const store = useComposerStore();
  const composer = useComposerPart((s) => ({
    setValue: s.setValue,
    setFocusInput: s.setFocusInput,
    addSnippet: s.addSnippet,
    addSkill: s.addSkill,
    addCommand: s.addCommand,
    attachTerminal: s.attachTerminal,
    attachFileByPath: s.attachFileByPath,
    addFiles: s.addFiles,
    submit: s.submit,
  }));
  const { setValue } = composer;
  const isBusy = useChatStore((s) => isBusyStatus(s.agentMeta.status));
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const value = () => inputRef.current?.value ?? store.getState().value;
  const [item, setItem] = useState<ItemTrigger | null>(null);
  const [mention, setMention] = useState<MentionTrigger | null>(null);
  const [itemDismissed, setItemDismissed] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const skills = skillsStore((s) => s.skills);
  const snippets = useSnippetsStore((s) => s.snippets);
  const focusSignal = useChatStore((s) => s.focusSignal);

  const focus = useCallback(() => inputRef.current?.focus(), []);
  const { setFocusInput } = composer;
  useEffect(() => {
    setFocusInput(focus);
    return () => setFocusInput(null);
  }, [focus, setFocusInput]);

  useEffect(() => {
    skillsStore
      .getState()
      .hydrate()
      .catch((error: unknown) => console.warn("[tavro] skills list failed:", error));
  }, []);

  // The input grows with its text up to its limit. Typing on only needs the text's height, read
  // once a frame; a box that may have to shrink is measured collapsed, only after a deletion.
  const grow = useRef({ frame: 0, length: 0 });
  const fit = useCallback(() => {
    if (grow.current.frame) return;
    grow.current.frame = requestAnimationFrame(() => {
      grow.current.frame = 0;
      const el = inputRef.current;
      if (!el) return;
      const shorter = el.value.length < grow.current.length;
      grow.current.length = el.value.length;
      if (shorter && el.clientHeight > MIN_INPUT_HEIGHT) el.style.height = "auto";
      else if (el.scrollHeight <= el.clientHeight) return;
      el.style.height = `${Math.min(el.scrollHeight, MAX_INPUT_HEIGHT)}px`;
    });
  }, []);
  useEffect(() => () => cancelAnimationFrame(grow.current.frame), []);

  // Text set from elsewhere goes into the input.
  useEffect(() => {
    const show = (text: string) => {
      const el = inputRef.current;
      if (!el || el.value === text) return;
      el.value = text;
      fit();
    };
    show(store.getState().value);
    return store.subscribe((s) => show(s.value));
  }, [store, fit]);

  // Each focus request focuses the input, putting a waiting prefill in front of the text.
  useEffect(() => {
    if (focusSignal === 0) return;
    const prefill = useChatStore.getState().consumePrefill();
    if (prefill) setValue(prefill + store.getState().value);
    requestAnimationFrame(() => {
      const el = inputRef.current;
      if (!el) return;
      el.focus();
      if (prefill) el.setSelectionRange(prefill.length, prefill.length);
    });
  }, [focusSignal, setValue, store]);

  // When a request ends the input takes the focus again.
  const wasBusy = useRef(isBusy);
  useEffect(() => {
    if (wasBusy.current && !isBusy) requestAnimationFrame(focus);
    wasBusy.current = isBusy;
  }, [isBusy, focus]);

  // The triggers are looked at on every change, key release, click and selection change; the
  // state changes (and the input redraws) only when a trigger does.
  const recompute = useCallback((text: string, caret: number) => {
    const found = itemTrigger(text, caret);
    const mentioned = found ? null : mentionTrigger(text, caret);
    setItem((was) => (sameTrigger(was, found) ? was : found));
    setMention((was) => (sameTrigger(was, mentioned) ? was : mentioned));
  }, []);
  const recomputeFromInput = () => {
    const el = inputRef.current;
    if (el) recompute(el.value, el.selectionStart ?? el.value.length);
  };

  // ---- mention list ----
  const [mentionQuery, setMentionQuery] = useState<string | null>(null);
  useEffect(() => {
    if (!mention) {
      setMentionQuery(null);
      return;
    }
    const timer = setTimeout(() => setMentionQuery(mention.query), MENTION_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [mention]);

  const root = mention ? useChatStore.getState().live.getWorkspaceRoot() : null;
  const [index, setIndex] = useState<{ root: string; files: string[]; truncated: boolean } | null>(null);
  const [indexing, setIndexing] = useState(false);
  const mentionOpen = mention !== null;
  useEffect(() => {
    if (!mentionOpen || !root) return;
    const kept = cachedFileIndex(root);
    if (kept) setIndex({ root, ...kept });
    let live = true;
    setIndexing(true);
    fileIndex(root)
      .then((found) => live && setIndex({ root, files: found.files, truncated: found.truncated }))
      .catch((error: unknown) => console.warn("[tavro] workspace file list failed:", error))
      .finally(() => live && setIndexing(false));
    return () => {
      live = false;
    };
  }, [mentionOpen, root]);

  const mentionRows = useMemo<MentionRow[]>(() => {
    if (mentionQuery === null) return [];
    const rows: MentionRow[] = offersTerminal(mentionQuery) ? [{ kind: "terminal" }] : [];
    if (index && index.root === root) for (const rel of mentionFiles(index.files, mentionQuery)) rows.push({ kind: "file", rel });
    return rows;
  }, [mentionQuery, index, root]);

  const items = useMemo(() => (item && !itemDismissed ? popoverItems(item, skills, snippets) : null), [item, itemDismissed, skills, snippets]);
  const rows: readonly unknown[] | null = items ?? (mention ? mentionRows : null);
  const rowCount = rows?.length ?? 0;

  // The highlight returns to the first row when a popover opens or closes or the query changes.
  const popoverKey = items ? `item:${item?.sign}${item?.query}` : mention ? `mention:${mentionQuery}` : "none";
  useEffect(() => setHighlight(0), [popoverKey]);

  const applyEdit = (edit: Edit) => {
    setValue(edit.text);
    recompute(edit.text, edit.caret);
    requestAnimationFrame(() => {
      const el = inputRef.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(edit.caret, edit.caret);
    });
  };

  const caret = () => inputRef.current?.selectionStart ?? value().length;

  const pickItem = (picked: PopoverItem) => {
    if (!item) return;
    const end = caret();
    if (picked.kind === "snippet") {
      composer.addSnippet(picked.snippet);
      applyEdit(insertSnippetHandle(value(), item.start, end, picked.snippet.handle));
    } else {
      if (picked.kind === "skill") composer.addSkill(picked.skill);
      else composer.addCommand(picked.command);
      applyEdit(removeTrigger(value(), item.start, end));
    }
  };

  const pickMention = (row: MentionRow) => {
    if (!mention) return;
    applyEdit(removeMention(value(), mention.start, caret()));
    if (row.kind === "terminal") composer.attachTerminal();
    else if (root) void composer.attachFileByPath(joinRoot(root, row.rel));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (rows) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        if (rowCount > 0) setHighlight((h) => Math.max(0, Math.min(rowCount - 1, h + (e.key === "ArrowDown" ? 1 : -1))));
        return;
      }
      if ((e.key === "Enter" || e.key === "Tab") && !e.shiftKey) {
        if (rowCount > 0) {
          e.preventDefault();
          const at = Math.min(highlight, rowCount - 1);
          if (items) pickItem(items[at]!);
          else pickMention(mentionRows[at]!);
          return;
        }
        if (e.key === "Tab") return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (items) setItemDismissed(true);
        else if (mention) applyEdit(removeMention(value(), mention.start, caret()));
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void composer.submit();
    }
  };

  const onPaste = (e: React.ClipboardEvent<HTMLTextAreaElement>) => {
    const images = Array.from(e.clipboardData.files).filter((f) => f.type.startsWith("image/"));
    if (images.length === 0) return;
    e.preventDefault();
    void composer.addFiles(images);
  };

  return (
    <div className="relative flex flex-col gap-1.5">
      <ChipsRow />
      {items && <ItemPopover items={items} highlight={highlight} onPick={pickItem} onHover={setHighlight} />}
      {!items && mention && (
        <MentionPopover
          rows={mentionRows}
          root={root}
          loading={indexing && !(index && index.root === root)}
          truncated={!!index && index.root === root && index.truncated}
          highlight={highlight}
          onPick={pickMention}
          onHover={setHighlight}
        />
      )}
      <textarea
        ref={inputRef}
        data-testid="ai-composer-input"
        rows={1}
        defaultValue={store.getState().value}
        placeholder={t("ai.composer.placeholder")}
        className="max-h-40 min-h-9 w-full resize-none bg-transparent px-2.5 py-2 text-[13px] leading-5 outline-none placeholder:text-muted-foreground"
        onChange={(e) => {
          setValue(e.target.value);
          setItemDismissed(false);
          recompute(e.target.value, e.target.selectionStart ?? e.target.value.length);
          fit();
        }}
        onKeyDown={onKeyDown}
        onKeyUp={(e) => {
          if (!["ArrowDown", "ArrowUp", "Enter", "Tab", "Escape"].includes(e.key)) recomputeFromInput();
        }}
        onClick={() => {
          setItemDismissed(false);
          recomputeFromInput();
        }}
        onSelect={recomputeFromInput}
        onPaste={onPaste}
      />
    </div>
  );
}

function sameTrigger<T extends { start: number; query: string }>(a: T | null, b: T | null): boolean {
  if (a === null || b === null) return a === b;
  return a.start === b.start && a.query === b.query && (a as { sign?: string }).sign === (b as { sign?: string }).sign;
}

const rowClass = (active: boolean) =>
  cn("flex w-full cursor-default items-center gap-2 rounded-md px-2 py-1 text-left text-xs", active && "bg-accent text-accent-foreground");

const keepFocus = (e: React.MouseEvent) => e.preventDefault();

function PopoverFrame({ children }: { children: React.ReactNode }) {
  return (
    <div
      role="listbox"
      className="absolute bottom-full left-0 z-30 mb-1 max-h-64 w-full overflow-y-auto rounded-lg border border-border bg-popover p-1 text-popover-foreground shadow-lg"
      onMouseDown={keepFocus}
    >
      {children}
    </div>
  );
}

const groupLabel = "px-2 pt-1.5 pb-0.5 text-[11px] font-medium text-muted-foreground";

function ItemPopover({ items, highlight, onPick, onHover }: { items: PopoverItem[]; highlight: number; onPick(item: PopoverItem): void; onHover(i: number): void }) {
  const t = useT();
  if (items.length === 0) {
    return (
      <PopoverFrame>
        <div className="px-2 py-1.5 text-xs text-muted-foreground">{t("ai.composer.noItems")}</div>
      </PopoverFrame>
    );
  }
  const groups = [
    ["command", t("ai.composer.prebuiltSnippets")],
    ["skill", t("ai.composer.skills")],
    ["snippet", t("ai.composer.snippets")],
  ] as const;
  return (
    <PopoverFrame>
      {groups.map(([kind, label]) => {
        const rows = items.map((it, i) => [it, i] as const).filter(([it]) => it.kind === kind);
        if (rows.length === 0) return null;
        return (
          <div key={kind}>
            <div className={groupLabel}>{label}</div>
            {rows.map(([it, i]) => (
              <button key={i} type="button" role="option" aria-selected={i === highlight} className={rowClass(i === highlight)} onMouseEnter={() => onHover(i)} onClick={() => onPick(it)}>
                <ItemRow item={it} />
              </button>
            ))}
          </div>
        );
      })}
    </PopoverFrame>
  );
}

function ItemRow({ item }: { item: PopoverItem }) {
  const [sign, name, detail] =
    item.kind === "command"
      ? ["#", item.command.name, item.command.label]
      : item.kind === "skill"
        ? ["/", item.skill.name, item.skill.description]
        : ["#", item.snippet.handle, [item.snippet.name, item.snippet.description].filter(Boolean).join(" · ")];
  return (
    <>
      <span className="shrink-0 font-mono text-foreground">
        {sign}
        {name}
      </span>
      <span className="truncate text-muted-foreground">{detail}</span>
    </>
  );
}

function MentionPopover(props: {
  rows: MentionRow[];
  root: string | null;
  loading: boolean;
  truncated: boolean;
  highlight: number;
  onPick(row: MentionRow): void;
  onHover(i: number): void;
}) {
  const t = useT();
  const { rows, root, loading, truncated, highlight, onPick, onHover } = props;
  const files = rows.filter((r) => r.kind === "file").length;
  return (
    <PopoverFrame>
      {rows.map((row, i) =>
        row.kind === "terminal" ? (
          <button key="terminal" type="button" role="option" data-testid="ai-mention-row" aria-selected={i === highlight} className={rowClass(i === highlight)} onMouseEnter={() => onHover(i)} onClick={() => onPick(row)}>
            <HugeiconsIcon icon={ComputerTerminal01Icon} size={14} strokeWidth={1.75} />
            <span className="text-foreground">{t("ai.composer.terminalOption")}</span>
            <span className="truncate text-muted-foreground">{t("ai.composer.terminalOptionHint")}</span>
          </button>
        ) : null,
      )}
      <div className={groupLabel}>{t("ai.composer.workspaceFiles")}</div>
      {!root ? (
        <div className="px-2 py-1.5 text-xs text-muted-foreground">{t("ai.composer.noWorkspace")}</div>
      ) : loading ? (
        <div className="flex items-center gap-2 px-2 py-1.5 text-xs text-muted-foreground">
          <Spinner className="size-3" />
          {t("ai.composer.indexing")}
        </div>
      ) : files === 0 ? (
        <div className="px-2 py-1.5 text-xs text-muted-foreground">{t("ai.composer.noMatchingFiles")}</div>
      ) : (
        rows.map((row, i) => {
          if (row.kind !== "file") return null;
          const cut = row.rel.lastIndexOf("/");
          return (
            <button key={row.rel} type="button" role="option" data-testid="ai-mention-row" aria-selected={i === highlight} className={rowClass(i === highlight)} onMouseEnter={() => onHover(i)} onClick={() => onPick(row)}>
              <FileTypeIcon name={row.rel.slice(cut + 1)} size={14} />
              <span className="shrink-0 text-foreground">{row.rel.slice(cut + 1)}</span>
              <span className="truncate text-muted-foreground">{cut > 0 ? row.rel.slice(0, cut) : ""}</span>
            </button>
          );
        })
      )}
      {root && truncated && <div className="px-2 py-1 text-[11px] text-muted-foreground">{t("ai.composer.largeWorkspace")}</div>}
    </PopoverFrame>
  );
}

export function ChipsRow() {
  const t = useT();
  // The chips follow the picks and attachments, not the text.
  const c = useComposerPart((s) => ({
    pickedSkills: s.pickedSkills,
    pickedCommands: s.pickedCommands,
    pickedSnippets: s.pickedSnippets,
    files: s.files,
    removeSkill: s.removeSkill,
    removeCommand: s.removeCommand,
    removeSnippet: s.removeSnippet,
    removeFile: s.removeFile,
  }));
  if (c.pickedSkills.length + c.pickedCommands.length + c.pickedSnippets.length + c.files.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-1 px-1.5 pt-1.5">
      {c.pickedSkills.map((s) => (
        <Chip key={s.path} title={s.description || s.name} removeLabel={t("ai.composer.removeSkill")} onRemove={() => c.removeSkill(s.path)}>
          /{s.name}
        </Chip>
      ))}
      {c.pickedCommands.map((cmd) => (
        <Chip key={cmd.name} title={cmd.label} removeLabel={t("ai.composer.removeCommand")} onRemove={() => c.removeCommand(cmd.name)}>
          #{cmd.name}
        </Chip>
      ))}
      {c.pickedSnippets.map((s) => (
        <Chip key={s.id} title={s.description || s.name} removeLabel={t("ai.composer.removeSnippet")} onRemove={() => c.removeSnippet(s.id)}>
          {s.handle}
        </Chip>
      ))}
      {c.files.map((f) => (
        <Chip key={f.id} title={f.name} removeLabel={t("ai.composer.removeAttachment")} onRemove={() => c.removeFile(f.id)} icon={<AttachmentIcon file={f} />}>
          {chipLabel(f)}
        </Chip>
      ))}
    </div>
  );
}

/** The chip text of an attachment: its name, and for a selection its line count. */
export function chipLabel(file: Attachment): string {
  if (file.kind !== "selection") return file.name;
  return `${file.name} · ${(file.text ?? "").split("\n").length}L`;
}

/** The extension in capitals, or "FILE" without one. */
export function extensionBadge(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toUpperCase() : "FILE";
}

function AttachmentIcon({ file }: { file: Attachment }) {
  if (file.kind === "image" && file.url) return <img src={file.url} alt="" className="size-4 rounded-sm object-cover" />;
  if (file.kind === "selection")
    return <HugeiconsIcon icon={file.source === "terminal" ? ComputerTerminal01Icon : CodeIcon} size={12} strokeWidth={1.75} />;
  return <span className="font-mono text-[9px] font-semibold text-muted-foreground">{extensionBadge(file.name)}</span>;
}

function Chip(props: { children: React.ReactNode; title: string; removeLabel: string; onRemove(): void; icon?: React.ReactNode }) {
  return (
    <span title={props.title} className="inline-flex max-w-56 items-center gap-1 rounded-md border border-border/60 bg-muted/40 py-0.5 pr-0.5 pl-1.5 text-[11px]">
      {props.icon}
      <span className="truncate">{props.children}</span>
      <button
        type="button"
        aria-label={props.removeLabel}
        title={props.removeLabel}
        className="rounded-sm p-0.5 text-muted-foreground hover:bg-accent hover:text-foreground"
        onClick={props.onRemove}
      >
        <HugeiconsIcon icon={Cancel01Icon} size={10} strokeWidth={2} />
      </button>
    </span>
  );
}
