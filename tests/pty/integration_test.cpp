// The terminal's child command: environment, working directory, the scripts written for each
// shell, the WSL command line (through a stand-in wsl.exe), and real shells in a real pty
// sending the marks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_util.hpp"

#include "modules/pty/integration_scripts.hpp"
#include "modules/pty/shell_init.hpp"
#include "modules/pty/shells.hpp"
#include "modules/workspace/registry.hpp"
#include "modules/workspace/wsl.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace tavro::pty;
using tavro::platform::SpawnOptions;
using namespace tavro::test;
using Args = std::vector<std::string>;

namespace {

// absent: the command leaves the variable alone; a value or nothing (removed) otherwise.
using EnvChange = std::optional<std::optional<std::string>>;

// Has three answers: no value when the command doesn't mention the key, an empty inner value when
// it removes the variable, and the text when it sets it. The first entry with the key decides.
EnvChange env_of(const SpawnOptions& c, const std::string& key) {
    for (const auto& [k, v] : c.env) {
        if (k == key) return v;
    }
    return std::nullopt;
}

// Building in place fills the outer optional whatever the value holds, so change(std::nullopt)
// means "removed". A bare std::nullopt in a comparison would mean "not mentioned" instead.
EnvChange change(std::optional<std::string> value) {
    return EnvChange(std::in_place, std::move(value));
}

// The answer depends on the machine: newlocale gives a null handle when en_US.UTF-8 isn't
// installed, and C.UTF-8 is expected then. The handle serves as a probe and is freed at once.
std::string expected_utf8_locale() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    if (!loc) return "C.UTF-8";
    freelocale(loc);
    return "en_US.UTF-8";
}

// Compares the last path component, so "/usr/bin/bash" answers to "bash", and the first listed
// match wins. An empty result means the shell wasn't found; callers that can't go on without it
// have to check for that.
std::string shell_path(const std::string& name) {
    for (const auto& s : list_shells()) {
        if (fs::path(s.path).filename() == name) return s.path;
    }
    return "";
}

// ---- environment and working directory ------------------------------------------------------

TEST(EnsureUtf8Locale, AddsLangOnlyWhenNoVariableNamesUtf8) {
    struct Case {
        std::optional<std::string> lc_all, lc_ctype, lang;
        bool adds;
    };
    // Case and hyphen don't matter: en_US.utf8, C.UTF8 and ja_JP.Utf-8 all count as UTF-8. An
    // empty LANG counts as naming nothing, and ISO-8859-1 doesn't match, so those rows expect LANG
    // to be added.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, true},
        {std::nullopt, std::nullopt, "en_US.utf8", false},
        {std::nullopt, std::nullopt, "de_DE.UTF-8", false},
        {"C", std::nullopt, "en_US.UTF-8", false},  // any UTF-8 value ends the search
        {std::nullopt, "C.UTF8", std::nullopt, false},
        {"C", "POSIX", "fr_FR.ISO-8859-1", true},
        {std::nullopt, std::nullopt, "", true},
        {std::nullopt, std::nullopt, "xx.\xffUTF-8", true},  // not valid UTF-8: skipped
        {"ja_JP.Utf-8", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // All three variables are set or cleared for each row, so neither the machine's own locale
        // nor the row before can decide the result.
        ScopedEnv env;
        env.set("LC_ALL", c.lc_all);
        env.set("LC_CTYPE", c.lc_ctype);
        env.set("LANG", c.lang);
        SpawnOptions command;
        ensure_utf8_locale(command);
        const auto lang = env_of(command, "LANG");
        if (c.adds) {
            ASSERT_TRUE(lang) << c.lang.value_or("-");
            EXPECT_EQ(*lang, expected_utf8_locale());
        } else {
            EXPECT_FALSE(lang) << c.lc_all.value_or("-") << " " << c.lc_ctype.value_or("-") << " "
                               << c.lang.value_or("-");
        }
    }
}

TEST(ApplyTerminalEnv, SetsTheTerminalVariables) {
    for (const bool blocks : {false, true}) {
        SpawnOptions command;
        apply_terminal_env(command, std::nullopt, blocks);
        EXPECT_EQ(env_of(command, "TERM"), std::optional<std::string>("xterm-256color"));
        EXPECT_EQ(env_of(command, "COLORTERM"), std::optional<std::string>("truecolor"));
        EXPECT_EQ(env_of(command, "TAVRO_TERMINAL"), std::optional<std::string>("1"));
        // Without block mode the variable is removed, so an inherited one cannot leak in.
        EXPECT_EQ(env_of(command, "TAVRO_BLOCKS"),
                  change(blocks ? std::optional<std::string>("1") : std::nullopt));
    }
}

TEST(ApplyTerminalEnv, WorkingDirectoryFallsBackToLaunchDirThenHome) {
    TempDir dir;
    const fs::path home = dir / "home", launch = dir / "launch", work = dir / "work";
    for (const auto& p : {home, launch, work}) fs::create_directories(p);
    write_file(dir / "file", "x");
    ScopedEnv env;
    env.set("HOME", home.string());
    // Starts from a new SpawnOptions on each call, so the folder comes from this call's argument
    // and the surroundings at that moment. That is why changing HOME between calls changes the
    // answer.
    const auto cwd_for = [](const std::optional<std::string>& cwd) {
        SpawnOptions command;
        apply_terminal_env(command, cwd, false);
        return command.cwd;
    };
    // Before the launch directory is known: cwd, else home, else nothing (the app's own).
    EXPECT_EQ(cwd_for(work.string()), work);
    EXPECT_EQ(cwd_for(std::nullopt), home);
    // An empty text, a missing path and a regular file are all treated as if no folder had been
    // asked for, without an error.
    EXPECT_EQ(cwd_for(""), home);
    EXPECT_EQ(cwd_for((dir / "missing").string()), home);
    EXPECT_EQ(cwd_for((dir / "file").string()), home);
    env.set("HOME", (dir / "no-home").string());
    EXPECT_EQ(cwd_for((dir / "missing").string()), std::nullopt);

    // Has to follow the expectations above, which need the launch folder to be unknown. HOME still
    // names a missing folder here, so the launch folder is the one fallback left; an existing
    // folder that was asked for still comes first.
    tavro::workspace::init_start_dir(launch.string());
    ASSERT_EQ(tavro::workspace::cached_launch_dir(), launch);
    EXPECT_EQ(cwd_for((dir / "missing").string()), launch);
    EXPECT_EQ(cwd_for(work.string()), work);
}

// ---- write_if_changed ---------------------------------------------------------------------

timespec mtime_of(const fs::path& p) {
    // Zeroed first, so a failed stat gives time 0 and not whatever was in memory.
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mtim;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    // Directory iteration has no promised order and also lists dot files. The names are sorted
    // below so that a whole listing can be compared, which is how the tests show that no temporary
    // file stays behind.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteIfChanged, LeavesAnEqualFileUntouched) {
    TempDir dir;
    const fs::path file = dir / "script";
    ASSERT_TRUE(write_if_changed(file, "one\n").ok());
    EXPECT_EQ(read_file(file), "one\n");

    // The two entries are access and modification time. Setting the file far into the past makes a
    // rewrite visible even when it happens within the same second as the first write.
    const timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_time, 0), 0);
    ASSERT_TRUE(write_if_changed(file, "one\n").ok());
    EXPECT_EQ(mtime_of(file).tv_sec, 1000000000);

    // An edited file is put back.
    ASSERT_TRUE(write_if_changed(file, "one\r\n").ok());
    // The new text differs by a single carriage return, so the comparison has to be by bytes and
    // may not treat the two line endings as equal.
    EXPECT_EQ(read_file(file), "one\r\n");
    EXPECT_NE(mtime_of(file).tv_sec, 1000000000);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"script"});
}

TEST(WriteIfChanged, ReportsFailuresAndLeavesNoTemporaryFile) {
    TempDir dir;
    // The parent folder is not created on the caller's behalf, so opening the temporary file
    // fails. The error names the temporary file, and whatever follows its ".__tavro_tmp__" part is
    // left out of the comparison by checking only the start and the end.
    const auto missing = write_if_changed(dir / "no-dir" / "script", "x");
    ASSERT_FALSE(missing.ok());
    const std::string prefix = "write " + (dir / "no-dir" / "script").string() + ".__tavro_tmp__";
    EXPECT_TRUE(missing.error().starts_with(prefix)) << missing.error();
    EXPECT_TRUE(missing.error().ends_with(": No such file or directory (os error 2)"))
        << missing.error();

    // Here the temporary file can be written beside the target, and it is the rename onto a folder
    // that fails. The listing at the end holds only "target", so the temporary file must be
    // removed on this path too.
    fs::create_directories(dir / "target" / "inside");
    const auto onto_dir = write_if_changed(dir / "target", "x");
    ASSERT_FALSE(onto_dir.ok());
    EXPECT_TRUE(
        onto_dir.error().starts_with("rename " + (dir / "target").string() + ".__tavro_tmp__"))
        << onto_dir.error();
    EXPECT_TRUE(onto_dir.error().ends_with(" -> " + (dir / "target").string() +
                                           ": Is a directory (os error 21)"))
        << onto_dir.error();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

// ---- local commands -----------------------------------------------------------------------

TEST(BuildPtyCommand, LocalShellsGetTheirScripts) {
    TempDir dir;
    // The quote and the space in the home folder run through each expected path below; fish is the
    // one shell that gets the path inside a quoted command, so there the quote must be escaped.
    const fs::path home = dir / "it's home";
    fs::create_directories(home);
    // Commands are built in this test but not started, so an executable stub with the right file
    // name is enough to be taken for PowerShell.
    write_file(dir / "pwsh", "#!/bin/sh\n", true);
    ScopedEnv env;
    // Each variable cleared below would change an expected value: XDG_CACHE_HOME moves the script
    // folder, ZDOTDIR and TAVRO_USER_ZDOTDIR feed the user's zsh folder, and fish_features is
    // extended rather than replaced.
    env.set("HOME", home.string());
    env.set("XDG_CACHE_HOME", std::nullopt);
    env.set("ZDOTDIR", std::nullopt);
    env.set("TAVRO_USER_ZDOTDIR", std::nullopt);
    env.set("fish_features", std::nullopt);
    const fs::path si = home / ".cache" / "tavro" / "shell-integration";

    struct Case {
        std::string program;
        Args args;  // after argv[0]
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::vector<std::pair<fs::path, std::string>> files;
    };
    const std::string bash = shell_path("bash"), zsh = shell_path("zsh"), fish = shell_path("fish"),
                      dash = shell_path("dash");
    // This test needs the four shells to be installed and fails without them, whereas ShellSession
    // skips a shell that is missing.
    ASSERT_FALSE(bash.empty() || zsh.empty() || fish.empty() || dash.empty());
    // bash, fish and PowerShell are pointed at their script by arguments, zsh by ZDOTDIR with no
    // arguments at all. TAVRO_USER_ZDOTDIR is expected to be removed because the user has no
    // folder of their own here. dash stands for a shell without integration: no arguments,
    // variables or files.
    const Case cases[] = {
        {bash,
         {"--rcfile", (si / "bash" / "bashrc").string(), "-i"},
         {},
         {{si / "bash" / "bashrc", scripts::bashrc()}}},
        {zsh,
         {},
         {{"ZDOTDIR", (si / "zsh").string()}, {"TAVRO_USER_ZDOTDIR", std::nullopt}},
         {{si / "zsh" / ".zshenv", std::string(scripts::zshenv())},
          {si / "zsh" / ".zprofile", std::string(scripts::zprofile())},
          {si / "zsh" / ".zshrc", std::string(scripts::zshrc())},
          {si / "zsh" / ".zlogin", std::string(scripts::zlogin())}}},
        {fish,
         {"-i", "--init-command",
          "source '" + dir.path().string() +
              "/it\\'s home/.cache/tavro/shell-integration/fish/tavro.fish'"},
         {{"fish_features", "no-mark-prompt"}},
         {{si / "fish" / "tavro.fish", std::string(scripts::fish())}}},
        {(dir / "pwsh").string(),
         {"-NoLogo", "-NoExit", "-ExecutionPolicy", "Bypass", "-File",
          (si / "powershell" / "profile.ps1").string()},
         {},
         {{si / "powershell" / "profile.ps1", scripts::to_crlf(scripts::powershell())}}},
        {dash, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // The blanks around the program must be trimmed: "  /bin/dash " has to give the program
        // "/bin/dash", and the same text as argument 0.
        auto command = build_pty_command(std::nullopt, std::nullopt, true, "  " + c.program + " ");
        ASSERT_TRUE(command.ok()) << command.error();
        EXPECT_EQ(command->program, c.program);
        Args expected{c.program};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(command->args, expected);
        EXPECT_EQ(command->cwd, home);
        EXPECT_EQ(env_of(*command, "TAVRO_BLOCKS"), std::optional<std::string>("1"));
        EXPECT_EQ(env_of(*command, "TERM"), std::optional<std::string>("xterm-256color"));
        for (const auto& [key, value] : c.env)
            EXPECT_EQ(env_of(*command, key), change(value)) << key;
        // Building the command also writes the scripts, so they can be read back before any shell
        // has run.
        for (const auto& [path, text] : c.files) EXPECT_EQ(read_file(path), text) << path;
    }
    // The table compares the PowerShell file with to_crlf's own result, which would also match if
    // to_crlf changed nothing. This line shows that it does add carriage returns, and the next
    // that the bash script has none, since bash would read one as part of a command.
    EXPECT_NE(scripts::to_crlf(scripts::powershell()).find("\r\n"), std::string::npos);
    EXPECT_EQ(read_file(si / "bash" / "bashrc").find('\r'), std::string::npos);
}

// The scripts live in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), in folders
// only the user may read or change, whatever mode an older folder had.
TEST(BuildPtyCommand, ScriptsGoToThePrivateCacheFolder) {
    const std::string bash = shell_path("bash");
    ASSERT_FALSE(bash.empty());
    struct Case {
        bool xdg;
        bool wide_before;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "xdg " << c.xdg << ", wide " << c.wide_before);
        TempDir dir;
        ScopedEnv env;
        env.set("HOME", (dir / "home").string());
        env.set("XDG_CACHE_HOME",
                c.xdg ? std::optional((dir / "xdg cache").string()) : std::nullopt);
        const fs::path base = c.xdg ? dir / "xdg cache" : dir / "home" / ".cache";
        const fs::path ours = base / "tavro", si = ours / "shell-integration";
        if (c.wide_before) {
            // Folder creation is subject to the umask, so the mode is set by chmod afterwards.
            // Each of our three folders then starts as 0755, and the build has to narrow folders
            // that exist already, not just make new ones privately.
            fs::create_directories(si / "bash");
            for (const auto& p : {ours, si, si / "bash"}) chmod(p.c_str(), 0755);
        }
        auto command = build_pty_command(std::nullopt, std::nullopt, false, bash);
        ASSERT_TRUE(command.ok()) << command.error();
        EXPECT_EQ(command->args, (Args{bash, "--rcfile", (si / "bash" / "bashrc").string(), "-i"}));
        EXPECT_EQ(read_file(si / "bash" / "bashrc"), scripts::bashrc());
        // The cache folder itself is not checked, since it belongs to the user; the rule starts at
        // "tavro". Masking with 0777 drops the file type bits that st_mode also carries, leaving
        // 0700 to compare.
        for (const auto& p : {ours, si, si / "bash"}) {
            struct stat st {};
            ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
        }
        if (c.xdg) {
            EXPECT_FALSE(fs::exists(dir / "home" / ".cache"));
        }
    }
}

TEST(BuildPtyCommand, DefaultShellAndUnusableOverride) {
    TempDir dir;
    ScopedEnv env;
    env.set("HOME", dir.path().string());
    env.set("XDG_CACHE_HOME", std::nullopt);
    // Makes the fallback easy to tell: dash gets no integration, so the expected arguments are the
    // program alone. No shell given, a blank one, a missing path and a folder all have to end up
    // here without an error.
    env.set("SHELL", shell_path("dash"));
    for (const std::optional<std::string>& shell :
         {std::optional<std::string>(), std::optional<std::string>("  "),
          std::optional<std::string>((dir / "missing").string()),
          std::optional<std::string>(dir.path().string())}) {
        auto command = build_pty_command(std::nullopt, std::nullopt, false, shell);
        ASSERT_TRUE(command.ok());
        EXPECT_EQ(command->program, shell_path("dash")) << shell.value_or("(none)");
        EXPECT_EQ(command->args, Args{shell_path("dash")});
    }
}

TEST(BuildPtyCommand, ScriptProblemsStartTheShellPlain) {
    TempDir dir;
    ScopedEnv env;
    env.set("HOME", dir.path().string());
    env.set("XDG_CACHE_HOME", std::nullopt);
    // A regular file named .cache keeps the script folder from being made, so the installation
    // fails for each of the three shells.
    write_file(dir / ".cache", "a file where the folder should be");
    for (const auto& name : {"bash", "zsh", "fish"}) {
        auto command = build_pty_command(std::nullopt, std::nullopt, false, shell_path(name));
        ASSERT_TRUE(command.ok());
        // A failed installation must take its arguments and variables with it. A ZDOTDIR left
        // pointing at a folder that was not written would keep zsh from finding the user's own
        // files. The general terminal variables don't depend on the scripts and stay.
        EXPECT_EQ(command->args, Args{shell_path(name)}) << name;
        EXPECT_FALSE(env_of(*command, "ZDOTDIR")) << name;
        EXPECT_EQ(env_of(*command, "TAVRO_TERMINAL"), std::optional<std::string>("1"));
    }
}

TEST(BuildPtyCommand, ZshGetsTheUsersOwnFolder) {
    TempDir dir;
    ScopedEnv env;
    env.set("HOME", dir.path().string());
    env.set("XDG_CACHE_HOME", std::nullopt);
    const std::string ours = (dir / ".cache/tavro/shell-integration/zsh").string();
    struct Case {
        std::optional<std::string> zdotdir, user_zdotdir, expected;
    };
    // ZDOTDIR is noted as the user's folder unless it is ours; then TAVRO_USER_ZDOTDIR is used,
    // unless that is ours too. With both naming our folder, as in the last row, nothing is left to
    // note and the variable is removed.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"/home/u/.config/zsh", std::nullopt, "/home/u/.config/zsh"},
        // Started from one of our own terminals: the user's folder is the one noted there.
        {ours, "/home/u/.config/zsh", "/home/u/.config/zsh"},
        {ours, std::nullopt, std::nullopt},
        {ours, ours, std::nullopt},
    };
    for (const auto& c : cases) {
        env.set("ZDOTDIR", c.zdotdir);
        env.set("TAVRO_USER_ZDOTDIR", c.user_zdotdir);
        auto command = build_pty_command(std::nullopt, std::nullopt, false, shell_path("zsh"));
        ASSERT_TRUE(command.ok());
        EXPECT_EQ(env_of(*command, "ZDOTDIR"), std::optional<std::string>(ours));
        EXPECT_EQ(env_of(*command, "TAVRO_USER_ZDOTDIR"), change(c.expected))
            << c.zdotdir.value_or("-") << " " << c.user_zdotdir.value_or("-");
    }
}

// ---- WSL commands, through a stand-in wsl.exe ----------------------------------------------

class WslBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        bin_ = dir_ / "bin";
        home_ = dir_ / "distro-home";
        fs::create_directories(home_);
        // Ubuntu is the one distribution laid out in the state folder. The text in
        // distro-not-found comes back as the error for any other name, as the Debian case below
        // shows, without its final line feed.
        fs::create_directories(dir_ / "state" / "distros" / "Ubuntu");
        write_file(dir_ / "state" / "distros" / "Ubuntu" / "home", home_.string());
        write_file(dir_ / "state" / "distro-not-found", "no such distribution\n");
        write_file(bin_ / "wsl.exe", read_file(fs::path(TAVRO_FIXTURES) / "wsl" / "wsl-standin.sh"),
                   true);
        // The test's bin folder comes first, so wsl.exe, id and getent are found there before any
        // real ones, while the system folders still supply ordinary tools.
        env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
        env_.set("SHELL", std::nullopt);
        env_.set("WSLENV", std::nullopt);
        env_.set("ZDOTDIR", std::nullopt);
        set_user("1000", "u:x:1000:1000::/home/u:/bin/bash");
    }
    // The distribution's user: what `id -u` and `getent passwd` answer inside.
    void set_user(const std::string& uid, const std::string& entry) {
        // Both commands are written anew on each call, so a test can change the user between two
        // builds. An empty entry makes getent exit with 2, its status for a key that was not
        // found.
        write_file(bin_ / "id", "#!/bin/sh\necho " + uid + "\n", true);
        write_file(bin_ / "getent",
                   entry.empty() ? "#!/bin/sh\nexit 2\n"
                                 : "#!/bin/sh\n[ \"$1\" = passwd ] && echo '" + entry + "'\n",
                   true);
    }
    Args args_after_exec(const SpawnOptions& c) {
        // The command line is wsl.exe -d Ubuntu --cd <folder> --exec <command>, so the folder is
        // element 4, --exec is element 5 and the shell's own words start at 6. Asking for more
        // than six elements means there is at least one such word.
        const Args head{"wsl.exe", "-d", "Ubuntu", "--cd"};
        EXPECT_TRUE(c.args.size() > 6 && Args(c.args.begin(), c.args.begin() + 4) == head);
        EXPECT_EQ(c.args[5], "--exec");
        return Args(c.args.begin() + 6, c.args.end());
    }
    fs::path si(const std::string& name) {
        return home_ / ".cache" / "tavro" / "shell-integration" / name;
    }

    TempDir dir_;
    ScopedEnv env_;
    fs::path bin_, home_;
};

TEST_F(WslBuild, RefusesUnsafeNamesAndMissingWsl) {
    auto unsafe = build_pty_command(std::nullopt, std::string("a;b"), false, std::nullopt);
    ASSERT_FALSE(unsafe.ok());
    EXPECT_EQ(unsafe.error(), "unsafe WSL distro name: a;b");
    // No calls file means that wsl.exe was not run: the name is turned down before it reaches a
    // command line.
    EXPECT_FALSE(fs::exists(dir_ / "state" / "calls"));

    fs::remove(bin_ / "wsl.exe");
    auto missing = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), tavro::workspace::kWslNotAvailable);

    // The probe's own failure is the error text.
    write_file(bin_ / "wsl.exe", read_file(fs::path(TAVRO_FIXTURES) / "wsl" / "wsl-standin.sh"),
               true);
    auto unknown = build_pty_command(std::nullopt, std::string("Debian"), false, std::nullopt);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "no such distribution");
}

TEST_F(WslBuild, BashGetsTheRcfileAndTheTerminalVariables) {
    // The shell passed here is a local choice and has no effect: the distribution's passwd entry
    // names /bin/bash, and that is what runs. With no folder given, --cd gets "~".
    auto command = build_pty_command(std::nullopt, std::string("Ubuntu"), true, "/usr/bin/zsh");
    ASSERT_TRUE(command.ok()) << command.error();
    EXPECT_EQ(command->program, bin_ / "wsl.exe");
    EXPECT_EQ(command->args[4], "~");
    const std::string rc = (si("bash") / "bashrc").string();
    EXPECT_EQ(args_after_exec(*command), (Args{"/bin/bash", "--rcfile", rc, "-i"}));
    EXPECT_EQ(read_file(rc), scripts::bashrc_wsl());
    // The folder travels in the --cd argument as a path inside the distribution, so the working
    // directory of wsl.exe itself is left unset.
    EXPECT_FALSE(command->cwd);
    EXPECT_EQ(env_of(*command, "TERM"), std::optional<std::string>("xterm-256color"));
    EXPECT_EQ(env_of(*command, "COLORTERM"), std::optional<std::string>("truecolor"));
    EXPECT_EQ(env_of(*command, "TAVRO_TERMINAL"), std::optional<std::string>("1"));
    EXPECT_EQ(env_of(*command, "TAVRO_BLOCKS"), std::optional<std::string>("1"));
    // WSL passes on only the variables that WSLENV lists, and /u limits that to the direction from
    // Windows into Linux. Without these entries the shell inside would see neither variable.
    EXPECT_EQ(env_of(*command, "WSLENV"),
              std::optional<std::string>("TAVRO_TERMINAL/u:TAVRO_BLOCKS/u"));

    // Unchanged scripts are not rewritten; the working directory is passed through.
    const timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, rc.c_str(), old_time, 0), 0);
    // An existing list must be kept and extended: WT_SESSION stays in front. TAVRO_BLOCKS is still
    // listed with block mode off, although the variable itself is removed.
    env_.set("WSLENV", "WT_SESSION");
    command = build_pty_command("/home/u/src", std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(command->args[4], "/home/u/src");
    EXPECT_EQ(mtime_of(rc).tv_sec, 1000000000);
    EXPECT_EQ(env_of(*command, "TAVRO_BLOCKS"), change(std::nullopt));
    EXPECT_EQ(env_of(*command, "WSLENV"),
              std::optional<std::string>("WT_SESSION:TAVRO_TERMINAL/u:TAVRO_BLOCKS/u"));
}

TEST_F(WslBuild, ZshGetsZdotdirAndTheUsersFolder) {
    const std::string zsh = shell_path("zsh");
    set_user("1000", "u:x:1000:1000::/home/u:" + zsh);
    struct Case {
        std::optional<std::string> user_zshenv;  // the distribution user's ~/.zshenv
        std::optional<std::string> user_dir;
    };
    // The user's folder is the one their ~/.zshenv leaves in ZDOTDIR, with $HOME expanded to the
    // distribution's home, or that home when the file sets nothing. In the last row the file names
    // our own folder, so no TAVRO_USER_ZDOTDIR is passed.
    const Case cases[] = {
        {std::nullopt, home_.string()},
        {"ZDOTDIR=$HOME/.config/zsh\n", (home_ / ".config/zsh").string()},
        // A folder that is ours already is not the user's.
        {"ZDOTDIR=$HOME/.cache/tavro/shell-integration/zsh\n", std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove(home_ / ".zshenv");
        if (c.user_zshenv) write_file(home_ / ".zshenv", *c.user_zshenv);
        auto command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
        ASSERT_TRUE(command.ok()) << command.error();
        // Variables for zsh go on the command line through env, so they must stand before the
        // shell's path; env takes the first word without an equals sign as the program to run.
        Args expected{"env"};
        if (c.user_dir) expected.push_back("TAVRO_USER_ZDOTDIR=" + *c.user_dir);
        expected.insert(expected.end(), {"ZDOTDIR=" + si("zsh").string(), zsh, "-l"});
        EXPECT_EQ(args_after_exec(*command), expected) << c.user_zshenv.value_or("(none)");
        EXPECT_EQ(read_file(si("zsh") / ".zshrc"), scripts::zshrc());
        EXPECT_EQ(read_file(si("zsh") / ".zlogin"), scripts::zlogin());
    }
}

TEST_F(WslBuild, FishGetsItsConfDScript) {
    const std::string fish = shell_path("fish");
    set_user("1000", "u:x:1000:1000::/home/u:" + fish);
    auto command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok()) << command.error();
    // fish reads conf.d by itself, so no argument names the script. The -C command runs after the
    // user's configuration, and its "functions -q" test makes it do nothing when the script has
    // not defined the function.
    EXPECT_EQ(args_after_exec(*command),
              (Args{"env", "fish_features=no-mark-prompt", fish, "-i", "-C",
                    "functions -q __tavro_install_prompt; and __tavro_install_prompt"}));
    EXPECT_EQ(read_file(home_ / ".config/fish/conf.d/tavro.fish"), scripts::fish());
}

TEST_F(WslBuild, OtherShellsRunPlain) {
    set_user("1000", "u:x:1000:1000::/home/u:/usr/bin/dash");
    auto command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(args_after_exec(*command), Args{"/usr/bin/dash"});

    // No passwd entry anywhere and no SHELL: /bin/sh.
    set_user("4242424", "");
    command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(args_after_exec(*command), Args{"/bin/sh"});
    // With no passwd entry, SHELL comes before /bin/sh and is taken as it stands, even though this
    // file doesn't exist. Its name is not exactly "fish", so no fish arguments are added.
    env_.set("SHELL", "/usr/bin/fish-missing");
    command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(args_after_exec(*command), Args{"/usr/bin/fish-missing"});
}

TEST_F(WslBuild, ScriptProblemsStartTheLoginShellPlain) {
    // The scripts can't be written, so the plan's fallback arguments are used: -i for bash and -l
    // for zsh. There is no env word either, so no ZDOTDIR points at a folder that was not filled.
    write_file(home_ / ".cache", "a file where the folder should be");
    auto command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(args_after_exec(*command), (Args{"/bin/bash", "-i"}));

    set_user("1000", "u:x:1000:1000::/home/u:" + shell_path("zsh"));
    command = build_pty_command(std::nullopt, std::string("Ubuntu"), false, std::nullopt);
    ASSERT_TRUE(command.ok());
    EXPECT_EQ(args_after_exec(*command), (Args{shell_path("zsh"), "-l"}));
}

// ---- real shells in a real pty --------------------------------------------------------------

const std::string kSt = "\x1b\\";

// An operating system command starts with ESC ] and ends here with ESC \, so "133;B" becomes ESC
// ]133;B ESC \. Including the end in a search makes the body match exactly rather than as a prefix
// of a longer one.
std::string osc_seq(const std::string& body) {
    return "\x1b]" + body + kSt;
}

class Terminal {
  public:
    explicit Terminal(SpawnOptions command) {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling one, and
        // O_CLOEXEC keeps the master end out of the shell. The other end can be opened only after
        // grantpt and unlockpt.
        master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_TRUE(master_);
        EXPECT_EQ(grantpt(master_.get()), 0);
        EXPECT_EQ(unlockpt(master_.get()), 0);
        char name[128];
        EXPECT_EQ(ptsname_r(master_.get(), name, sizeof name), 0);
        // Held for the length of the constructor. Once it closes, the shell's side has the
        // remaining ends, so reading the master fails when the shell is gone and wait_for can stop
        // early.
        tavro::platform::UniqueFd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        winsize ws{24, 100, 0, 0};
        // 24 rows and 100 columns, set before the shell starts so that it finds the size in place
        // when it draws its first prompt.
        ioctl(slave.get(), TIOCSWINSZ, &ws);
        command.terminal_fd = slave.get();
        command.kill_on_close = true;
        auto child = tavro::platform::spawn(std::move(command));
        // A fatal assertion returns from its function, which a constructor doesn't allow, so a
        // failed start is recorded here and child_ is left as it was.
        EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error());
        if (child.ok()) child_ = std::move(*child);
    }

    void type(const std::string& line) {
        // Enter sends a carriage return, not a line feed. Callers should first wait for a B mark,
        // so that the shell is ready for input.
        const std::string bytes = line + "\r";
        EXPECT_EQ(write(master_.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Reads until `needle` shows up at or after `from`; its position, or npos when the shell
    // stopped talking (the test then fails with the output).
    size_t wait_for(const std::string& needle, size_t from = 0) {
        // One deadline covers the whole wait, so a shell that keeps printing without the needle
        // still ends it after 30 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // Searches what was read earlier before reading more, and searches again from the same
            // place after each read, so a needle split over two reads is found. The position
            // returned is where the needle starts: looking for the same needle from there finds
            // the same one again, so callers wait for something else in between.
            const size_t at = out_.find(needle, from);
            if (at != std::string::npos) return at;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{master_.get(), POLLIN, 0};
            // A timeout or an interrupted call goes back to the top, where the deadline decides
            // whether to go on.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(master_.get(), buf, sizeof buf);
            if (n <= 0) break;
            out_.append(buf, static_cast<size_t>(n));
        }
        // The failure is recorded but the test goes on. If the npos returned here is handed to a
        // later wait as its start, that wait matches nothing and fails as well.
        ADD_FAILURE() << "never saw " << testing::PrintToString(needle) << " in "
                      << testing::PrintToString(out_);
        return std::string::npos;
    }

    // Holds just what wait_for has read so far. A check that some text is absent therefore says
    // something only up to the last mark waited for.
    const std::string& output() const { return out_; }

  private:
    tavro::platform::UniqueFd master_;
    tavro::platform::Child child_;
    std::string out_;
};

// A home of the user's own: rc files that set an alias, a variable and a prompt.
void write_user_files(const fs::path& home) {
    // All three shells get the same alias, the same variable and a prompt containing "userprompt",
    // so one test body can check any of them.
    write_file(home / ".bashrc",
               "alias tavro_rc_alias='echo alias-ok'\nexport TAVRO_RC_VAR=rc-ok\n"
               "PS1='userprompt\\$ '\n");
    write_file(home / ".zshenv", "export TAVRO_ENV_VAR=env-ok\n");
    write_file(home / ".zshrc",
               "alias tavro_rc_alias='echo alias-ok'\nexport TAVRO_RC_VAR=rc-ok\n"
               "PS1='userprompt%# '\n");
    write_file(home / ".config/fish/config.fish",
               "alias tavro_rc_alias='echo alias-ok'\nset -gx TAVRO_RC_VAR rc-ok\n"
               "set -gx TAVRO_ENV_VAR env-ok\n");
    // fish loads a function from the file of the same name in this folder, so the prompt needs no
    // line in config.fish.
    write_file(home / ".config/fish/functions/fish_prompt.fish",
               "function fish_prompt\n    echo -n 'userprompt> '\nend\n");
}

class ShellSession : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        program_ = shell_path(GetParam());
        if (program_.empty()) GTEST_SKIP() << GetParam() << " is not installed";
        home_ = dir_ / "it's home";
        write_user_files(home_);
        env_.set("HOME", home_.string());
        // Inherited values could lead the shell to rc or history files outside the test's home, or
        // run extra prompt commands in between the marks.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ZDOTDIR",
                                 "TAVRO_USER_ZDOTDIR", "PROMPT_COMMAND", "HISTFILE", "ENV"}) {
            env_.set(name, std::nullopt);
        }
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        host_ = host;
    }

    // Uses the same builder as the tests above, so the scripts are written at this point. A test
    // that replaces the user's rc files has to do so before calling it.
    std::unique_ptr<Terminal> start(bool blocks) {
        auto command = build_pty_command(std::nullopt, std::nullopt, blocks, program_);
        EXPECT_TRUE(command.ok());
        return std::make_unique<Terminal>(std::move(*command));
    }

    TempDir dir_;
    ScopedEnv env_;
    fs::path home_;
    std::string program_, host_;
};

TEST_P(ShellSession, MarksPromptsCommandsAndDirectories) {
    auto t = start(false);
    size_t at = t->wait_for(osc_seq("133;B"));

    // The user's own files still ran, and the user's prompt follows the B mark.
    t->type("tavro_rc_alias; echo \"var=$TAVRO_RC_VAR\"");
    at = t->wait_for("alias-ok", at);
    at = t->wait_for("var=rc-ok", at);
    t->wait_for("userprompt", t->wait_for(osc_seq("133;A"), at));

    t->type("cd /tmp");
    at = t->wait_for(osc_seq("133;C;cd /tmp"), at);
    at = t->wait_for(osc_seq("7;file://" + host_ + "/tmp"), at);

    t->type("echo hi");
    at = t->wait_for(osc_seq("133;C;echo hi"), at);
    at = t->wait_for("hi\r\n", at);
    // From here the waits follow one full cycle in order: the exit status, the directory, then the
    // start and the end of the next prompt. Each begins where the last one matched, so marks in
    // another order would not pass.
    at = t->wait_for(osc_seq("133;D;0"), at);
    at = t->wait_for(osc_seq("7;file://" + host_ + "/tmp"), at);
    at = t->wait_for(osc_seq("133;A"), at);
    at = t->wait_for(osc_seq("133;B"), at);

    t->type("false");
    at = t->wait_for(osc_seq("133;C;false"), at);
    at = t->wait_for(osc_seq("133;D;1"), at);

    // A long command line is reported with its first 256 characters.
    t->type("echo " + std::string(295, 'x'));
    // The line typed is 5 + 295 = 300 characters, and the mark must hold 5 + 251 = 256 of them.
    // The end of the sequence follows directly, so a longer text would not match.
    at = t->wait_for(osc_seq("133;C;echo " + std::string(251, 'x')), at);

    const fs::path odd = dir_ / "a b" / "\xC3\xA9";
    fs::create_directories(odd);
    t->type("cd '" + odd.string() + "'");
    // The space becomes %20 and the two UTF-8 bytes of the accented letter become %C3%A9, one
    // escape per byte, while the slashes stay as they are.
    const std::string encoded = (dir_.path() / "a%20b" / "%C3%A9").string();
    at = t->wait_for(osc_seq("7;file://" + host_ + encoded), at);
}

// The user's own set-up must not cost the marks: Debian's .bashrc keeps no repeated or
// space-prefixed line in history, and zsh prompt frameworks load add-zsh-hook themselves.
TEST_P(ShellSession, MarksCommandsWhateverTheUsersHistoryAndHooks) {
    if (GetParam() == "fish") GTEST_SKIP() << "fish has neither";
    if (GetParam() == "bash") {
        // Replaces the file written in SetUp, before the shell starts. With ignoreboth, bash keeps
        // neither the repeated "echo one" nor " echo spaced" in its history, so the marks can't
        // depend on a new history entry.
        write_file(home_ / ".bashrc", "HISTCONTROL=ignoreboth\nPS1='userprompt\\$ '\n");
    } else {
        write_file(home_ / ".zshrc",
                   "setopt hist_ignore_dups hist_ignore_space\n"
                   "autoload -Uz add-zsh-hook\n"
                   "__user_hook() { print -n user-hook-ran }\n"
                   "add-zsh-hook precmd __user_hook\n"
                   "PS1='userprompt%# '\n");
    }
    auto t = start(false);
    size_t at = t->wait_for(osc_seq("133;B"));
    for (const char* line : {"echo one", "echo one", " echo spaced", "echo one"}) {
        t->type(line);
        // zsh hands over the line as typed; bash the command about to run.
        const std::string text =
            GetParam() == "bash" && line[0] == ' ' ? std::string(line + 1) : std::string(line);
        at = t->wait_for(osc_seq("133;C;" + text), at);
        // Waiting for the D mark moves the position past this round's C mark. Without that, the
        // second "echo one" could be answered by the mark of the first.
        at = t->wait_for(osc_seq("133;D;0"), at);
    }
    // Searches from the beginning, since the hook runs before each prompt and may have printed
    // already. Seeing its text shows that our hooks have not pushed out the user's.
    if (GetParam() == "zsh") t->wait_for("user-hook-ran");
}

// Count of line feeds from the last A before `b_at` to the B mark at `b_at`.
size_t blank_rows_before(const std::string& out, size_t b_at) {
    // Searches backwards, so earlier prompts don't count. For an A mark, two line feeds and the B
    // mark at b_at, the result is 2; carriage returns and escape sequences in between add nothing.
    const size_t a_at = out.rfind(osc_seq("133;A"), b_at);
    EXPECT_NE(a_at, std::string::npos);
    return static_cast<size_t>(std::count(out.begin() + a_at, out.begin() + b_at, '\n'));
}

TEST_P(ShellSession, BlockModeTradesThePromptForBlankRows) {
    auto t = start(true);
    size_t at = t->wait_for(osc_seq("133;B"));
    EXPECT_EQ(blank_rows_before(t->output(), at), 1u);

    t->type("echo \"var=$TAVRO_RC_VAR\"");
    at = t->wait_for("var=rc-ok", at);
    at = t->wait_for(osc_seq("133;D;0"), at);
    at = t->wait_for(osc_seq("133;B"), at);
    // The first prompt has one line feed; later ones have two, or three in zsh. The variable
    // printed above shows that the user's rc file did run, so the missing "userprompt" below comes
    // from block mode and not from a skipped file.
    EXPECT_EQ(blank_rows_before(t->output(), at), GetParam() == "zsh" ? 3u : 2u);
    EXPECT_EQ(t->output().find("userprompt"), std::string::npos);
}

// The block view's raw view: its key makes the next prompt the user's own, with the command
// line after it; the other key brings the blank rows back. Neither key lands in the line.
TEST_P(ShellSession, TheRawViewShowsTheUsersOwnPrompt) {
    auto t = start(true);
    size_t at = t->wait_for(osc_seq("133;B"));
    // Ctrl-E goes to the end of the line and Ctrl-U clears it, so the key arrives on an empty
    // line. type() then adds its carriage return.
    t->type("\x05\x15\x1b[9001~");
    at = t->wait_for(osc_seq("133;A"), at);
    // The order to hold is A, the user's prompt, then B, so the command line still begins after
    // the B mark in the raw view.
    const size_t user = t->wait_for("userprompt", at);
    at = t->wait_for(osc_seq("133;B"), user);
    // The echoed line contains "raw-%s", so "raw-ok" can come only from printf having run. That
    // shows nothing of the key was left in the line to spoil the command.
    t->type("printf 'raw-%s\\n' ok");
    at = t->wait_for("raw-ok\r\n", at);
    at = t->wait_for(osc_seq("133;B"), at);
    t->type("\x05\x15\x1b[9002~");
    at = t->wait_for(osc_seq("133;A"), at);
    const size_t back = t->wait_for(osc_seq("133;B"), at);
    // Looks from the new A mark on, because the user's prompt is rightly in the output before it.
    // The blank rows must also be back to the number a later prompt has in block mode.
    EXPECT_EQ(t->output().find("userprompt", at), std::string::npos);
    EXPECT_EQ(blank_rows_before(t->output(), back), GetParam() == "zsh" ? 3u : 2u);
    t->type("printf 'blocks-%s\\n' ok");
    t->wait_for("blocks-ok\r\n", back);
    EXPECT_EQ(t->output().find("9001"), std::string::npos);
    EXPECT_EQ(t->output().find("9002"), std::string::npos);
}

// The generator names each run after its shell, so a failure reads as bash, zsh or fish instead of
// an index. These names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shells, ShellSession, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& info) { return info.param; });

}  // namespace
