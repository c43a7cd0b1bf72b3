// Supervision of delegated agents: a finished turn is handed to the owning chat session for
// review. Placeholder bodies until the review loop lands.

/** The agent in this pane finished a turn. */
export function onManagedAgentFinished(_leafId: number): void {}

/** The agent in this pane exited: it is no longer supervised. */
export function onManagedAgentExited(_leafId: number): void {}

/** The dock's active session changed: a review waiting for it goes out now. */
export function onActiveSessionChanged(_sessionId: string | null): void {}
