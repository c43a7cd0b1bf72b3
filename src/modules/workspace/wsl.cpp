/*
 * Runs wsl.exe to list distributions and to run commands inside them, and builds share paths for
 * their files. Both kinds of call go through run_wsl(), which returns raw bytes; the callers
 * decode them before parsing. Calls wait for the child to end, so they block their thread.
 */
#include "modules/workspace/wsl.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"
#include "platform/wsl.hpp"

namespace tavro::workspace {
namespace {

auto logger() {
    return log::get("tavro_lib::modules::workspace");
}

using text::split_lines;

// Runs wsl.exe with the given arguments and waits for it, however long it takes.
// The stdout bytes on success; the decoded, trimmed stderr as the error otherwise.
Result<std::string> run_wsl(platform::SpawnOptions options) {
    // With no input attached the child can't wait for typing, and both outputs are piped because
    // either may be needed: stdout for the result, stderr for the error.
    options.in = platform::Stdio::Null;
    options.out = platform::Stdio::Pipe;
    options.err = platform::Stdio::Pipe;
    auto output = platform::run(std::move(options));
    if (!output) return output.take_error();
    // A child that ran but exited with a failure is reported in its own words, unlike one that
    // could not be run at all.
    if (!output->status.success()) {
        return fail(std::string(text::trim_unicode(decode_child_output(output->err))));
    }
    return std::move(output->out);
}

}  // namespace

Json wsl_distro_to_json(const WslDistro& d) {
    Json j = Json::object();
    j["name"] = d.name;
    j["default"] = d.is_default;
    j["running"] = d.running;
    return j;
}

// Only the \\wsl.localhost form: there is no WSL share to probe here, and a probe of a
// relative name with backslashes would look at a file in the current directory.
std::string wsl_unc_path(const std::string& distro, const std::string& text) {
    // "Ubuntu" with "/home/a" gives "\\wsl.localhost\Ubuntu\home\a". A name that fails the check
    // never becomes part of a path; the caller gets a fixed path instead of an error.
    if (!is_safe_wsl_distro_name(distro)) return kInvalidDistroPath;
    std::string t = text;
    std::replace(t.begin(), t.end(), '\\', '/');
    // For empty text or slashes only, the search finds nothing and erase() clears the whole
    // string, which leaves the root of the distribution.
    t.erase(0, t.find_first_not_of('/'));
    std::replace(t.begin(), t.end(), '/', '\\');
    return "\\\\wsl.localhost\\" + distro + "\\" + t;
}

bool wsl_available() {
    return platform::find_program(platform::kWslProgram).has_value();
}

// The log line names the program but leaves out its two arguments.
Result<std::string> wsl_output(const std::string& distro, const std::string& program,
                               const std::string& a, const std::string& b) {
    auto options = TRY(platform::wsl_spawn_options(distro, std::nullopt, {program, a, b}));
    logger()->debug("wsl_output: -d {} --exec {}", distro, program);
    auto out = run_wsl(std::move(options));
    if (!out) return out.take_error();
    return decode_child_output(*out);
}

Result<std::string> wsl_home_dir(const std::string& distro) {
    // The quoted $HOME is expanded by the sh inside the distribution, so the result is its user's
    // home and not the host's.
    auto text = wsl_output(distro, "sh", "-c", "printf %s \"$HOME\"");
    if (!text) return text.take_error();
    for (const auto line : split_lines(*text)) {
        const auto trimmed = text::trim_unicode(line);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return fail(fmt::format("could not resolve WSL home for {}", distro));
}

// "* Ubuntu 22 Running 2" gives the name "Ubuntu 22", marked default and running: the last two
// words are state and version, and what stands before them is the name.
std::vector<WslDistro> parse_wsl_listing(const std::string& text) {
    std::vector<WslDistro> distros;
    const auto lines = split_lines(text);
    // The first line is the header, whatever it says.
    for (size_t i = 1; i < lines.size(); ++i) {
        auto line = text::trim_unicode(lines[i]);
        if (line.empty()) continue;
        WslDistro d;
        d.is_default = line.front() == '*';
        // A line of nothing but stars has no other character to find; min() then removes the whole
        // line instead of running past its end.
        line.remove_prefix(std::min(line.find_first_not_of('*'), line.size()));
        const auto words = text::split_unicode_whitespace(line);
        if (words.size() < 3) continue;
        for (size_t w = 0; w + 2 < words.size(); ++w) {
            if (w) d.name += ' ';
            d.name += words[w];
        }
        d.running = text::iequals_ascii(words[words.size() - 2], "Running");
        distros.push_back(std::move(d));
    }
    return distros;
}

Result<std::vector<WslDistro>> list_wsl_distros() {
    const auto wsl = platform::find_program(platform::kWslProgram);
    // A machine without wsl.exe simply has no distributions, so this is an empty list and not an
    // error.
    if (!wsl) return std::vector<WslDistro>{};
    platform::SpawnOptions options;
    options.program = *wsl;
    // The argument list starts with the program's own name, as argv does.
    options.args = {platform::kWslProgram, "--list", "--verbose"};
    auto out = run_wsl(std::move(options));
    if (!out) return out.take_error();
    return parse_wsl_listing(decode_child_output(*out));
}

}  // namespace tavro::workspace
