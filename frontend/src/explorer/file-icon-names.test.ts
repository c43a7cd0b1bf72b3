import all from "@iconify-json/catppuccin/icons.json";
import icons from "virtual:file-icons";
import plainIcons from "virtual:file-icons/plain";
import { describe, expect, it } from "vitest";
import { namedIcons, PLAIN_ICONS } from "./file-icon-names";

describe("the explorer's icon set", () => {
  it("holds exactly the icons the name tables pick, each of them in the Catppuccin set", () => {
    const missing = namedIcons().filter((name) => !(name in all.icons));
    expect(missing).toEqual([]);
    expect(Object.keys(icons).sort()).toEqual(namedIcons().sort());
  });

  it("comes with the plain file and folder icons as they are in the set", () => {
    expect(plainIcons).toEqual(Object.fromEntries(PLAIN_ICONS.map((name) => [name, icons[name]])));
  });
});
