#pragma once
// Signing in to and out of the claude program, and telling whether it is installed and signed in.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/claude/claude_state.hpp"

namespace tavro::claude {

struct LoginArgs {
    Channel on_event;
    void fields(auto& f) { f("onEvent", on_event); }
};

struct SubmitCodeArgs {
    std::string code;
    void fields(auto& f) { f("code", code); }
};

// Delivers one sign-in event ({"kind":"url","url"}, {"kind":"done"}, {"kind":"error","message"}).
using LoginEventSink = std::function<bool(const Json& event)>;

// The first https address in a line: up to the next white space, trailing characters other
// than ASCII letters, digits and '/' removed; nothing when only the scheme is left.
std::optional<std::string> find_https_url(std::string_view line);

// What a sign-in answers when it was cancelled, replaced by a newer one or left by its page.
inline constexpr std::string_view kSignInCancelled = "Sign-in was cancelled.";

// Runs `claude auth login --claudeai`: announces the sign-in address it prints, keeps its
// standard input for claude_login_submit_code, and resolves when it ends with 0. It ends the
// sign-in it replaces; `page_open` is asked while it runs, and once it answers false (the page
// is gone) the sign-in ends too.
Result<Json> claude_login(ClaudeState& state, const LoginEventSink& send,
                          const std::function<bool()>& page_open = nullptr);
// The command: the events go to its channel, and the sign-in ends when the channel's page goes.
Result<Json> claude_login(ClaudeState& state, const LoginArgs& a);
// Ends the sign-in in progress and answers at once (the sign-in's own task stops and reaps
// the program); nothing to end is not an error.
Result<Json> claude_login_cancel(ClaudeState& state, const NoArgs& = {});
Result<Json> claude_login_submit_code(ClaudeState& state, const SubmitCodeArgs& a);
// Both stop the program at its time limit and then fail with the time-limit message.
Result<Json> claude_logout(const NoArgs& = {});
// {path, loggedIn, email}, or null when the program is not installed.
Result<Json> claude_code_detect(const NoArgs& = {});

}  // namespace tavro::claude
