/*
 * Words the failures of the git operations, one function per kind, each handing its finished
 * message to fail(). The functions share no state and decide nothing: the caller has already found
 * the fault and passes the details to print. Paths and text that came from git or the system go
 * through shown() first, while labels and numbers are inserted as they are.
 */
#include "modules/git/errors.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro::git::error {
namespace {

// Paths and git's own texts may hold bytes that are not UTF-8; the page gets valid text.
std::string shown(std::string_view s) {
    return text::utf8_lossy(s);
}

}  // namespace

Error not_available() {
    return fail("git is not available on PATH. Install Git and retry.");
}

// No versions are compared here. A caller that passes only `found` gets kMinVersion, 2.23, in the
// text.
Error too_old(std::string_view found, std::string_view min) {
    return fail(fmt::format("git {} is too old; Tavro needs git {} or newer.", shown(found), min));
}

Error not_a_directory(std::string_view path) {
    return fail(fmt::format("not a directory: {}", shown(path)));
}

Error outside_workspace(std::string_view path) {
    return fail(fmt::format("path is outside the authorized workspace: {}", shown(path)));
}

Error invalid_path(std::string_view path) {
    return fail(fmt::format("invalid path: {}", shown(path)));
}

Error file_too_large(std::string_view path, uint64_t size, uint64_t max) {
    return fail(
        fmt::format("file too large to diff ({} bytes, max {}): {}", size, max, shown(path)));
}

Error symlink_refused(std::string_view path) {
    return fail(fmt::format("refusing to follow symlink: {}", shown(path)));
}

Error no_upstream() {
    return fail(
        "no upstream configured. Run `git push -u <remote> <branch>` in the terminal first.");
}

Error auth_required(std::string_view detail) {
    return fail(fmt::format(
        "authentication required: {}. Configure a credential helper or SSH key.", shown(detail)));
}

Error host_key_verification() {
    return fail(
        "host key verification failed. Run the command once in the terminal to trust the host.");
}

// The label is not passed through shown(), so it has to be valid UTF-8 already, as the literal
// "git show" is.
Error timed_out(std::string_view label) {
    return fail(fmt::format("{} timed out", label));
}

Error empty_commit_message() {
    return fail("commit message cannot be empty");
}

Error command_failed(std::string_view label, std::string_view detail) {
    // Without this case an empty detail would leave a bare "git log: " with nothing after the
    // colon.
    if (detail.empty()) return fail(std::string(label));
    return fail(fmt::format("{}: {}", label, shown(detail)));
}

Error spawn_failed(std::string_view text) {
    return fail(fmt::format("failed to spawn git: {}", shown(text)));
}

Error io(std::string_view text) {
    return fail(fmt::format("io error: {}", shown(text)));
}

}  // namespace tavro::git::error
