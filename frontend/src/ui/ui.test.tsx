import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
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
import { Button } from "./button";
import { KbdGroup } from "./kbd";
import { Spinner } from "./spinner";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const render = (node: ReactNode) => act(() => root.render(node));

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
    const [plain, submit] = container.querySelectorAll("button");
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
    const link = container.querySelector("a")!;
    expect(container.querySelector("button")).toBeNull();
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
    expect(container.querySelector('[data-slot="badge"]')!.className).toContain("text-destructive");
    expect([...container.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "Shift", "P"]);
    expect(container.querySelector('[role="status"]')!.getAttribute("aria-label")).toBe("Loading");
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
    await act(async () => container.querySelector("button")!.click());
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
