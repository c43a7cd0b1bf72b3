/*
 * Checks how folder paths become authorized roots, how they are resolved and cached, and which
 * folder a session starts in. A path text is resolved to its canonical form, then either added to
 * the roots or compared with them, and the tests compare exact error texts as well as results.
 * Roots and the resolve cache live in a WorkspaceRegistry that a test builds for itself. The
 * environment, the current directory and the start directory belong to the whole process, so tests
 * that depend on them set them before the calls under test.
 */
#include "modules/workspace/registry.hpp"
#include "base/text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/logging.hpp"
#include "log_capture.hpp"
#include "modules/workspace/commands.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "test_util.hpp"

namespace tavro::workspace {
namespace {
namespace fs = std::filesystem;

// ENOENT is 2 on Linux. The tests compare this text as a whole, so a change in its wording or its
// suffix breaks them.
constexpr const char* kEnoent = "No such file or directory (os error 2)";

using test::CwdGuard;
using test::ScopedEnv;
using test::TempDir;

// A small file `name` in the folder.
fs::path file_in(const TempDir& t, const std::string& name) {
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned. A stream creates no folders: a name such as "root/file.txt" needs "root"
    // to exist already.
    std::ofstream(t / name) << "x";
    return t / name;
}

TEST(WorkspaceRegistry, RootsAuthorizeThemselvesAndBelowComponentWise) {
    TempDir t;
    WorkspaceRegistry reg;
    // The folder "w" is never created, so inserting a root and checking against it must both work
    // for paths that do not exist on disk.
    reg.registry_insert(t.path() / "w");
    const std::string base = t.path().string();
    struct Case {
        std::string path;
        bool authorized;
    } cases[] = {
        {base + "/w", true},
        {base + "/w/a/b", true},
        {base + "/w/", true},
        {base + "//w//a/./b", true},
        {base + "/workshop", false},
        {base + "/wa/b", false},
        {base, false},
        {"/", false},
    };
    // Matching goes by whole path components: "/w/a/b" lies below "/w", while "/workshop" merely
    // begins with the same letters. The parent of a root is not covered by it.
    for (const auto& c : cases) EXPECT_EQ(reg.is_authorized(c.path), c.authorized) << c.path;
    // The same root spelled differently is stored once.
    reg.registry_insert(base + "//w/./");
    EXPECT_EQ(reg.roots().size(), 1u);
}

TEST(WorkspaceRegistry, AuthorizeMissingPathFailsAndLeavesRootsUnchanged) {
    TempDir t;
    WorkspaceRegistry reg;
    reg.registry_insert(t.dir("kept"));
    auto r = workspace_authorize(reg, {(t.path() / "missing").string(), WorkspaceEnv::local()});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kEnoent);
    // Two missing levels give the same bare system error as one, and calling the registry directly
    // adds no prefix to it.
    auto direct = reg.authorize_path(t.path() / "missing" / "deeper");
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), kEnoent);
    // Comparing the whole list shows that neither failed call added a root or dropped the one
    // already there.
    EXPECT_EQ(reg.roots(), std::vector<fs::path>{t.path() / "kept"});
}

TEST(WorkspaceRegistry, AuthorizeAcceptsFilesAndResolvesLinks) {
    TempDir t;
    const fs::path target = t.dir("real/project");
    fs::create_directory_symlink(target, t.path() / "link");
    const fs::path file = file_in(t, "notes.txt");
    WorkspaceRegistry reg;

    auto via_link = workspace_authorize(reg, {(t.path() / "link").string(), WorkspaceEnv::local()});
    ASSERT_TRUE(via_link.ok()) << via_link.error();
    // The answer names the link's target, because the path is resolved before it is stored and
    // returned. The same string then works as a root for "src" below it.
    EXPECT_EQ(*via_link, Json(target.string()));
    EXPECT_TRUE(reg.is_authorized(target / "src"));
    EXPECT_FALSE(reg.is_authorized(t.path() / "link"));  // roots hold canonical paths only

    auto as_file = workspace_authorize(reg, {file.string(), WorkspaceEnv::local()});
    ASSERT_TRUE(as_file.ok()) << as_file.error();
    EXPECT_EQ(*as_file, Json(file.string()));
    // Roots come back in the order they were added: sorted by name, "notes.txt" would stand before
    // "real/project".
    EXPECT_EQ(reg.roots(), (std::vector<fs::path>{target, file}));

    // Relative paths resolve against the current directory; a repeat adds nothing.
    CwdGuard cwd(t.path() / "real");
    // With "real" as the current directory, "./project/" resolves to real/project, which the link
    // already added, so the count stays at 2.
    auto relative = workspace_authorize(reg, {"./project/", WorkspaceEnv::local()});
    ASSERT_TRUE(relative.ok()) << relative.error();
    EXPECT_EQ(*relative, Json(target.string()));
    EXPECT_EQ(reg.roots().size(), 2u);
}

TEST(WorkspaceRegistry, DisplayPathKeepsLinuxNamesAndRepairsUtf8) {
    TempDir t;
    // The literal holds one backslash, which is an ordinary character in a Linux file name and
    // must not be turned into a separator.
    const fs::path odd = t.dir("back\\slash");
    WorkspaceRegistry reg;
    auto r = workspace_authorize(reg, {odd.string(), WorkspaceEnv::local()});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->get<std::string>(), t.path().string() + "/back\\slash");

    // The byte FF can't occur in UTF-8, so it is shown as the replacement character U+FFFD, whose
    // UTF-8 bytes are EF BF BD.
    EXPECT_EQ(display_path("/srv/caf\xff/x"), "/srv/caf\xEF\xBF\xBD/x");
    EXPECT_EQ(normalize_display_path("C:\\Users\\me"), "C:\\Users\\me");
    EXPECT_EQ(normalize_display_path(""), "");
}

TEST(WorkspaceRegistry, WslAuthorizeNeedsWslAndNeverResolvesAgainstCwd) {
    TempDir t;
    const auto env = WorkspaceEnv::wsl("Ubuntu");
    WorkspaceRegistry reg;

    {
        // An empty folder as the whole PATH leaves no wsl.exe to be found there.
        ScopedEnv path("PATH", t.dir("empty-bin").string());
        auto r = workspace_authorize(reg, {"/mnt/c/Users", env});
        ASSERT_FALSE(r.ok());
        // The expected text is asked for while the same PATH is in force, so both calls see the
        // same situation.
        EXPECT_EQ(r.error(), require_wsl_available(env).error());
    }

    // A stand-in wsl.exe makes WSL available; none of these paths reaches it.
    const fs::path bin = t.dir("bin");
    std::ofstream(bin / "wsl.exe") << "#!/bin/sh\nexit 0\n";
    // A newly written file has no execute permission, and without it the script would not count as
    // a program on PATH.
    fs::permissions(bin / "wsl.exe", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string());

    // The Windows-style host texts exist as folder names here: they must not be found.
    const fs::path work = t.dir("cwd");
    CwdGuard cwd(work);
    for (const std::string text : {"/mnt/c/Users", "/home/me/src"}) {
        const fs::path host = to_host_path(text, env);
        // This must stop the test if it fails: joining `work` with an absolute path yields that
        // absolute path, so the next line would create folders outside the temporary one.
        ASSERT_FALSE(host.is_absolute()) << host;
        // With the folder present below the current directory, a lookup that resolved the relative
        // host text from there would succeed, and the checks below would catch it.
        fs::create_directories(work / host);
        auto r = workspace_authorize(reg, {text, env});
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), kEnoent);

        auto resolved = reg.canonicalize_cached(text, env);
        ASSERT_TRUE(std::holds_alternative<ResolveError>(resolved));
        // The same missing folder is reported in three ways: the bare system error on authorizing,
        // the caller's own text here, and a "cwd not accessible" prefix for a working directory.
        EXPECT_EQ(std::get<ResolveError>(resolved).text(), "not a directory: " + text);

        auto cwd_r = reg.authorize_cwd(text, env);
        ASSERT_FALSE(cwd_r.ok());
        EXPECT_EQ(cwd_r.error(), std::string("cwd not accessible: ") + kEnoent);
    }
    EXPECT_TRUE(reg.roots().empty());
    EXPECT_EQ(reg.cache_size(), 0u);
}

TEST(WorkspaceRegistry, AuthorizeCwdChecksExistenceKindAndRoots) {
    TempDir t;
    const fs::path inside = t.dir("root/inside");
    const fs::path outside = t.dir("elsewhere");
    const fs::path file = file_in(t, "root/file.txt");
    // The alias itself lies outside "root", yet it is accepted below, because the path is resolved
    // before it is compared with the roots.
    fs::create_directory_symlink(inside, t.path() / "alias");
    WorkspaceRegistry reg;
    reg.registry_insert(t.path() / "root");

    // A row with neither a directory nor an error expects success without a directory, which is
    // the answer for an absent or blank cwd.
    struct Case {
        std::optional<std::string> cwd;
        std::optional<std::string> dir;    // expected directory
        std::optional<std::string> error;  // or expected error
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" \t\n ", std::nullopt, std::nullopt},
        {"  " + inside.string() + "\n", inside.string(), std::nullopt},
        {(t.path() / "alias").string(), inside.string(), std::nullopt},
        {(t.path() / "gone").string(), std::nullopt, std::string("cwd not accessible: ") + kEnoent},
        {file.string(), std::nullopt, "cwd is not a directory: " + file.string()},
        {outside.string(), std::nullopt,
         "cwd is outside the authorized workspace: " + outside.string()},
        {(t.path() / "root/../elsewhere").string(), std::nullopt,
         "cwd is outside the authorized workspace: " + outside.string()},
    };
    for (const auto& c : cases) {
        const auto label = c.cwd.value_or("<none>");
        auto r = reg.authorize_cwd(c.cwd, WorkspaceEnv::local());
        if (c.error) {
            ASSERT_FALSE(r.ok()) << label;
            EXPECT_EQ(r.error(), *c.error) << label;
            // A failed result holds no directory, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(r.ok()) << label << ": " << r.error();
        EXPECT_EQ(r->has_value(), c.dir.has_value()) << label;
        // The check above doesn't end the test when it fails, so both sides are tested again
        // before either is read.
        if (c.dir && r->has_value()) {
            EXPECT_EQ(r->value(), fs::path(*c.dir)) << label;
        }
    }
    EXPECT_EQ(reg.roots().size(), 1u);  // checking a cwd never adds a root
}

TEST(WorkspaceRegistry, PtyCwdIsAuthorizedOnTheWayOrLoggedAndDropped) {
    TempDir t;
    const fs::path outside = t.dir("term");
    const fs::path file = file_in(t, "plain.txt");
    WorkspaceRegistry reg;
    // The capture must exist before the first call, since the test also asserts that the early
    // calls log nothing.
    test::LogCapture log("tavro_lib::modules::workspace");

    auto ok = reg.authorize_pty_cwd(" " + outside.string() + " ", WorkspaceEnv::local());
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, outside);
    // Unlike authorize_cwd, this call makes the folder a root, so paths below it are authorized
    // afterwards.
    EXPECT_TRUE(reg.is_authorized(outside / "sub"));

    EXPECT_FALSE(reg.authorize_pty_cwd(std::nullopt, WorkspaceEnv::local()).has_value());
    EXPECT_FALSE(reg.authorize_pty_cwd("   ", WorkspaceEnv::local()).has_value());
    EXPECT_EQ(log.text(), "");

    const std::string missing = (t.path() / "no \"such\"").string();
    // The tab is trimmed before the path is looked up and logged: the expected warning has no "\t"
    // in it.
    EXPECT_FALSE(reg.authorize_pty_cwd(missing + "\t", WorkspaceEnv::local()).has_value());
    EXPECT_FALSE(reg.authorize_pty_cwd(file.string(), WorkspaceEnv::local()).has_value());
    // The log puts the path in quotes, so quotes inside the name appear with a backslash before
    // them.
    const std::string quoted_missing = t.path().string() + "/no \\\"such\\\"";
    EXPECT_EQ(log.text(), "warning|pty cwd \"" + quoted_missing +
                              "\" unusable in Local (cwd not accessible: " + kEnoent +
                              "); opening home\n"
                              "warning|pty cwd \"" +
                              file.string() + "\" unusable in Local (cwd is not a directory: " +
                              file.string() + "); opening home\n");
    EXPECT_EQ(reg.roots(), std::vector<fs::path>{outside});
}

TEST(WorkspaceRegistry, DebugQuoteEscapesLikeTheLogsExpect) {
    EXPECT_EQ(tavro::text::debug_quote("C:\\a \"b\"\n\t\r"), R"("C:\\a \"b\"\n\t\r")");
    EXPECT_EQ(tavro::text::debug_quote(std::string("x\0y\x1b\x7f", 5)), R"("x\0y\u{1b}\u{7f}")");
    // Valid non-ASCII text and single quotes pass through unescaped.
    EXPECT_EQ(tavro::text::debug_quote("caf\xC3\xA9 '"), "\"caf\xC3\xA9 '\"");
    EXPECT_EQ(tavro::text::debug_quote("\xff"), "\"\xEF\xBF\xBD\"");
}

TEST(WorkspaceRegistry, CanonicalizeCachedChecksDirectoryOnEveryCall) {
    TempDir t;
    const fs::path target = t.dir("repo");
    fs::create_directory_symlink(target, t.path() / "link");
    WorkspaceRegistry reg;

    const std::string link_text = (t.path() / "link").string();
    auto first = reg.canonicalize_cached(link_text, WorkspaceEnv::local());
    ASSERT_TRUE(std::holds_alternative<ResolvedPath>(first));
    const auto& rp = std::get<ResolvedPath>(first);
    EXPECT_EQ(rp.display, target.string());
    EXPECT_EQ(rp.host, target);
    EXPECT_FALSE(rp.distro.has_value());

    // Cached as a directory, now a file: refused with the caller's text.
    fs::remove(t.path() / "link");
    // A file takes the place of the link right after the first lookup, while that answer is still
    // fresh, so a cache hit alone must not be enough.
    std::ofstream(t.path() / "link") << "now a file";
    auto as_file = reg.canonicalize_cached(link_text, WorkspaceEnv::local());
    ASSERT_TRUE(std::holds_alternative<ResolveError>(as_file));
    EXPECT_EQ(std::get<ResolveError>(as_file).kind, ResolveError::Kind::NotADirectory);
    EXPECT_EQ(std::get<ResolveError>(as_file).text(), "not a directory: " + link_text);

    auto missing = reg.canonicalize_cached("gone/../x", WorkspaceEnv::local());
    ASSERT_TRUE(std::holds_alternative<ResolveError>(missing));
    EXPECT_EQ(std::get<ResolveError>(missing).text(), "not a directory: gone/../x");
}

TEST(WorkspaceRegistry, CanonicalizeCachedIoErrorIsNotCached) {
    TempDir t;
    WorkspaceRegistry reg;
    // A removed current directory still answers stat(".") but cannot be resolved.
    const fs::path doomed = t.dir("doomed");
    // The folder has to be entered before it is removed, as a removed folder can no longer be
    // entered by its path.
    CwdGuard cwd(doomed);
    ASSERT_EQ(::rmdir(doomed.c_str()), 0);
    auto r = reg.canonicalize_cached(".", WorkspaceEnv::local());
    ASSERT_TRUE(std::holds_alternative<ResolveError>(r));
    EXPECT_EQ(std::get<ResolveError>(r).kind, ResolveError::Kind::Io);
    EXPECT_EQ(std::get<ResolveError>(r).text(), std::string("io error: ") + kEnoent);
    EXPECT_EQ(reg.cache_size(), 0u);
}

TEST(WorkspaceRegistry, CacheIsFreshForOneSecondThenStaleEntriesArePurged) {
    TempDir t;
    const fs::path a = t.dir("a"), b = t.dir("b");
    const fs::path link = t.path() / "link";
    fs::create_directory_symlink(a, link);
    WorkspaceRegistry reg;
    // Returns an empty path after a failed lookup, so the comparison fails instead of std::get
    // throwing.
    auto host_of = [&](const std::string& text) {
        auto r = reg.canonicalize_cached(text, WorkspaceEnv::local());
        EXPECT_TRUE(std::holds_alternative<ResolvedPath>(r)) << text;
        return std::holds_alternative<ResolvedPath>(r) ? std::get<ResolvedPath>(r).host
                                                       : fs::path();
    };

    EXPECT_EQ(host_of(link.string()), a);
    // 254 folders and the link make 255 entries, one short of the 256 at which the map counts as
    // full.
    for (int i = 0; i < 254; ++i) host_of(t.dir("old/" + std::to_string(i)).string());
    EXPECT_EQ(reg.cache_size(), 255u);

    // Within the second the cached answer stands although the link moved.
    fs::remove(link);
    fs::create_directory_symlink(b, link);
    // Holds as long as the lookups since the link was first resolved take less than a second.
    EXPECT_EQ(host_of(link.string()), a);

    // 1100 ms is just past the one-second lifetime, so all 255 entries are stale from here on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    host_of(t.dir("new").string());
    EXPECT_EQ(reg.cache_size(), 256u);  // stale entries stay until a purge

    // Full map: the 255 stale entries go, the fresh one stays, the renewed link is added.
    EXPECT_EQ(host_of(link.string()), b);
    EXPECT_EQ(reg.cache_size(), 2u);
}

TEST(WorkspaceRegistry, CacheOfFreshEntriesEmptiesWhenFull) {
    TempDir t;
    WorkspaceRegistry reg;
    for (int i = 0; i < 256; ++i) {
        auto r = reg.canonicalize_cached(t.dir(std::to_string(i)).string(), WorkspaceEnv::local());
        ASSERT_TRUE(std::holds_alternative<ResolvedPath>(r));
    }
    EXPECT_EQ(reg.cache_size(), 256u);
    // Resolving a cached key again inserts nothing.
    (void)reg.canonicalize_cached((t.path() / "7").string(), WorkspaceEnv::local());
    // The map is full here, so a hit must be answered before room is made; otherwise the count
    // would drop.
    EXPECT_EQ(reg.cache_size(), 256u);
    auto r = reg.canonicalize_cached(t.dir("256").string(), WorkspaceEnv::local());
    ASSERT_TRUE(std::holds_alternative<ResolvedPath>(r));
    // Nothing is stale enough to purge, so all 256 entries are dropped and the new one is stored
    // alone. This relies on the loop finishing within the second.
    EXPECT_EQ(reg.cache_size(), 1u);
}

std::optional<fs::path> exe_folder() {
    // On Linux this link names the running program, here the test binary. The optional return type
    // lets the result go straight into the pick functions below.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

TEST(WorkspaceRegistry, UsableDirRejectsRootExecutableFolderAndBundles) {
    TempDir t;
    // A second name for the executable's folder: it must be rejected too, so comparing the path
    // text is not enough.
    fs::create_directory_symlink(*exe_folder(), t.path() / "to-exe");
    struct Case {
        fs::path path;
        bool usable;
    } cases[] = {
        {t.dir("plain"), true},
        {t.path() / "plain/./", true},
        {"/", false},
        {"/./", false},
        {file_in(t, "f.txt"), false},
        {t.path() / "missing", false},
        {*exe_folder(), false},
        {t.path() / "to-exe", false},
        {t.dir("Tool.app/Contents/MacOS"), false},
        {t.dir("tool.APP/Contents/x"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_usable_dir(c.path), c.usable) << c.path;
}

TEST(WorkspaceRegistry, WorkingDirFallsBackFromStartDirToCwdToHome) {
    TempDir t;
    ScopedEnv home("HOME", t.dir("home").string());
    const fs::path cwd = t.dir("cwd");
    const std::optional<fs::path> none;
    // A start directory is taken as given, even when it doesn't exist; the cwd is the one that is
    // tested for use, with "/" and the executable's folder giving way to home.
    EXPECT_EQ(detail::pick_working_dir(t.path() / "gone", cwd), t.path() / "gone");
    EXPECT_EQ(detail::pick_working_dir(none, cwd), cwd);
    EXPECT_EQ(detail::pick_working_dir(none, fs::path("/")), t.path() / "home");
    EXPECT_EQ(detail::pick_working_dir(none, exe_folder()), t.path() / "home");
    EXPECT_EQ(detail::pick_working_dir(none, none), t.path() / "home");

    const std::string launch = t.dir("launch").string();
    EXPECT_EQ(detail::pick_start_dir(launch, cwd), fs::path(launch));
    // Here the launch folder is checked: a missing path or a plain file falls back to the cwd, and
    // an unusable cwd leaves no start directory at all.
    EXPECT_EQ(detail::pick_start_dir((t.path() / "gone").string(), cwd), cwd);
    EXPECT_EQ(detail::pick_start_dir(file_in(t, "f").string(), cwd), cwd);
    EXPECT_EQ(detail::pick_start_dir(std::nullopt, exe_folder()), none);
    EXPECT_EQ(detail::pick_start_dir(std::nullopt, none), none);
}

// The only test that writes the process-wide start directory.
TEST(WorkspaceRegistry, StartDirIsWrittenOnceAndDrivesCurrentDir) {
    TempDir t;
    // Holds only while nothing in the process has called init_start_dir before.
    EXPECT_FALSE(cached_launch_dir().has_value());
    WorkspaceRegistry reg;
    {
        CwdGuard cwd(t.dir("here"));
        auto r = workspace_current_dir(reg);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, Json((t.path() / "here").string()));
    }
    fs::create_directory_symlink(t.dir("target"), t.path() / "start");
    init_start_dir((t.path() / "start").string());
    // The second call is ignored: the first value stays for the life of the process.
    init_start_dir(t.dir("second").string());
    EXPECT_EQ(cached_launch_dir(), t.path() / "start");
    EXPECT_EQ(resolve_working_dir(), t.path() / "start");

    auto r = workspace_current_dir(reg);
    ASSERT_TRUE(r.ok()) << r.error();
    // The start directory is kept as the link it was given as, but the command answers with the
    // resolved target and adds that as a root.
    EXPECT_EQ(*r, Json((t.path() / "target").string()));
    EXPECT_EQ(reg.roots(), (std::vector<fs::path>{t.path() / "here", t.path() / "target"}));
}

}  // namespace
}  // namespace tavro::workspace
