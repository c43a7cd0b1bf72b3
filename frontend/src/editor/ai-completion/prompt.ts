// The fill-in-the-middle prompt: what the model is told once, and what it gets for each ask.

export const PROMPT_PREFIX_CHARS = 2000;
export const PROMPT_SUFFIX_CHARS = 1000;

export const FIM_SYSTEM_PROMPT = `You perform fill-in-the-middle code completion.

You receive PREFIX, the code before the cursor, and SUFFIX, the code after the cursor. Your output is inserted exactly at the cursor, so PREFIX + output + SUFFIX must be valid code.

Output the next chunk you can predict with high confidence, and stop where the next decision becomes ambiguous. A good chunk is the rest of a partly typed token, one full line, or a short block of 2 to 6 lines when its closing delimiter is already in SUFFIX.

Hard rules:
1. Never repeat text that is present in PREFIX or SUFFIX.
2. Never write code that belongs after SUFFIX.
3. Match the surrounding indentation, quoting and naming exactly.
4. Output an empty string when no confident completion exists.
5. Output the raw insertion text only: no code fences, no commentary, no "Here is".

Examples (the cursor sits between PREFIX and SUFFIX):

PREFIX: const items = list.fil
SUFFIX: ;
OUTPUT: ter((item) => item.visible)

PREFIX: export async function loadUser(
SUFFIX: \\n  return db.users.get(id);\\n}
OUTPUT: id: string): Promise<User | undefined> {

PREFIX: for (let i = 0; i < rows.length;
SUFFIX: ) {\\n  total += rows[i];\\n}
OUTPUT:  i++

PREFIX: const names = people.map((person) =>
SUFFIX: );
OUTPUT:  person.name

PREFIX: function area(width: number, height: number): number {\\n  
SUFFIX: \\n}
OUTPUT: return width * height;`;

export interface PromptInput {
  prefix: string;
  suffix: string;
  path?: string | null;
  language?: string | null;
}

/** The message for one ask: file and language when known, then the cut prefix and suffix. */
export function buildUserPrompt({ prefix, suffix, path, language }: PromptInput): string {
  const head: string[] = [];
  if (path) head.push(`File: ${path}`);
  if (language) head.push(`Language: ${language}`);
  if (head.length > 0) head.push("");
  return [
    ...head,
    "PREFIX:",
    "<<<",
    prefix.slice(-PROMPT_PREFIX_CHARS),
    ">>>",
    "",
    "SUFFIX:",
    "<<<",
    suffix.slice(0, PROMPT_SUFFIX_CHARS),
    ">>>",
    "",
    "Output the text to insert at the cursor.",
  ].join("\n");
}
