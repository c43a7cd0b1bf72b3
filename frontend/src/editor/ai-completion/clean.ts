// Turning a model's answer into the text that goes in at the cursor: never repeating what is
// already before or after it, and never more than a short block.

const MAX_LINES = 6;
const CURSOR_MARK = "<|cursor|>";
// A whole answer in one fenced block: an optional language tag, the code, the closing fence.
const FENCED = /^\s*```[^\n`]*\n([\s\S]*?)\n```\s*$/;
const WORD_AT_END = /[\p{L}\p{N}_$]+$/u;
const OPENS_BLOCK = /(\{|\[|\(|=>)\s*$/;

/** The answer without a fence around it all and without a leading cursor mark. */
export function unwrapAnswer(text: string): string {
  const fenced = FENCED.exec(text);
  let out = fenced && !fenced[1]!.includes("\n```") ? fenced[1]! : text;
  if (out.startsWith(CURSOR_MARK)) out = out.slice(CURSOR_MARK.length);
  return out;
}

/** The longest k such that the last k characters of `a` equal the first k of `b`. */
function overlap(a: string, b: string): number {
  for (let k = Math.min(a.length, b.length); k > 0; k--) {
    if (a.endsWith(b.slice(0, k))) return k;
  }
  return 0;
}

/** The text to show for an answer, given the text before (prefix) and after (suffix) the cursor. */
export function cleanCompletion(answer: string, prefix: string, suffix: string): string {
  if (!answer) return "";
  let text = unwrapAnswer(answer);

  // The model often repeats the partly typed word: "fun" + "function" shows "ction".
  const word = WORD_AT_END.exec(prefix)?.[0];
  if (word) {
    for (let k = Math.min(word.length, text.length); k > 0; k--) {
      if (text.startsWith(word.slice(word.length - k))) {
        text = text.slice(k);
        break;
      }
    }
  }

  text = text.split("\n").slice(0, MAX_LINES).join("\n");

  // Nor may it end with what already follows the cursor.
  text = text.slice(0, text.length - overlap(text, suffix));

  const linePrefix = prefix.slice(prefix.lastIndexOf("\n") + 1);
  if (linePrefix !== "" && linePrefix.trim() === "" && text.startsWith(linePrefix)) text = text.slice(linePrefix.length);
  if (linePrefix !== "" && text.trimStart() === linePrefix.trimStart()) return "";

  text = text.trimEnd();
  // After an opening brace a block belongs on the next line, not glued to the brace.
  if (text !== "" && !text.startsWith("\n") && OPENS_BLOCK.test(linePrefix) && (text.includes("\n") || /^\s/.test(text))) {
    text = `\n${text}`;
  }
  return text;
}
