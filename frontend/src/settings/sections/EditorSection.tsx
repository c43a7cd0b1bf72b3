// Editor: wrapping, saving and formatting, Vim mode and the language servers, including servers
// the user adds, and the switch and model of suggestions as you type.
import { Delete02Icon, RefreshIcon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import * as Dialog from "radix-ui/dialog";
import { type KeyboardEvent, useEffect, useState } from "react";
import { detectServer, redetectServer } from "../../editor/lsp/manager";
import { allServerPresets, type ServerPreset } from "../../editor/lsp/presets";
import { useLspStore } from "../../editor/lsp/store";
import { useT } from "../../i18n";
import { formatShortcut, modKeyLabel } from "../../lib/platform";
import {
  type EditorFormatter,
  prefsStore,
  setEditorAutoSave,
  setEditorAutoSaveDelay,
  setEditorFormatOnSave,
  setEditorFormatter,
  setEditorWordWrap,
  setLspActivation,
  setLspCustomServers,
  setShowLspStatus,
  setVimMode,
} from "../../lib/prefs";
import { Button, Input } from "../../ui";
import { type CustomServerFields, customServerFrom, EMPTY_FIELDS, normalizeDelay, withCustomServer } from "../editor-section-model";
import { Collapsible, GroupCaption, Rows, SectionHeader, SelectRow, SettingRow, Switch } from "../widgets";
import { InlineCompletionSettings } from "./InlineCompletionSettings";

function logWrite(what: string) {
  return (error: unknown) => console.error(`[tavro] ${what} failed:`, error);
}

/** The auto-save delay: a number field committed on leaving it or Enter. */
function DelayField({ label }: { label: string }) {
  const stored = prefsStore((s) => s.editorAutoSaveDelay);
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text === null) return;
    const value = normalizeDelay(text);
    setText(null);
    if (value !== null && value !== stored) void setEditorAutoSaveDelay(value).catch(logWrite("auto save delay"));
  };
  return (
    <span className="inline-flex items-center gap-1.5">
      <input
        type="number"
        min={100}
        max={60000}
        step={100}
        aria-label={label}
        data-testid="autosave-delay"
        className="h-7 w-24 rounded-md border border-input bg-background px-2 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        value={text ?? String(stored)}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
          if (e.key === "Enter") commit();
        }}
      />
      <span className="text-xs text-muted-foreground">ms</span>
    </span>
  );
}

function ServerRow({ preset, custom }: { preset: ServerPreset; custom: boolean }) {
  const detected = useLspStore((s) => (Object.hasOwn(s.detected, preset.command) ? s.detected[preset.command] : undefined));
  const enabled = prefsStore((s) => s.lspActivation?.[preset.id] === "enabled");
  useEffect(() => {
    void detectServer(preset.command);
  }, [preset.command]);
  const state = detected === undefined ? "checking..." : detected === null ? "not found on PATH" : detected;
  const remove = () => {
    void setLspActivation(preset.id, null).catch(logWrite("language server activation"));
    void setLspCustomServers(prefsStore.getState().lspCustomServers.filter((s) => s.id !== preset.id)).catch(logWrite("custom servers"));
  };
  return (
    <SettingRow
      testId={`lsp-server-${preset.id}`}
      title={
        <span className="inline-flex items-center gap-1.5">
          {preset.name}
          {detected && <span className="size-1.5 rounded-full bg-green-500" role="img" aria-label="found" />}
        </span>
      }
      description={`${preset.command} (${Object.keys(preset.languages).join(", ")}) - ${state}`}
    >
      <span className="inline-flex items-center gap-1">
        <Button size="icon" variant="ghost" title="Detect again" aria-label="Detect again" onClick={() => void redetectServer(preset.command)}>
          <HugeiconsIcon icon={RefreshIcon} size={14} />
        </Button>
        {custom && (
          <Button size="icon" variant="ghost" title="Remove server" aria-label="Remove server" onClick={remove}>
            <HugeiconsIcon icon={Delete02Icon} size={14} />
          </Button>
        )}
        <Switch
          checked={enabled}
          label={preset.name}
          onCheckedChange={(on) => void setLspActivation(preset.id, on ? "enabled" : "dismissed").catch(logWrite("language server activation"))}
        />
      </span>
    </SettingRow>
  );
}

const FIELDS: Array<[keyof CustomServerFields, string, string]> = [
  ["name", "Name", "Zig"],
  ["command", "Command", "zls"],
  ["args", "Arguments", "--stdio"],
  ["extensions", "File extensions", "zig, zon"],
  ["languageId", "LSP language id", "zig"],
  ["rootMarkers", "Root markers", "build.zig"],
];

function AddServerDialog() {
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState<CustomServerFields>(EMPTY_FIELDS);
  const server = customServerFrom(fields);
  const add = () => {
    if (!server) return;
    void setLspCustomServers(withCustomServer(prefsStore.getState().lspCustomServers, server)).catch(logWrite("custom servers"));
    void setLspActivation(server.id, "enabled").catch(logWrite("language server activation"));
    setOpen(false);
    setFields(EMPTY_FIELDS);
  };
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <Button size="sm" variant="outline" data-testid="lsp-add-server">
          Add custom server
        </Button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 w-[28rem] -translate-x-1/2 -translate-y-1/2 space-y-3 rounded-lg border border-border bg-popover p-5 text-popover-foreground shadow-lg">
          <Dialog.Title className="text-sm font-semibold">Custom language server</Dialog.Title>
          <Dialog.Description className="sr-only">A language server of your own, for the file extensions you list.</Dialog.Description>
          {FIELDS.map(([key, label, placeholder]) => (
            <label key={key} className="block space-y-1 text-xs">
              <span>{label}</span>
              <Input value={fields[key]} placeholder={placeholder} onChange={(e) => setFields({ ...fields, [key]: e.target.value })} />
            </label>
          ))}
          <div className="flex justify-end">
            <Button size="sm" disabled={!server} onClick={add}>
              Add server
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function EditorSection() {
  const t = useT();
  const p = prefsStore();
  const k = (key: string) => t(`settings.sections.editor.${key}` as never);
  const builtins = allServerPresets([]).length;

  return (
    <div data-testid="settings-section-editor">
      <SectionHeader title={k("title")} description={k("description")} />

      <GroupCaption>{k("groups.editing")}</GroupCaption>
      <Rows>
        <SettingRow title={k("wordWrap.title")} description={k("wordWrap.description")}>
          <Switch checked={p.editorWordWrap} label={k("wordWrap.title")} onCheckedChange={(v) => void setEditorWordWrap(v).catch(logWrite("word wrap"))} />
        </SettingRow>
        <InlineCompletionSettings />
      </Rows>

      <GroupCaption>{k("groups.saving")}</GroupCaption>
      <Rows>
        <SettingRow title={k("autoSave.title")} description={k("autoSave.description")}>
          <Switch checked={p.editorAutoSave} label={k("autoSave.title")} onCheckedChange={(v) => void setEditorAutoSave(v).catch(logWrite("auto save"))} />
        </SettingRow>
        {p.editorAutoSave && (
          <SettingRow title={k("autoSaveDelay.title")} description={k("autoSaveDelay.description")}>
            <DelayField label={k("autoSaveDelay.title")} />
          </SettingRow>
        )}
        <SettingRow title={k("formatOnSave.title")} description={t("settings.sections.editor.formatOnSave.description", { shortcut: formatShortcut(modKeyLabel, "S") })}>
          <Switch
            checked={p.editorFormatOnSave}
            label={k("formatOnSave.title")}
            onCheckedChange={(v) => void setEditorFormatOnSave(v).catch(logWrite("format on save"))}
          />
        </SettingRow>
        {p.editorFormatOnSave && (
          <SelectRow
            title={k("formatter.title")}
            description={k("formatter.description")}
            testId="editor-formatter"
            value={p.editorFormatter}
            options={[
              { value: "lsp", label: k("formatter.lsp") },
              { value: "biome", label: "Biome" },
              { value: "prettier", label: "Prettier" },
            ]}
            onValueChange={(v) => void setEditorFormatter(v as EditorFormatter).catch(logWrite("formatter"))}
          />
        )}
      </Rows>

      <Collapsible label={k("groups.advanced")} testId="editor-advanced">
        <Rows>
          <SettingRow title={k("vimMode.title")} description={k("vimMode.description")}>
            <Switch checked={p.vimMode} label={k("vimMode.title")} onCheckedChange={(v) => void setVimMode(v).catch(logWrite("Vim mode"))} />
          </SettingRow>
        </Rows>
        <GroupCaption right={<AddServerDialog />}>{k("lsp.title")}</GroupCaption>
        <Rows>
          <SettingRow title={k("lsp.showStatus.title")} description={k("lsp.showStatus.description")}>
            <Switch
              checked={p.showLspStatus}
              label={k("lsp.showStatus.title")}
              onCheckedChange={(v) => void setShowLspStatus(v).catch(logWrite("language server prompts"))}
            />
          </SettingRow>
          {allServerPresets(p.lspCustomServers).map((preset, i) => (
            <ServerRow key={preset.id} preset={preset} custom={i >= builtins} />
          ))}
        </Rows>
      </Collapsible>
    </div>
  );
}
