/*
 * Finds the shells installed on this machine and settles which one a terminal may start.
 * list_shells looks up a fixed table of candidates on disk, and accept_shell_override lets through
 * only a path from such a list. The default shell is chosen apart from that list, from $SHELL, the
 * user's passwd entry and finally /bin/sh. shell_kind then tells from the file name which
 * integration fits. Nothing is cached, so each call sees the shells as they are at that moment.
 */
#include "modules/pty/shells.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>

#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/pty/pty_internal.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"

namespace tavro::pty {
namespace fs = std::filesystem;

namespace {

using internal::shell_init_log;

// The flag is passed on unchanged to the listed entry, while program is the exact file name that
// is searched for.
struct Candidate {
    const char* name;
    const char* program;
    bool integrated;
    const char* extra_path;  // a well-known place outside the usual folders, or nullptr
};

// The order is that of the resulting list, and it also decides which name survives when two
// entries are the same file: where sh is a link to bash, only Bash is listed.
constexpr std::array<Candidate, 6> kCandidates{{
    {"Bash", "bash", true, nullptr},
    {"Zsh", "zsh", true, nullptr},
    {"Fish", "fish", true, nullptr},
    {"PowerShell", "pwsh", true, "/opt/microsoft/powershell/7/pwsh"},
    {"Dash", "dash", false, nullptr},
    {"sh", "sh", false, nullptr},
}};

// The absolute paths named in /etc/shells (shells installed outside PATH show up there).
std::vector<fs::path> registered_shells() {
    std::vector<fs::path> out;
    std::ifstream in("/etc/shells");
    std::string line;
    while (std::getline(in, line)) {
        const auto t = text::trim(line);
        // Drops blank lines, comments and anything that is not an absolute path. If the file
        // cannot be opened, the loop never runs and the list is empty.
        if (t.empty() || t.front() != '/') continue;
        out.emplace_back(std::string(t));
    }
    return out;
}

// PATH first (the user's choice of copy), then /etc/shells, then the usual folders: an app
// started from a desktop entry may have a short PATH.
std::optional<fs::path> find_shell(const Candidate& c, const std::vector<fs::path>& registered) {
    if (auto p = platform::find_program(c.program)) return p;
    for (const auto& r : registered) {
        // An entry in /etc/shells can outlive the program it names, so the file itself is checked
        // as well.
        if (r.filename() == c.program && is_executable_file(r)) return r;
    }
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        fs::path p = fs::path(dir) / c.program;
        if (is_executable_file(p)) return p;
    }
    if (c.extra_path && is_executable_file(c.extra_path)) return fs::path(c.extra_path);
    return std::nullopt;
}

// Resolves links, which needs the file to exist; every failure becomes an empty result instead of
// an exception.
std::optional<fs::path> canonical_or_none(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    if (ec) return std::nullopt;
    return c;
}

// Unlike a missing variable, an empty one is returned as an empty string, which pick_default_shell
// then rejects because it is not an absolute path.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> passwd_shell() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit, hence the size of our own.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles, from 1024 to 2048 and so on,
    // until it does. Any other outcome ends the loop, and found stays null when there is no entry.
    while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) {
        buf.resize(buf.size() * 2);
    }
    if (!found || !found->pw_shell) return std::nullopt;
    // pw_shell points into buf, so the text must be copied before buf goes away.
    return std::string(found->pw_shell);
}

using text::ascii_lower;

}  // namespace

Json shell_info_to_json(const ShellInfo& info) {
    Json j = Json::object();
    j["name"] = info.name;
    j["path"] = info.path;
    j["integrated"] = info.integrated;
    return j;
}

std::vector<ShellInfo> list_shells() {
    const auto registered = registered_shells();
    std::vector<ShellInfo> shells;
    std::vector<fs::path> seen;  // canonical forms: /bin/sh is often dash or bash itself
    for (const auto& c : kCandidates) {
        auto path = find_shell(c, registered);
        if (!path) continue;
        // Duplicates are judged by the resolved path, but the entry keeps the path as it was
        // found. If it cannot be resolved, it stands for itself.
        const auto real = canonical_or_none(*path).value_or(*path);
        bool duplicate = false;
        for (const auto& s : seen) duplicate = duplicate || s == real;
        if (duplicate) continue;
        seen.push_back(real);
        shells.push_back({c.name, text::utf8_lossy(path->native()), c.integrated});
    }
    return shells;
}

namespace detail {

fs::path pick_default_shell(const std::optional<std::string>& env_shell,
                            const std::optional<std::string>& passwd) {
    // A candidate must be absolute and executable: with SHELL set to "bash" the passwd entry is
    // tried next. The last resort is returned unchecked.
    for (const auto* candidate : {&env_shell, &passwd}) {
        if (!*candidate) continue;
        const fs::path p(std::string(text::trim(**candidate)));
        if (p.is_absolute() && is_executable_file(p)) return p;
    }
    return "/bin/sh";
}

}  // namespace detail

fs::path default_shell() {
    return detail::pick_default_shell(env_value("SHELL"), passwd_shell());
}

std::string pty_shell_name() {
    const std::string stem = default_shell().stem().native();
    // A name that is not valid UTF-8 becomes an empty string, because the value is handed out as
    // JSON.
    if (stem.empty() || !text::is_valid_utf8(stem)) return "";
    return ascii_lower(stem);
}

Result<Json> pty_list_shells(const NoArgs&) {
    Json list = Json::array();
    for (const auto& s : list_shells()) list.push_back(shell_info_to_json(s));
    return list;
}

Result<Json> pty_shell_name(const NoArgs&) {
    return Json(pty_shell_name());
}

std::optional<std::string> accept_shell_override(const std::optional<std::string>& shell) {
    if (!shell) return std::nullopt;
    const std::string wanted(text::trim(*shell));
    if (wanted.empty()) return std::nullopt;

    // The shell started is always the listed path itself, never the page's text: a link
    // that resolves to a listed shell now could point elsewhere by the time it is started.
    const auto shells = list_shells();
    // An exact match is tried first because it needs no look at the links.
    for (const auto& s : shells) {
        if (s.path == wanted) return s.path;
    }
    // A relative path would be resolved against the app's current directory, so it is refused. For
    // an absolute one both sides are resolved: "/bin/bash" matches a listed "/usr/bin/bash" where
    // /bin is a link to /usr/bin.
    if (fs::path(wanted).is_absolute()) {
        if (const auto real = canonical_or_none(wanted)) {
            for (const auto& s : shells) {
                // A listed shell that no longer resolves gives an empty result, which never equals
                // the value in real.
                if (canonical_or_none(s.path) == real) return s.path;
            }
        }
    }
    shell_init_log()->warn("ignoring non-enumerated shell override '{}'", wanted);
    return std::nullopt;
}

ShellKind shell_kind(const fs::path& program) {
    // Only the last path component counts, in any letter case, and links are not followed:
    // "/bin/sh" is Other even where it leads to bash.
    const std::string name = ascii_lower(program.filename().native());
    if (name == "bash") return ShellKind::Bash;
    if (name == "zsh") return ShellKind::Zsh;
    if (name == "fish") return ShellKind::Fish;
    if (name == "pwsh" || name == "powershell") return ShellKind::PowerShell;
    return ShellKind::Other;
}

}  // namespace tavro::pty
