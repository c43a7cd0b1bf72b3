/*
 * Hands links and files over to the desktop's own programs. Both commands unpack their arguments
 * and call a public function that validates first: open_url lets check_openable_url judge the
 * scheme and host, and reveal_items checks its whole list before the desktop is asked for
 * anything. Revealing prefers the file manager's D-Bus service and falls back to launch_default,
 * the same call that opens links. Failures travel back as a Status or Result whose text reaches
 * the command's caller.
 */
#include "shell/plugins/opener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "shell/plugins/gio_util.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;

namespace {

// The context is released before the result is tested, so both outcomes free it.
Status launch_default(const std::string& uri) {
    GError* err = nullptr;
    GAppLaunchContext* context = child_launch_context();
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), context, &err);
    g_object_unref(context);
    if (!ok) return fail(fmt::format("failed to open {}: {}", uri, take_gerror(err)));
    return {};
}

Result<std::string> file_uri(const fs::path& p) {
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, &err);
    if (!uri) return fail(fmt::format("failed to name {}: {}", p.string(), take_gerror(err)));
    std::string s = uri;
    g_free(uri);
    return s;
}

}  // namespace

Status check_openable_url(std::string_view url) {
    const std::string u(url);
    // Error messages quote the link as a JSON string, which escapes quotes and control characters
    // in it.
    const std::string shown = Json(u).dump();
    GError* err = nullptr;
    GUri* parsed = g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, &err);
    if (!parsed) return fail(fmt::format("invalid URL {}: {}", shown, take_gerror(err)));
    const std::string scheme = g_uri_get_scheme(parsed);  // lower case
    const char* host = g_uri_get_host(parsed);
    // The host pointer belongs to the parsed URI, so this test has to come before the unref.
    // "http:foo" parses but has no host, and is refused below.
    const bool has_host = host && *host;
    g_uri_unref(parsed);
    if (scheme == "http" || scheme == "https") {
        if (!has_host) return fail(fmt::format("invalid URL {}: no host", shown));
        return {};
    }
    if (scheme == "mailto" || scheme == "tel") return {};
    return fail(fmt::format("opening {} links is not allowed", scheme));
}

Status open_url(std::string_view url) {
    if (auto ok = check_openable_url(url); !ok) return ok;
    return launch_default(std::string(url));
}

// All or nothing: one relative or missing path fails the call before anything is shown. An empty
// list is an error too.
Status reveal_items(const std::vector<fs::path>& paths) {
    if (paths.empty()) return fail("no path to reveal");
    std::vector<std::string> uris;
    for (const auto& p : paths) {
        if (!p.is_absolute()) return fail(fmt::format("path {} is not absolute", p.string()));
        // stat follows symbolic links, so a link whose target is gone counts as missing.
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            return fail(fmt::format("failed to reveal {}: {}", p.string(), last_os_error_text()));
        }
        auto uri = TRY(file_uri(p));
        uris.push_back(std::move(uri));
    }

    // Keeps the reason the bus route failed, so that the fallback's error can report both
    // failures.
    std::string dbus_error;
    if (GDBusConnection* bus = session_bus(dbus_error)) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& u : uris) g_variant_builder_add(&items, "s", u.c_str());
        GError* err = nullptr;
        // g_variant_new consumes the builder and the call takes over the floating tuple, so
        // neither is freed here. The call blocks until the reply or kDbusTimeoutMs.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
        dbus_error = take_gerror(err);
    }

    // No file manager service: open the folder that holds the first item.
    auto parent = TRY(file_uri(paths.front().parent_path()));
    if (auto ok = launch_default(parent); !ok) {
        return fail(fmt::format("{} (the file manager service: {})", ok.error(), dbus_error));
    }
    return {};
}

namespace {

struct OpenUrlArgs {
    std::string url;
    // Declared only so that its presence can be refused.
    std::optional<Json> with;
    void fields(auto& f) { f("url", url), f("with", with); }
};

// `paths`, or else one `path`.
struct RevealArgs {
    std::optional<std::vector<std::string>> paths;
    std::string path;
    void fields(auto& f) {
        // Must stay ahead of the test below, which looks at whether this field was filled.
        f("paths", paths);
        if (!paths) f("path", path);
    }
};

}  // namespace

void add_opener_commands(PluginCommands& out) {
    out.push_back({command_name("opener", "open_url"), with_args([](OpenUrlArgs a) -> Result<Json> {
                       // Only the default handler: a page never picks the program.
                       if (a.with)
                           return fail("opening a link with a named program is not allowed");
                       if (auto ok = open_url(a.url); !ok) return ok.take_error();
                       return Json();
                   })});
    out.push_back(
        {command_name("opener", "reveal_item_in_dir"), with_args([](RevealArgs a) -> Result<Json> {
             std::vector<fs::path> paths;
             if (a.paths) {
                 paths.assign(a.paths->begin(), a.paths->end());
             } else {
                 paths.emplace_back(a.path);
             }
             if (auto ok = reveal_items(paths); !ok) return ok.take_error();
             return Json();
         })});
}

}  // namespace tavro::shell::plugins
