// Code that loads on first need rather than with the page: fetched once, what it gives kept; a
// fetch that failed is asked for again by the next need, not remembered as failed.

export interface LoadOnce<T> {
  /** Fetches on the first call; later calls share that fetch, or its result. */
  load(): Promise<T>;
  /** The result once it is in, else null. */
  loaded(): T | null;
  /** Calls `listener` when the result comes in; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export function loadOnce<T>(fetch: () => Promise<T>): LoadOnce<T> {
  let value: T | null = null;
  let pending: Promise<T> | null = null;
  const listeners = new Set<() => void>();
  return {
    load() {
      pending ??= fetch().then(
        (result) => {
          value = result;
          for (const listener of [...listeners]) listener();
          return result;
        },
        (error: unknown) => {
          pending = null;
          throw error;
        },
      );
      return pending;
    },
    loaded: () => value,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
