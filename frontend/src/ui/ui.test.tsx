import { act, type ReactNode } from "react";
import { setupReactRoot } from "../test/react-root";
import { afterEach, describe, expect, it } from "vitest";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogTitle,
  AlertDialogTrigger,
} from "./alert-dialog";
import { Badge } from "./badge";
import { keyboardStaysWithWork, setFocusReturn } from "./focus-return";
import { Button } from "./button";
import { KbdGroup } from "./kbd";
import { Spinner } from "./spinner";


const dom = setupReactRoot();
afterEach(() => {
});

const render = (node: ReactNode) => act(() => dom.root.render(node));

describe("widgets", () => {
  it("a button never submits a form unless asked, and the last conflicting class wins", () => {
    render(
      <form>
        <Button className="h-12">Go</Button>
        <Button type="submit" variant="destructive" size="sm">
          Delete
        </Button>
      </form>,
    );
    const [plain, submit] = dom.container.querySelectorAll("button");
    expect(plain!.type).toBe("button");
    expect(plain!.className).toContain("h-12");
    expect(plain!.className).not.toContain("h-8");
    expect(submit!.type).toBe("submit");
    expect(submit!.className).toContain("bg-destructive");
  });

  it("asChild lends the button's look to its child element", () => {
    render(
      <Button asChild variant="link">
        <a href="#x">Docs</a>
      </Button>,
    );
    const link = dom.container.querySelector("a")!;
    expect(dom.container.querySelector("button")).toBeNull();
    expect(link.className).toContain("underline-offset-4");
  });

  it("badges, key caps and the spinner carry their variant and role", () => {
    render(
      <>
        <Badge variant="destructive">exit 1</Badge>
        <KbdGroup keys={["Ctrl", "Shift", "P"]} />
        <Spinner />
      </>,
    );
    expect(dom.container.querySelector('[data-slot="badge"]')!.className).toContain("text-destructive");
    expect([...dom.container.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "Shift", "P"]);
    expect(dom.container.querySelector('[role="status"]')!.getAttribute("aria-label")).toBe("Loading");
  });

  it("an alert dialog opens labelled by its title and description", async () => {
    render(
      <AlertDialog>
        <AlertDialogTrigger asChild>
          <Button>Discard</Button>
        </AlertDialogTrigger>
        <AlertDialogContent>
          <AlertDialogTitle>Discard changes?</AlertDialogTitle>
          <AlertDialogDescription>This cannot be undone.</AlertDialogDescription>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction variant="destructive">Discard</AlertDialogAction>
        </AlertDialogContent>
      </AlertDialog>,
    );
    await act(async () => dom.container.querySelector("button")!.click());
    const dialog = document.querySelector('[role="alertdialog"]')!;
    expect(dialog).not.toBeNull();
    const title = document.getElementById(dialog.getAttribute("aria-labelledby")!);
    const description = document.getElementById(dialog.getAttribute("aria-describedby")!);
    expect(title?.textContent).toBe("Discard changes?");
    expect(description?.textContent).toBe("This cannot be undone.");

    await act(async () => (dialog.querySelector("button") as HTMLButtonElement).click());
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });
});

describe("a bar whose buttons leave the keyboard with the work", () => {
  afterEach(() => setFocusReturn(null));

  it("keeps a mouse press on a button or tab from taking focus, but not on a field", () => {
    render(
      <div {...keyboardStaysWithWork}>
        <button type="button">
          <svg data-testid="icon" />
        </button>
        <div role="tab">Tab</div>
        <input aria-label="Find" />
        <span>Label</span>
      </div>,
    );
    const press = (el: Element) => !el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    const cases: [string, boolean][] = [
      ['[data-testid="icon"]', true],
      ['[role="tab"]', true],
      ["input", false],
      ["span", false],
    ];
    for (const [selector, kept] of cases) expect([selector, press(dom.container.querySelector(selector)!)]).toEqual([selector, kept]);
  });

  it("after a mouse click hands the keyboard to the work when it is nowhere, in the bar or in a hidden view", async () => {
    const cases: { name: string; focus: string | null; detail: number; work: boolean; returned: boolean; after: string }[] = [
      { name: "nothing focused", focus: null, detail: 1, work: true, returned: true, after: "work" },
      { name: "a button of the bar focused", focus: "#other", detail: 1, work: true, returned: true, after: "work" },
      { name: "the bar's field keeps it", focus: "#find", detail: 1, work: true, returned: false, after: "find" },
      { name: "the work keeps it", focus: "#work", detail: 1, work: true, returned: false, after: "work" },
      { name: "a hidden view loses it without work to take it", focus: "#hidden", detail: 1, work: false, returned: true, after: "BODY" },
      { name: "a click from the keyboard", focus: "#other", detail: 0, work: true, returned: false, after: "other" },
    ];
    render(
      <>
        <div {...keyboardStaysWithWork}>
          <button type="button" id="refresh">Refresh</button>
          <button type="button" id="other">Other</button>
          <input id="find" aria-label="Find" />
        </div>
        <textarea id="work" />
        <div style={{ visibility: "hidden" }}>
          <textarea id="hidden" />
        </div>
      </>,
    );
    const settle = () => new Promise((r) => setTimeout(r, 0));
    for (const c of cases) {
      let returned = false;
      setFocusReturn(() => {
        returned = true;
        if (c.work) dom.container.querySelector<HTMLElement>("#work")!.focus();
        return c.work;
      });
      (document.activeElement as HTMLElement | null)?.blur();
      if (c.focus) dom.container.querySelector<HTMLElement>(c.focus)!.focus();
      dom.container.querySelector("#refresh")!.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: c.detail }));
      await settle();
      const active = document.activeElement;
      expect([c.name, returned, active === document.body ? "BODY" : active?.id]).toEqual([c.name, c.returned, c.after]);
    }
  });
});
