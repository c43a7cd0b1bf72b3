// Signing the claude agent in: the settings card and the in-chat card.
export function ClaudeSignInCard(_props: { onDismiss: () => void }) {
  return null;
}
export function ClaudeAccountCard() {
  return null;
}
