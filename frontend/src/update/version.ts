// Versions from outside are data to check, never text to pass on: a tag is accepted only when it
// parses as a version, and what the product shows or puts in a command is rebuilt from the parts.

export interface Version {
  /** The numbers, most significant first. */
  parts: number[];
  /** Pre-release identifiers ("beta", "2"), each letters and digits only. */
  pre: string[];
}

const VERSION = /^v?(\d{1,9}(?:\.\d{1,9}){0,3})(?:-([0-9A-Za-z]+(?:\.[0-9A-Za-z]+)*))?$/;

/** A strict version ("1.2.3", "v1.2", "1.0.0-beta.2"); null for anything else. */
export function parseVersion(text: unknown): Version | null {
  if (typeof text !== "string" || text.length > 64) return null;
  const m = VERSION.exec(text.trim());
  if (!m?.[1]) return null;
  return { parts: m[1].split(".").map(Number), pre: m[2] ? m[2].split(".") : [] };
}

/** The version written from its parts: only digits, letters, dots and one hyphen. */
export function formatVersion(v: Version): string {
  return v.pre.length > 0 ? `${v.parts.join(".")}-${v.pre.join(".")}` : v.parts.join(".");
}

/**
 * Whether a is newer than b: a leading "v" and anything from the first "-" are dropped, each dot
 * part read as the number of its leading digits (none: 0), a missing part as 0.
 */
export function isNewerVersion(a: string, b: string): boolean {
  const nums = (v: string) =>
    v
      .replace(/^v/, "")
      .split("-")[0]!
      .split(".")
      .map((part) => {
        const digits = /^\d+/.exec(part);
        return digits ? Number.parseInt(digits[0], 10) : 0;
      });
  const x = nums(a);
  const y = nums(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d > 0;
  }
  return false;
}
