import type { UpdateStatus } from "../../update";

const SHOWN = new Set<UpdateStatus["kind"]>(["available", "manual-available", "downloading", "ready"]);

/** Whether the update dialog is up for this status. */
export const updateDialogShown = (status: UpdateStatus): boolean => SHOWN.has(status.kind);
