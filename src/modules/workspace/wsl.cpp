#include "modules/workspace/wsl.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.hpp"
#include "modules/workspace/process_helpers.hpp"
#include "platform/process.hpp"

namespace tavro::workspace {
namespace {

auto logger() {
    return log::get("tavro_lib::modules::workspace");
}

// Byte length of the UTF-8 sequence starting with lead byte c (1 for stray bytes).
size_t sequence_length(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

char32_t code_point_at(std::string_view s, size_t i, size_t len) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
        case 2:
            return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4:
            return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        default:
            return b(0);
    }
}

// Unicode White_Space: wsl.exe output is treated like any other text, not only ASCII.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Length of the white-space character at byte i, 0 when there is none.
size_t white_space_at(std::string_view s, size_t i) {
    const size_t len = sequence_length(static_cast<unsigned char>(s[i]));
    if (i + len > s.size()) return 0;
    return is_white_space(code_point_at(s, i, len)) ? len : 0;
}

std::string_view trim_white_space(std::string_view s) {
    size_t a = 0;
    while (a < s.size()) {
        const size_t n = white_space_at(s, a);
        if (!n) break;
        a += n;
    }
    size_t b = s.size();
    while (b > a) {
        size_t start = b - 1;
        while (start > a && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (white_space_at(s, start) != b - start) break;
        b = start;
    }
    return s.substr(a, b - a);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0, word_start = std::string_view::npos;
    while (i < s.size()) {
        const size_t n = white_space_at(s, i);
        if (n) {
            if (word_start != std::string_view::npos) {
                words.push_back(s.substr(word_start, i - word_start));
                word_start = std::string_view::npos;
            }
            i += n;
        } else {
            if (word_start == std::string_view::npos) word_start = i;
            ++i;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
    return words;
}

// Lines split at '\n', each without a final '\r'; no empty line after a final '\n'.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    while (!s.empty()) {
        const size_t nl = s.find('\n');
        std::string_view line = s.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        s.remove_prefix(nl + 1);
    }
    return lines;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Runs wsl.exe with the given arguments and waits for it, however long it takes.
// The stdout bytes on success; the decoded, trimmed stderr as the error otherwise.
Result<std::string> run_wsl(const std::filesystem::path& wsl, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.program = wsl;
    args.insert(args.begin(), wsl.string());
    options.args = std::move(args);
    options.in = platform::Stdio::Null;
    options.out = platform::Stdio::Pipe;
    options.err = platform::Stdio::Pipe;
    auto output = platform::run(std::move(options));
    if (!output) return output.take_error();
    if (!output->status.success()) {
        return fail(std::string(trim_white_space(decode_child_output(output->err))));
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

bool is_safe_wsl_distro_name(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.front() == '.') return false;  // also covers "." and ".."
    if (name.find("..") != std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-' || c == '.' || c == '_';
    });
}

Status check_wsl_distro(const std::string& name) {
    if (is_safe_wsl_distro_name(name)) return {};
    return fail(fmt::format("unsafe WSL distro name: {}", name));
}

// Only the \\wsl.localhost form: there is no WSL share to probe here, and a probe of a
// relative name with backslashes would look at a file in the current directory.
std::string wsl_unc_path(const std::string& distro, const std::string& text) {
    if (!is_safe_wsl_distro_name(distro)) return kInvalidDistroPath;
    std::string t = text;
    std::replace(t.begin(), t.end(), '\\', '/');
    t.erase(0, t.find_first_not_of('/'));
    std::replace(t.begin(), t.end(), '/', '\\');
    return "\\\\wsl.localhost\\" + distro + "\\" + t;
}

bool wsl_available() {
    return find_program("wsl.exe").has_value();
}

Result<std::string> wsl_output(const std::string& distro, const std::string& program,
                               const std::string& a, const std::string& b) {
    if (auto safe = check_wsl_distro(distro); !safe) return safe.take_error();
    const auto wsl = find_program("wsl.exe");
    if (!wsl) return fail(kWslNotAvailable);
    logger()->debug("wsl_output: -d {} --exec {}", distro, program);
    auto out = run_wsl(*wsl, {"-d", distro, "--exec", program, a, b});
    if (!out) return out.take_error();
    return decode_child_output(*out);
}

Result<std::string> wsl_home_dir(const std::string& distro) {
    auto text = wsl_output(distro, "sh", "-c", "printf %s \"$HOME\"");
    if (!text) return text.take_error();
    for (const auto line : split_lines(*text)) {
        const auto trimmed = trim_white_space(line);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return fail(fmt::format("could not resolve WSL home for {}", distro));
}

std::vector<WslDistro> parse_wsl_listing(const std::string& text) {
    std::vector<WslDistro> distros;
    const auto lines = split_lines(text);
    // The first line is the header, whatever it says.
    for (size_t i = 1; i < lines.size(); ++i) {
        auto line = trim_white_space(lines[i]);
        if (line.empty()) continue;
        WslDistro d;
        d.is_default = line.front() == '*';
        line.remove_prefix(std::min(line.find_first_not_of('*'), line.size()));
        const auto words = split_white_space(line);
        if (words.size() < 3) continue;
        for (size_t w = 0; w + 2 < words.size(); ++w) {
            if (w) d.name += ' ';
            d.name += words[w];
        }
        d.running = equals_ignore_ascii_case(words[words.size() - 2], "Running");
        distros.push_back(std::move(d));
    }
    return distros;
}

Result<std::vector<WslDistro>> list_wsl_distros() {
    const auto wsl = find_program("wsl.exe");
    if (!wsl) return std::vector<WslDistro>{};
    auto out = run_wsl(*wsl, {"--list", "--verbose"});
    if (!out) return out.take_error();
    return parse_wsl_listing(decode_child_output(*out));
}

}  // namespace tavro::workspace
