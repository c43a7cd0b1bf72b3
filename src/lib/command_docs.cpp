#include "lib/command_docs.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

#include <fmt/format.h>

namespace tavro {
namespace {

// "git_diff_content" → "gitDiffContent" (or "GitDiffContent").
std::string camel(const std::string& name, bool upper_first) {
    std::string out;
    bool up = upper_first;
    for (char c : name) {
        if (c == '_' || c == '-') {
            up = true;
            continue;
        }
        out.push_back(up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        up = false;
    }
    return out;
}

// The page's named types an argument may use, and where they come from.
struct NamedType {
    const char* name;
    const char* from;
};
constexpr NamedType kNamedTypes[] = {
    {"Channel", "../ipc"},
    {"GitDiscardEntry", "./git-types"},
    {"McpAddInput", "./native-types"},
    {"WorkspaceEnv", "./workspace-store"},
};

// One wrapper per command that declares its arguments, and the imports they need.
class Wrappers {
  public:
    // `type_prefix` names the argument types ("GitDiff" → `GitDiffArgs`); `result` is the
    // TypeScript of the answer; `member` the wrapper's key.
    void add(const std::string& name, const std::vector<ArgDoc>& docs, const std::string& member,
             const std::string& type_prefix, const std::string& result) {
        if (docs.empty()) {
            calls_ += fmt::format("  {}: () => invoke<{}>(\"{}\"),\n", member, result, name);
            return;
        }
        const std::string iface = type_prefix + "Args";
        types_ += fmt::format("export type {} = {{\n", iface);
        bool all_optional = true;
        std::string fills;
        for (const auto& arg : docs) {
            const bool optional = arg.optional || !arg.fallback.empty();
            all_optional = all_optional && optional;
            types_ += fmt::format("  {}{}: {}{};\n", arg.key, optional ? "?" : "", arg.ts,
                                  optional ? " | null" : "");
            for (const auto& t : kNamedTypes) {
                if (std::regex_search(arg.ts, std::regex(std::string("\\b") + t.name + "\\b"))) {
                    used_.insert(t.name);
                }
            }
            if (!arg.fallback.empty()) {
                fills += fmt::format(", {0}: args.{0} ?? {1}", arg.key, arg.fallback);
                fallback_ = true;
            }
        }
        types_ += "};\n\n";
        const std::string payload = fills.empty() ? "args" : "{ ...args" + fills + " }";
        calls_ += fmt::format("  {}: (args: {}{}) =>\n    invoke<{}>(\"{}\", {}),\n", member, iface,
                              all_optional ? " = {}" : "", result, name, payload);
    }

    // Closes the calls made so far as `export const <name> = {...}`.
    void close_object(const std::string& name, const std::string& comment) {
        objects_ += (objects_.empty() ? "" : "\n") + comment +
                    fmt::format("export const {} = {{\n", name) + calls_ + "} as const;\n";
        calls_.clear();
    }

    // The whole file: its header, the imports, the argument types, then the objects.
    std::string render(const std::string& header, const std::string& results_type,
                       const std::string& results_from) const {
        std::string out = header;
        // Types come in by `import type`, which leaves no import behind at run time: the modules
        // that name them (native.ts among them) import this one.
        std::map<std::string, std::vector<std::string>> values, type_names;
        for (const auto& t : kNamedTypes) {
            if (used_.contains(t.name)) type_names[t.from].push_back(t.name);
        }
        values["../ipc"].push_back("invoke");
        if (fallback_) values["./workspace-store"].push_back("currentWorkspaceEnv");
        type_names[results_from].push_back(results_type);
        const auto emit = [&](const auto& table, const char* keyword) {
            for (const auto& [from, names] : table) {
                std::string list;
                for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
                out += fmt::format("import {}{{ {} }} from \"{}\";\n", keyword, list, from);
            }
        };
        emit(values, "");
        emit(type_names, "type ");
        return out + "\n" + types_ + objects_;
    }

  private:
    std::string types_, calls_, objects_;
    std::set<std::string> used_;
    bool fallback_ = false;
};

// Read from the call itself, or in part from outside its body: its page call is written by hand.
bool hand_written(DescribeArgs describe, std::vector<ArgDoc>& docs) {
    if (!describe) return true;
    docs = describe();
    return std::ranges::any_of(docs, [](const ArgDoc& a) { return a.ts.empty(); });
}

}  // namespace

std::string render_commands_ts(const Dispatcher& d) {
    Wrappers w;
    for (const auto& [name, describe] : d.docs()) {
        std::vector<ArgDoc> docs;
        if (hand_written(describe, docs)) continue;
        w.add(name, docs, camel(name, false), camel(name, true),
              fmt::format("CommandResults[\"{}\"]", name));
    }
    w.close_object("commands", "");
    return w.render(
        "// Generated from the native commands' argument declarations by `make commands-ts`: do\n"
        "// not edit. The test CommandsTs.PageWrappersAreCurrent fails while it is stale.\n",
        "CommandResults", "./native-results");
}

std::string render_plugins_ts(const std::map<std::string, DescribeArgs>& plugin_docs) {
    Wrappers w;
    std::string plugin;  // the one whose object is open
    const auto close = [&] {
        if (plugin.empty()) return;
        w.close_object(camel(plugin, false) + "Plugin",
                       fmt::format("/** The \"plugin:{}|…\" commands. */\n", plugin));
    };
    for (const auto& [name, describe] : plugin_docs) {
        // "plugin:<plugin>|<command>"
        const auto bar = name.find('|');
        if (!name.starts_with("plugin:") || bar == std::string::npos) continue;
        std::vector<ArgDoc> docs;
        if (hand_written(describe, docs)) continue;
        const std::string owner = name.substr(7, bar - 7);
        const std::string command = name.substr(bar + 1);
        if (owner != plugin) {
            close();
            plugin = owner;
        }
        w.add(name, docs, camel(command, false), camel(owner, true) + camel(command, true),
              fmt::format("PluginResult<\"{}\">", name));
    }
    close();
    return w.render(
        "// Generated from the plugin commands' argument declarations by `make commands-ts`: do\n"
        "// not edit. The test CommandsTs.PluginWrappersAreCurrent fails while it is stale.\n",
        "PluginResult", "./plugin-results");
}

}  // namespace tavro
