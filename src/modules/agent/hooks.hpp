#pragma once
// Attention hooks for the coding agents claude, codex and gemini: entries in the agents' own
// settings files that make the agent, while it runs in a Tavro terminal, report "working",
// "attention" and "finished" through an OSC 777 notify sequence.
//
// The files belong to other programs. Edits touch only the agent's three event lists inside
// `hooks`; every other byte of the file (other keys, their order and formatting) stays as it
// was, the file keeps its mode, and a symlinked file is written through to its target.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace tavro::agent {

struct HookEvent {
    const char* event;
    const char* state;
};

struct AgentHookSpec {
    const char* agent;
    const char* folder;  // under the home folder
    const char* file;
    std::array<HookEvent, 3> events;
    bool matcher;       // entries carry "matcher": "*"
    bool program_form;  // the hook runs our executable's notify verb; else it prints the sequence
};

const AgentHookSpec* find_agent(std::string_view name);

// `exe` quoted for the POSIX shell that runs the hook: in double quotes, or in single quotes
// when it holds a character that double quotes would expand.
std::string quote_program(const std::string& exe);
// The command of the agent's hook for one state.
std::string hook_command(const AgentHookSpec& spec, std::string_view state, const std::string& exe);

// The settings text after enabling or disabling. `path` names the file in error texts.
Result<std::string> enable_hooks_text(std::string_view original, const AgentHookSpec& spec,
                                      const std::string& exe, const std::string& path);
Result<std::string> disable_hooks_text(std::string_view original, const AgentHookSpec& spec,
                                       const std::string& path);
// True when the text holds the markers of all three hooks.
bool hooks_installed(std::string_view text, const AgentHookSpec& spec);

// Where the commands look: the home folder and the path of the running executable.
struct HookHost {
    std::optional<std::filesystem::path> home;
    std::string exe;
};
// The host of this process ($HOME or the passwd home; /proc/self/exe).
HookHost current_host();

Result<Json> agent_enable_hooks(const HookHost& host, const std::string& agent);
Result<Json> agent_disable_hooks(const HookHost& host, const std::string& agent);
// Whether the agent's hooks are installed; an error when its settings file cannot be read, so
// the page never shows "off" for a state it does not know.
Result<Json> agent_hooks_status(const HookHost& host, const std::string& agent);

struct HookArgs {
    std::string agent;  // "claude", "codex" or "gemini"
    void fields(auto& f) { f("agent", agent); }
};

// A settings file that carries only the agent's hooks, for an agent started with a per-run
// settings flag (`claude --settings <file>`): the hooks then hold for that run alone and the
// user's own settings file is never touched. Written into `folder`; answers its path.
Result<Json> agent_hooks_settings_file(const HookHost& host, const std::filesystem::path& folder,
                                       const std::string& agent);

// The commands, over the host of this process.
Result<Json> agent_enable_hooks(const HookArgs& a);
Result<Json> agent_disable_hooks(const HookArgs& a);
Result<Json> agent_hooks_status(const HookArgs& a);
Result<Json> agent_hooks_settings_file(const HookArgs& a);

}  // namespace tavro::agent
