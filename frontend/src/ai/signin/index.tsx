// Signing the claude agent in: the settings card and the in-chat card, over one sign-in
// controller and one code field.
export { ClaudeAccountCard } from "./ClaudeAccountCard";
export { ClaudeSignInCard } from "./ClaudeSignInCard";
export { SignInCodeField } from "./SignInCodeField";
export { type ClaudeLogin, type ClaudeLoginState, useClaudeLogin } from "./use-claude-login";
