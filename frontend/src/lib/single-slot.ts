// A hook with one place: one module provides it (the block view, the dock), others call it. Two
// providers at once would leave the last one silently in charge, so a second one throws.
export interface SingleSlot<T> {
  /** Takes the place; the returned function gives it up. */
  provide(value: T): () => void;
  /** What is provided, else the fallback. */
  get(): T;
}

/** `name` says which hook in the error of a second provider. */
export function singleSlot<T>(name: string, fallback: T): SingleSlot<T> {
  let holder: { value: T } | null = null;
  return {
    provide(value) {
      if (holder) throw new Error(`${name} is already provided`);
      const mine = { value };
      holder = mine;
      return () => {
        if (holder === mine) holder = null;
      };
    },
    get: () => (holder ? holder.value : fallback),
  };
}
