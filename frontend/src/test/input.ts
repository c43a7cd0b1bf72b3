// Typing into a controlled input: React reads the value through the prototype's setter, so the
// value is set there and the input event follows, inside act.
import { act } from "react";

export function typeValue(input: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
