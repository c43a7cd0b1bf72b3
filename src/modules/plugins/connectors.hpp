#pragma once
// Registering an MCP server ("connector") with the claude agent through `claude mcp add`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/trust.hpp"

namespace tavro::plugins {

struct McpAddInput {
    std::string name;
    std::string kind;   // "remote" for a URL; anything else is a local command line
    std::string value;  // the URL or the command line
    std::string scope;  // "project" for the project in `cwd`; anything else is the user's own
    std::optional<std::string> cwd;
    std::optional<std::string> transport;  // "sse"; anything else means "http"
};

// The `input` object of claude_mcp_add, read with the bridge's wording for its fields.
Status read_arg(const Args& a, const char* key, McpAddInput& out);
inline const char* ts_type(const McpAddInput*) {
    return "McpAddInput";
}

struct McpAddArgs {
    McpAddInput input;
    void fields(auto& f) { f("input", input); }
};

// A command line split into words with the quoting of a POSIX shell (no expansions): blanks
// separate words; '…' keeps everything; "…" keeps everything but \" \\ \$ \` and a
// backslash-newline; a backslash outside quotes keeps the next character.
Result<std::vector<std::string>> split_command_line(std::string_view line);

// The program's arguments (after argv[0]) for an input already checked.
Result<std::vector<std::string>> mcp_add_arguments(const McpAddInput& input);

// A project's connector waits until the user trusted the project's folder: the agent starts it
// in every turn there.
Result<Json> claude_mcp_add(workspace::WorkspaceRegistry& registry,
                            const workspace::FolderTrust& trust, const McpAddArgs& a);
inline constexpr const char* kProjectNotTrusted =
    "Trust this folder before adding a connector to its project.";

}  // namespace tavro::plugins
