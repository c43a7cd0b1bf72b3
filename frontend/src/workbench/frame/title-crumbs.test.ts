import { describe, expect, it } from "vitest";
import type { TerminalTab, WorkbenchTab } from "../../panes/types";
import { crumbsFor, fileCrumbs, joinRepoPath } from "./crumbs";
import { windowTitle } from "./title";
import { asLeafId as l } from "../../panes/leaf-id";

function terminal(cwd: string | undefined, leafCwd?: string): TerminalTab {
  return {
    id: 1,
    kind: "terminal",
    spaceId: "default",
    title: "shell",
    cwd,
    paneTree: { kind: "leaf", id: l(2), ...(leafCwd ? { cwd: leafCwd } : {}) },
    activeLeafId: l(2),
  };
}

describe("window title", () => {
  it.each<[string | null, WorkbenchTab | undefined, string]>([
    ["C:/work/app", terminal("C:/work/app", "C:/work/app"), "app"],
    ["C:/work/app", terminal("C:/work/app", "C:/work/app/src"), "app — src"],
    [null, undefined, "Tavro"],
    [null, { ...terminal(undefined), title: "" }, "Tavro"],
    [null, terminal(undefined), "shell"],
    ["/srv/site", { id: 3, kind: "preview", spaceId: "default", title: "localhost:3000", url: "" }, "site — localhost:3000"],
    ["/", terminal("/", "/"), "/"],
  ])("root %s", (root, tab, title) => {
    expect(windowTitle(root, tab)).toBe(title);
  });
});

describe("breadcrumbs", () => {
  const labels = (crumbs: { label: string }[]) => crumbs.map((c) => c.label);

  it("starts a path under the home folder with Home", () => {
    const crumbs = crumbsFor("/home/ann/src/app", "/home/ann");
    expect(labels(crumbs)).toEqual(["Home", "src", "app"]);
    expect(crumbs[0]).toMatchObject({ path: "/home/ann", home: true });
    expect(crumbs[2]?.path).toBe("/home/ann/src/app");
    expect(labels(crumbsFor("/home/ann", "/home/ann/"))).toEqual(["Home"]);
    // A sibling whose name starts like the home folder is not under it.
    expect(labels(crumbsFor("/home/anna", "/home/ann"))).toEqual(["/", "home", "anna"]);
  });

  it("starts a drive path with the drive, whose crumb is the drive's root", () => {
    const crumbs = crumbsFor("D:/x/y", null);
    expect(crumbs.map((c) => [c.label, c.path])).toEqual([
      ["D:", "D:/"],
      ["x", "D:/x"],
      ["y", "D:/x/y"],
    ]);
  });

  it("gives a file its folders and then its name as the current crumb", () => {
    expect(fileCrumbs("/etc/hosts", null).map((c) => [c.label, c.path, c.current ?? false])).toEqual([
      ["/", "/", false],
      ["etc", "/etc", false],
      ["hosts", "/etc/hosts", true],
    ]);
    expect(labels(fileCrumbs("/top.txt", null))).toEqual(["/", "top.txt"]);
  });

  it("joins git paths to their repository unless absolute", () => {
    expect(joinRepoPath("/r/", "src/a.ts")).toBe("/r/src/a.ts");
    expect(joinRepoPath("/r", "/abs/a.ts")).toBe("/abs/a.ts");
    expect(joinRepoPath("C:/r", "D:\\a.ts")).toBe("D:\\a.ts");
  });
});
