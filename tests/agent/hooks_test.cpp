// Attention hooks: edits of the agents' settings files that keep everything else byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "modules/agent/hooks.hpp"
#include "test_util.hpp"

using namespace tavro::agent;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kExe = "/opt/Tavro App/tavro";

std::string enable(const std::string& text, const char* agent = "claude") {
    auto r = enable_hooks_text(text, *find_agent(agent), kExe, "settings.json");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : "";
}

std::string disable(const std::string& text, const char* agent = "claude") {
    auto r = disable_hooks_text(text, *find_agent(agent), "settings.json");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : "";
}

// Every own entry of the agent's three events, last in its list, exactly once.
void expect_installed(const std::string& text, const char* agent = "claude") {
    const auto doc = json::parse(text);
    const AgentHookSpec& spec = *find_agent(agent);
    for (const auto& ev : spec.events) {
        const auto& list = doc["hooks"][ev.event];
        ASSERT_TRUE(list.is_array()) << ev.event;
        size_t own = 0;
        for (const auto& entry : list)
            own += entry.dump().find("Tavro") != std::string::npos ||
                   entry.dump().find("__tavro_notify") != std::string::npos;
        EXPECT_EQ(own, 1u) << ev.event;
        EXPECT_EQ(list.back()["hooks"][0]["command"], hook_command(spec, ev.state, kExe));
    }
    EXPECT_TRUE(hooks_installed(text, spec));
}

}  // namespace

TEST(HookCommand, Forms) {
    EXPECT_EQ(
        hook_command(*find_agent("claude"), "attention", kExe),
        R"([ -n "$TAVRO_TERMINAL" ] && printf '{"terminalSequence":"\\u001b]777;notify;Tavro;attention\\u0007"}' || true)");
    EXPECT_EQ(hook_command(*find_agent("codex"), "working", kExe),
              "\"/opt/Tavro App/tavro\" __tavro_notify codex working");
    // Characters that double quotes would expand: single quotes.
    EXPECT_EQ(quote_program("/home/a$b/it's/tavro"), R"('/home/a$b/it'\''s/tavro')");
    EXPECT_EQ(quote_program("/x/\"q\"/tavro"), R"('/x/"q"/tavro')");
    EXPECT_EQ(find_agent("Claude"), nullptr);
}

TEST(HookText, FreshFile) {
    const std::string text = enable("");
    EXPECT_EQ(json::parse(text).size(), 1u);
    EXPECT_EQ(text.substr(0, 37), "{\n  \"hooks\": {\n    \"Notification\": [\n");
    EXPECT_NE(text.back(), '\n');
    expect_installed(text);
    const auto doc = json::parse(text);
    EXPECT_FALSE(doc["hooks"]["Stop"][0].contains("matcher"));
    // gemini's entries carry a matcher, written after `hooks`.
    const std::string gemini = enable("", "gemini");
    expect_installed(gemini, "gemini");
    EXPECT_LT(gemini.find("\"hooks\": [", gemini.find("AfterAgent")),
              gemini.find("\"matcher\": \"*\""));
    // Blank text is an empty object: enable fills it, disable writes "{}".
    EXPECT_EQ(enable(" \n\t\n"), text);
    EXPECT_EQ(disable(" \n\n"), "{}");
}

TEST(HookText, RoundTripKeepsEveryOtherByte) {
    const std::vector<std::string> files = {
        // Four-space indent, unsorted keys, a trailing newline.
        "{\n    \"permissions\": {\"allow\": [\"Bash(git *)\"]},\n    \"model\": \"opus\",\n"
        "    \"env\": {\"A\": \"1\"}\n}\n",
        // Tabs, and a foreign hook in one of claude's events and in another event.
        "{\n\t\"z\": 1,\n\t\"hooks\": {\n\t\t\"Stop\": [\n\t\t\t{\"hooks\": [{\"type\": "
        "\"command\", "
        "\"command\": \"say done\"}]}\n\t\t],\n\t\t\"PreToolUse\": [{\"matcher\": \"Bash\", "
        "\"hooks\": "
        "[{\"type\": \"command\", \"command\": \"log\"}]}]\n\t},\n\t\"a\": [1, 2]\n}",
        // All on one line.
        R"({"b":true,"a":{"x":null}})",
        // Empty hooks object and an empty object.
        "{\n  \"hooks\": {},\n  \"k\": \"v\"\n}\n",
        "{}",
    };
    for (const auto& original : files) {
        const std::string on = enable(original);
        expect_installed(on);
        // Everything but `hooks` is the same JSON, and enabling again changes nothing.
        auto before = json::parse(original), after = json::parse(on);
        before.erase("hooks");
        auto rest = after;
        rest.erase("hooks");
        EXPECT_EQ(rest, before) << original;
        EXPECT_EQ(enable(on), on) << original;
        const std::string off = disable(on);
        if (original == "{\n  \"hooks\": {},\n  \"k\": \"v\"\n}\n") {
            // An empty `hooks` goes with the last event.
            EXPECT_EQ(off, "{\n  \"k\": \"v\"\n}\n");
        } else {
            EXPECT_EQ(off, original);
        }
        EXPECT_FALSE(hooks_installed(off, *find_agent("claude")));
    }
}

// JSON readers accept a UTF-8 byte-order mark, and so must the edit: the mark and every other
// byte of the user's file stay.
TEST(HookText, AByteOrderMarkStaysWithTheUsersSettings) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string settings = bom + "{\n  \"model\": \"opus\",\n  \"env\": {\"A\": \"1\"}\n}\n";
    const std::string on = enable(settings);
    EXPECT_TRUE(on.starts_with(bom + "{\n  \"model\": \"opus\",\n  \"env\": {\"A\": \"1\"},\n"))
        << on;
    expect_installed(on);
    EXPECT_EQ(json::parse(on)["model"], "opus");
    EXPECT_EQ(enable(on), on);
    EXPECT_EQ(disable(on), settings);
    // A mark before nothing is an empty object, and stays.
    EXPECT_EQ(enable(bom + "\n"), bom + enable(""));
    EXPECT_EQ(disable(bom + " "), bom + "{}");
    // A root that is not an object is replaced, behind the mark.
    EXPECT_TRUE(enable(bom + "[1]").starts_with(bom + "{"));
}

TEST(HookText, DropsMalformedEntriesOfTheAgentsEventsOnly) {
    const std::string original =
        R"({"hooks":{"Stop":[{"hooks":[]},{"other":1},"str",{"hooks":"x"},{"hooks":[{"command":"keep"}]}],"Custom":[{"hooks":[]}],"UserPromptSubmit":[]}})";
    const auto doc = json::parse(enable(original));
    EXPECT_EQ(doc["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(doc["hooks"]["Stop"][0]["hooks"][0]["command"], "keep");
    EXPECT_EQ(doc["hooks"]["Custom"], json::parse(R"([{"hooks":[]}])"));
    const auto off = json::parse(disable(enable(original)));
    EXPECT_EQ(
        off, json::parse(
                 R"({"hooks":{"Stop":[{"hooks":[{"command":"keep"}]}],"Custom":[{"hooks":[]}]}})"));
    // Disable alone also drops the malformed entries and the agent's empty lists.
    EXPECT_EQ(json::parse(disable(original)), off);
    // A group that mixes ours with a foreign command counts as ours.
    const std::string mixed =
        R"({"hooks":{"Stop":[{"hooks":[{"command":"x"},{"command":"printf notify;Tavro;finished"}]}],"Other":[]}})";
    EXPECT_EQ(json::parse(disable(mixed)), json::parse(R"({"hooks":{"Other":[]}})"));
}

TEST(HookText, OddShapes) {
    // A root that is not an object is replaced by enable and left alone by disable.
    EXPECT_EQ(json::parse(enable("[1,2]")).size(), 1u);
    EXPECT_EQ(disable("[1, 2]"), "[1, 2]");
    // `hooks` that is not an object.
    EXPECT_TRUE(json::parse(enable(R"({"hooks":"x","a":1})"))["hooks"].is_object());
    EXPECT_EQ(json::parse(enable(R"({"hooks":"x","a":1})"))["a"], 1);
    EXPECT_EQ(disable(R"({"hooks":"x"})"), R"({"hooks":"x"})");
    // An event value that is not a list becomes one.
    EXPECT_EQ(json::parse(enable(R"({"hooks":{"Stop":{"x":1}}})"))["hooks"]["Stop"].size(), 1u);
    // Invalid JSON: both refuse. A NUL byte ends the text for the JSON reader, which would
    // take what stands before it.
    using namespace std::string_literals;
    for (const std::string& bad :
         {"{\"a\":"s, "1\0"s, "{\"a\":1}\0"s, "[1]\0{"s, "{\"a\":1,\0}"s, "\"a\"\r\0\0\0}"s})
        for (const bool on : {true, false}) {
            auto r = on ? enable_hooks_text(bad, *find_agent("codex"), kExe, "/h/.codex/hooks.json")
                        : disable_hooks_text(bad, *find_agent("codex"), "/h/.codex/hooks.json");
            ASSERT_FALSE(r.ok()) << bad;
            EXPECT_TRUE(r.error().starts_with("/h/.codex/hooks.json is not valid JSON ("))
                << r.error();
            EXPECT_TRUE(r.error().ends_with("); refusing to overwrite")) << r.error();
        }
}

TEST(HookText, StatusNeedsAllThreeMarkers) {
    const auto& codex = *find_agent("codex");
    const std::string on = enable("", "codex");
    EXPECT_TRUE(hooks_installed(on, codex));
    std::string edited = on;
    edited.replace(edited.find("__tavro_notify codex attention"), 30,
                   "__tavro_notify codex xxxxxxxxx");
    EXPECT_FALSE(hooks_installed(edited, codex));
    EXPECT_TRUE(
        hooks_installed("__tavro_notify codex working __tavro_notify codex attention "
                        "__tavro_notify codex finished",
                        codex));
    EXPECT_FALSE(hooks_installed(on, *find_agent("gemini")));
}

class HookFiles : public testing::Test {
  protected:
    HookHost host() const { return {home_.path(), kExe}; }
    tavro::test::TempDir home_;
};

TEST_F(HookFiles, CommandsOnRealFiles) {
    EXPECT_EQ(agent_hooks_status(host(), "claude").value(), false);
    // Disable of a missing file writes nothing, not even the folder.
    EXPECT_EQ(agent_disable_hooks(host(), "claude").value(), nullptr);
    EXPECT_FALSE(fs::exists(home_.path() / ".claude"));
    EXPECT_EQ(agent_enable_hooks(host(), "claude").value(), nullptr);
    const fs::path file = home_.path() / ".claude/settings.json";
    EXPECT_EQ(tavro::test::read_file(file), enable(""));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(agent_hooks_status(host(), "claude").value(), true);
    EXPECT_EQ(agent_hooks_status(host(), "codex").value(), false);
    EXPECT_EQ(agent_disable_hooks(host(), "claude").value(), nullptr);
    EXPECT_EQ(tavro::test::read_file(file), "{}");
    EXPECT_EQ(agent_hooks_status(host(), "claude").value(), false);
    // No temporary sibling stays behind.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(home_.path() / ".claude"), fs::directory_iterator()),
        1);

    EXPECT_EQ(agent_enable_hooks(host(), "nobody").error(), "unknown agent nobody");
    EXPECT_EQ(agent_disable_hooks(host(), "nobody").error(), "unknown agent nobody");
    EXPECT_EQ(agent_hooks_status(host(), "nobody").value(), false);
    EXPECT_EQ(agent_enable_hooks({std::nullopt, kExe}, "claude").error(),
              "could not resolve home dir");
    EXPECT_EQ(agent_hooks_status({std::nullopt, kExe}, "claude").error(),
              "could not resolve home dir");
}

// A settings file that cannot be read is an unknown state, not "off".
TEST_F(HookFiles, StatusOfAnUnreadableFileIsAnError) {
    const fs::path file = home_.path() / ".gemini/settings.json";
    fs::create_directories(file.parent_path());
    tavro::test::write_file(file, std::string("{\"hooks\": \"\xff\xfe\"}"));
    auto status = agent_hooks_status(host(), "gemini");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("settings.json"), std::string::npos) << status.error();
    fs::remove(file);
    fs::create_directories(file);
    EXPECT_FALSE(agent_hooks_status(host(), "gemini"));
}

TEST_F(HookFiles, KeepsModeAndWritesThroughALink) {
    const std::string original = "{\n  \"model\": \"opus\"\n}\n";
    const fs::path real = home_.path() / "dotfiles/gemini.json";
    tavro::test::write_file(real, original);
    chmod(real.c_str(), 0640);
    fs::create_directories(home_.path() / ".gemini");
    const fs::path link = home_.path() / ".gemini/settings.json";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);

    EXPECT_EQ(agent_enable_hooks(host(), "gemini").value(), nullptr);
    EXPECT_TRUE(fs::is_symlink(link));
    expect_installed(tavro::test::read_file(real), "gemini");
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(agent_disable_hooks(host(), "gemini").value(), nullptr);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tavro::test::read_file(real), original);
}

TEST_F(HookFiles, AFileWithAByteOrderMarkKeepsItsSettings) {
    const fs::path file = home_.path() / ".claude/settings.json";
    const std::string original = "\xEF\xBB\xBF{\"permissions\": {\"allow\": [\"Bash(ls)\"]}}";
    tavro::test::write_file(file, original);
    EXPECT_EQ(agent_enable_hooks(host(), "claude").value(), nullptr);
    const std::string on = tavro::test::read_file(file);
    EXPECT_TRUE(on.starts_with("\xEF\xBB\xBF{\"permissions\": {\"allow\": [\"Bash(ls)\"]},")) << on;
    EXPECT_EQ(agent_hooks_status(host(), "claude").value(), true);
    EXPECT_EQ(agent_disable_hooks(host(), "claude").value(), nullptr);
    EXPECT_EQ(tavro::test::read_file(file), original);
}

TEST_F(HookFiles, InvalidFilesAreLeftAlone) {
    const fs::path file = home_.path() / ".codex/hooks.json";
    tavro::test::write_file(file, "{ nope");
    EXPECT_EQ(agent_enable_hooks(host(), "codex").error(),
              file.string() +
                  " is not valid JSON (parse error at line 1, column 4: syntax error while "
                  "parsing object key - invalid literal; last read: '{ no'; expected "
                  "string literal); refusing to overwrite");
    EXPECT_FALSE(agent_disable_hooks(host(), "codex").ok());
    EXPECT_EQ(tavro::test::read_file(file), "{ nope");
    tavro::test::write_file(file, "{\"a\":\"\xff\"}");
    EXPECT_EQ(agent_enable_hooks(host(), "codex").error(),
              "read " + file.string() + ": stream did not contain valid UTF-8");
    fs::remove(file);
    fs::remove(home_.path() / ".codex");
    tavro::test::write_file(home_.path() / ".codex", "a file where the folder should be");
    EXPECT_TRUE(agent_enable_hooks(host(), "codex")
                    .error()
                    .starts_with("create " + (home_.path() / ".codex").string() + ": "));
}

// The per-run file holds the hooks alone and leaves the user's settings untouched.
TEST_F(HookFiles, PerRunSettingsFile) {
    tavro::test::TempDir runs;
    const fs::path user = home_.path() / ".claude/settings.json";
    fs::create_directories(user.parent_path());
    tavro::test::write_file(user, "{\"theme\": \"dark\"}");
    for (int i = 0; i < 2; ++i) {
        auto path = agent_hooks_settings_file(host(), runs.path(), "claude");
        ASSERT_TRUE(path) << path.error();
        const fs::path file = path->get<std::string>();
        EXPECT_EQ(file, runs.path() / "claude-hooks.json");
        EXPECT_EQ(tavro::test::read_file(file), enable(""));
        EXPECT_TRUE(hooks_installed(tavro::test::read_file(file), *find_agent("claude")));
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(tavro::test::read_file(user), "{\"theme\": \"dark\"}");
    EXPECT_EQ(std::distance(fs::directory_iterator(runs.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(agent_hooks_settings_file(host(), runs.path(), "nobody").error(),
              "unknown agent nobody");
}
