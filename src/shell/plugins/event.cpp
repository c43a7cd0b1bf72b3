/*
 * Lets pages send events through the shared EventBus, to every page or to one window. Argument
 * types with their own read_arg check the event name and the target while the arguments are read,
 * so a handler runs only with values that passed. The handlers then forward to the bus, with null
 * standing for a payload that was left out. The bus is captured by reference and must outlive the
 * router's use of these commands.
 */
#include "shell/plugins/event.hpp"

#include <cctype>

#include <fmt/format.h>

#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

namespace {

// Event names travel into every page's listeners: keep them to a plain alphabet.
bool valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    // isalnum needs a value in the unsigned char range, and a plain char can be negative for bytes
    // above 0x7f. "menu:open/file" passes, while "a.b" and "a b" do not.
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    }
    return true;
}

// An event's name, judged as it is read.
struct EventName {
    std::string name;
};

// The pointer is never read; its type alone selects the overload.
const char* ts_type(const EventName*) {
    return "string";
}

Status read_arg(const Args& a, const char* key, EventName& out) {
    out.name = TRY(a.str(key));
    if (!valid_event_name(out.name)) {
        return fail(
            fmt::format("invalid event name `{}`: only alphanumeric characters, '-', '/', ':' and "
                        "'_' are allowed",
                        out.name));
    }
    return {};
}

// The target of emit_to: a window label, or an object that carries one.
struct TargetLabel {
    std::string label;
};

const char* ts_type(const TargetLabel*) {
    return "string";
}

// Takes "main" or {"label": "main"} and yields the label main for both; other keys of the object
// are ignored. An object whose label is missing or not a string falls through to the error at the
// end.
Status read_arg(const Args& a, const char* key, TargetLabel& out) {
    const Json* v = TRY(a.required(key));
    if (v->is_string()) {
        out.label = v->get<std::string>();
        return {};
    }
    if (v->is_object()) {
        auto it = v->find("label");
        if (it != v->end() && it->is_string()) {
            out.label = it->get<std::string>();
            return {};
        }
    }
    return a.invalid(key, "expected a window label or an object with a `label` string");
}

struct EmitArgs {
    EventName event;
    std::optional<Json> payload;
    void fields(auto& f) { f("event", event), f("payload", payload); }
};

struct EmitToArgs {
    TargetLabel target;
    EventName event;
    std::optional<Json> payload;
    void fields(auto& f) { f("target", target), f("event", event), f("payload", payload); }
};

}  // namespace

void register_event_plugin(Router& router, EventBus& bus) {
    router.add_plugin_command("plugin:event|emit", with_args(
                                                       [&bus](EmitArgs a) -> Result<Json> {
                                                           bus.emit(a.event.name,
                                                                    a.payload.value_or(nullptr));
                                                           return Json(nullptr);
                                                       },
                                                       kEventArgs));
    router.add_plugin_command("plugin:event|emit_to", with_args(
                                                          [&bus](EmitToArgs a) -> Result<Json> {
                                                              bus.emit_to(
                                                                  a.target.label, a.event.name,
                                                                  a.payload.value_or(nullptr));
                                                              return Json(nullptr);
                                                          },
                                                          kEventArgs));
    for (const char* name : {"plugin:event|listen", "plugin:event|unlisten"}) {
        // The handler does not look at the call's arguments, so its answer is null whatever they
        // are.
        router.add_plugin_command(name, [](const Call&) -> Result<Json> { return Json(nullptr); });
    }
}

}  // namespace tavro::shell::plugins
