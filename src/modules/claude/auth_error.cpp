/*
 * Recognises authentication failures by substring search in a lower-cased copy of the text and
 * answers with a fixed message for the user. The one-argument claude_auth_error makes the
 * decision; the other overload calls it and only changes the wording. Text that matches nothing
 * gives nullopt, which lets the caller keep its own message.
 */
#include "modules/claude/auth_error.hpp"

#include <array>

#include "base/text.hpp"

namespace tavro::claude {

namespace {

// What the program prints when its credentials are missing, wrong or expired (lower case).
constexpr std::array<std::string_view, 10> kPhrases = {
    "not logged in",         "please run /login",      "run `claude auth login`",
    "run claude auth login", "invalid api key",        "oauth token has expired",
    "oauth token revoked",   "failed to authenticate", "authentication_error",
    "authentication_failed",
};

}  // namespace

std::string auth_required_message() {
    return std::string(kAuthRequiredPrefix) +
           ": Not signed in to Claude Code. Run `claude auth login` in a terminal, then try again.";
}

std::string env_key_refused_message(std::string_view variable) {
    return "The API key in " + std::string(variable) +
           " was refused. Claude Code uses that key instead of your Claude sign-in, so signing in "
           "will not help: correct the key, or remove " +
           std::string(variable) + " from the environment Tavro starts in, then restart Tavro.";
}

std::optional<std::string> claude_auth_error(std::string_view text,
                                             const std::optional<std::string>& env_key) {
    auto auth = claude_auth_error(text);
    // The variable alone changes nothing: the text must match first, and then every match, even
    // "not logged in", is put down to the key.
    if (auth && env_key) return env_key_refused_message(*env_key);
    return auth;
}

std::optional<std::string> claude_auth_error(std::string_view text) {
    // Entries of kPhrases must be lower case to match here: "Invalid API key" is compared as
    // "invalid api key".
    const std::string lower = text::lower_unicode(text);
    for (const std::string_view phrase : kPhrases) {
        if (lower.find(phrase) != std::string::npos) return auth_required_message();
    }
    // "API Error: 401 {...}" as the program reports a refused key.
    if (lower.find("api error: 401") != std::string::npos) return auth_required_message();
    return std::nullopt;
}

}  // namespace tavro::claude
