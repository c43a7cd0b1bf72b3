#include "shell/plugins/event.hpp"

#include <cctype>

#include <fmt/format.h>

namespace tavro::shell::plugins {

namespace {

Error invalid(const Call& call, const char* key, const std::string& detail) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call.name, detail));
}

const Json* member(const Call& call, const char* key) {
    if (call.payload.raw || !call.payload.json.is_object()) return nullptr;
    auto it = call.payload.json.find(key);
    return it == call.payload.json.end() ? nullptr : &*it;
}

// Event names travel into every page's listeners: keep them to a plain alphabet.
bool valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

Result<std::string> event_name(const Call& call) {
    const Json* v = member(call, "event");
    if (!v)
        return invalid(call, "event",
                       fmt::format("command {} missing required key event", call.name));
    if (!v->is_string())
        return invalid(call, "event",
                       fmt::format("invalid type: {}, expected a string", v->type_name()));
    auto name = v->get<std::string>();
    if (!valid_event_name(name)) {
        return fail(
            fmt::format("invalid event name `{}`: only alphanumeric characters, '-', '/', ':' and "
                        "'_' are allowed",
                        name));
    }
    return name;
}

Json payload_of(const Call& call) {
    const Json* v = member(call, "payload");
    return v ? *v : Json(nullptr);
}

// The target of emit_to: a window label, or an object that carries one.
Result<std::string> target_label(const Call& call) {
    const Json* v = member(call, "target");
    if (!v)
        return invalid(call, "target",
                       fmt::format("command {} missing required key target", call.name));
    if (v->is_string()) return v->get<std::string>();
    if (v->is_object()) {
        auto it = v->find("label");
        if (it != v->end() && it->is_string()) return it->get<std::string>();
    }
    return invalid(call, "target", "expected a window label or an object with a `label` string");
}

}  // namespace

void register_event_plugin(Router& router, EventBus& bus) {
    router.add_plugin_command("plugin:event|emit", [&bus](const Call& call) -> Result<Json> {
        auto name = event_name(call);
        if (!name) return name.take_error();
        bus.emit(*name, payload_of(call));
        return Json(nullptr);
    });
    router.add_plugin_command("plugin:event|emit_to", [&bus](const Call& call) -> Result<Json> {
        auto label = target_label(call);
        if (!label) return label.take_error();
        auto name = event_name(call);
        if (!name) return name.take_error();
        bus.emit_to(*label, *name, payload_of(call));
        return Json(nullptr);
    });
    for (const char* name : {"plugin:event|listen", "plugin:event|unlisten"}) {
        router.add_plugin_command(name, [](const Call&) -> Result<Json> { return Json(nullptr); });
    }
}

}  // namespace tavro::shell::plugins
