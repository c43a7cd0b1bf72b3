/*
 * Path arithmetic for pages, plus the lookup of well-known folders. The path_* functions work on
 * text alone: they never touch the file system, so ".." is resolved without regard to symbolic
 * links. path_join and path_resolve assemble a string and leave the cleaning to path_normalize,
 * while path_extname builds on path_basename. The process's surroundings come in only through
 * named_directory and through the working directory that the resolve command passes along.
 */
#include "shell/plugins/path.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;

namespace {

// Drops empty parts, so "a//b/" gives "a" and "b". The parts are views into the argument and are
// valid only as long as its text is.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Keeps the last remaining character, so "///" becomes "/" and the root survives.
std::string_view strip_trailing_slashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

// The XDG base folder itself (not the app's folder inside it).
fs::path xdg_base(const char* var, const char* under_home) {
    // A relative or empty value is ignored in favour of the folder under home. With no known home
    // that becomes, for example, "/.config".
    if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
    return platform::home_dir().value_or(fs::path("/")) / under_home;
}

}  // namespace

bool path_is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// Keeps a trailing slash if the input had one, and never returns an empty string. "/a/../../b/"
// gives "/b/": the first ".." removes "a", the second is dropped at the root.
std::string path_normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = path.front() == '/';
    const bool trailing = path.back() == '/';
    std::vector<std::string_view> out;
    for (auto part : split(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." that was kept can't be cancelled by the next one: "../a/../.." gives "../..".
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
            } else if (!absolute) {
                out.push_back(part);
            }  // ".." above the root stays at the root
            continue;
        }
        out.push_back(part);
    }
    std::string s;
    for (auto part : out) {
        if (!s.empty()) s += '/';
        s += part;
    }
    if (absolute) {
        s.insert(s.begin(), '/');
        if (trailing && !out.empty()) s += '/';
        return s;
    }
    if (s.empty()) s = ".";
    if (trailing) s += '/';
    return s;
}

// An absolute segment doesn't start over: "a" and "/b" give "a/b". Empty segments are skipped,
// because a slash added for a leading one would make the result absolute. With nothing left the
// result is ".".
std::string path_join(const std::vector<std::string>& segments) {
    std::string joined;
    for (const auto& seg : segments) {
        if (seg.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += seg;
    }
    return path_normalize(joined);
}

// Walks from the last segment back and stops at the first absolute one, so earlier segments are
// ignored. For "/a", "/b", "../c" it builds "/b/../c" and returns "/c" without using cwd. The
// result is absolute only if a segment or cwd is, and it loses its trailing slash unless it is the
// root.
std::string path_resolve(const std::vector<std::string>& segments, const std::string& cwd) {
    std::string acc;
    bool absolute = false;
    for (auto it = segments.rbegin(); it != segments.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        acc = acc.empty() ? *it : *it + "/" + acc;
        absolute = path_is_absolute(*it);
    }
    if (!absolute) acc = acc.empty() ? cwd : cwd + "/" + acc;
    std::string s = path_normalize(acc);
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Trailing slashes don't count as a level: "/a//b/" is cut to "/a/" and then to "/a". A bare name
// gives ".", and "/a" leaves nothing before its slash, so it gives "/".
std::string path_dirname(std::string_view path) {
    path = strip_trailing_slashes(path);
    if (path.empty()) return ".";
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view dir = path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    return dir.empty() ? "/" : std::string(dir);
}

std::string path_basename(std::string_view path, std::string_view ext) {
    path = strip_trailing_slashes(path);
    if (path == "/") return "";
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The name must be longer than the extension, so ".txt" with ext ".txt" stays whole instead of
    // becoming empty.
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
        name.remove_suffix(ext.size());
    }
    return std::string(name);
}

std::string path_extname(std::string_view path) {
    const std::string name = path_basename(path);
    // Without this test the second dot of ".." would pass for an extension.
    if (name == "..") return "";
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".bashrc" gives "", while "a.tar.gz"
    // gives ".gz".
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

// "config", "data" and "cache" are the user's shared base folders; the names starting with "app"
// come from the platform layer instead. An unknown name is an error.
Result<fs::path> named_directory(std::string_view name) {
    if (name == "home") {
        if (auto h = platform::home_dir()) return *h;
        return fail("the home folder is not known");
    }
    if (name == "config") return xdg_base("XDG_CONFIG_HOME", ".config");
    if (name == "data") return xdg_base("XDG_DATA_HOME", ".local/share");
    if (name == "cache") return xdg_base("XDG_CACHE_HOME", ".cache");
    if (name == "appConfig") return platform::config_dir();
    if (name == "appData" || name == "appLocalData") return platform::data_dir();
    if (name == "appCache") return platform::cache_dir();
    if (name == "appLog") return platform::log_dir();
    if (name == "temp") {
        fs::path t = platform::temp_dir();
        if (t.empty()) return fail("no private temporary folder is available");
        return t;
    }
    return fail(fmt::format("unknown directory {}", Json(std::string(name)).dump()));
}

namespace {

struct DirectoryArgs {
    std::string directory;
    std::optional<std::string> path;
    void fields(auto& f) { f("directory", directory), f("path", path); }
};

struct PathsArgs {
    std::vector<std::string> paths;
    void fields(auto& f) { f("paths", paths); }
};

struct PathArgs {
    std::string path;
    void fields(auto& f) { f("path", path); }
};

struct BasenameArgs {
    std::string path;
    std::optional<std::string> ext;
    void fields(auto& f) { f("path", path), f("ext", ext); }
};

}  // namespace

void add_path_commands(PluginCommands& out) {
    auto add = [&](const char* name, DeclaredHandler h) {
        out.push_back({command_name("path", name), std::move(h)});
    };
    add("resolve_directory", with_args([](DirectoryArgs a) -> Result<Json> {
            auto dir = TRY(named_directory(a.directory));
            if (!a.path || a.path->empty()) return Json(dir.string());
            // Since path_join doesn't restart at an absolute segment, a path of "/x" also lands
            // beneath the folder.
            return Json(path_join({dir.string(), *a.path}));
        }));
    add("join", with_args([](PathsArgs a) -> Result<Json> { return Json(path_join(a.paths)); }));
    add("resolve", with_args([](PathsArgs a) -> Result<Json> {
            std::error_code ec;
            std::string cwd = fs::current_path(ec).string();
            // The working directory can be unreadable, for instance after it was deleted; relative
            // segments then resolve against the root.
            if (ec) cwd = "/";
            return Json(path_resolve(a.paths, cwd));
        }));
    add("normalize",
        with_args([](PathArgs a) -> Result<Json> { return Json(path_normalize(a.path)); }));
    add("dirname",
        with_args([](PathArgs a) -> Result<Json> { return Json(path_dirname(a.path)); }));
    add("basename", with_args([](BasenameArgs a) -> Result<Json> {
            // A missing ext becomes "", which path_basename takes as nothing to strip.
            return Json(path_basename(a.path, a.ext.value_or("")));
        }));
    add("extname",
        with_args([](PathArgs a) -> Result<Json> { return Json(path_extname(a.path)); }));
    add("is_absolute",
        with_args([](PathArgs a) -> Result<Json> { return Json(path_is_absolute(a.path)); }));
}

}  // namespace tavro::shell::plugins
