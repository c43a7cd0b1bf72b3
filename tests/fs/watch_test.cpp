#include "modules/fs/watch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "fs_test_util.hpp"
#include "ipc_test_util.hpp"
#include "lib/app.hpp"
#include "modules/search/file_index.hpp"
#include "platform/dir_watch.hpp"

using namespace std::chrono_literals;

namespace {

// The batches a state emitted, in order.
class Batches {
  public:
    tfs::FsWatchState::Emit emitter() {
        return [this](const Json& payload) {
            std::lock_guard lock(mu_);
            batches_.push_back(payload);
            cv_.notify_all();
        };
    }

    // Waits (at most 20 s, so a fault cannot hang the run) until the batches hold every path.
    bool wait_for(const std::set<std::string>& wanted) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 20s, [&] {
            const auto seen = paths_locked();
            for (const auto& w : wanted) {
                if (!seen.count(w)) return false;
            }
            return true;
        });
    }

    std::vector<Json> all() {
        std::lock_guard lock(mu_);
        return batches_;
    }
    std::set<std::string> paths() {
        std::lock_guard lock(mu_);
        return paths_locked();
    }
    void clear() {
        std::lock_guard lock(mu_);
        batches_.clear();
    }

  private:
    std::set<std::string> paths_locked() const {
        std::set<std::string> out;
        for (const auto& b : batches_) {
            for (const auto& p : b["paths"]) out.insert(p.get<std::string>());
        }
        return out;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Json> batches_;
};

class FsWatch : public testing::Test {
  protected:
    void SetUp() override {
        root_ = stdfs::canonical(t_.path()) / "root";
        stdfs::create_directories(root_);
        ASSERT_TRUE(registry_.authorize_path(root_));
    }

    tavro::Status add(const std::vector<std::string>& paths) {
        return state_.add(paths, kLocal, registry_, batches_.emitter());
    }
    // The folders a tree watch holds, once it holds `n` (at most 20 s).
    size_t tree_folders(size_t n) {
        size_t got = 0;
        tavro::test::eventually([&] { return (got = state_.tree_folders(root_)) == n; }, 20s);
        return got;
    }
    std::optional<uint64_t> count(const stdfs::path& p) { return state_.count_of(p); }

    TempDir t_;
    stdfs::path root_;
    tavro::workspace::WorkspaceRegistry registry_;
    Batches batches_;
    tfs::FsWatchState state_;
};

TEST_F(FsWatch, ChangesInAWatchedFolderArriveAsOneBatchOfDisplayPaths) {
    ASSERT_TRUE(add({root_.string()}));
    write_file(root_ / "a.txt", "a");
    stdfs::rename(root_ / "a.txt", root_ / "b.txt");
    stdfs::create_directory(root_ / "sub");
    stdfs::remove(root_ / "b.txt");

    const std::set<std::string> wanted = {(root_ / "a.txt").string(), (root_ / "b.txt").string(),
                                          (root_ / "sub").string()};
    ASSERT_TRUE(batches_.wait_for(wanted)) << Json(batches_.all()).dump();
    const auto all = batches_.all();
    // One batch, each path once, and no key but "paths".
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0].size(), 1u);
    std::set<std::string> first;
    for (const auto& p : all[0]["paths"]) first.insert(p.get<std::string>());
    EXPECT_EQ(first, wanted);
    EXPECT_EQ(first.size(), all[0]["paths"].size());

    // Entries of a subfolder are not reported: watching is one level deep.
    batches_.clear();
    write_file(root_ / "sub" / "deep.txt", "d");
    write_file(root_ / "marker", "m");
    ASSERT_TRUE(batches_.wait_for({(root_ / "marker").string()}));
    EXPECT_EQ(batches_.paths().count((root_ / "sub" / "deep.txt").string()), 0u);
}

TEST_F(FsWatch, ABurstOfChangesGivesAboutOneEventASecond) {
    ASSERT_TRUE(add({root_.string()}));
    // 10,000 files created over about three seconds.
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> wanted;
    for (int chunk = 0; chunk < 30; ++chunk) {
        for (int i = 0; i < 333; ++i) {
            const auto p = root_ / ("f" + std::to_string(chunk * 333 + i));
            write_file(p, "");
            wanted.insert(p.string());
        }
        std::this_thread::sleep_for(100ms);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(batches_.wait_for(wanted));
    // One batch per started second of the burst, and one for the changes still in flight.
    const size_t events = batches_.all().size();
    EXPECT_GE(events, 1u);
    EXPECT_LE(events, static_cast<size_t>(seconds) + 2) << seconds << " s";
}

TEST_F(FsWatch, ADeletedOrMovedFolderIsWatchedAgainWhenReCreated) {
    const auto sub = root_ / "sub";
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        stdfs::create_directory(sub);
        ASSERT_TRUE(add({sub.string()}));
        EXPECT_EQ(count(sub), 1u);
        if (moved) {
            stdfs::rename(sub, root_ / "elsewhere");
        } else {
            stdfs::remove(sub);
        }
        // The folder itself is reported gone.
        ASSERT_TRUE(batches_.wait_for({sub.string()}));

        stdfs::create_directory(sub);
        ASSERT_TRUE(add({sub.string()}));
        EXPECT_EQ(count(sub), 1u) << "a fresh watch counts from one";
        batches_.clear();
        write_file(sub / "new.txt", "n");
        ASSERT_TRUE(batches_.wait_for({(sub / "new.txt").string()}));
        if (moved) {
            // The moved folder is no longer reported under its old path.
            batches_.clear();
            write_file(root_ / "elsewhere" / "x", "x");
            write_file(sub / "y", "y");
            ASSERT_TRUE(batches_.wait_for({(sub / "y").string()}));
            EXPECT_EQ(batches_.paths().count((sub / "x").string()), 0u);
            stdfs::remove_all(root_ / "elsewhere");
        }
        state_.remove({sub.string()}, kLocal);
        EXPECT_EQ(count(sub), std::nullopt);
        stdfs::remove_all(sub);
        batches_.clear();
    }
}

TEST_F(FsWatch, CountsAndSkippedFolders) {
    // Removing before anything is watched changes nothing.
    state_.remove({root_.string()}, kLocal);
    EXPECT_EQ(count(root_), std::nullopt);

    const auto modules = root_ / "node_modules";
    stdfs::create_directories(modules / "pkg");
    stdfs::create_directories(root_ / ".git" / "objects");
    write_file(root_ / "file.txt", "f");
    TempDir outside;
    const std::vector<std::string> refused = {modules.string(), (root_ / "file.txt").string(),
                                              (root_ / "missing").string(),
                                              outside.path().string()};
    ASSERT_TRUE(add(refused));
    for (const auto& p : refused) EXPECT_EQ(count(stdfs::path(p)), std::nullopt) << p;
    // A repository's git folder is watched: source control follows its index and HEAD.
    ASSERT_TRUE(add({(root_ / ".git").string()}));
    EXPECT_EQ(count(root_ / ".git"), 1u);
    write_file(root_ / ".git" / "index", "i");
    ASSERT_TRUE(batches_.wait_for({(root_ / ".git" / "index").string()}));
    state_.remove({(root_ / ".git").string()}, kLocal);
    batches_.clear();

    // Below a skipped folder is watched; the table compares the last component exactly.
    stdfs::create_directories(root_ / "Build");
    ASSERT_TRUE(add({(modules / "pkg").string(), (root_ / "Build").string()}));
    EXPECT_EQ(count(modules / "pkg"), 1u);
    EXPECT_EQ(count(root_ / "Build"), 1u);

    // Counted per call and per mention; paths are compared in canonical form.
    ASSERT_TRUE(add({root_.string(), (root_ / "." / "node_modules" / "..").string()}));
    EXPECT_EQ(count(root_), 2u);
    state_.remove({root_.string()}, kLocal);
    EXPECT_EQ(count(root_), 1u);
    write_file(root_ / "still.txt", "s");
    ASSERT_TRUE(batches_.wait_for({(root_ / "still.txt").string()}));
    state_.remove({root_.string() + "/"}, kLocal);
    EXPECT_EQ(count(root_), std::nullopt);

    // After shut-down (at exit) nothing is watched any more.
    state_.shutdown();
    ASSERT_TRUE(add({root_.string()}));
    EXPECT_EQ(count(root_), std::nullopt);
}

TEST_F(FsWatch, AFolderReachedThroughALinkIsReportedUnderTheNameThePageUsed) {
    const auto real = root_ / "real" / "w";
    stdfs::create_directories(real / "sub");
    stdfs::create_directory_symlink(root_ / "real", root_ / "alias");
    const auto logical = root_ / "alias" / "w";

    // Watched by its link's path (twice, once with a trailing separator) and by its real path.
    ASSERT_TRUE(add({logical.string(), logical.string() + "/", real.string()}));
    EXPECT_EQ(count(real), 3u);
    write_file(real / "made-in-real.txt", "r");
    ASSERT_TRUE(batches_.wait_for(
        {(real / "made-in-real.txt").string(), (logical / "made-in-real.txt").string()}));

    // A watched folder that goes away is reported under its link's path too.
    ASSERT_TRUE(add({(logical / "sub").string()}));
    stdfs::remove(real / "sub");
    ASSERT_TRUE(batches_.wait_for({(real / "sub").string(), (logical / "sub").string()}));

    // The link's name lasts as long as the page watches by it.
    state_.remove({logical.string()}, kLocal);
    batches_.clear();
    write_file(real / "second.txt", "s");
    ASSERT_TRUE(batches_.wait_for({(logical / "second.txt").string()}));
    state_.remove({logical.string() + "/"}, kLocal);
    EXPECT_EQ(count(real), 1u);
    batches_.clear();
    write_file(real / "third.txt", "t");
    ASSERT_TRUE(batches_.wait_for({(real / "third.txt").string()}));
    for (const auto& p : batches_.paths()) EXPECT_FALSE(p.starts_with(logical.string())) << p;
}

// The source-control panel's watch of a whole working tree: a change anywhere in it is heard,
// in folders nobody shows and in folders made later, but not in what the ignore files leave out.
TEST_F(FsWatch, ATreeWatchHearsChangesAnywhereButInIgnoredEntries) {
    for (const char* d : {"src/deep/er", "build/out", "docs", ".config", ".git/refs"})
        stdfs::create_directories(root_ / d);
    write_file(root_ / ".ignore", "build/\n*.o\n");
    const size_t held = tavro::search::tree_watches_held();
    ASSERT_TRUE(state_.add_tree(root_.string(), kLocal, registry_, batches_.emitter()));
    // The root, src, src/deep, src/deep/er, docs and .config; not build, not .git.
    EXPECT_EQ(state_.tree_folders(root_), 6u);
    EXPECT_EQ(tavro::search::tree_watches_held(), held + 6);

    const auto deep = root_ / "src/deep/er/made-by-an-agent.txt";
    write_file(deep, "x");
    ASSERT_TRUE(batches_.wait_for({deep.string()})) << Json(batches_.all()).dump();

    // Ignored entries and git's own folder stay quiet.
    batches_.clear();
    write_file(root_ / "build/out/x.c", "x");
    write_file(root_ / "src/a.o", "x");
    write_file(root_ / ".git/refs/x", "x");
    write_file(root_ / ".config/settings.json", "{}");
    ASSERT_TRUE(batches_.wait_for({(root_ / ".config/settings.json").string()}));
    for (const auto& p : batches_.paths()) {
        EXPECT_FALSE(p.ends_with("x.c") || p.ends_with("a.o") || p.ends_with("refs/x")) << p;
    }

    // A folder made later is watched, and so is what is made in it afterwards.
    stdfs::create_directories(root_ / "src/fresh/inner");
    ASSERT_TRUE(batches_.wait_for({(root_ / "src/fresh").string()}));
    EXPECT_EQ(tree_folders(8), 8u);
    const auto late = root_ / "src/fresh/inner/late.txt";
    write_file(late, "l");
    ASSERT_TRUE(batches_.wait_for({late.string()}));

    // A folder moved elsewhere in the tree is followed at its new place.
    stdfs::rename(root_ / "src/fresh", root_ / "docs/moved");
    ASSERT_TRUE(batches_.wait_for({(root_ / "docs/moved").string()}));
    EXPECT_EQ(tree_folders(8), 8u);
    write_file(root_ / "docs/moved/inner/again.txt", "a");
    ASSERT_TRUE(batches_.wait_for({(root_ / "docs/moved/inner/again.txt").string()}));

    // An ignore rule given up brings the folder in.
    write_file(root_ / ".ignore", "*.o\n");
    ASSERT_TRUE(batches_.wait_for({(root_ / ".ignore").string()}));
    EXPECT_EQ(tree_folders(10), 10u);
    write_file(root_ / "build/out/y.c", "y");
    ASSERT_TRUE(batches_.wait_for({(root_ / "build/out/y.c").string()}));

    // Counted: the second remove ends the watches, which go back to the budget.
    ASSERT_TRUE(state_.add_tree(root_.string(), kLocal, registry_, batches_.emitter()));
    state_.remove_tree(root_.string(), kLocal);
    EXPECT_EQ(state_.tree_folders(root_), 10u);
    state_.remove_tree(root_.string(), kLocal);
    EXPECT_EQ(state_.tree_folders(root_), 0u);
    EXPECT_EQ(tavro::search::tree_watches_held(), held);

    // Only authorized folders.
    TempDir outside;
    ASSERT_TRUE(state_.add_tree(outside.path().string(), kLocal, registry_, batches_.emitter()));
    EXPECT_EQ(state_.tree_folders(stdfs::canonical(outside.path())), 0u);
}

TEST(DirWatcher, WatchesOnceAndReportsDroppedWatches) {
    TempDir t;
    const auto dir = stdfs::canonical(t.path()) / "d";
    stdfs::create_directory(dir);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<tavro::platform::DirChange> changes;
    auto watcher = tavro::platform::DirWatcher::create([&](auto change) {
        if (!change) return;
        std::lock_guard lock(mu);
        changes.push_back(std::move(*change));
        cv.notify_all();
    });
    ASSERT_TRUE(watcher) << watcher.error();
    auto& w = **watcher;

    EXPECT_EQ(w.watch(dir).value_or(false), true);
    EXPECT_EQ(w.watch(dir).value_or(true), false);
    const auto file = dir / "f";
    const auto missing = w.watch(t.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), tavro::os_error_text(ENOENT));

    // Creating, writing and deleting an entry are reported with their kinds.
    write_file(file, "x");
    stdfs::remove(file);
    stdfs::remove(dir);
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] {
            return !changes.empty() && changes.back().kind == tavro::platform::ChangeKind::Remove &&
                   changes.back().paths == std::vector<stdfs::path>{dir};
        }));
        using tavro::platform::ChangeKind;
        EXPECT_EQ(changes.front().kind, ChangeKind::Create);
        EXPECT_EQ(changes.front().paths, std::vector<stdfs::path>{file});
        EXPECT_EQ(changes.back().kind, ChangeKind::Remove);
    }
    // The system ended the watch of the deleted folder: its path is free again.
    std::vector<stdfs::path> dropped;
    for (int i = 0; i < 2000 && dropped.empty(); ++i) {
        dropped = w.take_dropped();
        if (dropped.empty()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(dropped, std::vector<stdfs::path>{dir});
    EXPECT_FALSE(w.unwatch(dir));
    stdfs::create_directory(dir);
    EXPECT_EQ(w.watch(dir).value_or(false), true);
    EXPECT_TRUE(w.unwatch(dir));
}

// ---- through the dispatcher -------------------------------------------------------------------

TEST(FsWatchCommands, ChangesReachEveryWindow) {
    TempDir t;
    const auto root = stdfs::canonical(t.path());
    tavro::App app(root.string());
    auto main = std::make_shared<tavro::test::RecordingPage>("main");
    auto other = std::make_shared<tavro::test::RecordingPage>("settings");
    app.events.add(main);
    app.events.add(other);
    ASSERT_TRUE(app.registry.authorize_path(root));

    const auto added = tavro::test::call_command(
        app, "fs_watch_add", Json{{"paths", Json::array({root.string()})}, {"workspace", nullptr}},
        main);
    ASSERT_TRUE(added.ok) << added.value;
    EXPECT_EQ(added.value, Json(nullptr));
    write_file(root / "new.txt", "n");

    const std::string expected = Json{{"paths", Json::array({(root / "new.txt").string()})}}.dump();
    for (const auto& page : {main, other}) {
        bool seen = false;
        for (int i = 0; i < 2000 && !seen; ++i) {
            {
                std::lock_guard lock(page->mu);
                for (const auto& [name, payload] : page->events) {
                    seen = seen || (name == "fs:changed" && payload.dump() == expected);
                }
            }
            if (!seen) std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(seen) << page->label();
    }

    const auto removed = tavro::test::call_command(
        app, "fs_watch_remove", Json{{"paths", Json::array({root.string()})}}, main);
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(app.fs_watch.count_of(root), std::nullopt);

    const auto bad = tavro::test::call_command(app, "fs_watch_add", Json{{"paths", "x"}}, main);
    EXPECT_FALSE(bad.ok);
}

}  // namespace
