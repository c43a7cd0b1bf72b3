/*
 * Collects facts about the system and serves them to pages in two ways: as one JSON object and as
 * one command per value. Both read the single OsInfo that os_info() builds on first use, so they
 * agree for the life of the process. The locale is kept apart from it and is read from the
 * environment on each request.
 */
#include "shell/plugins/os_info.hpp"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

#include "base/text.hpp"

namespace tavro::shell::plugins {

namespace {

// Returns the first VERSION_ID that is not empty. A file that can't be opened yields no lines, so
// the loop moves on to the next one.
std::string os_release_version() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("VERSION_ID=")) continue;
            std::string v = line.substr(11);
            // Strips one matching pair of quotes: "12" in quotes has size 4 and keeps the 2
            // characters inside. The size test stops a lone quote from pairing with itself.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
                v = v.substr(1, v.size() - 2);
            }
            if (!v.empty()) return v;
        }
    }
    return {};
}

// The architecture is the one this program was built for, not one asked of the running kernel.
OsInfo gather() {
    OsInfo info;
    info.platform = "linux";
    info.os_type = "linux";
    info.family = "unix";
#if defined(__x86_64__)
    info.arch = "x86_64";
#elif defined(__aarch64__)
    info.arch = "aarch64";
#elif defined(__i386__)
    info.arch = "x86";
#elif defined(__arm__)
    info.arch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    info.arch = "riscv64";
#else
    info.arch = "unknown";
#endif
    info.version = os_release_version();
    if (info.version.empty()) {
        struct utsname u {};
        info.version = uname(&u) == 0 ? u.release : "unknown";
    }
    info.exe_extension = "";
    info.eol = "\n";
    return info;
}

// The first variable that is set and not empty decides, even if it yields no tag: LC_ALL=C with
// LANG=de_DE gives nothing.
std::optional<std::string> current_locale() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return locale_tag(v);
    }
    return std::nullopt;
}

}  // namespace

const OsInfo& os_info() {
    static const OsInfo info = gather();
    return info;
}

Json os_page_values() {
    const auto& i = os_info();
    Json j = Json::object();
    j["platform"] = i.platform;
    j["os_type"] = i.os_type;
    j["family"] = i.family;
    j["arch"] = i.arch;
    j["version"] = i.version;
    j["exe_extension"] = i.exe_extension;
    j["eol"] = i.eol;
    return j;
}

std::optional<std::string> locale_tag(const std::string& posix_locale) {
    std::string s = posix_locale;
    if (auto at = s.find('@'); at != std::string::npos) s.erase(at);
    if (auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
    // Compared after the suffixes are cut, so "C.UTF-8" counts as "C".
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    // Environment values can hold arbitrary bytes, while the tag ends up in a JSON string.
    if (!text::is_valid_utf8(s)) return std::nullopt;
    return s;
}

void add_os_commands(PluginCommands& out) {
    // The handler outlives this helper, so it captures the member pointer by value.
    auto field = [&](const char* name, std::string OsInfo::*member) {
        out.push_back({command_name("os", name),
                       [member](const Call&) -> Result<Json> { return Json(os_info().*member); }});
    };
    field("platform", &OsInfo::platform);
    field("os_type", &OsInfo::os_type);
    field("family", &OsInfo::family);
    field("arch", &OsInfo::arch);
    field("version", &OsInfo::version);
    field("exe_extension", &OsInfo::exe_extension);
    out.push_back({command_name("os", "locale"), [](const Call&) -> Result<Json> {
                       auto tag = current_locale();
                       return tag ? Json(*tag) : Json();
                   }});
}

}  // namespace tavro::shell::plugins
