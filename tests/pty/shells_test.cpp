// Shell discovery on this machine, the default shell and the check of the page's choice.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_util.hpp"

#include "modules/pty/shells.hpp"

namespace fs = std::filesystem;
using namespace tavro::pty;
using namespace tavro::test;

namespace {

// Compares the whole name, case included, and returns a copy of the first match. Callers that
// dereference the result at once rely on that shell being installed on the machine running the
// tests.
std::optional<ShellInfo> find_named(const std::vector<ShellInfo>& shells, const std::string& name) {
    for (const auto& s : shells) {
        if (s.name == name) return s;
    }
    return std::nullopt;
}

// Resolves every symlink, so two paths compare equal when they lead to the same program. The path
// must exist, as canonical throws otherwise.
fs::path real(const fs::path& p) {
    return fs::canonical(p);
}

// Needs Bash, Zsh, Fish and Dash installed; the first one missing ends the test at the ASSERT,
// before its path is dereferenced.
TEST(ListShells, ListsTheInstalledShellsOncePerProgram) {
    const auto shells = list_shells();
    struct Expected {
        const char* name;
        const char* program;
        bool integrated;
    };
    const Expected expected[] = {
        {"Bash", "bash", true},
        {"Zsh", "zsh", true},
        {"Fish", "fish", true},
        {"Dash", "dash", false},
    };
    for (const auto& e : expected) {
        const auto s = find_named(shells, e.name);
        ASSERT_TRUE(s) << e.name;
        EXPECT_EQ(fs::path(s->path).filename(), e.program);
        EXPECT_TRUE(fs::path(s->path).is_absolute()) << s->path;
        EXPECT_EQ(access(s->path.c_str(), X_OK), 0) << s->path;
        EXPECT_EQ(s->integrated, e.integrated) << e.name;
    }
    // Order of the table; every program at most once (here /bin/sh is dash).
    std::vector<std::string> names;
    std::vector<fs::path> programs;
    // Each resolved path is checked against the earlier ones before it is added; adding it first
    // would make it collide with itself.
    for (const auto& s : shells) {
        names.push_back(s.name);
        for (const auto& p : programs) EXPECT_NE(p, real(s.path)) << s.path;
        programs.push_back(real(s.path));
    }
    EXPECT_EQ(names[0], "Bash");
    // Where /bin/sh resolves to the same file as Dash, the Dash entry already stands for it and a
    // separate "sh" entry would be a duplicate.
    if (real("/bin/sh") == real(find_named(shells, "Dash")->path)) {
        EXPECT_FALSE(find_named(shells, "sh"));
    }

    // Built from fixed values, so the check doesn't depend on the machine. Comparing the dumped
    // text also pins the order of the keys.
    const auto json = shell_info_to_json({"Bash", "/usr/bin/bash", true});
    EXPECT_EQ(json.dump(), R"({"name":"Bash","path":"/usr/bin/bash","integrated":true})");
}

TEST(ListShells, TakesTheCopyFoundFirstOnPath) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    write_file(bin / "pwsh", "#!/bin/sh\nexit 0\n", true);
    fs::create_symlink("/usr/bin/zsh", bin / "zsh");
    write_file(bin / "fish", "not a program\n");  // not executable: skipped
    ScopedEnv env;
    // The temporary directory goes first so that its copies win; the old PATH stays behind it so
    // that Bash and a working Fish are still found.
    env.set("PATH", bin.string() + ":" + getenv("PATH"));

    const auto shells = list_shells();
    const auto pwsh = find_named(shells, "PowerShell");
    ASSERT_TRUE(pwsh);
    EXPECT_EQ(pwsh->path, (bin / "pwsh").string());
    EXPECT_TRUE(pwsh->integrated);
    // The path reported is the link as found on PATH, not its target /usr/bin/zsh.
    EXPECT_EQ(find_named(shells, "Zsh")->path, (bin / "zsh").string());
    EXPECT_NE(fs::path(find_named(shells, "Fish")->path).parent_path(), bin);
    // The order of the table, whatever PATH holds.
    std::vector<std::string> names;
    for (const auto& s : shells) names.push_back(s.name);
    // PowerShell comes fourth although its directory is first on PATH. Copying four names requires
    // the list to hold at least that many.
    const std::vector<std::string> head(names.begin(), names.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"Bash", "Zsh", "Fish", "PowerShell"}));
}

TEST(DefaultShell, ShellVariableThenPasswdThenBinSh) {
    TempDir dir;
    write_file(dir / "plain-file", "x");
    // Both sources are passed in as values, so the fallback order is tested without touching the
    // environment. An unset variable (nullopt) and an empty one lead to the same fallback.
    struct Case {
        std::optional<std::string> env_shell;
        std::optional<std::string> passwd;
        std::string expected;
    };
    const std::string plain = (dir / "plain-file").string();
    // Surrounding blanks are trimmed: " /usr/bin/fish " gives /usr/bin/fish. The /tmp row shows
    // that the execute bit alone is not enough, since directories carry it too.
    const Case cases[] = {
        {"/usr/bin/zsh", "/bin/bash", "/usr/bin/zsh"},
        {" /usr/bin/fish ", "/bin/bash", "/usr/bin/fish"},
        {std::nullopt, "/usr/bin/fish", "/usr/bin/fish"},
        {"", "/usr/bin/fish", "/usr/bin/fish"},
        {"zsh", "/bin/bash", "/bin/bash"},               // relative: not usable
        {"/nonexistent/zsh", "/bin/bash", "/bin/bash"},  // missing
        {"/tmp", "/bin/bash", "/bin/bash"},              // a directory
        {plain, "/bin/bash", "/bin/bash"},               // not executable
        {std::nullopt, "/usr/sbin/nologin-missing", "/bin/sh"},
        {std::nullopt, std::nullopt, "/bin/sh"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::pick_default_shell(c.env_shell, c.passwd), c.expected)
            << c.env_shell.value_or("(unset)") << " / " << c.passwd.value_or("(none)");
    }

    ScopedEnv env;
    env.set("SHELL", "/usr/bin/zsh");
    EXPECT_EQ(default_shell(), "/usr/bin/zsh");
    EXPECT_EQ(pty_shell_name(), "zsh");
    env.set("SHELL", std::nullopt);
    // Copied into a string before default_shell() runs, because getpwuid returns static storage
    // that a later call may overwrite.
    const std::string passwd_shell = getpwuid(getuid())->pw_shell;
    EXPECT_EQ(default_shell(), fs::path(passwd_shell));
}

TEST(PtyShellName, IsTheLowerCaseStemOfTheDefaultShell) {
    TempDir dir;
    // Made executable because a plain file in SHELL would be passed over for the passwd entry. The
    // stem drops the extension, so "My-Shell.Sh" becomes "My-Shell" and then "my-shell".
    write_file(dir / "My-Shell.Sh", "#!/bin/sh\n", true);
    write_file(dir / "FISH", "#!/bin/sh\n", true);
    ScopedEnv env;
    env.set("SHELL", (dir / "My-Shell.Sh").string());
    EXPECT_EQ(pty_shell_name(), "my-shell");
    env.set("SHELL", (dir / "FISH").string());
    EXPECT_EQ(pty_shell_name(), "fish");
}

TEST(AcceptShellOverride, AcceptsOnlyListedShells) {
    TempDir dir;
    const auto shells = list_shells();
    // Expected paths come from the list itself, so the cases hold wherever these shells are
    // installed.
    const std::string zsh = find_named(shells, "Zsh")->path;
    const std::string dash = find_named(shells, "Dash")->path;
    write_file(dir / "tool", "#!/bin/sh\n", true);
    // The two links are opposites: zsh-link has an unlisted name but leads to a listed program,
    // while bash has a listed name but leads to an unlisted one. Only the first is accepted, so
    // the resolved target decides.
    fs::create_symlink(zsh, dir / "zsh-link");
    fs::create_symlink(dir / "tool", dir / "bash");

    struct Case {
        std::optional<std::string> shell;
        std::optional<std::string> accepted;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {zsh, zsh},
        {"  " + zsh + "\n", zsh},
        // Another name for a listed program starts the listed path itself.
        {(dir / "zsh-link").string(), zsh},
        {"/bin/sh", real("/bin/sh") == real(dash) ? std::optional(dash) : std::nullopt},
        {(dir / "tool").string(), std::nullopt},  // exists, but is no listed shell
        {(dir / "bash").string(), std::nullopt},  // a listed name is not enough
        {"zsh", std::nullopt},                    // relative
        {"/nonexistent/zsh", std::nullopt},
        {"/usr/bin/env", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accept_shell_override(c.shell), c.accepted) << c.shell.value_or("(none)");
    }
}

// The file name is matched whole and without regard to case: BASH counts as Bash, but rbash and
// bash5, which merely contain "bash", are Other. The directory plays no part.
TEST(ShellKind, FollowsTheFileName) {
    struct Case {
        const char* path;
        ShellKind kind;
    };
    const Case cases[] = {
        {"/usr/bin/bash", ShellKind::Bash},       {"/opt/x/BASH", ShellKind::Bash},
        {"/usr/bin/zsh", ShellKind::Zsh},         {"/usr/local/bin/fish", ShellKind::Fish},
        {"/usr/bin/pwsh", ShellKind::PowerShell}, {"/x/powershell", ShellKind::PowerShell},
        {"/usr/bin/dash", ShellKind::Other},      {"/bin/sh", ShellKind::Other},
        {"/usr/bin/rbash", ShellKind::Other},     {"/usr/bin/bash5", ShellKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_kind(c.path), c.kind) << c.path;
}

}  // namespace
