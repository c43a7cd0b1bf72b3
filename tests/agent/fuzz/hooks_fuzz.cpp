// Fuzz target of the hooks editor: the first byte picks the agent, the rest is the settings
// file. A file the JSON reader refuses is refused by both edits; an accepted one comes out of
// enable with our hooks installed, and enable again changes nothing. A clean file (nothing of
// ours, nothing the editor drops as malformed) comes back byte for byte from enable then
// disable, and disable alone leaves it as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "modules/agent/hooks.hpp"

namespace {

using nlohmann::json;
using tavro::agent::AgentHookSpec;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

void check(bool ok) {
    if (!ok) std::abort();
}

// The agents' readers refuse a NUL byte anywhere; ours would stop reading at it.
bool parses(std::string_view text) {
    return text.find('\0') == std::string_view::npos && json::accept(text);
}

// A file of white space only (any Unicode space) holds no settings: it is written anew.
bool blank(std::string_view s) {
    return tavro::text::trim_unicode(s).empty();
}

// Whether any object of the text repeats a key (told by the reader itself, not by the editor).
bool has_duplicate_keys(std::string_view text) {
    std::vector<std::set<std::string>> seen;
    bool dup = false;
    json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& parsed) {
        if (ev == json::parse_event_t::object_start) seen.emplace_back();
        if (ev == json::parse_event_t::object_end) seen.pop_back();
        if (ev == json::parse_event_t::key && !seen.empty() &&
            !seen.back().insert(parsed.get<std::string>()).second) {
            dup = true;
        }
        return true;
    };
    (void)json::parse(text, cb, false);
    return dup;
}

bool mentions_ours(std::string_view text) {
    for (std::string_view m : {"notify;Tavro;", "tavro;notify", "__tavro_notify", "Tavro"}) {
        if (text.find(m) != std::string_view::npos) return true;
    }
    return false;
}

// A foreign entry the editor keeps: an object whose "hooks" is a non-empty list.
bool well_formed_entry(const json& e) {
    if (!e.is_object()) return false;
    auto h = e.find("hooks");
    return h != e.end() && h->is_array() && !h->empty();
}

// Nothing of ours, nothing the editor would drop, nothing it cannot give back after enable.
bool clean(const json& doc, const AgentHookSpec& spec) {
    if (!doc.is_object() || doc.empty()) return false;
    auto hooks = doc.find("hooks");
    if (hooks == doc.end()) return true;
    if (!hooks->is_object() || hooks->empty()) return false;
    for (const auto& ev : spec.events) {
        auto list = hooks->find(ev.event);
        if (list == hooks->end()) continue;
        if (!list->is_array() || list->empty()) return false;
        for (const auto& e : *list) {
            if (!well_formed_entry(e)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kAgents[] = {"claude", "codex", "gemini"};
    const AgentHookSpec& spec = *tavro::agent::find_agent(kAgents[data[0] % 3]);
    const std::string exe = data[0] & 0x80 ? "/opt/it's \"odd\"/$tavro" : "/opt/Tavro App/tavro";
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view body = std::string_view(text).substr(text.starts_with(kBom) ? 3 : 0);

    auto enabled = tavro::agent::enable_hooks_text(text, spec, exe, "settings.json");
    auto disabled = tavro::agent::disable_hooks_text(text, spec, "settings.json");
    if (blank(body)) {
        check(enabled.ok() && disabled.ok());
        check(enabled->starts_with(text.substr(0, text.size() - body.size())));
        check(tavro::agent::hooks_installed(*enabled, spec));
        return 0;
    }
    if (!parses(text)) {
        // Refused, never rewritten.
        check(!enabled.ok() && !disabled.ok());
        return 0;
    }
    check(enabled.ok() && disabled.ok());
    check(parses(*enabled) && parses(*disabled));
    check(tavro::agent::hooks_installed(*enabled, spec));
    // A mark in front stays in front.
    check(enabled->starts_with(kBom) == text.starts_with(kBom));
    auto again = tavro::agent::enable_hooks_text(*enabled, spec, exe, "settings.json");
    check(again.ok() && *again == *enabled);

    const json doc = json::parse(text);
    if (mentions_ours(text) || has_duplicate_keys(text) || !clean(doc, spec)) return 0;
    check(*disabled == text);
    auto back = tavro::agent::disable_hooks_text(*enabled, spec, "settings.json");
    check(back.ok() && *back == text);
    return 0;
}
