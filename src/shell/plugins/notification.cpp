#include "shell/plugins/notification.hpp"

#include <gio/gio.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/folders.hpp"
#include "shell/plugins/app_info.hpp"
#include "shell/plugins/gio_util.hpp"

namespace tavro::shell::plugins {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Servers with "body-markup" read the body as markup: page text must not become markup.
bool server_reads_markup(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, nullptr);
    if (!reply) return true;  // unknown: escaping is the safe side
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    bool markup = false;
    const gchar* cap = nullptr;
    while (g_variant_iter_next(iter, "&s", &cap)) {
        if (g_strcmp0(cap, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return markup;
}

Status notify_over_dbus(const std::string& title, const std::string& body) {
    std::string error;
    GDBusConnection* bus = session_bus(error);
    if (!bus) return fail(fmt::format("failed to show the notification: {}", error));

    std::string shown_body = body;
    if (!body.empty() && server_reads_markup(bus)) {
        gchar* escaped = g_markup_escape_text(body.c_str(), -1);
        shown_body = escaped;
        g_free(escaped);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(platform::kAppIdentifier));
    const gchar* const no_actions[] = {nullptr};
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kService, kPath, kService, "Notify",
        g_variant_new("(susss^asa{sv}i)", kAppName.c_str(), 0u, platform::kAppIdentifier,
                      title.c_str(), shown_body.c_str(), no_actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &err);
    g_object_unref(bus);
    if (!reply) return fail(fmt::format("failed to show the notification: {}", take_gerror(err)));
    g_variant_unref(reply);
    return {};
}

}  // namespace

Status send_notification(const std::string& title_in, const std::string& body_in) {
    // D-Bus strings must be valid UTF-8.
    const std::string title = text::utf8_lossy(title_in);
    const std::string body = text::utf8_lossy(body_in);
    GApplication* app = g_application_get_default();
    if (app && g_application_get_is_registered(app) && !g_application_get_is_remote(app)) {
        GNotification* n = g_notification_new(title.c_str());
        if (!body.empty()) g_notification_set_body(n, body.c_str());
        g_application_send_notification(app, nullptr, n);
        g_object_unref(n);
        return {};
    }
    return notify_over_dbus(title, body);
}

namespace {

struct NotifyArgs {
    std::string title;
    std::optional<std::string> body;
    void fields(auto& f) { f("title", title), f("body", body); }
};

}  // namespace

void add_notification_commands(PluginCommands& out) {
    auto constant = [&](const char* name, Json value) {
        out.push_back({command_name("notification", name),
                       [value](const Call&) -> Result<Json> { return value; }});
    };
    constant("is_permission_granted", true);
    constant("request_permission", "granted");
    constant("permission_state", "granted");
    out.push_back({command_name("notification", "notify"), [](const Call& call) -> Result<Json> {
                       const Args args(call, kPluginArgs);
                       // Either the fields themselves or wrapped in `options`.
                       const Json* options = args.find("options");
                       if (options && !options->is_object()) {
                           return args.type_error("options", *options, "a map");
                       }
                       const Args fields = options ? Args(call.name, *options, kPluginArgs) : args;
                       auto a = TRY(fields.read<NotifyArgs>());
                       if (auto ok = send_notification(a.title, a.body.value_or("")); !ok) {
                           return ok.take_error();
                       }
                       return Json();
                   }});
}

}  // namespace tavro::shell::plugins
