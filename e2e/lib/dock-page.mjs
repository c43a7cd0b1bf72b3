// The AI dock of the main page, as the user works it: the composer, sending a message, and the
// end of a turn.

/** The dock's message box. */
export const composer = (page) => page.getByTestId("ai-composer-input");

/**
 * Sends `text` from the composer with Enter. `typed`: key by key, as the user types it; else
 * filled in at once, as a paste does.
 */
export async function send(page, text, { typed = false } = {}) {
  await composer(page).click();
  if (typed) await composer(page).pressSequentially(text);
  else await composer(page).fill(text);
  await composer(page).press("Enter");
}

/** Waits until the dock runs no turn: the stop button gone, the send button back. */
export async function idle(page, timeout) {
  await page.getByTestId("ai-stop").waitFor({ state: "hidden", timeout });
  await page.getByTestId("ai-send").waitFor({ timeout });
}
