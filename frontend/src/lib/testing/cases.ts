// A table of inputs and the answers one function must give for them: one test a row.
import { expect, it } from "vitest";

/**
 * One test a row, titled by `title` with the row's values in its `%s`/`%j` (a row may carry more
 * values after the answer, for the title only): `fn(input)` must be the row's answer, by
 * `toStrictEqual`, which for plain values is `toBe`.
 */
export function eachAnswer<I, O>(title: string, fn: (input: I) => O, rows: ReadonlyArray<readonly [I, O, ...unknown[]]>): void {
  it.each(rows.map((row) => [...row]))(title, (...row: unknown[]) => {
    expect(fn(row[0] as I)).toStrictEqual(row[1] as O);
  });
}
