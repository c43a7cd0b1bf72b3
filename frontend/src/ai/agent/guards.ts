// Path and command guards for the agent's tools. Placeholder bodies until the guards land.
export type GuardResult = { ok: true; canonical?: string } | { ok: false; reason: string };

export function normalizeGuardPath(path: string): string {
  return path;
}

export function checkReadPath(_path: unknown): GuardResult {
  return { ok: false, reason: "Refused: guards are not built." };
}

export function checkWritePath(_path: unknown): GuardResult {
  return { ok: false, reason: "Refused: guards are not built." };
}

export type Canonicalizer = (path: string) => Promise<string>;

export async function guardedCanonicalRead(path: string, _canonicalize: Canonicalizer): Promise<GuardResult> {
  return checkReadPath(path);
}

export async function guardedCanonicalWrite(path: string, _canonicalize: Canonicalizer): Promise<GuardResult> {
  return checkWritePath(path);
}

export function checkCommand(_command: unknown): GuardResult {
  return { ok: false, reason: "Refused: guards are not built." };
}
