// Property checks with a fixed seed, so that every run tries the same inputs and a failure
// shows again on the next run. FC_SEED=<n> tries other inputs locally; a failure prints its seed.
import fc from "fast-check";

const SEED = Number(import.meta.env.FC_SEED ?? 20_261_216);

export function checkProperty<T>(property: fc.IProperty<T>, numRuns = 300): void {
  fc.assert(property, { seed: SEED, numRuns });
}

export async function checkAsyncProperty<T>(property: fc.IAsyncProperty<T>, numRuns = 300): Promise<void> {
  await fc.assert(property, { seed: SEED, numRuns });
}
