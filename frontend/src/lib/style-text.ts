// WebKit rebuilds every style of the page, and makes each web font it draws with anew, whenever a
// stylesheet's text is written, even with the text it already holds; the fonts it made before stay
// in memory. Libraries write their <style> elements again on every resize (the terminal emulator)
// and for every new editor (CodeMirror), so a text that has not changed is not written again.

let installed = false;

/** Makes writing a <style> element's own text again a no-op. */
export function keepUnchangedStyleText(): void {
  if (installed || typeof HTMLStyleElement === "undefined") return;
  let text: PropertyDescriptor | undefined;
  for (let proto: object | null = HTMLStyleElement.prototype; proto && !text; proto = Object.getPrototypeOf(proto) as object | null)
    text = Object.getOwnPropertyDescriptor(proto, "textContent");
  if (!text?.get || !text.set) return;
  const { get, set } = text;
  installed = true;
  Object.defineProperty(HTMLStyleElement.prototype, "textContent", {
    configurable: true,
    enumerable: text.enumerable,
    get,
    set(this: HTMLStyleElement, value: string | null) {
      if ((value ?? "") !== get.call(this)) set.call(this, value);
    },
  });
}
