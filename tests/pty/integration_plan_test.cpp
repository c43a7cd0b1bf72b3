// Shell integration plans: what each shell needs, decided without writing a file; then the
// local installer.
#include "modules/pty/integration_plan.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modules/pty/integration_scripts.hpp"
#include "test_util.hpp"

namespace tavro::pty {
namespace {

using Strings = std::vector<std::string>;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Keeps the plan's own order, so comparing the result with Case::files checks the order of the
// files as well as their names.
Strings paths_of(const IntegrationPlan& plan) {
    Strings out;
    for (const auto& f : plan.files) out.push_back(f.path);
    return out;
}

TEST(IntegrationPlan, EachShellOnEachHost) {
    PlanContext local;
    local.home = "/h";
    local.integration_dir = "/h/.cache/tavro/shell-integration";
    local.user_zdotdir = "/h/z";
    local.fish_features = "qmark-noglob";
    // Copied once the folders and fish features are set, so the two contexts differ in the host
    // alone and a row that differs between "here" and "in WSL" does so because of the host.
    PlanContext wsl = local;
    wsl.host = ShellHost::Wsl;
    const std::string ours = local.integration_dir;

    // One expected plan, field by field. The fallback arguments are what a shell starts with when
    // its scripts can't be installed; WslBuild.ScriptProblemsStartTheLoginShellPlain expects the
    // same -i for bash and -l for zsh.
    struct Case {
        const char* what;
        IntegrationPlan plan;
        Strings dirs, files;
        Env env;
        Strings args, fallback;
    };
    // The plan functions run while this table is built. For fish, the local plan appends to the
    // inherited features, so "qmark-noglob" becomes "qmark-noglob,no-mark-prompt", while the WSL
    // plan sets "no-mark-prompt" alone even though its context carries the same inherited value.
    const std::vector<Case> cases = {
        {"bash here",
         bash_plan(local),
         {ours + "/bash"},
         {ours + "/bash/bashrc"},
         {},
         {"--rcfile", ours + "/bash/bashrc", "-i"},
         {}},
        {"bash in WSL",
         bash_plan(wsl),
         {ours + "/bash"},
         {ours + "/bash/bashrc"},
         {},
         {"--rcfile", ours + "/bash/bashrc", "-i"},
         {"-i"}},
        {"zsh here",
         zsh_plan(local),
         {ours + "/zsh"},
         {ours + "/zsh/.zshenv", ours + "/zsh/.zprofile", ours + "/zsh/.zshrc",
          ours + "/zsh/.zlogin"},
         {{"TAVRO_USER_ZDOTDIR", "/h/z"}, {"ZDOTDIR", ours + "/zsh"}},
         {},
         {}},
        {"zsh in WSL",
         zsh_plan(wsl),
         {ours + "/zsh"},
         {ours + "/zsh/.zshenv", ours + "/zsh/.zprofile", ours + "/zsh/.zshrc",
          ours + "/zsh/.zlogin"},
         {{"TAVRO_USER_ZDOTDIR", "/h/z"}, {"ZDOTDIR", ours + "/zsh"}},
         {"-l"},
         {"-l"}},
        {"fish here",
         fish_plan(local),
         {ours + "/fish"},
         {ours + "/fish/tavro.fish"},
         {{"fish_features", "qmark-noglob,no-mark-prompt"}},
         {"-i", "--init-command", "source '" + ours + "/fish/tavro.fish'"},
         {}},
        {"fish in WSL",
         fish_plan(wsl),
         {"/h/.config/fish/conf.d"},
         {"/h/.config/fish/conf.d/tavro.fish"},
         {{"fish_features", "no-mark-prompt"}},
         {"-i", "-C", "functions -q __tavro_install_prompt; and __tavro_install_prompt"},
         {"-i"}},
        {"powershell here",
         powershell_plan(local),
         {ours + "/powershell"},
         {ours + "/powershell/profile.ps1"},
         {},
         {"-NoLogo", "-NoExit", "-ExecutionPolicy", "Bypass", "-File",
          ours + "/powershell/profile.ps1"},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.plan.dirs, c.dirs) << c.what;
        EXPECT_EQ(paths_of(c.plan), c.files) << c.what;
        EXPECT_EQ(c.plan.env, c.env) << c.what;
        EXPECT_EQ(c.plan.args, c.args) << c.what;
        EXPECT_EQ(c.plan.fallback_args, c.fallback) << c.what;
    }
    // The WSL bash reads the login files itself; fish's own marks are off once, not twice.
    EXPECT_EQ(bash_plan(wsl).files[0].content, scripts::bashrc_wsl());
    EXPECT_EQ(bash_plan(local).files[0].content, scripts::bashrc());
    // The feature is already in the inherited list here, so the plan must leave the list as it is
    // and not append a second copy.
    local.fish_features = "no-mark-prompt";
    EXPECT_EQ(fish_plan(local).env, (Env{{"fish_features", "no-mark-prompt"}}));
    // A quote in the folder stays inside fish's single quotes.
    local.integration_dir = "/h/it's";
    // Element 2 is the source command, after -i and --init-command. Once the C++ escapes are read,
    // /h/it's has become /h/it\'s between the single quotes.
    EXPECT_EQ(fish_plan(local).args[2], "source '/h/it\\'s/fish/tavro.fish'");
}

TEST(IntegrationPlan, TheLocalInstallerWritesThePlanOrSaysWhereItStopped) {
    test::TempDir dir;
    PlanContext c;
    c.home = dir.path().string();
    c.integration_dir = (dir / "cache").string();
    // This plan has four files in one folder, and nothing in the test creates "cache", so the
    // installer has to make the folder before it writes.
    const auto plan = zsh_plan(c);
    ASSERT_TRUE(install_local(plan));
    for (const auto& f : plan.files) EXPECT_EQ(test::read_file(f.path), f.content) << f.path;

    test::write_file(dir / "blocked", "a file where a folder should be");
    // A folder can't be made below a regular file, so the first step of the bash plan fails. The
    // error has to name that step and the folder; the system's own wording after the colon is not
    // compared.
    c.integration_dir = (dir / "blocked").string();
    const auto failed = install_local(bash_plan(c));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("create " + c.integration_dir + "/bash: "))
        << failed.error();
}

}  // namespace
}  // namespace tavro::pty
