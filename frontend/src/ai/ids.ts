// Front-end ids: a prefix, the time in milliseconds in base 36, "-", random base-36 characters.

export const randomBase36 = (n: number) =>
  Array.from({ length: n }, () => Math.floor(Math.random() * 36).toString(36)).join("");

export function frontId(prefix: string, randomChars: number, now = Date.now()): string {
  return `${prefix}${now.toString(36)}-${randomBase36(randomChars)}`;
}
