// A translation table is a tree: groups hold groups or texts; a key is the path
// to a text with its segments joined by ".".
export interface TranslationTree {
  readonly [segment: string]: string | TranslationTree;
}

// The same tree with every text widened to string, so another language's table
// must have exactly the keys of the English one (checked by the compiler).
export type TableShape<T> = {
  readonly [K in keyof T]: T[K] extends string ? string : TableShape<T[K]>;
};

// Every key of a table, as "group.sub.leaf".
export type KeyOf<T, Prefix extends string = ""> = {
  [K in keyof T & string]: T[K] extends string
    ? `${Prefix}${K}`
    : KeyOf<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

export type MessageParams = Readonly<Record<string, string | number | bigint | boolean>>;
