// Text pasted into a terminal. With bracketed paste the shell is told where a paste begins and
// ends, so a line break inside it runs nothing; a paste that carries the end marker itself would
// close the bracket early and the rest would run as typed. So the markers never pass through.
export const PASTE_START = "\x1b[200~";
export const PASTE_END = "\x1b[201~";

/** The text without bracketed-paste markers (also those that taking one out would form). */
export function withoutPasteMarkers(text: string): string {
  let out = text;
  for (;;) {
    const next = out.split(PASTE_START).join("").split(PASTE_END).join("");
    if (next === out) return out;
    out = next;
  }
}

// C0 controls but tab and line feed, DEL and C1: no key sequence, no Enter, no end of a paste.
const UNSAFE_CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;

/** Text fit to be pasted for the user to look at: controls out, trailing line breaks dropped. */
export function pasteSafe(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(UNSAFE_CONTROLS, "").replace(/\n+$/, "");
}
