import { useEffect, useState } from "react";

export type HintState = "visible" | "hidden" | "dead";

/** How long the input bar stays empty before the untouched-terminal hint comes back. */
export const HINT_RETURN_MS = 700;

/**
 * Whether the hint shows: at once while the terminal is untouched, but after text in the input
 * bar only once the bar has stayed empty for HINT_RETURN_MS. Emptying the bar and typing again
 * (a mistyped first key, a word retyped) then never fades the hint in under the next key: each
 * frame of that fade and the hint's removal were painted before the key's own echo.
 */
export function useHintShown(state: HintState): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    if (state === "hidden") {
      setHeld(true);
      return;
    }
    if (state !== "visible" || !held) return;
    const timer = setTimeout(() => setHeld(false), HINT_RETURN_MS);
    return () => clearTimeout(timer);
  }, [state, held]);
  return state === "visible" && !held;
}
