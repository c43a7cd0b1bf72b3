#include "lib/command_docs.hpp"

#include <algorithm>
#include <cctype>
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
        if (c == '_') {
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

}  // namespace

std::string render_commands_ts(const Dispatcher& d) {
    std::string types, calls;
    std::set<std::string> used;
    bool fallback = false;
    for (const auto& [name, describe] : d.docs()) {
        // Read from the call itself: written by hand.
        if (!describe) continue;
        const auto docs = describe();
        // Read in part from outside its body: written by hand too.
        if (std::ranges::any_of(docs, [](const ArgDoc& a) { return a.ts.empty(); })) continue;
        const std::string result = fmt::format("CommandResults[\"{}\"]", name);
        if (docs.empty()) {
            calls +=
                fmt::format("  {}: () => invoke<{}>(\"{}\"),\n", camel(name, false), result, name);
            continue;
        }
        const std::string iface = camel(name, true) + "Args";
        types += fmt::format("export type {} = {{\n", iface);
        bool all_optional = true;
        std::string fills;
        for (const auto& arg : docs) {
            const bool optional = arg.optional || !arg.fallback.empty();
            all_optional = all_optional && optional;
            types += fmt::format("  {}{}: {}{};\n", arg.key, optional ? "?" : "", arg.ts,
                                 optional ? " | null" : "");
            for (const auto& t : kNamedTypes) {
                if (std::regex_search(arg.ts, std::regex(std::string("\\b") + t.name + "\\b"))) {
                    used.insert(t.name);
                }
            }
            if (!arg.fallback.empty()) {
                fills += fmt::format(", {0}: args.{0} ?? {1}", arg.key, arg.fallback);
                fallback = true;
            }
        }
        types += "};\n\n";
        const std::string payload = fills.empty() ? "args" : "{ ...args" + fills + " }";
        calls +=
            fmt::format("  {}: (args: {}{}) =>\n    invoke<{}>(\"{}\", {}),\n", camel(name, false),
                        iface, all_optional ? " = {}" : "", result, name, payload);
    }

    std::string out =
        "// Generated from the native commands' argument declarations by `make commands-ts`: do\n"
        "// not edit. The test CommandsTs.PageWrappersAreCurrent fails while it is stale.\n";
    // Types come in by `import type`, which leaves no import behind at run time: the modules
    // that name them (native.ts among them) import this one.
    std::map<std::string, std::vector<std::string>> values, type_names;
    for (const auto& t : kNamedTypes) {
        if (used.contains(t.name)) type_names[t.from].push_back(t.name);
    }
    values["../ipc"].push_back("invoke");
    if (fallback) values["./workspace-store"].push_back("currentWorkspaceEnv");
    type_names["./native-results"].push_back("CommandResults");
    const auto emit = [&](const auto& table, const char* keyword) {
        for (const auto& [from, names] : table) {
            std::string list;
            for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
            out += fmt::format("import {}{{ {} }} from \"{}\";\n", keyword, list, from);
        }
    };
    emit(values, "");
    emit(type_names, "type ");
    out += "\n" + types + "export const commands = {\n" + calls + "} as const;\n";
    return out;
}

}  // namespace tavro
