#include "shell/plugins/event.hpp"

#include <cctype>

#include <fmt/format.h>

#include "base/args.hpp"

namespace tavro::shell::plugins {

namespace {

// Event names travel into every page's listeners: keep them to a plain alphabet.
bool valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

Result<std::string> event_name(const Args& args) {
    auto name = TRY(args.str("event"));
    if (!valid_event_name(name)) {
        return fail(
            fmt::format("invalid event name `{}`: only alphanumeric characters, '-', '/', ':' and "
                        "'_' are allowed",
                        name));
    }
    return name;
}

Json payload_of(const Args& args) {
    const Json* v = args.find("payload");
    return v ? *v : Json(nullptr);
}

// The target of emit_to: a window label, or an object that carries one.
Result<std::string> target_label(const Args& args) {
    const Json* v = TRY(args.required("target"));
    if (v->is_string()) return v->get<std::string>();
    if (v->is_object()) {
        auto it = v->find("label");
        if (it != v->end() && it->is_string()) return it->get<std::string>();
    }
    return args.invalid("target", "expected a window label or an object with a `label` string");
}

}  // namespace

void register_event_plugin(Router& router, EventBus& bus) {
    router.add_plugin_command("plugin:event|emit", [&bus](const Call& call) -> Result<Json> {
        const Args args(call, kEventArgs);
        auto name = TRY(event_name(args));
        bus.emit(name, payload_of(args));
        return Json(nullptr);
    });
    router.add_plugin_command("plugin:event|emit_to", [&bus](const Call& call) -> Result<Json> {
        const Args args(call, kEventArgs);
        auto label = TRY(target_label(args));
        auto name = TRY(event_name(args));
        bus.emit_to(label, name, payload_of(args));
        return Json(nullptr);
    });
    for (const char* name : {"plugin:event|listen", "plugin:event|unlisten"}) {
        router.add_plugin_command(name, [](const Call&) -> Result<Json> { return Json(nullptr); });
    }
}

}  // namespace tavro::shell::plugins
