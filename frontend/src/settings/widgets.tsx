// The settings window's building blocks: section header, group caption, setting row and the
// controls the sections use. Every control writes its preference at once; none keeps a draft
// beyond the text field being edited.
import { ArrowDown01Icon, Search01Icon, Tick02Icon } from "@hugeicons/core-free-icons";
import { HugeiconsIcon } from "@hugeicons/react";
import * as CollapsiblePrimitive from "radix-ui/collapsible";
import * as SelectPrimitive from "radix-ui/select";
import * as SliderPrimitive from "radix-ui/slider";
import * as SwitchPrimitive from "radix-ui/switch";
import { type KeyboardEvent, type ReactNode, useEffect, useId, useRef, useState } from "react";
import { useT } from "../i18n";
import { type Prefs, prefsStore } from "../lib/prefs";
import { cn } from "../lib/utils";

export function SectionHeader({ title, description }: { title: string; description?: string }) {
  return (
    <header className="mb-5">
      <h2 data-testid="section-title" className="text-[18px] leading-tight font-semibold">
        {title}
      </h2>
      {description && <p className="mt-1 text-xs text-muted-foreground">{description}</p>}
    </header>
  );
}

export function GroupCaption({ children, right }: { children: ReactNode; right?: ReactNode }) {
  return (
    <div className="mt-6 mb-2 flex items-center justify-between gap-2 first:mt-0">
      <h3 className="text-xs font-medium text-muted-foreground">{children}</h3>
      {right}
    </div>
  );
}

export function SettingRow({
  title,
  description,
  children,
  testId,
  titleExtra,
}: {
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  testId?: string;
  /** Shown right after the title (an info mark). */
  titleExtra?: ReactNode;
}) {
  return (
    <div data-testid={testId} className="flex items-start justify-between gap-4 rounded-lg border border-border bg-card/40 px-3.5 py-3">
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1 text-[12.5px] font-medium">
          {title}
          {titleExtra}
        </div>
        {description && <div className="mt-0.5 text-[10.5px] leading-snug text-muted-foreground">{description}</div>}
      </div>
      {children !== undefined && <div className="flex shrink-0 items-center">{children}</div>}
    </div>
  );
}

/** Rows stacked with a little air between them. */
export function Rows({ children }: { children: ReactNode }) {
  return <div className="flex flex-col gap-2">{children}</div>;
}

export function Switch({
  checked,
  onCheckedChange,
  disabled,
  label,
  testId,
}: {
  checked: boolean;
  onCheckedChange: (value: boolean) => void;
  disabled?: boolean;
  label: string;
  testId?: string;
}) {
  return (
    <SwitchPrimitive.Root
      checked={checked}
      onCheckedChange={onCheckedChange}
      disabled={disabled}
      aria-label={label}
      data-testid={testId}
      className={cn(
        "relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border border-transparent outline-none transition-colors",
        "bg-input data-[state=checked]:bg-primary focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50",
      )}
    >
      <SwitchPrimitive.Thumb className="pointer-events-none block size-4 translate-x-0.5 rounded-full bg-background shadow transition-transform data-[state=checked]:translate-x-[18px]" />
    </SwitchPrimitive.Root>
  );
}

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

interface SelectProps {
  value: string;
  options: readonly SelectOption[];
  onValueChange: (value: string) => void;
  label: string;
  testId?: string;
  width?: string;
  /** A separator after the option with this value. */
  separatorAfter?: string;
}

/** A drop-down; a stored value that is not among the options shows no choice. */
export function Select({ value, options, onValueChange, label, testId, width = "w-44", separatorAfter }: SelectProps) {
  const known = options.some((o) => o.value === value);
  return (
    <SelectPrimitive.Root value={known ? value : ""} onValueChange={onValueChange}>
      <SelectPrimitive.Trigger
        aria-label={label}
        data-testid={testId}
        className={cn(
          "inline-flex h-7 items-center justify-between gap-2 rounded-md border border-input bg-background px-2 text-xs outline-none",
          "focus-visible:ring-2 focus-visible:ring-ring/50 data-[placeholder]:text-muted-foreground",
          width,
        )}
      >
        <SelectPrimitive.Value placeholder="—" />
        <SelectPrimitive.Icon>
          <HugeiconsIcon icon={ArrowDown01Icon} size={12} className="text-muted-foreground" />
        </SelectPrimitive.Icon>
      </SelectPrimitive.Trigger>
      <SelectPrimitive.Portal>
        <SelectPrimitive.Content
          position="popper"
          sideOffset={4}
          className="z-50 max-h-(--radix-select-content-available-height) min-w-(--radix-select-trigger-width) overflow-hidden rounded-md border border-border bg-popover text-popover-foreground shadow-lg"
        >
          <SelectPrimitive.Viewport className="p-1">
            {options.map((o) => (
              <div key={o.value}>
                <SelectPrimitive.Item
                  value={o.value}
                  disabled={o.disabled}
                  className="relative flex cursor-default items-center rounded-sm py-1 pr-2 pl-6 text-xs outline-none select-none data-[disabled]:opacity-40 data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground"
                >
                  <SelectPrimitive.ItemIndicator className="absolute left-1.5 inline-flex">
                    <HugeiconsIcon icon={Tick02Icon} size={12} />
                  </SelectPrimitive.ItemIndicator>
                  <SelectPrimitive.ItemText>{o.label}</SelectPrimitive.ItemText>
                </SelectPrimitive.Item>
                {separatorAfter === o.value && <SelectPrimitive.Separator className="-mx-1 my-1 h-px bg-border" />}
              </div>
            ))}
          </SelectPrimitive.Viewport>
        </SelectPrimitive.Content>
      </SelectPrimitive.Portal>
    </SelectPrimitive.Root>
  );
}

/** A setting row whose drop-down is named by the row's title. */
export function SelectRow({ title, description, ...select }: Omit<SelectProps, "label"> & { title: string; description?: string }) {
  return (
    <SettingRow title={title} description={description}>
      <Select label={title} {...select} />
    </SettingRow>
  );
}

export function Slider({
  value,
  min,
  max,
  step,
  onValueChange,
  label,
  testId,
}: {
  value: number;
  min: number;
  max: number;
  step: number;
  onValueChange: (value: number | undefined) => void;
  label: string;
  testId?: string;
}) {
  return (
    <SliderPrimitive.Root
      value={[value]}
      min={min}
      max={max}
      step={step}
      onValueChange={(v) => onValueChange(v[0])}
      data-testid={testId}
      className="relative flex h-5 w-full touch-none items-center select-none"
    >
      <SliderPrimitive.Track className="relative h-1 grow overflow-hidden rounded-full bg-muted">
        <SliderPrimitive.Range className="absolute h-full bg-primary" />
      </SliderPrimitive.Track>
      <SliderPrimitive.Thumb
        aria-label={label}
        className="block size-3.5 rounded-full border border-primary bg-background shadow outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
      />
    </SliderPrimitive.Root>
  );
}

/** A block closed at first, opened by its caption button. */
export function Collapsible({ label, children, testId }: { label: string; children: ReactNode; testId?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <CollapsiblePrimitive.Root open={open} onOpenChange={setOpen} className="mt-6">
      <CollapsiblePrimitive.Trigger
        data-testid={testId}
        className="mb-2 inline-flex items-center gap-1 text-xs font-medium text-muted-foreground outline-none hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring/50"
      >
        <HugeiconsIcon icon={ArrowDown01Icon} size={12} className={cn("transition-transform", !open && "-rotate-90")} />
        {label}
      </CollapsiblePrimitive.Trigger>
      <CollapsiblePrimitive.Content className="tavro-collapsible-content">{children}</CollapsiblePrimitive.Content>
    </CollapsiblePrimitive.Root>
  );
}

/**
 * A text field that follows the stored value while not being edited and commits on leaving it or
 * on Enter (which only leaves the field).
 */
export function TextField({
  value,
  onCommit,
  placeholder,
  label,
  testId,
  className,
}: {
  value: string;
  /** Given the text as typed; answers the text to show afterwards. */
  onCommit: (text: string) => string;
  placeholder?: string;
  label: string;
  testId?: string;
  className?: string;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const id = useId();
  useEffect(() => {
    if (draft === null && input.current && input.current.value !== value) input.current.value = value;
  }, [draft, value]);
  const commit = () => {
    if (draft === null) return;
    const shown = onCommit(draft);
    setDraft(null);
    if (input.current) input.current.value = shown;
  };
  return (
    <input
      ref={input}
      id={id}
      aria-label={label}
      data-testid={testId}
      defaultValue={value}
      placeholder={placeholder}
      spellCheck={false}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
        if (e.key === "Enter") input.current?.blur();
      }}
      className={cn(
        "h-7 w-52 rounded-md border border-input bg-background px-2 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50",
        className,
      )}
    />
  );
}

/** A red note on a light red panel: the last error of an area. */
/** A search box with its magnifier; `roomy` is the size a section's own search uses. */
export function SearchField({
  value,
  onChange,
  label,
  testId,
  roomy = false,
  className,
}: {
  value: string;
  onChange: (value: string) => void;
  label: string;
  testId: string;
  roomy?: boolean;
  className?: string;
}) {
  return (
    <label className={cn("relative flex items-center", className)}>
      <HugeiconsIcon
        icon={Search01Icon}
        size={roomy ? 14 : 13}
        className={cn("pointer-events-none absolute text-muted-foreground", roomy ? "left-2.5" : "left-2")}
      />
      <input
        value={value}
        onChange={(e) => onChange(e.target.value)}
        placeholder={label}
        aria-label={label}
        data-testid={testId}
        className={cn(
          "w-full rounded-md border border-input bg-background pr-2 text-xs outline-none focus-visible:ring-2 focus-visible:ring-ring/50",
          roomy ? "h-8 pl-8" : "h-7 pl-7",
        )}
      />
    </label>
  );
}

export function ErrorBanner({ children, testId }: { children: ReactNode; testId?: string }) {
  return (
    <div data-testid={testId} role="alert" className="mb-2 rounded-md border border-destructive/30 bg-destructive/10 px-3 py-2 text-xs text-destructive">
      {children}
    </div>
  );
}

/** Logs a failed preference write; the control shows the stored value again. */
export function logWrite(what: string) {
  return (error: unknown) => console.error(`[tavro] ${what} failed:`, error);
}

type BooleanPref = { [K in keyof Prefs]: Prefs[K] extends boolean ? K : never }[keyof Prefs];

/** The bare switch of one boolean preference, writing it on every toggle. */
export function PrefToggle({ pref, label, write }: { pref: BooleanPref; label: string; write: (value: boolean) => Promise<unknown> }) {
  const on = prefsStore((s) => s[pref]);
  return <Switch label={label} testId={`pref-${pref}-switch`} checked={on === true} onCheckedChange={(v) => void write(v).catch(logWrite(pref))} />;
}

/**
 * A row with a switch that shows one boolean preference and writes it on every toggle; its words
 * are the texts `title` and `description` under the key `text`.
 */
export function PrefSwitch({ pref, text, write }: { pref: BooleanPref; text: string; write: (value: boolean) => Promise<unknown> }) {
  const t = useT();
  const title = t(`${text}.title`);
  const description = t(`${text}.description`);
  return (
    <SettingRow title={title} description={description} testId={`pref-${pref}`}>
      <PrefToggle pref={pref} label={title} write={write} />
    </SettingRow>
  );
}

/** The settings window's local request to show another section (its id in `detail`). */
export const SET_SETTINGS_TAB_EVENT = "tavro:set-settings-tab";

/** Switches the settings window to the section with this id. */
export function showSettingsSection(id: string): void {
  window.dispatchEvent(new CustomEvent(SET_SETTINGS_TAB_EVENT, { detail: id }));
}
