#pragma once
// Which failure texts of the claude program mean "not signed in".
#include <optional>
#include <string>
#include <string_view>

namespace tavro::claude {

// The prefix the front end recognises to show its sign-in card.
inline constexpr std::string_view kAuthRequiredPrefix = "CLAUDE_AUTH_REQUIRED";

// The one not-signed-in message.
std::string auth_required_message();

// What a refused key is when the environment hands claude a key of its own (`variable`, such
// as ANTHROPIC_API_KEY): the program uses that key whatever sign-in it has, so signing in would
// change nothing. Carries no not-signed-in prefix.
std::string env_key_refused_message(std::string_view variable);

// The not-signed-in message when `text` is one of the program's authentication failures
// ("Not logged in · Please run /login", "Invalid API key", an expired or revoked OAuth token,
// an API 401); nothing otherwise, so a text that merely mentions a login keeps its own words.
std::optional<std::string> claude_auth_error(std::string_view text);
// The same for a run whose environment sets the key variable `env_key`: its refused key is
// env_key_refused_message, not a missing sign-in.
std::optional<std::string> claude_auth_error(std::string_view text,
                                             const std::optional<std::string>& env_key);

}  // namespace tavro::claude
