// Project roots, server detection and the host process id.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ipc_test_util.hpp"
#include "modules/lsp/roots.hpp"
#include "modules/workspace/registry.hpp"
#include "test_util.hpp"

using tavro::lsp::find_server;
using tavro::lsp::project_root;
using tavro::lsp::resolve_root;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

// A path, the markers looked for, and the root expected.
struct RootCase {
    // May name a file, a folder, or something that does not exist.
    std::string path;
    // Names to look for in a folder; one match is enough.
    std::vector<std::string> markers;
    // Empty when no root is expected.
    std::optional<std::string> root;
};

}  // namespace

// `resolve_root` walks up from the path and answers with the first folder that holds a marker. The
// home folder is passed in as an argument, so a folder made for the test can stand for it.
TEST(LspRoots, NearestMarkerWinsAndTheHomeFolderStops) {
    TempDir t;
    const fs::path home = t / "home";
    write_file(home / ".git" / "HEAD", "x");  // a marker in the home folder itself
    // Two nested modules: from `deep` the walk meets inner's go.mod before outer's, so the answer
    // must be inner.
    write_file(home / "outer" / "go.mod", "module a");
    write_file(home / "outer" / "inner" / "go.mod", "module b");
    write_file(home / "outer" / "inner" / "pkg" / "deep" / "x.go", "package x");
    write_file(home / "js" / "package.json", "{}");
    write_file(home / "js" / "src" / "a.ts", "");
    write_file(home / "plain" / "a.txt", "");
    // A sibling of `home`, so the walk from here does not meet the home folder on its way up.
    write_file(t / "elsewhere" / "go.mod", "");
    write_file(t / "elsewhere" / "sub" / "b.go", "");

    // The expected roots are built from the same spelling as the input paths.
    const std::string h = home.string();
    const RootCase cases[] = {
        {h + "/outer/inner/pkg/deep/x.go", {"go.mod"}, h + "/outer/inner"},
        {h + "/outer/inner", {"go.mod"}, h + "/outer/inner"},  // a directory with the marker
        {h + "/outer/inner/", {"go.mod"}, h + "/outer/inner"},
        {h + "/js/src/a.ts", {"tsconfig.json", "package.json"}, h + "/js"},
        {h + "/js/src/missing.ts", {"package.json"}, h + "/js"},  // the file need not exist
        {h + "/plain/a.txt", {".git"}, std::nullopt},             // .git in home is never a root
        {h + "/plain/a.txt", {}, std::nullopt},
        {(t / "elsewhere" / "sub" / "b.go").string(), {"go.mod"}, (t / "elsewhere").string()},
        {"relative.go", {"go.mod"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_root(c.path, c.markers, home), c.root) << c.path;
    }
    // Outside the home folder the walk goes on to the top.
    EXPECT_EQ(resolve_root((t / "elsewhere" / "sub" / "b.go").string(), {"tavro-no-marker"}, home),
              std::nullopt);
}

// Where `resolve_root` would give nothing, `project_root` falls back to the file's own folder, or
// to the path itself if that is a directory.
TEST(LspRoots, AFileWithoutMarkersIsRootedAtItsOwnFolder) {
    TempDir t;
    const fs::path home = t / "home";
    // A marker that must not count: a search for .git from loose/deeper could meet this one in the
    // home folder, and the answer still has to be loose/deeper.
    write_file(home / ".git" / "HEAD", "x");
    write_file(home / "cmake" / "CMakeLists.txt", "");
    write_file(home / "cmake" / "src" / "main.cpp", "");
    write_file(home / "loose" / "deeper" / "a.ts", "");
    // Its own folder is the home folder, so the fallback has nothing it may give.
    write_file(home / "direct.ts", "");
    // Outside the home folder but not above it, so the fallback is allowed here.
    write_file(t / "outside" / "b.cpp", "");

    const std::string h = home.string();
    const RootCase cases[] = {
        // A marker found: that root, as before.
        {h + "/cmake/src/main.cpp", {"CMakeLists.txt"}, h + "/cmake"},
        // None: the file's folder, even where a further folder holds the marker (the home's .git).
        {h + "/loose/deeper/a.ts", {"tsconfig.json", "package.json"}, h + "/loose/deeper"},
        {h + "/loose/deeper/a.ts", {".git"}, h + "/loose/deeper"},
        {h + "/loose/deeper/new.ts", {"package.json"}, h + "/loose/deeper"},  // not saved yet
        {h + "/loose/deeper", {"package.json"}, h + "/loose/deeper"},         // a directory
        {(t / "outside" / "b.cpp").string(), {"CMakeLists.txt"}, (t / "outside").string()},
        // Never the home folder or above it, and never a folder that does not exist.
        {h + "/direct.ts", {"package.json"}, std::nullopt},
        {h, {"package.json"}, std::nullopt},
        {t.path().string() + "/x.ts", {"package.json"}, std::nullopt},  // the home's parent
        {h + "/missing/a.ts", {"package.json"}, std::nullopt},
        {"relative.ts", {"package.json"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(project_root(c.path, c.markers, home), c.root) << c.path;
    }
    // With no home folder known, any existing folder will do.
    EXPECT_EQ(project_root(h + "/direct.ts", {"package.json"}, std::nullopt), h);
}

TEST(LspRoots, MarkerReachedThroughALinkCounts) {
    TempDir t;
    write_file(t / "real" / "Cargo.toml", "");
    // The link will lie in proj while its target lies in real; the root must be the folder that
    // holds the link.
    fs::create_directories(t / "proj" / "src");
    fs::create_symlink(t / "real" / "Cargo.toml", t / "proj" / "Cargo.toml");
    EXPECT_EQ(resolve_root((t / "proj" / "src" / "main.rs").string(), {"Cargo.toml"}, std::nullopt),
              (t / "proj").string());
    // A dangling link is no marker.
    fs::create_directories(t / "broken" / "src");
    // The target is never created, so following the link finds nothing.
    fs::create_symlink(t / "nowhere", t / "broken" / "Cargo.toml");
    // The temporary folder is passed as the home folder, which ends the walk there and keeps
    // whatever lies above it out of the result.
    EXPECT_EQ(resolve_root((t / "broken" / "src" / "main.rs").string(), {"Cargo.toml"}, t.path()),
              std::nullopt);
}

// Looks a command up on PATH, then in node_modules/.bin from the root upwards, the latter only
// within an authorized folder and once trust is given. The checks depend on their order: those
// before `trust.set` expect nothing from the project, those after it do.
TEST(LspDetect, PathFirstThenTheProjectsNodeModules) {
    TempDir t;
    const fs::path bin = t / "bin";
    // The last argument makes the file executable, which a server must be to be found.
    write_file(bin / "tavro-test-ls", "#!/bin/sh\n", true);
    write_file(t / "proj" / "node_modules" / ".bin" / "tavro-local-ls", "#!/bin/sh\n", true);
    // The same name as the one in `bin`, to show which copy is chosen.
    write_file(t / "proj" / "node_modules" / ".bin" / "tavro-test-ls", "#!/bin/sh\n", true);
    write_file(t / "proj" / "node_modules" / ".bin" / "not-executable", "#!/bin/sh\n");
    fs::create_directories(t / "proj" / "packages" / "app");
    // Lies one level above the folder that is authorized below, and so out of reach.
    write_file(t / "outside" / "node_modules" / ".bin" / "tavro-outside-ls", "#!/bin/sh\n", true);
    fs::create_directories(t / "outside" / "proj");
    // Replaces PATH for the whole test process; `bin` comes first, so its copy is found before a
    // system one.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    tavro::workspace::WorkspaceRegistry registry;
    ASSERT_TRUE(registry.authorize_path(t / "proj"));
    ASSERT_TRUE(registry.authorize_path(t / "outside" / "proj"));
    const auto canonical = [](const fs::path& p) { return fs::canonical(p); };
    // The lookups and the trust decisions use the resolved path, and the expected project servers
    // start from the same form, in case the temporary folder is reached through a link.
    const fs::path proj = canonical(t / "proj");
    tavro::workspace::FolderTrust trust;  // in memory
    // Hides the function of the same name and adds `trust` to each call. The store is captured by
    // reference, so a decision set later counts in later calls.
    const auto find_server = [&](std::string_view command, const std::optional<fs::path>& root,
                                 const tavro::workspace::WorkspaceRegistry& reg,
                                 const std::optional<fs::path>& stop) {
        return tavro::lsp::find_server(command, root, reg, stop, &trust);
    };
    // A project's own servers wait until the user trusts the folder.
    EXPECT_EQ(find_server("tavro-local-ls", proj, registry, std::nullopt), std::nullopt);
    // With no trust store at all, a project's server is refused too.
    EXPECT_EQ(tavro::lsp::find_server("tavro-local-ls", proj, registry, std::nullopt, nullptr),
              std::nullopt);
    ASSERT_TRUE(trust.set(proj, tavro::workspace::TrustDecision::Trusted));
    // Trust is given here as well, so that the empty answer in the last check comes from the
    // authorized root and not from missing trust.
    ASSERT_TRUE(trust.set(canonical(t / "outside"), tavro::workspace::TrustDecision::Trusted));

    EXPECT_EQ(find_server("tavro-test-ls", std::nullopt, registry, std::nullopt),
              bin / "tavro-test-ls");
    // PATH wins over the project's own copy.
    EXPECT_EQ(find_server("tavro-test-ls", proj, registry, std::nullopt), bin / "tavro-test-ls");
    // The project is trusted by now, but without a root there is no project to search.
    EXPECT_EQ(find_server("tavro-local-ls", std::nullopt, registry, std::nullopt), std::nullopt);
    EXPECT_EQ(find_server("tavro-local-ls", proj, registry, std::nullopt),
              proj / "node_modules" / ".bin" / "tavro-local-ls");
    // From a package of a workspace up to the authorized root.
    EXPECT_EQ(find_server("tavro-local-ls", canonical(t / "proj" / "packages" / "app"), registry,
                          std::nullopt),
              proj / "node_modules" / ".bin" / "tavro-local-ls");
    // The file is in the trusted project's .bin folder, but lacks the executable bit.
    EXPECT_EQ(find_server("not-executable", proj, registry, std::nullopt), std::nullopt);
    // A relative path in place of a plain command name gives nothing.
    EXPECT_EQ(find_server("../node_modules/.bin/tavro-local-ls", proj, registry, std::nullopt),
              std::nullopt);
    // Above what the user opened nothing is picked up.
    EXPECT_EQ(
        find_server("tavro-outside-ls", canonical(t / "outside" / "proj"), registry, std::nullopt),
        std::nullopt);
}

// The same rules seen through named commands: `call_command` takes a name and a JSON object, and a
// server or root that is not found comes back as a null value.
TEST(LspDetect, CommandsThroughTheDispatcher) {
    TempDir t;
    write_file(t / "bin" / "tavro-test-ls", "#!/bin/sh\n", true);
    write_file(t / "proj" / "node_modules" / ".bin" / "tavro-local-ls", "#!/bin/sh\n", true);
    setenv("PATH", ((t / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // Set before the App is built, so that its data, with the trust file checked below, goes to
    // the temporary folder.
    ScopedEnv data("XDG_DATA_HOME", (t / "data").string());
    fs::create_directories(t / "data" / "app.tavro.desktop");
    tavro::App app(std::nullopt);
    ASSERT_TRUE(app.registry.authorize_path(t / "proj"));
    using tavro::Json;
    using tavro::test::call_command;

    EXPECT_EQ(call_command(app, "lsp_detect", Json{{"command", "tavro-test-ls"}}).value,
              (t / "bin" / "tavro-test-ls").string());
    EXPECT_EQ(call_command(app, "lsp_detect", Json{{"command", "tavro-nothing-ls"}}).value,
              nullptr);
    // Installed in the project, but this call names no root, so the project is not searched.
    EXPECT_EQ(call_command(app, "lsp_detect", Json{{"command", "tavro-local-ls"}}).value, nullptr);
    const Json local = {{"command", "tavro-local-ls"}, {"root", (t / "proj").string()}};
    // Not offered until the folder is trusted; then found, and the answer is kept on disk.
    EXPECT_EQ(call_command(app, "lsp_detect", local).value, nullptr);
    ASSERT_TRUE(call_command(app, "folder_trust_set",
                             Json{{"folder", (t / "proj").string()}, {"decision", "trusted"}})
                    .ok);
    // The root went in as the test spells it; the answer is expected with links resolved.
    EXPECT_EQ(call_command(app, "lsp_detect", local).value,
              (fs::canonical(t / "proj") / "node_modules" / ".bin" / "tavro-local-ls").string());
    EXPECT_TRUE(fs::exists(t / "data" / "app.tavro.desktop" / "trusted-folders.json"));
    // Leaving out the command makes the call itself fail.
    EXPECT_FALSE(call_command(app, "lsp_detect", Json::object()).ok);

    write_file(t / "proj" / "src" / "a.ts", "");
    write_file(t / "proj" / "package.json", "{}");
    EXPECT_EQ(call_command(app, "lsp_resolve_root",
                           Json{{"path", (t / "proj" / "src" / "a.ts").string()},
                                {"markers", {"package.json"}}})
                  .value,
              (t / "proj").string());
    EXPECT_EQ(call_command(app, "lsp_resolve_root",
                           Json{{"path", (t / "proj" / "src" / "a.ts").string()},
                                {"markers", {"tavro-none"}}})
                  .value,
              (t / "proj" / "src").string());  // no marker: the file's own folder
    // The folder `gone` was never created, so there is nothing to fall back on.
    EXPECT_EQ(
        call_command(app, "lsp_resolve_root",
                     Json{{"path", (t / "gone" / "a.ts").string()}, {"markers", {"tavro-none"}}})
            .value,
        nullptr);

    // The commands run inside this process, so its own id is the one expected.
    EXPECT_EQ(call_command(app, "lsp_host_pid", Json::object()).value,
              static_cast<uint32_t>(getpid()));
}
