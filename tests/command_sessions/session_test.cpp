// Shell sessions through the real dispatcher, with real bash, zsh, fish and sh.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/command_runs/run_command.hpp"
#include "modules/command_runs/session.hpp"
#include "test_util.hpp"

using tavro::App;
using tavro::Json;
using namespace tavro::test;
namespace fs = std::filesystem;
namespace sc = tavro::command_runs;
namespace ws = tavro::workspace;

namespace {

struct Fixture {
    TempDir root;  // authorized
    TempDir home;  // not authorized
    fs::path dir, sub;
    ScopedEnv env;
    std::unique_ptr<App> app = std::make_unique<App>(std::nullopt);

    explicit Fixture(const std::string& shell = "/bin/sh") {
        env.set("SHELL", shell);
        env.set("HOME", home.path().string());
        dir = fs::canonical(root.path());
        sub = dir / "sub dir";
        fs::create_directories(sub);
        fs::create_directories(dir / "other");
        EXPECT_TRUE(app->registry.authorize_path(dir));
    }
    Answer open(Json cwd) {
        return call_command(*app, "shell_session_open", {{"cwd", cwd}, {"workspace", nullptr}});
    }
    uint32_t open_ok(Json cwd) {
        const auto a = open(std::move(cwd));
        EXPECT_TRUE(a.ok) << a.value;
        return a.ok ? a.value.get<uint32_t>() : 0;
    }
    Answer run(uint32_t id, const std::string& command, Json extra = Json::object()) {
        Json a = {{"id", id}, {"command", command}, {"cwd", nullptr}, {"timeoutSecs", nullptr}};
        a.update(extra);
        return call_command(*app, "shell_session_run", a);
    }
    Json run_ok(uint32_t id, const std::string& command, Json extra = Json::object()) {
        const auto a = run(id, command, std::move(extra));
        EXPECT_TRUE(a.ok) << command << ": " << a.value;
        return a.value;
    }
};

std::string keys_of(const Json& j) {
    std::string keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys += it.key() + ",";
    return keys;
}

}  // namespace

// Each shell gets a trailer in its own language: a cd carries over, the command's status is
// the run's, and nothing else survives (no shell stays alive between runs).
TEST(ShellSessions, CdCarriesOverInEveryShell) {
    for (const std::string shell : {"/bin/sh", "/usr/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"}) {
        SCOPED_TRACE(shell);
        Fixture f(shell);
        const uint32_t id = f.open_ok(f.dir.string());
        auto r = f.run_ok(id, "cd 'sub dir'");
        EXPECT_EQ(r["cwd_after"], f.sub.string());
        EXPECT_EQ(r["stdout"], "");
        EXPECT_EQ(r["exit_code"], 0);
        r = f.run_ok(id, "pwd");
        EXPECT_EQ(r["stdout"], f.sub.string());
        EXPECT_EQ(r["cwd_after"], f.sub.string());
        EXPECT_EQ(keys_of(r), "stdout,stderr,exit_code,timed_out,truncated,cwd_after,");
        r = f.run_ok(id, "cd ..; false");
        EXPECT_EQ(r["exit_code"], 1);
        EXPECT_EQ(r["cwd_after"], f.dir.string());
        r = f.run_ok(id, "echo oops >&2; exit 4");
        EXPECT_EQ(r["exit_code"], 4);
        EXPECT_EQ(r["stderr"], "oops\n");
        EXPECT_EQ(r["cwd_after"], f.dir.string());
    }
}

TEST(ShellSessions, ExportsDoNotCarryOver) {
    Fixture f("/usr/bin/bash");
    const uint32_t id = f.open_ok(f.dir.string());
    f.run_ok(id, "export TAVRO_SESSION_PROBE=1");
    EXPECT_EQ(f.run_ok(id, "echo ${TAVRO_SESSION_PROBE:-unset}")["stdout"], "unset");
}

TEST(ShellSessions, TheTrailerLineIsCutOutOfTheOutput) {
    Fixture f("/usr/bin/bash");
    const uint32_t id = f.open_ok(f.dir.string());
    const std::pair<std::string, std::string> cases[] = {
        {"printf 'no line end'", "no line end"},
        {"printf 'a\\nb\\n\\n\\n'", "a\nb"},
        {"printf 'crlf\\r\\n'", "crlf\r"},
        {"true", ""},
    };
    for (const auto& [command, out] : cases) {
        EXPECT_EQ(f.run_ok(id, command)["stdout"], out) << command;
    }
}

TEST(ShellSessions, TheFirstRunMayNameTheFolderLaterOnesCannot) {
    Fixture f;
    const uint32_t id = f.open_ok(f.dir.string());
    // A failing check leaves the session fresh.
    auto a = f.run(id, "pwd", {{"cwd", (f.dir / "missing").string()}});
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(a.value.get<std::string>().starts_with("cwd not accessible: ")) << a.value;
    EXPECT_EQ(f.run_ok(id, "pwd", {{"cwd", f.sub.string()}})["stdout"], f.sub.string());
    // Checked, not used.
    EXPECT_EQ(f.run_ok(id, "pwd", {{"cwd", (f.dir / "other").string()}})["stdout"], f.sub.string());
    a = f.run(id, "pwd", {{"cwd", fs::canonical(f.home.path()).string()}});
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(a.value.get<std::string>().starts_with("cwd is outside the authorized workspace"))
        << a.value;
}

TEST(ShellSessions, UnknownAndClosedIds) {
    Fixture f;
    auto a = f.run(999, "pwd");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "no shell session");
    const uint32_t id = f.open_ok(f.dir.string());
    a = call_command(*f.app, "shell_session_close", {{"id", id}});
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    a = call_command(*f.app, "shell_session_close", {{"id", id}});
    EXPECT_TRUE(a.ok && a.value.is_null()) << a.value;
    a = f.run(id, "pwd");
    EXPECT_EQ(a.value, "no shell session");
    // A blank command is refused after the lookup.
    const uint32_t other = f.open_ok(nullptr);
    EXPECT_EQ(other, id + 1);
    a = f.run(other, "  \t ");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "empty command");
}

// No cwd, an empty one and one of blanks all start in the home folder; blanks used to be kept
// as the folder itself, and every run then failed to start.
TEST(ShellSessions, WithoutAFolderTheSessionStartsAtHome) {
    Fixture f;
    const std::string home = f.home.path().string();
    for (const Json& cwd : {Json(nullptr), Json(""), Json("   ")}) {
        const uint32_t id = f.open_ok(cwd);
        const auto r = f.run_ok(id, "pwd");
        EXPECT_EQ(r["stdout"], fs::canonical(home).string()) << cwd;
        EXPECT_EQ(r["cwd_after"], home) << cwd;
    }
    // A folder with blanks around it starts in the folder the check looked at.
    const uint32_t id = f.open_ok("  " + f.sub.string() + " ");
    EXPECT_EQ(f.run_ok(id, "pwd")["stdout"], f.sub.string());
    EXPECT_FALSE(f.open(f.dir.string() + "/missing").ok);
}

// The trailer's line comes after the capture cap: it is found all the same.
TEST(ShellSessions, ACdAfterLongOutputStillMovesTheSession) {
    Fixture f;
    const uint32_t id = f.open_ok(f.dir.string());
    auto r = f.run_ok(id, "head -c 300000 /dev/zero | tr '\\0' a; cd 'sub dir'");
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["stdout"].get<std::string>(), std::string(262144, 'a'));
    EXPECT_EQ(r["cwd_after"], f.sub.string());
    // Output of exactly the cap plus the trailer: the trailer is cut, the output whole.
    r = f.run_ok(id, "head -c 262144 /dev/zero | tr '\\0' b; cd ..");
    EXPECT_EQ(r["stdout"].get<std::string>(), std::string(262144, 'b'));
    EXPECT_EQ(r["cwd_after"], f.dir.string());
}

TEST(ShellSessions, AFolderOutsideTheWorkspaceIsNotAdopted) {
    Fixture f;
    const uint32_t id = f.open_ok(f.dir.string());
    for (const std::string away : {"cd /", "cd \"$HOME\"", "cd /definitely/not/here"}) {
        const auto r = f.run_ok(id, away);
        EXPECT_EQ(r["cwd_after"], f.dir.string()) << away;
        EXPECT_EQ(f.run_ok(id, "pwd")["stdout"], f.dir.string()) << away;
    }
}

TEST(ShellSessions, ATimedOutRunKeepsTheFolder) {
    Fixture f;
    const uint32_t id = f.open_ok(f.dir.string());
    const auto r = f.run_ok(id, "cd 'sub dir'; echo started; sleep 30", {{"timeoutSecs", 1}});
    EXPECT_EQ(r["timed_out"], true);
    EXPECT_TRUE(r["exit_code"].is_null());
    EXPECT_EQ(r["stdout"], "started\n");
    EXPECT_EQ(r["cwd_after"], f.dir.string());
}

TEST(ShellSessions, ScriptsPerShell) {
    const std::string m = "__TAVRO_CWD_0123456789abcdef_0000000000000001__";
    const std::string posix =
        "__tavro_cmd=$1\nset --\neval \"$__tavro_cmd\"\n__tavro_rc=$?\nprintf '\\n%s%s\\n' '" + m +
        "' \"$(pwd)\"\nexit $__tavro_rc\n";
    const std::vector<std::string> ls = {"ls"};
    for (const auto& [env, shell] : {std::pair{ws::WorkspaceEnv::local(), "/bin/bash"},
                                     {ws::WorkspaceEnv::local(), "/usr/bin/zsh"},
                                     {ws::WorkspaceEnv::local(), "/bin/dash"},
                                     {ws::WorkspaceEnv::wsl("d"), "/usr/bin/fish"}}) {
        const auto script = sc::session_script("ls", m, env, shell);
        EXPECT_EQ(script.script, posix) << shell;
        EXPECT_EQ(script.positional, ls) << shell;
    }
    auto fish = sc::session_script("ls", m, ws::WorkspaceEnv::local(), "/usr/bin/fish");
    EXPECT_EQ(fish.script,
              "set -l __tavro_cmd $argv[1]\nset -e argv\neval $__tavro_cmd\nset __tavro_rc "
              "$status\nprintf '\\n%s%s\\n' '" +
                  m + "' (pwd)\nexit $__tavro_rc\n");
    EXPECT_EQ(fish.positional, ls);
    auto pwsh = sc::session_script("ls", m, ws::WorkspaceEnv::local(), "/usr/bin/pwsh");
    EXPECT_EQ(pwsh.script,
              "ls\n$__tavro_rc = if ($null -ne $LASTEXITCODE) { $LASTEXITCODE } elseif ($?) "
              "{ 0 } else { 1 }\n\"`n" +
                  m + "$($PWD.Path)\"\nexit $__tavro_rc\n");
    EXPECT_TRUE(pwsh.positional.empty());
}

// What a command leaves unfinished (a here-document, a quote) cannot reach the trailer: the
// command is evaluated on its own, so none of the session's own text shows in the output.
TEST(ShellSessions, AnUnfinishedCommandLeaksNothingOfTheTrailer) {
    for (const std::string shell : {"/bin/sh", "/usr/bin/bash", "/usr/bin/zsh"}) {
        SCOPED_TRACE(shell);
        Fixture f(shell);
        const uint32_t id = f.open_ok(f.dir.string());
        for (const std::string command :
             {"cd 'sub dir'; cat <<EOF\nhello", "echo 'open quote", "echo $1 $# done"}) {
            SCOPED_TRACE(command);
            const auto r = f.run_ok(id, command);
            const std::string all = r["stdout"].get<std::string>() + r["stderr"].get<std::string>();
            EXPECT_EQ(all.find("__tavro"), std::string::npos) << all;
            EXPECT_EQ(all.find("__TAVRO"), std::string::npos) << all;
        }
        // The here-document's body is the command's output and its cd carried over; $1 and $#
        // are the shell's own, not the session's.
        EXPECT_EQ(f.run_ok(id, "cat <<EOF\nhello")["stdout"], "hello");
        EXPECT_EQ(f.run_ok(id, "echo \"[$1]\" $#")["stdout"], "[] 0");
    }
    Fixture f("/usr/bin/bash");
    const uint32_t id = f.open_ok(f.dir.string());
    EXPECT_EQ(f.run_ok(id, "cd 'sub dir'; cat <<EOF\nhello")["cwd_after"], f.sub.string());
}

// A login shell the trailer cannot speak to (tcsh, nushell, ...) never runs the session: /bin/sh
// does, and the reply says so. The stand-in is named like such a shell and would fail every run.
TEST(ShellSessions, AShellTheTrailerCannotSpeakRunsUnderSh) {
    TempDir bin;
    const auto tcsh = bin.path() / "tcsh";
    write_file(tcsh, "#!/bin/sh\necho 'tcsh ran' >&2\nexit 1\n");
    fs::permissions(tcsh, fs::perms::owner_all);
    Fixture f(tcsh.string());
    const uint32_t id = f.open_ok(f.dir.string());
    auto r = f.run_ok(id, "cd 'sub dir'");
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_EQ(r["cwd_after"], f.sub.string());
    EXPECT_EQ(r["note"],
              "The command ran under /bin/sh because the session cannot follow the folder of tcsh, "
              "the login shell.");
    r = f.run_ok(id, "pwd; (exit 3)");
    EXPECT_EQ(r["stdout"], f.sub.string());
    EXPECT_EQ(r["exit_code"], 3);
    EXPECT_EQ(r["stderr"], "");
    // A shell the trailer speaks gives no note.
    Fixture plain("/usr/bin/bash");
    EXPECT_FALSE(plain.run_ok(plain.open_ok(plain.dir.string()), "true").contains("note"));
}

// The session's folder deleted under it: the run goes to the home folder and says so, and the
// session goes on from there instead of failing every later run.
TEST(ShellSessions, ADeletedFolderFallsBackToHome) {
    Fixture f("/usr/bin/bash");
    ASSERT_TRUE(f.app->registry.authorize_path(fs::canonical(f.home.path())));
    const auto doomed = f.dir / "doomed";
    fs::create_directories(doomed);
    const uint32_t id = f.open_ok(doomed.string());
    EXPECT_EQ(f.run_ok(id, "pwd")["stdout"], doomed.string());
    fs::remove(doomed);
    const std::string home = f.home.path().string();
    auto r = f.run_ok(id, "pwd");
    EXPECT_EQ(r["stdout"], fs::canonical(home).string());
    EXPECT_EQ(r["cwd_after"], home);
    EXPECT_EQ(r["note"], "The session's folder " + doomed.string() +
                             " no longer exists; the command ran in the home folder " + home + ".");
    r = f.run_ok(id, "cd ..; pwd");
    EXPECT_EQ(r["exit_code"], 0);
    EXPECT_FALSE(r.contains("note"));
    // Without an authorized home the run is refused rather than run elsewhere.
    Fixture g("/usr/bin/bash");
    const auto gone = g.dir / "gone";
    fs::create_directories(gone);
    const uint32_t other = g.open_ok(gone.string());
    fs::remove(gone);
    const auto a = g.run(other, "pwd");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "the session's folder " + gone.string() + " no longer exists");
}

TEST(ShellSessions, MarkersAreFreshAndShaped) {
    const std::string a = sc::make_session_marker(), b = sc::make_session_marker();
    EXPECT_NE(a, b);
    for (const auto& m : {a, b}) {
        ASSERT_EQ(m.size(), 47u) << m;
        EXPECT_TRUE(m.starts_with("__TAVRO_CWD_") && m.ends_with("__")) << m;
        EXPECT_EQ(m[28], '_') << m;
        EXPECT_EQ(m.find_first_not_of("0123456789abcdef", 12), 28u) << m;
    }
    // The counter part counts up by one per marker.
    EXPECT_EQ(std::stoull(b.substr(29, 16), nullptr, 16),
              std::stoull(a.substr(29, 16), nullptr, 16) + 1);
}

TEST(ShellSessions, MarkerCutFindsTheLastMarkerAlsoPastTheCap) {
    const std::string m = "__M__";
    // Within the capture.
    auto cut = sc::cut_marker("out\r\n\n__M__/x\r\n", false, "", 0, m);
    EXPECT_EQ(cut.stdout_bytes, "out\r");
    EXPECT_EQ(cut.reported, "/x");
    cut = sc::cut_marker("__M__/a\nmore\n__M__  /b  ", false, "", 0, m);
    EXPECT_EQ(cut.stdout_bytes, "__M__/a\nmore");
    EXPECT_EQ(cut.reported, "/b");
    cut = sc::cut_marker("no marker\n", false, "", 0, m);
    EXPECT_EQ(cut.stdout_bytes, "no marker\n");
    EXPECT_FALSE(cut.reported);
    // Past the cap: the captured part stays as it is.
    cut = sc::cut_marker("aaaa", true, "aaaaaa\n__M__/y\n", 1000, m);
    EXPECT_EQ(cut.stdout_bytes, "aaaa");
    EXPECT_EQ(cut.reported, "/y");
    // Straddling the cap: the marker's start inside the capture is cut away.
    cut = sc::cut_marker("aa\n__M", true, "aa\n__M__/z\n", 11, m);
    EXPECT_EQ(cut.stdout_bytes, "aa");
    EXPECT_EQ(cut.reported, "/z");
}

// A WSL session (through a stand-in wsl.exe) starts in the distribution's home and runs the
// POSIX trailer; the folder it reports is no authorized host folder, so the session stays.
TEST(ShellSessions, WslSessionStartsAtTheDistributionsHome) {
    Fixture f;
    TempDir wsl;
    const fs::path bin = wsl.path() / "bin", state = wsl.path() / "state";
    fs::create_directories(bin);
    fs::create_directories(state / "distros" / "Deb");
    fs::copy_file(fs::path(TAVRO_FIXTURES) / "wsl" / "wsl-standin.sh", bin / "wsl.exe");
    fs::permissions(bin / "wsl.exe", fs::perms::owner_all);
    write_file(state / "distros" / "Deb" / "home", f.sub.string());
    const char* path = getenv("PATH");
    f.env.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

    const Json deb = {{"kind", "wsl"}, {"distro", "Deb"}};
    auto a = call_command(*f.app, "shell_session_open", {{"cwd", nullptr}, {"workspace", deb}});
    ASSERT_TRUE(a.ok) << a.value;
    const uint32_t id = a.value;
    const auto r = f.run_ok(id, "pwd; cd ..");
    EXPECT_EQ(r["stdout"], f.sub.string());
    EXPECT_EQ(r["cwd_after"], f.sub.string());
    EXPECT_NE(read_file(state / "calls").find("--cd " + f.sub.string() + " --exec sh -lc"),
              std::string::npos);
    a = call_command(*f.app, "shell_session_open",
                     {{"cwd", nullptr}, {"workspace", {{"kind", "wsl"}, {"distro", "Nope"}}}});
    EXPECT_FALSE(a.ok);
}

// The app's exit does not wait out a long run: the run ends with what it started.
TEST(ShellSessions, ARunInProgressEndsWithTheApp) {
    Fixture f;
    const uint32_t id = f.open_ok(f.dir.string());
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    auto call = std::make_shared<tavro::Call>();
    call->name = "shell_session_run";
    call->payload.json = {
        {"id", id}, {"command", "sleep 1000 & echo $! > bg.pid; sleep 1000"}, {"timeoutSecs", 300}};
    call->reply = std::make_shared<tavro::Reply>([promise](bool ok, std::string text) {
        promise->set_value({ok, Json::parse(text)});
    });
    f.app->dispatcher.dispatch(call);
    const auto pid_file = f.dir / "bg.pid";
    ASSERT_TRUE(eventually([&] { return read_file(pid_file).find('\n') != std::string::npos; }));
    const long pid = std::stol(read_file(pid_file));
    f.app.reset();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const auto a = answer.get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, sc::kRunCancelled);
    EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
    if (process_alive(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
}
