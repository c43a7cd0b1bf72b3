#pragma once
// Signing in to and out of the claude program, and telling whether it is installed and signed in.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/claude/claude_state.hpp"

namespace tavro::claude {

// Delivers one sign-in event ({"kind":"url","url"}, {"kind":"done"}, {"kind":"error","message"}).
using LoginEventSink = std::function<bool(const Json& event)>;

// The first https address in a line: up to the next white space, trailing characters other
// than ASCII letters, digits and '/' removed; nothing when only the scheme is left.
std::optional<std::string> find_https_url(std::string_view line);

// Runs `claude auth login --claudeai`: announces the sign-in address it prints, keeps its
// standard input for claude_login_submit_code, and resolves when it ends with 0.
Result<Json> claude_login(ClaudeState& state, const LoginEventSink& send);
Result<Json> claude_login_submit_code(ClaudeState& state, const std::string& code);
// Both stop the program at its time limit and then fail with the time-limit message.
Result<Json> claude_logout();
// {path, loggedIn, email}, or null when the program is not installed.
Result<Json> claude_code_detect();

}  // namespace tavro::claude
