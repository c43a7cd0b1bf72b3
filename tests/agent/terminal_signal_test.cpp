// An installed hook, run by a real bash in a Tavro terminal, reaches the page as an agent signal.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc_test_util.hpp"
#include "modules/agent/hooks.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
using tavro::Json;

namespace {

// Copies out the payloads the page has recorded under this one event name. Each call takes a new
// snapshot, so a waiting predicate can call it again and see signals that arrived since.
std::vector<Json> signals(tavro::test::RecordingPage& page) {
    return page.payloads("tavro:agent-signal");
}

}  // namespace

TEST(AgentHooks, ProgramFormHookInATerminalBecomesASignal) {
    tavro::test::TempDir home;
    // HOME is replaced before the app and its shell start, so what they look up there comes from
    // the temporary folder.
    setenv("HOME", home.path().c_str(), 1);
    // The hooks call this build's executable, as they would the installed app.
    const tavro::agent::HookHost host{home.path(), TAVRO_BINARY};
    ASSERT_EQ(tavro::agent::agent_enable_hooks(host, "codex").value(), nullptr);
    const auto hooks =
        nlohmann::json::parse(tavro::test::read_file(home / ".codex/hooks.json"))["hooks"];
    // Index 0 twice is enough because the hooks file did not exist before, so each list holds just
    // the installed entry. `hooks` is const: the event must be one that enable wrote, as a lookup
    // cannot add a missing key.
    const auto command = [&](const char* event) {
        return hooks[event][0]["hooks"][0]["command"].get<std::string>();
    };

    tavro::App app(std::nullopt);
    auto page = std::make_shared<tavro::test::RecordingPage>();
    // The page joins before the terminal opens, so that the first signal cannot be missed.
    app.events.add(page);
    const auto opened = tavro::test::call_command(app, "pty_open",
                                                  Json{{"cols", 100},
                                                       {"rows", 30},
                                                       {"shell", "/bin/bash"},
                                                       {"onData", tavro::test::channel_arg(1)},
                                                       {"onExit", tavro::test::channel_arg(2)}},
                                                  page);
    ASSERT_TRUE(opened.ok) << opened.value;
    const uint32_t id = opened.value.get<uint32_t>();
    // Sends a line as raw bytes, with the terminal's id in a header because a raw body has no
    // named members. The carriage return stands for the Enter key. A failed ASSERT leaves just
    // this lambda, not the test.
    const auto type = [&](const std::string& line) {
        tavro::Payload p;
        p.raw = true;
        p.bytes = line + "\r";
        const auto a = tavro::test::call_command(app, "pty_write", std::move(p), page,
                                                 {{"x-pty-id", std::to_string(id)}});
        ASSERT_TRUE(a.ok) << a.value;
    };

    // The agent: a program named codex that fires its hooks as the real one would, for a
    // prompt, a permission request and a second prompt.
    tavro::test::write_file(
        home / "agent/codex",
        "#!/bin/sh\nwhile IFS= read -r hook; do sh -c \"$hook\"; done < \"$1\"\n", true);
    // One command per line, since the script's `read` takes a line at a time and runs it as a
    // whole hook.
    tavro::test::write_file(home / "agent/session.txt", command("UserPromptSubmit") + "\n" +
                                                            command("PermissionRequest") + "\n" +
                                                            command("UserPromptSubmit") + "\n");
    type((home / "agent/codex").string() + " " + (home / "agent/session.txt").string());
    // Three hooks run between start and exit, but two signals are expected: the first
    // UserPromptSubmit adds none, while the same command after the attention hook gives "working".
    const std::vector<Json> want = {
        {{"id", id}, {"kind", "started"}, {"agent", "codex"}},
        {{"id", id}, {"kind", "attention"}, {"agent", nullptr}},
        {{"id", id}, {"kind", "working"}, {"agent", nullptr}},
        {{"id", id}, {"kind", "exited"}, {"agent", nullptr}},
    };
    // The wait ends once four signals are there; the full comparison then checks their order and
    // contents.
    EXPECT_TRUE(page->wait([&] { return signals(*page).size() >= want.size(); }));
    EXPECT_EQ(signals(*page), want);

    // Outside a Tavro terminal the same hook prints nothing and succeeds.
    tavro::test::write_file(home / "agent/stop.sh", command("Stop") + "\n");
    // The terminal echoes the typed line, so the marker is spelled as a sum: QUIET-42 can come
    // only from the shell running the echo, which `&&` allows only if the hook succeeded.
    type("env -u TAVRO_TERMINAL sh " + (home / "agent/stop.sh").string() +
         " && echo QUIET-$((40+2))");
    // Output arrives in pieces that may split the marker, so they are joined before the search.
    EXPECT_TRUE(page->wait([&] {
        std::string out;
        for (const auto& m : page->raw_messages(1)) out += m;
        return out.find("QUIET-42") != std::string::npos;
    }));
    // The marker shows that the hook has finished, and the list must not have grown.
    EXPECT_EQ(signals(*page), want);
    (void)tavro::test::call_command(app, "pty_close", Json{{"id", id}}, page);
}
