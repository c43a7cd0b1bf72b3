import { describe, expect, it } from "vitest";
import { type GraphicsInfo, readGraphicsInfo, terminalRendererNote, terminalWebglWanted } from "./graphics";

const gpu: GraphicsInfo = { accelerated: true, reason: "hardware", renderer: "Mesa Intel(R) Xe Graphics" };
const llvmpipe: GraphicsInfo = { accelerated: false, reason: "software", renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" };
const noDevice: GraphicsInfo = { accelerated: false, reason: "no-device", renderer: "" };
const forcedOff: GraphicsInfo = { accelerated: false, reason: "environment", renderer: "" };
const unknown: GraphicsInfo = { accelerated: true, reason: "unknown", renderer: "" };

describe("the machine's graphics", () => {
  it("reads what the native side placed, and keeps the defaults for anything else", () => {
    expect(readGraphicsInfo({ accelerated: false, reason: "software", renderer: "llvmpipe" })).toEqual({ accelerated: false, reason: "software", renderer: "llvmpipe" });
    // A page over the loopback transport has nothing injected: accelerated, as before.
    expect(readGraphicsInfo(undefined)).toEqual(unknown);
    expect(readGraphicsInfo({ accelerated: "no", reason: "because", renderer: 3 })).toEqual(unknown);
  });

  it("lets the switch pick WebGL only where there is acceleration", () => {
    expect(terminalWebglWanted(true, gpu)).toBe(true);
    expect(terminalWebglWanted(false, gpu)).toBe(false);
    expect(terminalWebglWanted(true, unknown)).toBe(true);
    expect(terminalWebglWanted(true, llvmpipe)).toBe(false);
    expect(terminalWebglWanted(true, noDevice)).toBe(false);
  });

  it.each([
    [true, false, gpu, { key: "webgl", renderer: "Mesa Intel(R) Xe Graphics" }],
    [true, false, unknown, { key: "webgl", renderer: "" }],
    [false, false, gpu, { key: "switchedOff" }],
    [true, true, gpu, { key: "imageBackground" }],
    [true, false, llvmpipe, { key: "software", renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" }],
    // The switch and the background make no difference where there is no acceleration.
    [false, true, llvmpipe, { key: "software", renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" }],
    [true, false, noDevice, { key: "noAcceleration" }],
    [true, false, forcedOff, { key: "turnedOff" }],
  ] as const)("switch %s, image background %s: says the renderer in use (%#)", (switchOn, image, info, note) => {
    expect(terminalRendererNote(switchOn, image, info)).toEqual(note);
  });
});
