/*
 * Turns plugin and marketplace requests into runs of the claude command line and reshapes the JSON
 * it prints. Both list calls hand the output to a parser built on read_rows, which reads the whole
 * text as one array, passes each object to a row function through Fields, and gives up at the
 * first bad element rather than return a partial list. The calls that change something trim their
 * argument, refuse an empty one before anything is run, and answer JSON null on success. Nothing
 * is kept between calls.
 */
#include "modules/plugins/plugins.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "modules/claude/cli.hpp"

namespace tavro::plugins {

namespace {

// The JSON reader's words without its "[json.exception.parse_error.101] " tag.
std::string parse_error_text(const std::exception& e) {
    std::string what = e.what();
    if (what.starts_with("[json.exception.")) {
        // The search is for "] " with its space, so the tag's own closing bracket ends the cut. A
        // text without it is passed on whole.
        if (const size_t close = what.find("] "); close != std::string::npos)
            what.erase(0, close + 2);
    }
    return what;
}

// One record field: absent gives the fallback, another JSON type is an error.
struct Fields {
    // A reference into the parsed array, so a Fields must not outlive the array read_rows holds.
    const Json& obj;
    size_t index;
    // Empty means no field was wrong so far. A later bad field overwrites an earlier message, so
    // the last one read is the one told.
    std::string error;

    // Gives nullopt both for an absent optional field and for a wrong one; only `error` tells them
    // apart, so the row function must check it before using the values. With `nullable`, a JSON
    // null counts as absent; without it, null is a type error.
    std::optional<std::string> text(const char* key, bool required, bool nullable) {
        auto it = obj.find(key);
        if (it == obj.end() || (nullable && it->is_null())) {
            if (required) error = fmt::format("element {}: missing field `{}`", index, key);
            return std::nullopt;
        }
        if (!it->is_string()) {
            error = fmt::format("element {}: `{}` is {}, expected a string", index, key,
                                describe_json_value(*it));
            return std::nullopt;
        }
        return it->get<std::string>();
    }
    // Absent means false. A wrong type also gives false but sets `error`, so the row is refused
    // instead of read as disabled.
    bool flag(const char* key) {
        auto it = obj.find(key);
        if (it == obj.end()) return false;
        if (!it->is_boolean()) {
            error = fmt::format("element {}: `{}` is {}, expected a boolean", index, key,
                                describe_json_value(*it));
            return false;
        }
        return it->get<bool>();
    }
};

// The trimmed output as one JSON array of objects, or the reader's description.
Result<Json> read_array(std::string_view output) {
    const std::string_view trimmed = text::trim_unicode(output);
    // Checked ahead of the parser so that a run which printed nothing gets a plain message.
    if (trimmed.empty()) return fail("empty output, expected a JSON array");
    Json value;
    try {
        // Json::parse throws on malformed text; the catch turns that into a Result so no exception
        // leaves this function.
        value = Json::parse(trimmed);
    } catch (const std::exception& e) {
        return fail(parse_error_text(e));
    }
    if (!value.is_array())
        return fail(fmt::format("expected a JSON array, found {}", describe_json_value(value)));
    // Fields calls find on each element and expects an object, so other types are refused here
    // with their zero-based index.
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_object()) {
            return fail(fmt::format("element {}: expected an object, found {}", i,
                                    describe_json_value(value[i])));
        }
    }
    return value;
}

// Every element through `row`, which reads its fields and gives nullopt when one is wrong;
// any failure is told with the list's name in front.
template <class Row>
Result<Json> read_rows(std::string_view output, std::string_view list, Row row) {
    const auto fail_list = [list](const std::string& why) {
        return fail(fmt::format("Couldn't read the {}: {}", list, why));
    };
    auto array = read_array(output);
    if (!array) return fail_list(array.error());
    Json out = Json::array();
    for (size_t i = 0; i < array->size(); ++i) {
        Fields f{(*array)[i], i, {}};
        auto item = row(f);
        // The row function gives nullopt only after a field set f.error, so the message here is
        // not empty.
        if (!item) return fail_list(f.error);
        out.push_back(std::move(*item));
    }
    return out;
}

claude::CliRun cli(std::vector<std::string> args,
                   std::chrono::milliseconds limit = claude::kManageRunLimit) {
    claude::CliRun run;
    run.args = std::move(args);
    run.limit = limit;
    return run;
}

Result<Json> run_and_ignore(std::vector<std::string> args,
                            std::chrono::milliseconds limit = claude::kManageRunLimit) {
    auto out = claude::run_claude_cli(cli(std::move(args), limit));
    if (!out) return out.take_error();
    return Json(nullptr);
}

}  // namespace

Result<Json> parse_plugin_list(std::string_view output) {
    return read_rows(output, "plugin list", [](Fields& f) -> std::optional<Json> {
        const auto id = f.text("id", true, false);
        const auto version = f.text("version", false, false);
        const auto scope = f.text("scope", false, false);
        const bool enabled = f.flag("enabled");
        // Must come before `*id` below: id is nullopt exactly when its field was missing or not a
        // string, and both cases set the error.
        if (!f.error.empty()) return std::nullopt;
        uint32_t servers = 0;
        // Counted leniently: an absent mcpServers, or one that is not an object, gives 0 instead
        // of an error.
        if (auto it = f.obj.find("mcpServers"); it != f.obj.end() && it->is_object()) {
            servers = static_cast<uint32_t>(it->size());
        }
        // The first '@' splits the id: "fmt@acme" gives name "fmt" and marketplace "acme", while
        // "fmt" alone keeps the whole id as name and an empty marketplace.
        const size_t at = id->find('@');
        Json p = Json::object();
        p["id"] = *id;
        p["name"] = at == std::string::npos ? *id : id->substr(0, at);
        p["marketplace"] = at == std::string::npos ? std::string() : id->substr(at + 1);
        p["version"] = version.value_or("");
        p["scope"] = scope.value_or("");
        p["enabled"] = enabled;
        p["mcpServerCount"] = servers;
        return p;
    });
}

Result<Json> parse_marketplace_list(std::string_view output) {
    return read_rows(output, "marketplace list", [](Fields& f) -> std::optional<Json> {
        const auto name = f.text("name", true, false);
        const auto source = f.text("source", false, false);
        const auto url = f.text("url", false, true);
        const auto repo = f.text("repo", false, true);
        const auto path = f.text("path", false, true);
        if (!f.error.empty()) return std::nullopt;
        Json m = Json::object();
        m["name"] = *name;
        m["source"] = source.value_or("");
        // The first field present wins, in the order url, repo, path. JSON null was read as
        // absent, so {"url": null, "repo": "a/b"} gives "a/b".
        m["origin"] = url ? *url : repo ? *repo : path ? *path : std::string();
        return m;
    });
}

Result<Json> claude_plugins_list(const NoArgs&) {
    auto out = claude::run_claude_cli(cli({"plugin", "list", "--json"}));
    if (!out) return out.take_error();
    return parse_plugin_list(*out);
}

Result<Json> claude_plugin_set_enabled(const PluginEnabledArgs& a) {
    const std::string id(text::trim_unicode(a.plugin));
    if (id.empty()) return fail("No plugin specified.");
    if (claude::looks_like_option(id)) return fail("A plugin id can't begin with '-'.");
    // The "--" ends option parsing, so the id is taken as a plain argument.
    return run_and_ignore({"plugin", a.enabled ? "enable" : "disable", "--", id});
}

Result<Json> claude_marketplaces_list(const NoArgs&) {
    auto out = claude::run_claude_cli(cli({"plugin", "marketplace", "list", "--json"}));
    if (!out) return out.take_error();
    return parse_marketplace_list(*out);
}

Result<Json> claude_marketplace_add(const MarketplaceAddArgs& a) {
    const std::string s(text::trim_unicode(a.source));
    if (s.empty()) return fail("Enter a marketplace URL, GitHub repo, or path.");
    // A source is free text (a path may begin with '-'): it goes after "--".
    // Adding one clones its repository.
    return run_and_ignore({"plugin", "marketplace", "add", "--", s}, claude::kCloneRunLimit);
}

Result<Json> claude_marketplace_remove(const MarketplaceRemoveArgs& a) {
    const std::string n(text::trim_unicode(a.name));
    if (n.empty()) return fail("No marketplace specified.");
    if (claude::looks_like_option(n)) return fail("A marketplace name can't begin with '-'.");
    return run_and_ignore({"plugin", "marketplace", "remove", "--", n});
}

}  // namespace tavro::plugins
