/*
 * Drives the claude program's auth commands: sign-in as a long-lived child with piped streams,
 * sign-out and status as short runs under a time limit. A running sign-in is published in
 * state.login under login_mu, which is how cancelling and code submission reach it. Those calls
 * only mark it and stop its child, or write to its input; the claude_login call that started it
 * does the waiting, joins the stream readers and reports the outcome.
 */
#include "modules/claude/login.hpp"

#include <thread>
#include <utility>

#include "base/text.hpp"
#include "modules/claude/chat_stream.hpp"
#include "modules/claude/cli.hpp"
#include "modules/claude/locate.hpp"
#include "modules/claude/pipe_reader.hpp"
#include "modules/claude/shared_child.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"

namespace tavro::claude {
namespace fs = std::filesystem;

namespace {

Json login_error(const std::string& message) {
    Json e = Json::object();
    e["kind"] = "error";
    e["message"] = message;
    return e;
}

bool is_url_end(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
}

platform::SpawnOptions claude_options(const fs::path& program, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.program = program;
    // The argument list includes the program's own name as its first entry, so the real arguments
    // follow it.
    options.args.push_back(program.string());
    for (auto& a : args) options.args.push_back(std::move(a));
    apply_env_overlay(options);
    return options;
}

// Ends a sign-in that nobody will finish: it answers "cancelled", and no code reaches it.
// Returns at once; the sign-in's own task stops the program and reaps it.
void end_sign_in(SignIn& sign_in) {
    // The flag is set before the stop, so that when the child's exit wakes claude_login, it
    // already reads as a cancellation and not as a failure.
    sign_in.cancelled = true;
    sign_in.child->stop();
}

}  // namespace

std::optional<std::string> find_https_url(std::string_view line) {
    const size_t at = line.find("https://");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at);
    const auto words = text::split_unicode_whitespace(rest);
    std::string_view candidate = words.empty() ? std::string_view() : words.front();
    while (!candidate.empty() && !is_url_end(candidate.back())) candidate.remove_suffix(1);
    if (candidate.size() <= 8) return std::nullopt;
    return std::string(candidate);
}

Result<Json> claude_login(ClaudeState& state, const LoginEventSink& send,
                          const std::function<bool()>& page_open) {
    // A failure is reported twice, as an event for the page and as the result of the call. Whether
    // the event was delivered doesn't change the result.
    const auto fail_login = [&](const std::string& message) -> Result<Json> {
        (void)send(login_error(message));
        return fail(message);
    };
    const auto program = find_claude();
    if (!program) return fail_login(std::string(kNotInstalled));

    auto options = claude_options(*program, {"auth", "login", "--claudeai"});
    options.in = platform::Stdio::Pipe;
    options.out = platform::Stdio::Pipe;
    options.err = platform::Stdio::Pipe;
    auto spawned = platform::spawn(std::move(options));
    if (!spawned) return fail_login("Could not start `claude auth login`: " + spawned.error());

    auto sign_in = std::make_shared<SignIn>();
    // The three pipe ends are taken out before the process object itself is moved into the
    // SharedChild below.
    sign_in->input.fd = std::move(spawned->stdin_pipe());
    platform::UniqueFd out = std::move(spawned->stdout_pipe());
    platform::UniqueFd err = std::move(spawned->stderr_pipe());
    sign_in->child = std::make_shared<SharedChild>(std::move(*spawned), state.stop_grace);
    std::shared_ptr<SignIn> replaced;
    {
        // Swapping under the lock gives each of two simultaneous starts a different predecessor to
        // end. The older sign-in is stopped after the lock is released, so cancel and submit calls
        // aren't held up by it.
        std::lock_guard lock(state.login_mu);
        replaced = std::exchange(state.login, sign_in);
    }
    // One sign-in at a time: the newer one ends the older.
    if (replaced) end_sign_in(*replaced);

    // Each stream announces the first address it prints; standard error is also kept.
    const auto watch = [&send](int fd, std::string* keep) {
        // The flag belongs to one stream, so an address printed on both is sent twice. The two
        // readers run on separate threads, and `send` may be called from both at once.
        bool announced = false;
        read_lines(fd, nullptr, [&](std::string_view line) {
            if (keep) {
                keep->append(line);
                keep->push_back('\n');
            }
            if (!announced) {
                if (auto url = find_https_url(line)) {
                    announced = true;
                    Json e = Json::object();
                    e["kind"] = "url";
                    e["url"] = *url;
                    (void)send(e);
                }
            }
            // Reading goes on after the address is found; otherwise the child could block on a
            // full pipe and not exit.
            return true;
        });
    };
    // Written only by err_reader, and read only after that thread is joined, so it needs no lock.
    std::string err_text;
    std::thread out_reader([&] { watch(out.get(), nullptr); });
    std::thread err_reader([&] { watch(err.get(), &err_text); });

    // Nobody can finish a sign-in whose page is gone.
    const auto status = sign_in->child->wait([&] {
        // Without a page_open function there is no page to lose, and the wait lasts until the
        // program ends.
        if (!page_open || page_open()) return true;
        sign_in->cancelled = true;
        return false;
    });
    // Whatever the sign-in started goes with it, so the pipes end.
    sign_in->child->sweep();
    // Both threads refer to locals of this function, so they must be joined on the way to every
    // return below.
    out_reader.join();
    err_reader.join();
    {
        std::lock_guard lock(state.login_mu);
        // A sign-in started after this one owns the slot now.
        if (state.login == sign_in) state.login.reset();
    }
    {
        // A submit call may still hold its own pointer to this sign-in. Closing the input under
        // the mutex it writes under means it either finishes its write first or finds no
        // descriptor and reports that nothing is waiting.
        std::lock_guard lock(sign_in->input.mu);
        sign_in->input.fd.reset();
    }

    // Success outranks cancellation: if the program ended with 0 just as a cancel arrived, the
    // user is signed in and the answer is "done".
    const bool signed_in = status && status->success();
    if (sign_in->cancelled && !signed_in) return fail_login(std::string(kSignInCancelled));
    if (!status) return fail_login(status.error());
    if (!status->success()) {
        const std::string_view trimmed = text::trim_unicode(err_text);
        return fail_login(trimmed.empty() ? std::string("Sign-in didn't complete. Try again.")
                                          : std::string(trimmed));
    }
    Json done = Json::object();
    done["kind"] = "done";
    (void)send(done);
    return Json(nullptr);
}

Result<Json> claude_login(ClaudeState& state, const LoginArgs& a) {
    return claude_login(state, channel_sink(a.on_event), page_open(a.on_event));
}

Result<Json> claude_login_cancel(ClaudeState& state, const NoArgs&) {
    std::shared_ptr<SignIn> current;
    {
        std::lock_guard lock(state.login_mu);
        // Emptying the slot makes a second cancel a no-op and has later codes refused. The object
        // lives on through the pointer claude_login holds.
        current = std::exchange(state.login, nullptr);
    }
    if (current) end_sign_in(*current);
    return Json(nullptr);
}

Result<Json> claude_login_submit_code(ClaudeState& state, const SubmitCodeArgs& a) {
    const auto& code = a.code;
    const std::string_view trimmed = text::trim_unicode(code);
    if (trimmed.empty()) return fail("Paste the code from your browser first.");
    std::shared_ptr<SignIn> sign_in;
    {
        std::lock_guard lock(state.login_mu);
        // The pointer is copied so that login_mu isn't held during the pipe write; the sign-in's
        // own input mutex covers that.
        sign_in = state.login;
    }
    if (!sign_in) return fail("No sign-in is waiting for a code. Start signing in again.");
    std::lock_guard lock(sign_in->input.mu);
    if (!sign_in->input.fd)
        return fail("No sign-in is waiting for a code. Start signing in again.");
    // Surrounding white space from pasting is dropped and exactly one line end added: " abc \n" is
    // sent as "abc\n".
    const std::string line = std::string(trimmed) + "\n";
    if (auto written = platform::pipe_write_all(sign_in->input.fd.get(), line); !written) {
        return fail("Couldn't send the code to Claude Code: " + written.error());
    }
    return Json(nullptr);
}

Result<Json> claude_logout(const NoArgs&) {
    const auto program = find_claude();
    if (!program) return fail(std::string(kNotInstalled));
    auto options = claude_options(*program, {"auth", "logout"});
    // With no input to read, the program can't sit waiting for an answer nobody can type.
    options.in = platform::Stdio::Null;
    const auto limit = run_limit(kQuickRunLimit);
    auto ran = platform::run(std::move(options), limited_run(limit));
    // The checks go from the outside in: whether it ran at all, whether it was cut off by the
    // limit, and only then its exit status.
    if (!ran) return fail("Could not start `claude auth logout`: " + ran.error());
    if (ran->timed_out) return fail(time_limit_message(limit));
    if (!ran->status.success()) {
        const std::string err = text::utf8_lossy(ran->err);
        const std::string_view trimmed = text::trim_unicode(err);
        return fail(trimmed.empty() ? std::string("Sign-out didn't complete.")
                                    : std::string(trimmed));
    }
    return Json(nullptr);
}

// Once the program is found, only a timeout is an error. A failed start, a non-zero exit or
// unreadable output still answers with the path, loggedIn false and a null email.
Result<Json> claude_code_detect(const NoArgs&) {
    const auto program = find_claude();
    if (!program) return Json(nullptr);
    auto options = claude_options(*program, {"auth", "status", "--json"});
    options.in = platform::Stdio::Null;
    options.err = platform::Stdio::Null;
    bool logged_in = false;
    Json email = nullptr;
    // A program that hangs must not leave the page waiting for ever.
    const auto limit = run_limit(kQuickRunLimit);
    auto ran = platform::run(std::move(options), limited_run(limit));
    if (ran && ran->timed_out) return fail(time_limit_message(limit));
    if (ran && ran->status.success()) {
        // With exceptions off, malformed output gives a discarded value, which fails the is_object
        // test and leaves the defaults standing.
        const Json status = Json::parse(ran->out, nullptr, /*allow_exceptions=*/false);
        if (status.is_object()) {
            if (auto it = status.find("loggedIn"); it != status.end() && it->is_boolean()) {
                logged_in = it->get<bool>();
            }
            if (auto it = status.find("email"); it != status.end() && it->is_string()) email = *it;
        }
    }
    Json reply = Json::object();
    // A path can hold any bytes, while JSON text must be valid UTF-8.
    reply["path"] = text::utf8_lossy(program->string());
    reply["loggedIn"] = logged_in;
    reply["email"] = email;
    return reply;
}

}  // namespace tavro::claude
