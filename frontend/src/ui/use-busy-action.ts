// An action a button starts and waits for: the button shows it running, and a failure shows as an
// error toast.
import { useState } from "react";
import { toast } from "../lib/toast";
import { errorText } from "../lib/utils";

/** A flag that is up while `run`'s action runs; a failed action's error shows as a toast (`fallback` when it has no text). */
export function useBusyAction(fallback?: string): [busy: boolean, run: (action: () => Promise<void>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      toast.error(errorText(error, fallback));
    } finally {
      setBusy(false);
    }
  };
  return [busy, run];
}
