/*
 * Turns start at sign-in on and off by writing, checking and deleting one desktop entry in the
 * user's autostart folder. Enabling takes the running program's path, renders it into entry text
 * with Exec quoting, and hands the text to the atomic writer. No state is held in memory: a query
 * looks at the file again, so changes made by other programs are seen. The page commands at the
 * end are thin wrappers that pass errors on.
 */
#include "shell/plugins/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/text.hpp"
#include "platform/folders.hpp"
#include "shell/plugins/app_info.hpp"
#include "shell/plugins/atomic_file.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;

namespace {

// An argument with one of these must stand in double quotes. '%' is not listed: it is doubled
// instead, quoted or not.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

fs::path autostart_entry_path() {
    fs::path base;
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and
    // ~/.config is used.
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v == '/') {
        base = v;
    } else {
        base = platform::home_dir().value_or(fs::path("/")) / ".config";
    }
    return base / "autostart" / (std::string(platform::kAppIdentifier) + ".desktop");
}

// Applies two layers of escaping, and their order matters. For /opt/a$b the first pass gives
// "/opt/a\$b" with the quotes, and the second doubles the backslash, so the file holds
// "/opt/a\\$b".
std::string desktop_exec_argument(std::string_view arg) {
    // Exec quoting first.
    std::string quoted;
    // Without quotes an empty argument would vanish from the command line.
    const bool needs_quotes = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
    if (needs_quotes) quoted += '"';
    for (char c : arg) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    if (needs_quotes) quoted += '"';
    // Then the escapes of a string value, which readers undo before they unquote.
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Result<std::string> autostart_entry_content(const fs::path& executable) {
    const std::string exe = executable.string();
    if (!executable.is_absolute()) {
        return fail(fmt::format("the program path {} is not absolute", Json(exe).dump()));
    }
    if (!text::is_valid_utf8(exe)) {
        return fail("the program path is not valid UTF-8 and cannot go into an autostart entry");
    }
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={}\n"
        "Comment=Start {} at sign-in\n"
        "Exec={}\n"
        "StartupNotify=false\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        kAppName, kAppName, desktop_exec_argument(exe));
}

Result<fs::path> current_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(fmt::format("failed to find the running program: {}", os_error_text(ec)));
    // An upgrade replaced the file: the new one at the same path is the one to start.
    const std::string s = exe.string();
    // Linux adds this suffix to the link's target once the file is unlinked: "/usr/bin/x
    // (deleted)" becomes "/usr/bin/x".
    constexpr std::string_view kDeleted = " (deleted)";
    if (s.ends_with(kDeleted)) exe = s.substr(0, s.size() - kDeleted.size());
    return exe;
}

Result<bool> autostart_is_enabled() {
    const fs::path p = autostart_entry_path();
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        // exists() also returns false when the lookup fails, for instance on a folder without
        // search permission; ec tells that from a file that is just missing.
        if (ec) return fail(fmt::format("failed to read {}: {}", p.string(), os_error_text(ec)));
        return false;
    }
    std::ifstream in(p);
    if (!in) return fail(fmt::format("failed to read {}: {}", p.string(), last_os_error_text()));
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("[")) {
            // Keys count only inside the main group; a Hidden=true under another group header is
            // skipped.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        // A hidden entry counts as deleted.
        if (in_main_group && text::trim(line) == "Hidden=true") return false;
    }
    return true;
}

Status autostart_enable(const fs::path& executable) {
    // The text is built first, so a path that cannot be stored fails before a folder is made.
    auto content = TRY(autostart_entry_content(executable));
    const fs::path p = autostart_entry_path();
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (ec) {
        return fail(
            fmt::format("failed to create {}: {}", p.parent_path().string(), os_error_text(ec)));
    }
    // Replacing the whole file also drops a Hidden=true line, so the entry counts as enabled
    // again.
    return write_file_atomic(p, content, 0644);
}

Status autostart_disable() {
    const fs::path p = autostart_entry_path();
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
        return fail(fmt::format("failed to remove {}: {}", p.string(), last_os_error_text()));
    }
    return {};
}

void add_autostart_commands(PluginCommands& out) {
    out.push_back(
        {command_name("autostart", "is_enabled"), declared<NoArgs>([](const Call&) -> Result<Json> {
             auto on = TRY(autostart_is_enabled());
             return Json(on);
         })});
    out.push_back(
        {command_name("autostart", "enable"), declared<NoArgs>([](const Call&) -> Result<Json> {
             // The page cannot choose the program: the path comes from the running process.
             auto exe = TRY(current_executable());
             if (auto ok = autostart_enable(exe); !ok) return ok.take_error();
             return Json();
         })});
    out.push_back(
        {command_name("autostart", "disable"), declared<NoArgs>([](const Call&) -> Result<Json> {
             if (auto ok = autostart_disable(); !ok) return ok.take_error();
             return Json();
         })});
}

}  // namespace tavro::shell::plugins
