// WSL environments: path mapping, name checks, the listing parser, the JSON reader, and the
// wsl.exe runner driven through a stand-in wsl.exe placed first on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "test_util.hpp"

#include "modules/workspace/commands.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "modules/workspace/wsl.hpp"

namespace fs = std::filesystem;
using tavro::Json;
using namespace tavro::test;
using namespace tavro::workspace;

namespace {

// ---- path mapping -------------------------------------------------------------------------

TEST(ToHostPath, MapsPathsOfEachEnvironment) {
    // One row holds the text as a caller gives it, the environment it belongs to, and the exact
    // host path expected.
    struct Case {
        std::string text;
        WorkspaceEnv env;
        std::string host;
    };
    const auto ubuntu = WorkspaceEnv::wsl("Ubuntu");
    // The two dots make this name fail the distro check, so a path that needs the share maps to
    // the fixed invalid path instead of a share built from the name.
    const auto unsafe = WorkspaceEnv::wsl("a..b");
    const std::string invalid = R"(\\wsl.localhost\__tavro_invalid_distro__)";
    // A single letter after /mnt selects a drive and is uppercased, so /mnt/c/Users/me gives
    // C:\Users\me. Two letters (/mnt/cd), a digit (/mnt/1) or nothing after /mnt fall through to
    // the distribution's share. Both slash kinds count as separators, and the share form drops the
    // extra leading slash of //srv. Local text comes back byte for byte, spaces included.
    const Case cases[] = {
        {"/mnt/c", ubuntu, R"(C:\)"},
        {"/mnt/C/Users", ubuntu, R"(C:\Users)"},
        {"/mnt/c/Users/me", ubuntu, R"(C:\Users\me)"},
        {"/mnt/c//x", ubuntu, R"(C:\\x)"},  // the empty component survives
        {"/mnt/d/", ubuntu, R"(D:\)"},
        {R"(\mnt\e\x)", ubuntu, R"(E:\x)"},
        {"/mnt", ubuntu, R"(\\wsl.localhost\Ubuntu\mnt)"},
        {"/mnt/", ubuntu, R"(\\wsl.localhost\Ubuntu\mnt\)"},
        {"/mnt/cd/x", ubuntu, R"(\\wsl.localhost\Ubuntu\mnt\cd\x)"},
        {"/mnt/1/x", ubuntu, R"(\\wsl.localhost\Ubuntu\mnt\1\x)"},
        {"/home/me/src", ubuntu, R"(\\wsl.localhost\Ubuntu\home\me\src)"},
        {"//srv\\x", ubuntu, R"(\\wsl.localhost\Ubuntu\srv\x)"},
        {"", ubuntu, R"(\\wsl.localhost\Ubuntu\)"},
        {"/home/me", unsafe, invalid},
        {"", WorkspaceEnv::wsl(""), invalid},
        {"/mnt/c/x", unsafe, R"(C:\x)"},  // the drive branch checks no name
        {"  /tmp/a b\\c  ", WorkspaceEnv::local(), "  /tmp/a b\\c  "},
        {"", WorkspaceEnv::local(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_host_path(c.text, c.env).string(), c.host)
            << c.text << " in " << workspace_env_debug(c.env);
    }
    // Pins the constant's length: 2 backslashes, 13 characters of host name, 1 backslash and 24 of
    // placeholder name make 40. A wrongly escaped backslash would change the sum.
    EXPECT_EQ(std::string(kInvalidDistroPath).size(), 40u);
}

TEST(WslDistroName, SafeNamesFollowTheRules) {
    struct Case {
        std::string name;
        bool safe;
    };
    // The length limit is tested on both sides: 255 characters pass, 256 fail. Spaces and inner
    // single dots are allowed, but a leading dot or two dots in a row are not. The NUL row passes
    // an explicit length of 3, since otherwise the string would end at "a", which is a safe name.
    const Case cases[] = {
        {"Ubuntu-22.04", true},
        {"my distro", true},
        {"a.b_c", true},
        {"x", true},
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a..b", false},
        {"Ubuntu/x", false},
        {"Ubuntu\\x", false},
        {"\xC3\xBC", false},  // ü
        {std::string(256, 'a'), false},
        {"a\tb", false},
        {"a;b", false},
        {"$(id)", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_wsl_distro_name(c.name), c.safe) << "'" << c.name << "'";
        // The checked form must agree with the plain predicate on every row, so callers can use
        // either one.
        const auto checked = check_wsl_distro(c.name);
        EXPECT_EQ(checked.ok(), c.safe) << c.name;
        if (!c.safe) {
            // The message carries the refused name unquoted and unescaped, so for the empty name
            // it ends right after the colon and space.
            EXPECT_EQ(checked.error(), "unsafe WSL distro name: " + c.name);
        }
    }
}

// ---- listing parser -----------------------------------------------------------------------

TEST(ParseWslListing, ReadsTheVerboseListing) {
    struct Case {
        std::string text;
        std::string expected;  // the JSON reply
    };
    // The last two words of a row are state and version, and the words before them form the name,
    // joined by one space: "my   distro Stopped 1" yields "my distro". All leading stars are
    // stripped and mark the default. The state matches without regard to case, and a state such as
    // Installing counts as not running.
    const Case cases[] = {
        {"  NAME STATE VERSION\n* Ubuntu Running 2\n  Debian Stopped 2\n",
         R"([{"name":"Ubuntu","default":true,"running":true},)"
         R"({"name":"Debian","default":false,"running":false}])"},
        {"NAME STATE VERSION\r\n  Arch RUNNING 2\r\n",
         R"([{"name":"Arch","default":false,"running":true}])"},
        {"NAME STATE VERSION\n  my   distro\tStopped   1\n",
         R"([{"name":"my distro","default":false,"running":false}])"},
        {"NAME STATE VERSION\n**Ubuntu Running 2\n",
         R"([{"name":"Ubuntu","default":true,"running":true}])"},
        {"NAME STATE VERSION\n*   Ubuntu Installing 2\n",
         R"([{"name":"Ubuntu","default":true,"running":false}])"},
        {"NAME STATE VERSION\n  Ubuntu Running\n\n   \n", "[]"},  // two words: skipped
        {"  NAME STATE VERSION\n", "[]"},
        {"", "[]"},
        {"* Ubuntu Running 2\n", "[]"},  // the first line is the header, whatever it holds
        {"NAME STATE VERSION\n\xC2\xA0 Deb\xC2\xA0 Stopped 2\xE3\x80\x80\n",  // Unicode spaces
         R"([{"name":"Deb","default":false,"running":false}])"},
    };
    for (const auto& c : cases) {
        // Starting from an explicit array makes a listing without distributions dump as [], which
        // the empty rows expect.
        Json reply = Json::array();
        for (const auto& d : parse_wsl_listing(c.text)) reply.push_back(wsl_distro_to_json(d));
        EXPECT_EQ(reply.dump(), c.expected) << c.text;
    }
}

// ---- the JSON form of `workspace` ---------------------------------------------------------

TEST(WorkspaceEnvJson, ReadsObjectsAndRejectsTheRestWithTheReadersMessages) {
    // When env is empty the row expects a failure, and only then is error compared.
    struct Case {
        std::string json;
        std::optional<WorkspaceEnv> env;
        std::string error;
    };
    // Unknown fields and field order don't matter, and a local environment ignores even a distro
    // of the wrong type. The kind is judged before the distro, so an object with only a distro
    // reports the missing kind. The name "../x" is accepted here: reading JSON does not check that
    // a name is safe, so code that uses the name has to.
    const Case cases[] = {
        {"null", WorkspaceEnv::local(), ""},
        {R"({"kind":"local"})", WorkspaceEnv::local(), ""},
        {R"({"kind":"local","distro":5,"x":[1]})", WorkspaceEnv::local(), ""},
        {R"({"kind":"wsl","distro":"Ubuntu"})", WorkspaceEnv::wsl("Ubuntu"), ""},
        {R"({"distro":"../x","kind":"wsl","extra":{}})", WorkspaceEnv::wsl("../x"), ""},
        {R"({})", std::nullopt, "missing field `kind`"},
        {R"({"distro":"Ubuntu"})", std::nullopt, "missing field `kind`"},
        {R"({"kind":"foo"})", std::nullopt, "unknown variant `foo`, expected `local` or `wsl`"},
        {R"({"kind":"Local"})", std::nullopt, "unknown variant `Local`, expected `local` or `wsl`"},
        {R"({"kind":""})", std::nullopt, "unknown variant ``, expected `local` or `wsl`"},
        {R"({"kind":5})", std::nullopt, "invalid type: integer `5`, expected variant identifier"},
        {R"({"kind":null})", std::nullopt, "invalid type: null, expected variant identifier"},
        {R"({"kind":true})", std::nullopt,
         "invalid type: boolean `true`, expected variant identifier"},
        {R"({"kind":{}})", std::nullopt, "invalid type: map, expected variant identifier"},
        {R"({"kind":"wsl"})", std::nullopt, "missing field `distro`"},
        {R"({"kind":"wsl","distro":5})", std::nullopt,
         "invalid type: integer `5`, expected a string"},
        {R"({"kind":"wsl","distro":null})", std::nullopt, "invalid type: null, expected a string"},
        {R"({"kind":"wsl","distro":["a"]})", std::nullopt,
         "invalid type: sequence, expected a string"},
        {R"("x")", std::nullopt,
         R"(invalid type: string "x", expected internally tagged enum WorkspaceEnv)"},
        {"5", std::nullopt,
         "invalid type: integer `5`, expected internally tagged enum WorkspaceEnv"},
        {"-5", std::nullopt,
         "invalid type: integer `-5`, expected internally tagged enum WorkspaceEnv"},
        {"1.5", std::nullopt,
         "invalid type: floating point `1.5`, expected internally tagged enum WorkspaceEnv"},
        {"false", std::nullopt,
         "invalid type: boolean `false`, expected internally tagged enum WorkspaceEnv"},
        {R"(["wsl","Ubuntu"])", std::nullopt,
         "invalid type: sequence, expected internally tagged enum WorkspaceEnv"},
    };
    for (const auto& c : cases) {
        const auto env = workspace_env_from_json(Json::parse(c.json));
        if (c.env) {
            // ASSERT rather than EXPECT, because the next line dereferences the result and that
            // needs a success.
            ASSERT_TRUE(env.ok()) << c.json << ": " << env.error();
            EXPECT_EQ(*env, *c.env) << c.json;
        } else {
            ASSERT_FALSE(env.ok()) << c.json;
            EXPECT_EQ(env.error(), c.error) << c.json;
        }
    }
}

TEST(WorkspaceEnvJson, DescribesValuesLikeTheReader) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("abc")", R"(string "abc")"},
        {R"("a\"b\\c\nd\te\rf")", R"(string "a\"b\\c\nd\te\rf")"},
        {R"("it's \u0001 \u007f ü")", R"(string "it's \u{1} \u{7f} ü")"},
        {"0", "integer `0`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-9223372036854775808", "integer `-9223372036854775808`"},
        {"5.0", "floating point `5.0`"},
        {"-0.0", "floating point `-0.0`"},
        {"0.1", "floating point `0.1`"},
        {"1e20", "floating point `100000000000000000000.0`"},
        {"1e-7", "floating point `0.0000001`"},
        {"2.5e-5", "floating point `0.000025`"},
        {"1.2345e3", "floating point `1234.5`"},
        {"true", "boolean `true`"},
        {"null", "null"},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [json, text] : cases) {
        EXPECT_EQ(tavro::describe_json_value(Json::parse(json)), text) << json;
    }
}

TEST(WorkspaceEnvJson, DebugFormQuotesAndEscapesTheName) {
    EXPECT_EQ(workspace_env_debug(WorkspaceEnv::local()), "Local");
    EXPECT_EQ(workspace_env_debug(WorkspaceEnv::wsl("Ubuntu")), R"(Wsl { distro: "Ubuntu" })");
    EXPECT_EQ(workspace_env_debug(WorkspaceEnv::wsl("a\"b\\c\nd\x1b")),
              R"(Wsl { distro: "a\"b\\c\nd\u{1b}" })");
    EXPECT_EQ(workspace_env_debug(WorkspaceEnv::wsl(std::string("\0\t\r", 3))),
              R"(Wsl { distro: "\0\t\r" })");
}

TEST(WorkspaceEnvJson, WritesWhatItReads) {
    for (const auto& env : {WorkspaceEnv::local(), WorkspaceEnv::wsl("my distro")}) {
        const auto back = workspace_env_from_json(workspace_env_to_json(env));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, env);
    }
}

// ---- the runner, through a stand-in wsl.exe -----------------------------------------------

class WslExe : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_.path();
        bin_ = root_ / "bin";
        state_ = root_ / "state";
        fs::create_directories(bin_);
        fs::create_directories(state_ / "distros");
        fs::create_directories(root_ / "empty");
        const fs::path fixtures = fs::path(TAVRO_FIXTURES) / "wsl";
        // The script is copied under the name wsl.exe because the runner looks for that name on
        // PATH.
        fs::copy_file(fixtures / "wsl-standin.sh", bin_ / "wsl.exe");
        // The execute bits are set explicitly, so the test does not depend on the mode the fixture
        // file has in the source tree.
        fs::permissions(bin_ / "wsl.exe", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
        fs::copy_file(fixtures / "list-verbose.utf16le", state_ / "listing");
        fs::copy_file(fixtures / "distro-not-found.utf16le", state_ / "distro-not-found");
        add_distro("Ubuntu-22.04", "/home/ann");

        const char* path = getenv("PATH");
        env_.set("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }

    // Changes the process environment directly; env_ took charge of PATH in SetUp and still puts
    // the old value back.
    void set_path(const std::string& value) { setenv("PATH", value.c_str(), 1); }
    // The inherited PATH is dropped altogether, since on a machine that has WSL it could lead to a
    // real wsl.exe.
    void hide_wsl() { set_path((root_ / "empty").string() + ":/usr/bin:/bin"); }

    void add_distro(const std::string& name, const std::string& home) {
        fs::create_directories(state_ / "distros" / name);
        write_file(state_ / "distros" / name / "home", home);
    }

    bool stand_in_ran() const { return fs::exists(state_ / "calls"); }
    std::string calls() const { return read_file(state_ / "calls"); }

    // Members are destroyed in reverse order, so env_ restores PATH before the directory it points
    // into goes away.
    tavro::test::TempDir tmp_;
    tavro::test::ScopedEnv env_;  // PATH put back after the test
    fs::path root_, bin_, state_;
};

TEST_F(WslExe, ListsDistributionsFromTheUtf16Listing) {
    ASSERT_TRUE(wsl_available());
    const auto reply = wsl_list_distros();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->dump(), R"([{"name":"Ubuntu-22.04","default":true,"running":true},)"
                             R"({"name":"my distro","default":false,"running":false},)"
                             R"({"name":"Debian","default":false,"running":false}])");
    // One line only: the wsl_available call above found the program without running it.
    EXPECT_EQ(calls(), "--list --verbose\n");
}

TEST_F(WslExe, DefaultDistroIsTheMarkedOneElseTheFirstElseNull) {
    const std::pair<std::string, Json> cases[] = {
        {"NAME STATE VERSION\n  Arch Stopped 2\n* Debian Running 2\n", "Debian"},
        {"NAME STATE VERSION\n  Arch Stopped 2\n  Debian Running 2\n", "Arch"},
        {"NAME STATE VERSION\n", nullptr},
    };
    for (const auto& [listing, expected] : cases) {
        // This replaces the UTF-16 fixture with plain 8-bit text, so the runner has to cope with
        // both encodings.
        write_file(state_ / "listing", listing);
        const auto reply = wsl_default_distro();
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, expected) << listing;
    }
}

TEST_F(WslExe, HomeIsTheFirstNonBlankLineOfHome) {
    // The first two lines are blank once trimmed, so the third one counts; its spaces and carriage
    // return are cut, giving /home/bob, and "second" is ignored.
    add_distro("my distro", "\n  \r\n  /home/bob \r\nsecond\n");
    add_distro("Empty", "");

    const auto ann = wsl_home({"Ubuntu-22.04"});
    ASSERT_TRUE(ann.ok()) << ann.error();
    EXPECT_EQ(*ann, "/home/ann");

    const auto bob = wsl_home_dir("my distro");
    ASSERT_TRUE(bob.ok()) << bob.error();
    EXPECT_EQ(*bob, "/home/bob");

    // The command succeeds but prints nothing, which is still reported as an error rather than an
    // empty home.
    const auto empty = wsl_home({"Empty"});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "could not resolve WSL home for Empty");

    // $HOME is logged unexpanded: no shell on the host touches it, and the sh inside the
    // distribution fills it in. Both entry points send the same command.
    EXPECT_EQ(calls(),
              "-d Ubuntu-22.04 --exec sh -c printf %s \"$HOME\"\n"
              "-d my distro --exec sh -c printf %s \"$HOME\"\n"
              "-d Empty --exec sh -c printf %s \"$HOME\"\n");
}

TEST_F(WslExe, OutputPassesArgumentsAsIsAndKeepsStdoutUntrimmed) {
    // printf echoes its single argument, so quotes, $HOME and backticks coming back unchanged show
    // that no shell parsed them on the way. The outer spaces and newline stay, unlike in the home
    // lookup.
    const auto out = wsl_output("Ubuntu-22.04", "printf", "%s", "  a  \"b\" $HOME; `id`\n");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, "  a  \"b\" $HOME; `id`\n");
}

TEST_F(WslExe, FailuresReportTheTrimmedStandardError) {
    const auto missing = wsl_home({"Debian"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "There is no distribution with the supplied name.\r\n"
              "Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND");

    // On failure the standard output is dropped and the exit code 3 does not appear in the
    // message.
    const auto failed =
        wsl_output("Ubuntu-22.04", "sh", "-c", "echo out; echo '  oops  ' >&2; exit 3");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "oops");

    // The exit status alone decides failure, so callers must test ok() and not whether the error
    // text is empty.
    const auto silent = wsl_output("Ubuntu-22.04", "sh", "-c", "exit 1");
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "");

    write_file(state_ / "list-error", "\n  The WSL service is not running.  \r\n");
    for (const auto& reply : {wsl_list_distros(), wsl_default_distro()}) {
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), "The WSL service is not running.");
    }
}

TEST_F(WslExe, StartFailureReportsTheSystemError) {
    // The file is still found on PATH, but its interpreter does not exist, so starting it fails
    // with ENOENT, which is error 2. This must stay distinct from wsl.exe not being found.
    write_file(bin_ / "wsl.exe", "#!/nonexistent/interpreter\n");
    const auto home = wsl_home({"Ubuntu-22.04"});
    ASSERT_FALSE(home.ok());
    EXPECT_EQ(home.error(), "No such file or directory (os error 2)");
    // A wsl.exe that cannot start is an error for the listing, whereas an absent one gives an
    // empty list.
    const auto list = wsl_list_distros();
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), "No such file or directory (os error 2)");
}

TEST_F(WslExe, UnsafeNameIsRefusedBeforeAnythingStarts) {
    for (const std::string name : {"a..b", "Ubuntu/x", ".hidden", ""}) {
        const auto home = wsl_home({name});
        ASSERT_FALSE(home.ok()) << name;
        EXPECT_EQ(home.error(), "unsafe WSL distro name: " + name);
        const auto out = wsl_output(name, "sh", "-c", "true");
        ASSERT_FALSE(out.ok()) << name;
        EXPECT_EQ(out.error(), "unsafe WSL distro name: " + name);
    }
    // The log is checked after all names, so neither call may reach wsl.exe for any of them.
    EXPECT_FALSE(stand_in_ran());
}

TEST_F(WslExe, WithoutWslExeWslEnvironmentsFailClearly) {
    hide_wsl();
    EXPECT_FALSE(wsl_available());

    // Having no WSL is a normal state for the two listing calls: they succeed with [] and null,
    // while calls that need a distribution fail.
    const auto list = wsl_list_distros();
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->dump(), "[]");
    const auto def = wsl_default_distro();
    ASSERT_TRUE(def.ok()) << def.error();
    EXPECT_TRUE(def->is_null());

    const auto home = wsl_home({"Ubuntu-22.04"});
    ASSERT_FALSE(home.ok());
    EXPECT_EQ(home.error(), "WSL is not available: wsl.exe was not found");
    // The name is still judged first.
    EXPECT_EQ(wsl_home({"a..b"}).error(), "unsafe WSL distro name: a..b");

    const auto wsl = require_wsl_available(WorkspaceEnv::wsl("Ubuntu-22.04"));
    ASSERT_FALSE(wsl.ok());
    EXPECT_EQ(wsl.error(), "WSL is not available: wsl.exe was not found");
    // A local environment passes even now, because it does not need wsl.exe.
    EXPECT_TRUE(require_wsl_available(WorkspaceEnv::local()).ok());
    EXPECT_FALSE(stand_in_ran());
}

TEST_F(WslExe, WslEnvironmentIsAcceptedWhenWslExeIsThere) {
    // Only the presence of wsl.exe is judged here; whether the distribution exists is not asked.
    EXPECT_TRUE(require_wsl_available(WorkspaceEnv::wsl("Ubuntu-22.04")).ok());
    EXPECT_FALSE(stand_in_ran());  // finding it starts nothing
}

}  // namespace
