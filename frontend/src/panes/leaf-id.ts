// The id of one terminal pane ("leaf"): given by the workbench's pane tree, and the key of the
// pane's session here. Branded, so that no other number (a tab, a split, a native session id)
// passes for one.
declare const leafIdBrand: unique symbol;

export type LeafId = number & { readonly [leafIdBrand]: true };

export function asLeafId(id: number): LeafId {
  return id as LeafId;
}

/** The leaf id a text names (a data attribute, a test hook's argument); null when it names none. */
export function parseLeafId(text: string | number): LeafId | null {
  const id = typeof text === "number" ? text : text.trim() === "" ? Number.NaN : Number(text);
  return Number.isSafeInteger(id) ? asLeafId(id) : null;
}
