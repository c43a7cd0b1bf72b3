// Generated from the native terminal output path (modules/pty/pipeline.hpp) by `make
// commands-ts`: do not edit. The test PtyLimitsTs.PageConstantsAreCurrent fails while it is stale.

/** Output sent and not yet acknowledged at which the native side stops reading a terminal (`kCreditWindow`). */
export const CREDIT_WINDOW = 524288;
