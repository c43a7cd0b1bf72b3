import all from "@iconify-json/catppuccin/icons.json";
import icons from "virtual:file-icons";
import { describe, expect, it } from "vitest";
import { namedIcons } from "./file-icon-names";

describe("the explorer's icon set", () => {
  it("holds exactly the icons the name tables pick, each of them in the Catppuccin set", () => {
    const missing = namedIcons().filter((name) => !(name in all.icons));
    expect(missing).toEqual([]);
    expect(Object.keys(icons).sort()).toEqual(namedIcons().sort());
  });
});
