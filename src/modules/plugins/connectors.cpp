/*
 * Adds an MCP connector by running the claude command line tool. read_arg takes the request's
 * fields out of the JSON argument, and claude_mcp_add validates them, has mcp_add_arguments build
 * the argument list and runs the tool. A command typed as one line is split into words here much
 * as a POSIX shell would, but without expanding variables or running anything. Failures come back
 * as messages for the user.
 */
#include "modules/plugins/connectors.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "modules/claude/cli.hpp"

namespace tavro::plugins {

Result<std::vector<std::string>> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from whether `word` is empty, so that a quoted empty string still produces an
    // empty argument.
    bool in_word = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Any Unicode white space separates words.
        if (const size_t len = text::unicode_space_at(line, i); len > 0) {
            if (in_word) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // uses it.
            word.clear();
            in_word = false;
            i += len;
            continue;
        }
        // A backslash-newline only joins lines: it starts no word of its own.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {
            i += 2;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return fail("The command has an unclosed quote.");
            // Nothing is special between single quotes, a backslash included. The text joins the
            // current word, so a'b c'd is one word.
            word.append(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) return fail("The command has an unclosed quote.");
                const char d = line[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < line.size()) {
                    const char e = line[i + 1];
                    // Inside double quotes a backslash escapes only these four characters and a
                    // line break. Before anything else it stays in the word, so "C:\dir" in quotes
                    // keeps its backslash.
                    if (e == '"' || e == '\\' || e == '$' || e == '`') {
                        word.push_back(e);
                        i += 2;
                        continue;
                    }
                    if (e == '\n') {
                        i += 2;
                        continue;
                    }
                }
                word.push_back(d);
                ++i;
            }
        } else if (c == '\\') {
            if (i + 1 >= line.size()) {
                // A backslash at the very end has nothing to escape and is kept as itself.
                word.push_back('\\');
                ++i;
            } else {
                word.push_back(line[i + 1]);
                i += 2;
            }
        } else {
            word.push_back(c);
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

Result<std::vector<std::string>> mcp_add_arguments(const McpAddInput& input) {
    const std::string name(text::trim_unicode(input.name));
    const std::string value(text::trim_unicode(input.value));
    // The name stands before the "--" and could be taken for an option, which is why
    // claude_mcp_add refuses names that look like one. Any scope other than "project" counts as
    // "user".
    std::vector<std::string> args = {"mcp", "add", name, "--scope",
                                     input.scope == "project" ? "project" : "user"};
    if (input.kind == "remote") {
        args.push_back("--transport");
        args.push_back(input.transport && *input.transport == "sse" ? "sse" : "http");
        // Ends the option list, so a value that starts with '-' is not read as a flag of the tool.
        args.push_back("--");
        args.push_back(value);
        return args;
    }
    // Every kind other than "remote" is a command. For `npx -y server` three separate arguments
    // follow the "--", and the "-y" belongs to npx.
    auto words = split_command_line(value);
    if (!words) return words.take_error();
    // claude_mcp_add already refuses a blank value; a direct caller gets the same message here.
    if (words->empty()) return fail("Enter a URL or command.");
    args.push_back("--");
    for (auto& w : *words) args.push_back(std::move(w));
    return args;
}

Status read_arg(const Args& a, const char* key, McpAddInput& out) {
    const Json raw = TRY(a.value(key));
    if (!raw.is_object()) return a.type_error(key, raw, "struct McpAddInput");
    const auto text = [&](const char* field, bool required,
                          std::optional<std::string>& slot) -> Status {
        auto it = raw.find(field);
        // An optional field may be missing or null, and both leave it unset. A null in a required
        // field goes on to string_of.
        if (it == raw.end() || (!required && it->is_null())) {
            if (required) return a.invalid(key, fmt::format("missing field `{}`", field));
            return {};
        }
        slot = TRY(a.string_of(key, *it));
        return {};
    };
    std::optional<std::string> name, kind, value, scope;
    const std::pair<const char*, std::optional<std::string>*> required[] = {
        {"name", &name}, {"kind", &kind}, {"value", &value}, {"scope", &scope}};
    // Read in this order, so with several fields missing the error names the first one in the
    // table.
    for (auto [field, slot] : required) TRY(text(field, true, *slot));
    TRY(text("cwd", false, out.cwd));
    TRY(text("transport", false, out.transport));
    // The four dereferences are valid because a missing required field has already returned
    // through TRY.
    out.name = *name;
    out.kind = *kind;
    out.value = *value;
    out.scope = *scope;
    return {};
}

Result<Json> claude_mcp_add(workspace::WorkspaceRegistry& registry,
                            const workspace::FolderTrust& trust, const McpAddArgs& a) {
    const McpAddInput& input = a.input;
    const std::string name(text::trim_unicode(input.name));
    if (name.empty()) return fail("Give the connector a name.");
    if (text::trim_unicode(input.value).empty()) return fail("Enter a URL or command.");
    if (claude::looks_like_option(name)) return fail("A connector name can't begin with '-'.");
    auto args = mcp_add_arguments(input);
    if (!args) return args.take_error();

    claude::CliRun run;
    run.args = std::move(*args);
    run.blank_failure = "Adding the connector failed.";
    // The folder matters only for project scope. It is authorized first, and the trust check then
    // uses the authorized path, not the text from the request.
    if (input.scope == "project" && input.cwd && !input.cwd->empty()) {
        auto cwd = registry.authorize_cwd(input.cwd, workspace::WorkspaceEnv{});
        if (!cwd) return fail("Couldn't run the claude command: " + cwd.error());
        if (*cwd && !trust.trusted(**cwd)) return fail(kProjectNotTrusted);
        run.cwd = *cwd;
    }
    auto out = claude::run_claude_cli(run);
    if (!out) return out.take_error();
    // The tool's output is dropped on success; the caller learns only that it worked.
    return Json(nullptr);
}

}  // namespace tavro::plugins
