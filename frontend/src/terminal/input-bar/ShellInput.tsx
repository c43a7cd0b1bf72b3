// The command bar that stands in for the shell's prompt in a block-mode terminal: the row of chips
// and the command line. The line is a light text field until the user first needs the editor (a
// key, a click, a paste), so the editor's code stays out of the page's start; once loaded, later
// bars draw the editor at once.
import { type ComponentType, type MouseEvent, useCallback, useEffect, useRef, useState } from "react";
import { useT } from "../../i18n";
import { loadOnce } from "../../lib/load-once";
import type { LeafId } from "../../panes/leaf-id";
import { focusLeafInput } from "../leaves/leaf-input";
import type { BlockMode } from "../leaves/leaf-registry";
import type { BarEditorProps } from "./BarEditor";
import { LightField, type LightFieldHandle } from "./LightField";
import { PromptChips } from "./PromptChips";

export interface ShellInputProps {
  leafId: LeafId;
  mode: BlockMode;
  focused: boolean;
  themeKey: string;
  submit: (text: string) => void;
  interrupt: () => void;
  cwd: () => string | null;
  /** Leaves out the row of chips (too little room above the prompt). */
  compact?: boolean;
}

/** What in the bar's row takes its own presses: the field (light or editor) and the history list. */
const OWN_PRESSES = "[data-tavro-light-field], .cm-editor, [data-tavro-history-list]";

const barEditor = loadOnce<ComponentType<BarEditorProps>>(() => import("./BarEditor").then((m) => m.default));

export default function ShellInput(props: ShellInputProps) {
  const { leafId, mode } = props;
  const t = useT();
  const [Editor, setEditor] = useState(barEditor.loaded);
  // The light field stays until the editor has taken its text, in the same frame.
  const [light, setLight] = useState(() => barEditor.loaded() === null);
  const field = useRef<LightFieldHandle>(null);
  const asked = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const need = useCallback(() => {
    if (asked.current) return;
    asked.current = true;
    barEditor.load().then(
      (component) => {
        const show = () => live.current && setEditor(() => component);
        if (field.current) field.current.whenSettled(show);
        else show();
      },
      (error: unknown) => {
        asked.current = false;
        console.error("[tavro] the input bar's editor failed to load:", error);
      },
    );
  }, []);
  const takeOver = useCallback(() => field.current?.handOver() ?? null, []);
  const arrived = useCallback(() => setLight(false), []);

  // A press on the prompt sign or beside the field means the field: left alone, it would take
  // the keyboard from the field and give it to the page, which drops typed keys.
  const pressBesideField = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0 || mode !== "prompt" || (e.target as Element).closest(OWN_PRESSES)) return;
    e.preventDefault();
    focusLeafInput(leafId);
  };

  const placeholder = t("terminal.input.placeholder") || "Run a command";
  // What the light field and the editor both draw from.
  const shared = { leafId, mode, focused: props.focused, themeKey: props.themeKey, placeholder, submit: props.submit, interrupt: props.interrupt };

  return (
    <div className="flex min-w-0 flex-col gap-1" data-tavro-shell-input={leafId}>
      {!props.compact && <PromptChips leafId={leafId} mode={mode} cwd={props.cwd} />}
      <div className="relative flex min-w-0 items-start gap-2" style={{ opacity: mode === "prompt" ? 1 : 0.45 }} onMouseDown={pressBesideField}>
        <span aria-hidden="true" className="select-none" style={{ lineHeight: 1.5 }}>
          ❯
        </span>
        {light && (
          <LightField handle={field} {...shared} need={need} />
        )}
        {Editor && (
          <Editor {...shared} cwd={props.cwd} takeOver={takeOver} arrived={arrived} />
        )}
      </div>
    </div>
  );
}
