// The window shell's plugins against real files, real processes and a private session bus.
#include <gio/gio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "private_bus.hpp"
#include "recording_page.hpp"
#include "shell/plugins/atomic_file.hpp"
#include "shell/plugins/autostart.hpp"
#include "shell/plugins/log_plugin.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/os_info.hpp"
#include "shell/plugins/path.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/window_state.hpp"
#include "test_util.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sp = tavro::shell::plugins;
using tavro::Json;
using tavro::Result;
using namespace tavro::test;

namespace {

// The plugins with their command table, called the way the router calls them.
struct Harness {
    // Declared first, so it is destroyed last: the plugins hold a pointer to it.
    tavro::EventBus bus;
    std::shared_ptr<sp::Plugins> plugins;
    // Keyed by the full name including `plugin:`. If two commands had the same name, the later one
    // in the list would replace the earlier.
    std::map<std::string, sp::PluginHandler> table;

    // The plugins get the address of this object's own bus. A copy of a Harness would share
    // plugins that still point at the first one's bus.
    explicit Harness(sp::PluginOptions options = {}) {
        plugins = sp::Plugins::create(&bus, std::move(options));
        for (auto& c : plugins->commands()) table[c.name] = c.handler;
    }
    // Runs the handler directly on the calling thread and returns its result, with no router in
    // between. What the router does before a handler, such as its capability check, is not covered
    // by these tests.
    Result<Json> call(const std::string& name, Json args = Json::object(),
                      std::shared_ptr<tavro::Connection> page = nullptr) {
        tavro::Call c;
        c.name = name;
        c.payload.json = std::move(args);
        // Stays null when a test passes no page, which stands for a call without a calling window.
        c.connection = std::move(page);
        auto it = table.find(name);
        // A misspelled name comes back as an ordinary failure, so a test that expects nothing more
        // than a failure would pass with it. Comparing the error text rules that out.
        if (it == table.end()) return tavro::fail("no such command " + name);
        return it->second(c);
    }
};

Json parse_file(const fs::path& p) {
    // Text that does not parse gives a discarded value instead of an exception. Such a value
    // equals no real JSON, so the result can be polled until the file is complete.
    return Json::parse(read_file(p), nullptr, /*allow_exceptions=*/false);
}

fs::path self_exe() {
    // The link names the running program itself, whatever path or working directory it was started
    // with. The tests use it to start themselves as a child.
    return fs::read_symlink("/proc/self/exe");
}

// Folders of one test: data, config, home and cache inside a temporary folder.
class PluginsTest : public ::testing::Test {
  protected:
    // The home folder is replaced along with the three XDG folders, so paths derived from any of
    // the four land in the temporary folder.
    void SetUp() override {
        env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
        env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
        env_.set("XDG_CACHE_HOME", (tmp_.path() / "cache").string());
        env_.set("HOME", (tmp_.path() / "home").string());
    }
    // Not created by SetUp. A test that needs the folder before a store has saved into it makes it
    // itself.
    fs::path data_dir() const { return tmp_.path() / "data" / "app.tavro.desktop"; }

    // Outlives `env_`, which is declared after it and so is destroyed first.
    TempDir tmp_;
    ScopedEnv env_;
};

// ---------------------------------------------------------------------------------------------
// Store

TEST_F(PluginsTest, StoreIsSharedByWindowsAndEveryWindowHearsChanges) {
    Harness h;
    // Both pages are on the bus before the first change, because a page records what is sent while
    // it listens.
    auto main = std::make_shared<tavro::test::RecordingPage>("main");
    auto settings = std::make_shared<tavro::test::RecordingPage>("settings");
    h.bus.add(main);
    h.bus.add(settings);

    const Json options = {{"defaults", Json::object()}, {"autoSave", 200}};
    // The two windows spell the path differently, with and without `./`. Both must get the same
    // store and the same id.
    auto rid_main =
        h.call("plugin:store|load", {{"path", "tavro-settings.json"}, {"options", options}}, main);
    auto rid_settings = h.call("plugin:store|load",
                               {{"path", "./tavro-settings.json"}, {"options", options}}, settings);
    ASSERT_TRUE(rid_main.ok()) << rid_main.error();
    ASSERT_TRUE(rid_settings.ok()) << rid_settings.error();
    EXPECT_EQ(*rid_main, *rid_settings);

    ASSERT_TRUE(h.call("plugin:store|set",
                       {{"rid", *rid_main}, {"key", "terminalFontSize"}, {"value", 16}}, main)
                    .ok());
    // Read through the other window's id: the value set by `main` is there at once, without a save
    // in between.
    auto seen =
        h.call("plugin:store|get", {{"rid", *rid_settings}, {"key", "terminalFontSize"}}, settings);
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ(*seen, (Json{{"value", 16}, {"exists", true}}));

    ASSERT_TRUE(h.call("plugin:store|delete", {{"rid", *rid_settings}, {"key", "terminalFontSize"}},
                       settings)
                    .ok());
    // Looked up by path and without a page. This reaches the same store as the id did.
    auto gone =
        h.call("plugin:store|get", {{"path", "tavro-settings.json"}, {"key", "terminalFontSize"}});
    EXPECT_EQ(*gone, (Json{{"value", nullptr}, {"exists", false}}));

    // The path in the event is the plain spelling, also for the window that loaded the store as
    // `./tavro-settings.json`.
    const Json set_event = {{"path", "tavro-settings.json"},
                            {"resourceId", *rid_main},
                            {"key", "terminalFontSize"},
                            {"value", 16},
                            {"exists", true}};
    // A deletion is announced as a change to null. `exists` being false sets it apart from a key
    // that was set to null.
    const Json delete_event = {{"path", "tavro-settings.json"},
                               {"resourceId", *rid_main},
                               {"key", "terminalFontSize"},
                               {"value", nullptr},
                               {"exists", false}};
    // The window that made a change hears it too. The whole list is compared, so a missing,
    // doubled or reordered event fails.
    for (auto* page : {main.get(), settings.get()}) {
        EXPECT_EQ(page->payloads("store://change"), (std::vector<Json>{set_event, delete_event}))
            << page->label();
    }

    // Comes after the comparison of the events, which expects exactly two of them.
    ASSERT_TRUE(
        h.call("plugin:store|set", {{"rid", *rid_main}, {"key", "theme"}, {"value", "dark"}}).ok());
    // Writes now instead of waiting for the auto-save. The deleted font size must not be in the
    // file.
    ASSERT_TRUE(h.plugins->flush_all().ok());
    EXPECT_EQ(parse_file(data_dir() / "tavro-settings.json"), (Json{{"theme", "dark"}}));
    auto entries = h.call("plugin:store|entries", {{"rid", *rid_main}});
    EXPECT_EQ(*entries, Json::parse(R"([["theme","dark"]])"));
}

TEST_F(PluginsTest, StoreCoalescesABurstOfChangesIntoOneWrite) {
    // The watch needs an existing folder, and the store would not have made it before its first
    // save.
    fs::create_directories(data_dir());
    // Non-blocking, so reading an empty queue returns at once with an error and ends the loop in
    // `writes_of`. A blocking read would hang there.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // A save moves a finished temporary file onto the real name, which gives one such event under
    // that name. Creating and filling the temporary file raises none.
    ASSERT_GE(inotify_add_watch(watch, data_dir().c_str(), IN_MOVED_TO), 0);
    // Lives outside the lambda because reading removes events from the queue. The counts add up
    // over several calls.
    std::map<std::string, int> counts;
    auto writes_of = [&](const std::string& name) {
        // The buffer is read as `inotify_event` records, so it needs their alignment.
        alignas(inotify_event) char buf[8192];
        for (;;) {
            ssize_t n = read(watch, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // An event without a name concerns the watched folder itself and is not counted.
                if (ev->len) counts[ev->name]++;
                // Records vary in size: a fixed header followed by `len` bytes of name, padding
                // included. A step of the header size alone would land inside the name.
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return counts[name];
    };

    Harness h;
    auto rid =
        h.call("plugin:store|load", {{"path", "burst.json"}, {"options", {{"autoSave", 300}}}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    // The file must end up with 500, the last value. Had a write gone out with an earlier value, a
    // second one would be needed to get there, and the count below would be 2.
    for (int i = 1; i <= 500; ++i) {
        ASSERT_TRUE(h.call("plugin:store|set", {{"rid", *rid}, {"key", "n"}, {"value", i}}).ok());
    }
    // Until the first save there is no file to parse, so the comparison stays false and the
    // polling goes on.
    ASSERT_TRUE(tavro::test::eventually([&] {
        return parse_file(data_dir() / "burst.json") == Json{{"n", 500}};
    }));
    // Several delays later there is still exactly the one write.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(writes_of("burst.json"), 1);

    // Without auto-save nothing is written until the page saves.
    auto manual =
        h.call("plugin:store|load", {{"path", "manual.json"}, {"options", {{"autoSave", false}}}});
    ASSERT_TRUE(h.call("plugin:store|set", {{"rid", *manual}, {"key", "k"}, {"value", true}}).ok());
    // Longer than the 300 of the store above, so an auto-save that ignored the `false` would have
    // had time to write.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fs::exists(data_dir() / "manual.json"));
    ASSERT_TRUE(h.call("plugin:store|save", {{"rid", *manual}}).ok());
    EXPECT_EQ(parse_file(data_dir() / "manual.json"), (Json{{"k", true}}));
    close(watch);
}

TEST_F(PluginsTest, StoreRefusesPathsOutsideTheDataFolder) {
    Harness h;
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    };
    // `a/..` is refused although it would end up inside the data folder: the part itself is
    // forbidden, wherever the path leads. A backslash is an ordinary character in a Linux file
    // name, and `a/.json` has an extension but no name before it.
    const Case cases[] = {
        {"/etc/passwd", "must be relative to the app data folder"},
        {"../escape.json", "must not contain \"..\""},
        {"a/../../escape.json", "must not contain \"..\""},
        {"a/..", "must not contain \"..\""},
        {"", "names no file"},
        {".", "names no file"},
        {std::string("a\0b", 3), "a string holding U+0000"},
        {"nested//dir/./file.json", ""},
        {"back\\slash.json", ""},
        {"settings", "must name a .json file"},
        {"logs/tavro.log", "must name a .json file"},
        {"logs/x.json", "lies in a folder of the app's own"},
        {"webview/x.json", "lies in a folder of the app's own"},
        {"a/.json", "must name a .json file"},
    };
    for (const auto& c : cases) {
        auto r = h.call("plugin:store|load", {{"path", c.path}});
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.path << ": " << r.error();
        } else {
            // ASSERT, because the next line reads the error, and an accepted path has none.
            ASSERT_FALSE(r.ok()) << c.path;
            // Looks for a part of the message, so the wording around it may change without
            // breaking the row.
            EXPECT_NE(r.error().find(c.error), std::string::npos) << c.path << ": " << r.error();
        }
    }
    // The same file under two spellings is one store.
    EXPECT_EQ(*h.call("plugin:store|get_store", {{"path", "nested/dir/file.json"}}),
              *h.call("plugin:store|load", {{"path", "nested//dir/./file.json"}}));

    // A nested store's folders are made at its first save.
    ASSERT_TRUE(
        h.call("plugin:store|set", {{"path", "nested/dir/file.json"}, {"key", "k"}, {"value", 2}})
            .ok());
    // `nested/dir` does not exist before this call. This first save also creates the data folder,
    // which the links below are placed in.
    ASSERT_TRUE(h.call("plugin:store|save", {{"path", "nested/dir/file.json"}}).ok());
    EXPECT_EQ(parse_file(data_dir() / "nested/dir/file.json"), (Json{{"k", 2}}));

    // Links inside the data folder that lead out of it: a folder, and the file itself.
    fs::create_directories(tmp_.path() / "outside");
    fs::create_directory_symlink(tmp_.path() / "outside", data_dir() / "link");
    // The target is a valid store file, so the refusal of `leaf.json` must come from where the
    // link leads and not from what it contains.
    write_file(tmp_.path() / "outside/secret.json", R"({"k": 1})");
    fs::create_symlink(tmp_.path() / "outside/secret.json", data_dir() / "leaf.json");
    for (const char* path : {"link/x.json", "leaf.json"}) {
        auto linked = h.call("plugin:store|load", {{"path", path}});
        ASSERT_FALSE(linked.ok()) << path;
        EXPECT_NE(linked.error().find("leads outside the app data folder"), std::string::npos)
            << path;
    }

    // A folder swapped for such a link after the load: the write is refused, not made outside.
    fs::create_directories(data_dir() / "swapped");
    // Auto-save is off so that the explicit save further down is the one attempt to write.
    auto rid = h.call("plugin:store|load",
                      {{"path", "swapped/s.json"}, {"options", {{"autoSave", false}}}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    ASSERT_TRUE(h.call("plugin:store|set", {{"rid", *rid}, {"key", "k"}, {"value", 1}}).ok());
    // Removes the folder only if it is empty. It is, since nothing has been saved into it yet.
    fs::remove(data_dir() / "swapped");
    fs::create_directory_symlink(tmp_.path() / "outside", data_dir() / "swapped");
    // The path was fine at load time, so the place has to be checked again when the file is
    // written.
    auto saved = h.call("plugin:store|save", {{"rid", *rid}});
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("leads outside the app data folder"), std::string::npos);
    // The error alone would not show this: the write must not have reached the folder behind the
    // link before it was refused.
    EXPECT_FALSE(fs::exists(tmp_.path() / "outside" / "s.json"));
}

TEST_F(PluginsTest, CorruptStoreFileIsKeptAsideAndTheStoreStartsEmpty) {
    const fs::path file = data_dir() / "tavro-spaces.json";
    // Cut off in the middle of an array, like a file whose write was interrupted.
    write_file(file, "{\"spaces\": [1, 2");
    write_file(data_dir() / "list.json", "[1, 2, 3]");
    write_file(data_dir() / "blank.json", "  \n");

    // Leftovers of writes that a crash interrupted: old ones go, a fresh one may be in use.
    const fs::path stale = data_dir() / ".tavro-spaces.json.tmp-AbC123";
    // Has the same form of name as the stale one, so only the age can tell the two apart.
    const fs::path fresh = data_dir() / ".tavro-spaces.json.tmp-XyZ789";
    write_file(stale, "{");
    write_file(fresh, "{");
    // Moves the modification time back by an hour. Without this both leftovers would look fresh.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));

    Harness h;
    auto rid = h.call("plugin:store|load", {{"path", "tavro-spaces.json"}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    EXPECT_EQ(*h.call("plugin:store|length", {{"rid", *rid}}), 0);
    // Loading the store cleans up, without a save being needed.
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    // The broken text is kept byte for byte under the new name. Together with the next check this
    // shows that the file was moved and not copied.
    EXPECT_EQ(read_file(data_dir() / "tavro-spaces.json.corrupt"), "{\"spaces\": [1, 2");
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(
        h.call("plugin:store|set", {{"rid", *rid}, {"key", "activeId"}, {"value", "a"}}).ok());
    ASSERT_TRUE(h.call("plugin:store|save", {{"rid", *rid}}).ok());
    EXPECT_EQ(parse_file(file), (Json{{"activeId", "a"}}));
    // A later save writes the real name again and leaves the file kept aside as it was.
    EXPECT_EQ(read_file(data_dir() / "tavro-spaces.json.corrupt"), "{\"spaces\": [1, 2");

    // A second bad file does not replace the first one kept aside.
    write_file(file, "garbage");
    // Reload treats a bad file as load does. The name `.corrupt` is taken by now, so this one gets
    // `.corrupt.1`.
    ASSERT_TRUE(h.call("plugin:store|reload", {{"rid", *rid}}).ok());
    EXPECT_EQ(read_file(data_dir() / "tavro-spaces.json.corrupt.1"), "garbage");
    // The key `activeId` from before the reload is gone: a broken file empties the store instead
    // of leaving the old values in memory.
    EXPECT_EQ(*h.call("plugin:store|keys", {{"rid", *rid}}), Json::array());

    // Valid JSON that is not an object is not a store either; a blank file is simply empty.
    ASSERT_TRUE(h.call("plugin:store|load", {{"path", "list.json"}}).ok());
    EXPECT_EQ(read_file(data_dir() / "list.json.corrupt"), "[1, 2, 3]");
    ASSERT_TRUE(h.call("plugin:store|load", {{"path", "blank.json"}}).ok());
    // Spaces and a newline hold nothing worth keeping, so no copy is put aside.
    EXPECT_FALSE(fs::exists(data_dir() / "blank.json.corrupt"));
}

TEST_F(PluginsTest, StoreResetAndReloadAnnounceWhatChanged) {
    write_file(data_dir() / "r.json", R"({"a": 1})");
    Harness h;
    auto page = std::make_shared<tavro::test::RecordingPage>("main");
    h.bus.add(page);
    // The file has a=1 and the defaults have a=0 and b=2, so each source shows in the result.
    // Auto-save is off, and the file changes just when the test writes it.
    auto rid = h.call("plugin:store|load",
                      {{"path", "r.json"},
                       {"options", {{"defaults", {{"a", 0}, {"b", 2}}}, {"autoSave", false}}}});
    ASSERT_TRUE(rid.ok()) << rid.error();
    // Stored values win over defaults.
    EXPECT_EQ(*h.call("plugin:store|entries", {{"rid", *rid}}),
              Json::parse(R"([["a",1],["b",2]])"));

    // Stands for another program that edits the file while the store is open.
    write_file(data_dir() / "r.json", R"({"a": 5, "c": 3})");
    ASSERT_TRUE(h.call("plugin:store|reload", {{"rid", *rid}}).ok());
    ASSERT_TRUE(h.call("plugin:store|reset", {{"rid", *rid}}).ok());
    std::vector<std::string> changes;
    for (auto& p : page->payloads("store://change")) {
        // Turns an event into `key=value`, with a removed key shown as `c=null`.
        changes.push_back(p["key"].get<std::string>() + "=" + p["value"].dump());
    }
    // The reload takes `a` from 1 to 5 and adds `c`. The reset then removes `c`, which has no
    // default, and puts `a` back to 0. `b` is 2 from start to end, so it is not announced.
    EXPECT_EQ(changes, (std::vector<std::string>{"a=5", "c=3", "c=null", "a=0"}));
}

// Runs only inside the child of StoreSavesAreAtomicWhenTheProcessDies: saves forever.
std::string pad_for(uint64_t n) {
    // The length follows from `n`: 0 gives 2000 characters, 1 gives 152000, 6 gives 902000, and 7
    // is back at 2000. Two saves in a row differ in length, so a file mixed from both can be
    // recognized.
    return std::string(2000 + (n % 7) * 150000, 'x');
}

TEST(StoreCrashChild, SaveLoop) {
    const char* dir = std::getenv("TAVRO_TEST_SAVE_LOOP_DIR");
    // In a normal run of the whole suite the variable is absent, and the endless loop below must
    // not start.
    if (!dir) GTEST_SKIP() << "runs as a child of StoreSavesAreAtomicWhenTheProcessDies";
    setenv("XDG_DATA_HOME", dir, 1);
    sp::StoreRegistry stores(nullptr);
    auto rid = stores.load("crash.json", sp::StoreOptions{Json::object(), std::nullopt});
    ASSERT_TRUE(rid.ok());
    // Has no end of its own: the parent kills the process. A failed ASSERT leaves the function and
    // so ends the child as well.
    for (uint64_t n = 0;; ++n) {
        // Both keys are set before the one save, so each complete file holds a pair that belongs
        // together.
        ASSERT_TRUE(stores.set(*rid, "n", n).ok());
        ASSERT_TRUE(stores.set(*rid, "pad", pad_for(n)).ok());
        ASSERT_TRUE(stores.save(*rid).ok());
    }
}

TEST_F(PluginsTest, StoreSavesAreAtomicWhenTheProcessDies) {
    const fs::path file = data_dir() / "crash.json";
    // A fixed seed gives the same sequence of delays in each run, although the exact moment of the
    // kill still depends on scheduling.
    std::mt19937 rng(12345);
    for (int round = 0; round < 12; ++round) {
        // Tells one file from its replacement. The inode number alone may be reused once the old
        // file is gone, so the modification time in nanoseconds is compared too. A missing file
        // counts as version 0, 0.
        auto version = [&] {
            struct stat st {};
            if (stat(file.c_str(), &st) != 0) return std::pair<ino_t, int64_t>{0, 0};
            return std::pair<ino_t, int64_t>{
                st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
        };
        // Taken before the child starts. From the second round on, the file of the round before is
        // already there and must not be mistaken for a save by this child.
        const auto old_version = version();

        tavro::platform::SpawnOptions o;
        o.program = self_exe();
        // The first argument is the program's own name, as usual in `argv`. The filter keeps the
        // child to the save loop.
        o.args = {o.program.string(), "--gtest_filter=StoreCrashChild.SaveLoop"};
        // The child uses this as its XDG data folder, so its store is the same `crash.json` that
        // `file` names here.
        o.env = {{"TAVRO_TEST_SAVE_LOOP_DIR", (tmp_.path() / "data").string()}};
        o.out = tavro::platform::Stdio::Null;
        o.err = tavro::platform::Stdio::Null;
        auto child = tavro::platform::spawn(o);
        ASSERT_TRUE(child.ok()) << child.error();

        // Once this child has replaced the file at least once, kill it at some random moment.
        ASSERT_TRUE(tavro::test::eventually([&] { return version() != old_version; }))
            << "the child never saved";
        // Between 0 and 39 milliseconds, so the kill can fall into different phases of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
        // The wait that follows makes sure the process is gone. Otherwise it could still replace
        // the file while it is being read.
        child->kill();
        (void)child->wait();

        const Json saved = parse_file(file);
        ASSERT_TRUE(saved.is_object()) << "round " << round << ": the file does not parse";
        ASSERT_TRUE(saved.contains("n") && saved.contains("pad")) << saved.dump().substr(0, 100);
        // With n = 8 the pad must have 152000 characters. A pad of 2000 would have come from the
        // save with n = 7.
        EXPECT_EQ(saved["pad"].get<std::string>().size(),
                  pad_for(saved["n"].get<uint64_t>()).size())
            << "round " << round << ": a mix of two saves";
    }
}

// ---------------------------------------------------------------------------------------------
// Window state

// The main window comes back where it was unless the pages' settings say not to; the settings
// file is only read (a broken one is left where it is, for the store to deal with).
TEST_F(PluginsTest, WindowStateRestoresOnlyWhenTheSettingsAllow) {
    // No settings file exists yet, and the window is restored.
    EXPECT_TRUE(sp::restore_at_start());
    const auto settings = data_dir() / "tavro-settings.json";
    // Only the boolean `false` switches restoring off. A missing key, the string `no` and a file
    // that is not JSON all leave it on.
    for (const auto& [text, restore] : std::vector<std::pair<std::string, bool>>{
             {R"({"restoreWindowState": false, "zoomLevel": 1})", false},
             {R"({"restoreWindowState": true})", true},
             {R"({"zoomLevel": 1})", true},
             {R"({"restoreWindowState": "no"})", true},
             {"not json", true}}) {
        write_file(settings, text);
        EXPECT_EQ(sp::restore_at_start(), restore) << text;
    }
    // The last row left broken text in the file. It must still be there under its own name, which
    // shows that reading the setting does not put files aside as the store does.
    EXPECT_TRUE(fs::exists(settings));
    EXPECT_FALSE(fs::exists(data_dir() / "tavro-settings.json.corrupt"));
}

TEST_F(PluginsTest, WindowStateKeepsOneRecordPerWindow) {
    // No record yet: the result is empty rather than a record of zeros.
    EXPECT_FALSE(sp::load_window_state("main"));
    // The values are width, height, x, y, maximized, visible, decorated and fullscreen. The
    // negative x is there on purpose, as a window can lie partly to the left of the screen.
    sp::WindowStateRecord main{1280, 800, -20, 40, true, false, false, false};
    sp::WindowStateRecord settings{640, 480, 100, 120, false, true, true, false};
    ASSERT_TRUE(sp::save_window_state("main", main).ok());
    // The second save must add to the file and not replace it. Both records are read back below.
    ASSERT_TRUE(sp::save_window_state("settings", settings).ok());
    EXPECT_EQ(sp::load_window_state("main"), main);
    EXPECT_EQ(sp::load_window_state("settings"), settings);
    // Reads the file itself to fix its layout: one object with the window labels as keys.
    EXPECT_EQ(parse_file(data_dir() / ".window-state.json")["main"]["x"], -20);

    // A record with a value of the wrong kind is not used.
    write_file(data_dir() / ".window-state.json", R"({"main": {"width": "wide"}})");
    EXPECT_FALSE(sp::load_window_state("main"));

    // save_window_state from a page writes what the shell reports, within the flags.
    sp::PluginOptions options;
    // Takes the place of the shell, which reports how the windows are now. Its numbers differ from
    // those of `main` so that the source of each saved value can be told.
    options.window_state.current_states = [] {
        return std::map<std::string, sp::WindowStateRecord>{
            {"main", {900, 700, 5, 6, false, true, true, true}}};
    };
    Harness h(options);
    // Puts a good record back after the broken one, as the starting point for the partial save.
    ASSERT_TRUE(sp::save_window_state("main", main).ok());
    // With just the size flag, the width goes from 1280 to the reported 900, while x stays at -20
    // and does not become 5.
    ASSERT_TRUE(h.call("plugin:window-state|save_window_state", {{"flags", sp::kStateSize}}).ok());
    auto saved = sp::load_window_state("main");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width, 900u);
    EXPECT_EQ(saved->x, -20);  // position not in the flags
    EXPECT_EQ(*h.call("plugin:window-state|filename"), ".window-state.json");
}

// A maximized window covers the screen, and saving that as its size would lose the size to return
// to. `NormalGeometry` is given the saved record and the reports, and `record` combines what it
// kept with the current state.
TEST(WindowNormalGeometry, KeptApartFromTheMaximizedAndFullScreenStates) {
    // One report about the window. The position comes first here, whereas a `WindowStateRecord`
    // starts with the size.
    struct Place {
        int32_t x, y, width, height;
        bool maximized = false, fullscreen = false;
    };
    struct Case {
        const char* name;
        // Empty for a window that has no record from an earlier run.
        std::optional<sp::WindowStateRecord> saved;
        uint32_t flags;
        std::vector<Place> reports;
        sp::WindowStateRecord expected;  // from `now` below
    };
    // The window as it is when its record is written: maximized over the whole screen.
    const sp::WindowStateRecord now{1280, 800, 0, 0, true, true, false, false};
    // Its numbers differ from `now` in size and position, so a result shows where each number came
    // from.
    const sp::WindowStateRecord saved_maximized{760, 540, 90, 70, true, true, false, false};
    // In the third row the middle report is the normal one: 900 by 600 at 120, 40, and the
    // maximized reports around it change nothing. In the row with the size flag, the position is
    // not restored and comes from `now` as 0, 0. In the row without a size, 1280 by 800 comes from
    // `now` and 10, 20 from the saved record.
    const std::vector<Case> cases = {
        {"a restart that came back maximized keeps the saved normal geometry",
         saved_maximized,
         sp::kDefaultStateFlags,
         {{0, 0, 1280, 800, true}, {0, 0, 1280, 800, true}},
         {760, 540, 90, 70, true, true, false, false}},
        {"full screen counts like maximized",
         saved_maximized,
         sp::kDefaultStateFlags,
         {{0, 0, 1280, 800, false, true}},
         {760, 540, 90, 70, true, true, false, false}},
        {"the last normal report wins over the saved record",
         saved_maximized,
         sp::kDefaultStateFlags,
         {{0, 0, 1280, 800, true}, {120, 40, 900, 600}, {0, 0, 1280, 800, true}},
         {900, 600, 120, 40, true, true, false, false}},
        {"flags restore only the size",
         saved_maximized,
         sp::kStateSize,
         {{0, 0, 1280, 800, true}},
         {760, 540, 0, 0, true, true, false, false}},
        {"a saved record without a size restores none",
         sp::WindowStateRecord{0, 0, 10, 20, true, true, false, false},
         sp::kDefaultStateFlags,
         {},
         {1280, 800, 10, 20, true, true, false, false}},
        {"nothing known: the window as it is", std::nullopt, sp::kDefaultStateFlags, {}, now},
    };
    for (const auto& c : cases) {
        // A new object for each row, since it remembers the geometry from one report to the next.
        sp::NormalGeometry normal;
        // Runs before the reports, as at a real start, so that a later normal report can override
        // the saved geometry.
        if (c.saved) normal.restore(*c.saved, c.flags);
        for (const auto& p : c.reports) {
            normal.configured(p.x, p.y, p.width, p.height, p.maximized, p.fullscreen);
        }
        EXPECT_EQ(normal.record(now), c.expected) << c.name;
    }

    // A record as written before the normal geometry was kept apart still loads, and as it was.
    auto old = sp::window_state_from_json(Json::parse(
        R"({"width": 760, "height": 540, "x": 90, "y": 70, "maximized": true, "visible": true,
            "decorated": false, "fullscreen": false})"));
    ASSERT_TRUE(old);
    // This also fixes which JSON name belongs to which position in the record.
    EXPECT_EQ(*old, saved_maximized);
}

// ---------------------------------------------------------------------------------------------
// Path

TEST(PathPlugin, JoinNormalizeAndFriends) {
    struct Case {
        const char* fn;
        // For `basename` the optional second entry is the ending to remove. For `normalize`,
        // `dirname` and `extname` just the first entry is used.
        std::vector<std::string> in;
        std::string want;
    };
    // `join` and `resolve` differ on absolute parts: joining `a` and `/b` gives `a/b`, but
    // resolving `/a`, `b`, `/c`, `d` starts again at `/c` and gives `/c/d`. Going up from the root
    // stays at the root, while leading `..` parts of a relative path are kept.
    const Case cases[] = {
        {"normalize", {"/foo/bar//baz/asdf/quux/.."}, "/foo/bar/baz/asdf"},
        {"normalize", {"a/./b/../c"}, "a/c"},
        {"normalize", {"../../a"}, "../../a"},
        {"normalize", {"/../a"}, "/a"},
        {"normalize", {"a/.."}, "."},
        {"normalize", {""}, "."},
        {"normalize", {"dir/"}, "dir/"},
        {"normalize", {"/"}, "/"},
        {"normalize", {"a\\b/./c"}, "a\\b/c"},
        {"join",
         {"/home/u/.config/app.tavro.desktop", "themes", "x.tavro-theme"},
         "/home/u/.config/app.tavro.desktop/themes/x.tavro-theme"},
        {"join", {"/foo", "bar", "baz/asdf", "quux", ".."}, "/foo/bar/baz/asdf"},
        {"join", {"a", "", "b/"}, "a/b/"},
        {"join", {"a", "/b"}, "a/b"},
        {"join", {}, "."},
        {"resolve", {"/a", "b", "/c", "d"}, "/c/d"},
        {"resolve", {"x", "../y"}, "/work/y"},
        {"dirname", {"/a/b/"}, "/a"},
        {"dirname", {"/a"}, "/"},
        {"dirname", {"a"}, "."},
        {"dirname", {"/"}, "/"},
        {"basename", {"/a/b.txt"}, "b.txt"},
        {"basename", {"/a/b.txt", ".txt"}, "b"},
        {"basename", {"/a/dir/"}, "dir"},
        {"basename", {".txt", ".txt"}, ".txt"},
        {"extname", {"b.tar.gz"}, ".gz"},
        {"extname", {".bashrc"}, ""},
        {"extname", {"a."}, "."},
        {"extname", {"noext"}, ""},
        {"extname", {".."}, ""},
    };
    for (const auto& c : cases) {
        std::string got;
        const std::string fn = c.fn;
        if (fn == "normalize") got = sp::path_normalize(c.in[0]);
        if (fn == "join") got = sp::path_join(c.in);
        // The base folder is passed in, so the rows do not depend on where the test runs: `x` and
        // `../y` become `/work/x/../y`, then `/work/y`.
        if (fn == "resolve") got = sp::path_resolve(c.in, "/work");
        if (fn == "dirname") got = sp::path_dirname(c.in[0]);
        // An empty ending stands for removing nothing.
        if (fn == "basename") got = sp::path_basename(c.in[0], c.in.size() > 1 ? c.in[1] : "");
        if (fn == "extname") got = sp::path_extname(c.in[0]);
        EXPECT_EQ(got, c.want) << fn << "(" << Json(c.in).dump() << ")";
    }
}

TEST_F(PluginsTest, PathCommandsNameTheAppFolders) {
    Harness h;
    const std::string root = tmp_.path().string();
    EXPECT_EQ(*h.call("plugin:path|resolve_directory", {{"directory", "home"}}), root + "/home");
    EXPECT_EQ(*h.call("plugin:path|resolve_directory", {{"directory", "appConfig"}}),
              root + "/config/app.tavro.desktop");
    // The extra path is appended and the whole is normalized, so `x/..` cancels out.
    EXPECT_EQ(*h.call("plugin:path|resolve_directory",
                      {{"directory", "appData"}, {"path", "x/../y.json"}}),
              root + "/data/app.tavro.desktop/y.json");
    // The log folder lies below the data folder, which is why the store refuses paths under
    // `logs/`.
    EXPECT_EQ(*h.call("plugin:path|resolve_directory", {{"directory", "appLog"}}),
              root + "/data/app.tavro.desktop/logs");
    EXPECT_EQ(*h.call("plugin:path|join", {{"paths", {"a", "b"}}}), "a/b");
    auto bad = h.call("plugin:path|resolve_directory", {{"directory", "desktop"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "unknown directory \"desktop\"");
    // No router is involved here, so this text comes from the command's own argument check.
    auto missing = h.call("plugin:path|join");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `paths` for command `plugin:path|join`: command plugin:path|join "
              "missing required key paths");
}

// ---------------------------------------------------------------------------------------------
// Autostart

// What a desktop environment makes of an Exec line: string escapes, then quoting, then %%.
std::vector<std::string> parse_exec_line(const std::string& entry) {
    GKeyFile* kf = g_key_file_new();
    std::vector<std::string> out;
    // Content that does not load as a key file leaves the list empty. The comparison in the test
    // then fails and nothing crashes.
    if (g_key_file_load_from_data(kf, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        // The first layer: GLib undoes the key file's own escapes, so two backslashes become one
        // and `\n` becomes a newline.
        gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        // The second layer: splits the line into arguments and removes quotes and the backslashes
        // inside them. It must run after the key file escapes are undone.
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar** a = argv; *a; ++a) {
                std::string s = *a, unpercent;
                for (size_t i = 0; i < s.size(); ++i) {
                    unpercent += s[i];
                    // The third layer: skips the second sign of a pair, so `/opt/100%%/tavro`
                    // becomes `/opt/100%/tavro`. A single percent sign is kept.
                    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
                }
                out.push_back(unpercent);
            }
            g_strfreev(argv);
        }
        // Accepts null, so a missing Exec key needs no check of its own.
        g_free(exec);
    }
    g_key_file_free(kf);
    return out;
}

TEST(AutostartEntry, ExecLineNamesExactlyTheProgram) {
    struct Case {
        std::string path;
        std::string exec;  // as written in the file
    };
    // A dollar sign needs a backslash inside the quotes, and the key file doubles that backslash,
    // so the file has two. A backslash in the path is doubled twice and becomes four. The C++
    // literals double each of them once more. A percent sign is doubled but needs no quotes.
    const Case cases[] = {
        {"/usr/bin/tavro", "/usr/bin/tavro"},
        {"/opt/my app/tavro", "\"/opt/my app/tavro\""},
        {"/opt/a$b/tavro", "\"/opt/a\\\\$b/tavro\""},
        {"/opt/100%/tavro", "/opt/100%%/tavro"},
        {"/opt/back\\slash/tavro", "\"/opt/back\\\\\\\\slash/tavro\""},
        {"/opt/q\"t/tavro", "\"/opt/q\\\\\"t/tavro\""},
        {"/opt/new\nline/tavro", "\"/opt/new\\nline/tavro\""},
    };
    for (const auto& c : cases) {
        auto content = sp::autostart_entry_content(c.path);
        ASSERT_TRUE(content.ok()) << content.error();
        // The line breaks on both sides make this match the whole line and not just its beginning.
        EXPECT_NE(content->find("\nExec=" + c.exec + "\n"), std::string::npos) << *content;
        // The other direction: reading the entry as a desktop would must give a single argument,
        // the path itself.
        EXPECT_EQ(parse_exec_line(*content), std::vector<std::string>{c.path}) << *content;
    }
    // Other characters a path can hold come back unchanged too.
    for (std::string path : {"/h/u/it's `odd` ~ & | ; < > * ? # ( )/tavro", "/h/ü/\tx%%y/tavro"}) {
        auto content = sp::autostart_entry_content(path);
        ASSERT_TRUE(content.ok());
        // The `%%` in the second path must survive as two signs, so the entry has to hold four.
        EXPECT_EQ(parse_exec_line(*content), std::vector<std::string>{path}) << *content;
    }
    EXPECT_FALSE(sp::autostart_entry_content("relative/tavro").ok());
    // The byte 0xFF occurs in no valid UTF-8 text, which a desktop entry has to be.
    EXPECT_FALSE(sp::autostart_entry_content("/opt/\xff/tavro").ok());
}

TEST_F(PluginsTest, AutostartEnableWritesTheEntryAndDisableRemovesIt) {
    Harness h;
    // The app identifier itself ends in `.desktop`, and the file extension is added after it,
    // hence the doubled ending.
    const fs::path entry = tmp_.path() / "config" / "autostart" / "app.tavro.desktop.desktop";
    EXPECT_EQ(sp::autostart_entry_path(), entry);
    EXPECT_EQ(*h.call("plugin:autostart|is_enabled"), false);

    ASSERT_TRUE(h.call("plugin:autostart|enable").ok());
    const std::string content = read_file(entry);
    // The entry starts the running program, which here is the test binary.
    EXPECT_EQ(parse_exec_line(content), std::vector<std::string>{self_exe().string()});
    EXPECT_TRUE(content.starts_with("[Desktop Entry]\nType=Application\n")) << content;
    EXPECT_EQ(*h.call("plugin:autostart|is_enabled"), true);

    // An entry the desktop marked hidden counts as off.
    write_file(entry, content + "Hidden=true\n");
    // The file is still there at this point, so its presence alone does not decide the answer.
    EXPECT_EQ(*h.call("plugin:autostart|is_enabled"), false);

    ASSERT_TRUE(h.call("plugin:autostart|disable").ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(*h.call("plugin:autostart|is_enabled"), false);
    // Disabling with no entry left is a success and not an error.
    EXPECT_TRUE(h.call("plugin:autostart|disable").ok());
}

// ---------------------------------------------------------------------------------------------
// Updater, app, os, log

TEST(UpdaterPlugin, SaysSoWhenNoUpdateSourceIsConfigured) {
    Harness none;
    auto check = none.call("plugin:updater|check");
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error(), "No update source is configured for this build");
    // These commands are refused with the in-place message even though no source is configured.
    // Only `check` reports the missing source.
    for (const char* cmd : {"plugin:updater|download", "plugin:updater|install",
                            "plugin:updater|download_and_install"}) {
        auto r = none.call(cmd);
        ASSERT_FALSE(r.ok()) << cmd;
        EXPECT_EQ(r.error(), sp::kNoInPlaceUpdate);
    }
    sp::PluginOptions options;
    // The ending `.invalid` is reserved and resolves nowhere. With a source configured, the
    // refusal changes to the one about in-place updates.
    options.updater.endpoint = "https://updates.invalid/latest.json";
    Harness configured(options);
    auto linux_check = configured.call("plugin:updater|check");
    ASSERT_FALSE(linux_check.ok());
    EXPECT_EQ(linux_check.error(), sp::kNoInPlaceUpdate);
}

TEST(AppAndOsPlugins, AnswerTheAppIdentityAndPlatform) {
    Harness h;
    EXPECT_EQ(*h.call("plugin:app|name"), "tavro");
    // Spelled out here, so a new app version has to be entered in this line too.
    EXPECT_EQ(*h.call("plugin:app|version"), "0.9.0");
    EXPECT_EQ(*h.call("plugin:app|identifier"), "app.tavro.desktop");
    EXPECT_EQ(*h.call("plugin:os|platform"), "linux");
    const Json page = sp::os_page_values();
    EXPECT_EQ(page["platform"], "linux");
    EXPECT_EQ(page["family"], "unix");
    EXPECT_EQ(page["eol"], "\n");
    EXPECT_FALSE(page["version"].get<std::string>().empty());
#if defined(__x86_64__)
    EXPECT_EQ(page["arch"], "x86_64");
#endif
    // The encoding after the dot and the modifier after the `@` are dropped, and the underscore
    // becomes a hyphen.
    EXPECT_EQ(sp::locale_tag("de_DE.UTF-8@euro"), "de-DE");
    // The `C` locale names no language, so there is no tag for it.
    EXPECT_EQ(sp::locale_tag("C.UTF-8"), std::nullopt);
}

TEST(LogPlugin, LevelsAndOneLinePerRecord) {
    // A level may be a number or a name. 3 is info and 5 is error, and 9 below lies outside the
    // range.
    EXPECT_EQ(*sp::parse_log_level(3), spdlog::level::info);
    EXPECT_EQ(*sp::parse_log_level("warning"), spdlog::level::warn);
    EXPECT_EQ(*sp::parse_log_level(5), spdlog::level::err);
    EXPECT_FALSE(sp::parse_log_level(9).ok());
    // Line breaks from the page become visible escapes. Otherwise the part after the break would
    // look like a log record of its own.
    EXPECT_EQ(sp::page_log_line("a\nforged [error] line\r", std::string("app.tsx:3")),
              "app.tsx:3: a\\nforged [error] line\\r");
    Harness h;
    EXPECT_TRUE(h.call("plugin:log|log", {{"level", 1}, {"message", "dropped"}}).ok());
    EXPECT_FALSE(h.call("plugin:log|log", {{"level", "loud"}, {"message", "x"}}).ok());
}

// ---------------------------------------------------------------------------------------------
// Process restart

TEST(ProcessRestartChild, RestartsOnce) {
    const char* dir_env = std::getenv("TAVRO_TEST_RESTART_DIR");
    // The body below runs twice in the child: at its first start, and again after the restart it
    // asks for.
    if (!dir_env) GTEST_SKIP() << "runs as a child of RestartStartsTheSameProgramAgain";
    const fs::path dir = dir_env;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    auto argv = sp::current_argv();
    ASSERT_TRUE(argv.ok());
    std::string line;
    // The separator is a control character, so an argument that contains a space can still be told
    // from two arguments.
    for (auto& a : *argv) line += a + '\x1f';
    { std::ofstream(dir / "starts.txt", std::ios::app) << line << '\n'; }
    // The block above has closed the output file, so its line is on disk and counted here: 1 at
    // the first start, 2 after the restart.
    std::ifstream in(dir / "starts.txt");
    int starts = 0;
    for (std::string l; std::getline(in, l);) ++starts;

    Harness h;
    // The store has auto-save off and is not saved here. The value reaches the second start only
    // if the restart itself writes the stores.
    if (starts == 1) {
        ASSERT_TRUE(
            h.call("plugin:store|load", {{"path", "s.json"}, {"options", {{"autoSave", false}}}})
                .ok());
        ASSERT_TRUE(
            h.call("plugin:store|set", {{"path", "s.json"}, {"key", "unsaved"}, {"value", 1}})
                .ok());
        auto r = h.call("plugin:process|restart");
        // A restart that works does not come back, so reaching this line is a failure in itself.
        FAIL() << "restart returned: " << (r.ok() ? std::string("ok") : r.error());
    }
    // Reached only in the second start, with a new Harness: the value can come from nowhere but
    // the file.
    auto saved = h.call("plugin:store|get", {{"path", "s.json"}, {"key", "unsaved"}});
    std::ofstream(dir / "result.txt") << saved->dump();
}

TEST_F(PluginsTest, RestartStartsTheSameProgramAgainAfterSavingStores) {
    tavro::platform::SpawnOptions o;
    o.program = self_exe();
    // The last argument has a space in it and must come through the restart as one argument.
    o.args = {o.program.string(), "--gtest_filter=ProcessRestartChild.RestartsOnce", "an argument"};
    o.env = {{"TAVRO_TEST_RESTART_DIR", tmp_.path().string()}};
    o.out = tavro::platform::Stdio::Null;
    o.err = tavro::platform::Stdio::Null;
    tavro::platform::RunOptions limits;
    // Ends the run if the child hangs or keeps on restarting.
    limits.timeout = 60s;
    auto run = tavro::platform::run(o, limits);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->status.success()) << run->status.code;

    std::ifstream in(tmp_.path() / "starts.txt");
    std::vector<std::string> starts;
    for (std::string l; std::getline(in, l);) starts.push_back(l);
    // One line for each start, so a restart that did not happen or happened more than once shows
    // here.
    ASSERT_EQ(starts.size(), 2u);
    // The restarted program must have received the same arguments, in the same order.
    EXPECT_EQ(starts[0], starts[1]);
    EXPECT_NE(starts[0].find("an argument"), std::string::npos);
    // Read directly after `run` returns, so the second start has to be over by then.
    EXPECT_EQ(read_file(tmp_.path() / "result.txt"), R"({"value":1,"exists":true})");
}

// ---------------------------------------------------------------------------------------------
// Opener and notifications, against a private session bus

TEST(OpenerPlugin, OnlyWebMailAndPhoneLinks) {
    // The scheme is compared without regard to case, and a port or a fragment does no harm.
    for (const char* ok : {"https://example.com/a?b#c", "http://localhost:1420/",
                           "HTTPS://EXAMPLE.COM", "mailto:someone@example.com", "tel:+15551234"}) {
        EXPECT_TRUE(sp::check_openable_url(ok).ok()) << ok;
    }
    // `http:/nohost` has the right scheme but a single slash, and so no host.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ssh://host",
                            "http:/nohost", "not a url", "smb://server/share"}) {
        EXPECT_FALSE(sp::check_openable_url(bad).ok()) << bad;
    }
    Harness h;
    // Shows that the command uses the check and names the refused scheme in its message.
    auto r = h.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "opening file links is not allowed");
    auto with = h.call("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "sh"}});
    EXPECT_FALSE(with.ok());
    // A relative path would depend on the app's working directory, so it is refused.
    auto rel = h.call("plugin:opener|reveal_item_in_dir", {{"path", "relative/file"}});
    EXPECT_FALSE(rel.ok());
}

// A private dbus-daemon with stand-ins of the file manager and the notification service.
class DesktopBus {
  public:
    struct Note {
        std::string app, icon, summary, body, desktop_entry;
        std::vector<std::string> actions;
        uint32_t id = 0;
    };

    // `service_` calls `setup` with this object. It is initialized last, so the lock, the lists
    // and `node_` already exist when that happens.
    explicit DesktopBus(const fs::path& dir)
        : daemon_(dir),
          service_(daemon_.address(), [this](GDBusConnection* c) { return setup(c); }) {}
    bool ready() const { return service_.ready(); }
    const std::string& address() const { return daemon_.address(); }
    // Returns a copy made under the lock, so a test can look through it while `on_call` goes on
    // adding.
    std::vector<std::vector<std::string>> shown() {
        std::lock_guard lock(mu_);
        return shown_;
    }
    std::vector<Note> notes() {
        std::lock_guard lock(mu_);
        return notes_;
    }
    // What the service says when the user clicks a notification or it goes away.
    void invoke_action(uint32_t id, const char* action) {
        emit("ActionInvoked", g_variant_new("(us)", id, action));
    }
    // In the notification specification the second number is the reason for closing, and 2 means
    // that the user dismissed the notification.
    void close_note(uint32_t id) { emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

  private:
    // Serves both interfaces and goes by the method name alone, which works because no name occurs
    // in both.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                        gpointer self_ptr) {
        auto* self = static_cast<DesktopBus*>(self_ptr);
        const std::string m = method;
        if (m == "ShowItems") {
            GVariantIter* iter = nullptr;
            const gchar* startup = nullptr;
            // The `&s` form lends a string that belongs to `params`, hence the copies into
            // `std::string`. The iterator is newly allocated and is freed below.
            g_variant_get(params, "(as&s)", &iter, &startup);
            std::vector<std::string> uris;
            const gchar* u = nullptr;
            while (g_variant_iter_next(iter, "&s", &u)) uris.emplace_back(u);
            g_variant_iter_free(iter);
            std::lock_guard lock(self->mu_);
            // Recorded before the answer is sent, so a caller that has its answer will find the
            // entry in `shown`.
            self->shown_.push_back(uris);
            g_dbus_method_invocation_return_value(inv, nullptr);
        } else if (m == "GetCapabilities") {
            // `body-markup` says that the service reads markup, which is why the tests expect
            // escaped text. `actions` is not listed, and the click test still expects the default
            // action to be sent.
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
        } else if (m == "Notify") {
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            gint32 timeout;
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                          &actions, &hints, &timeout);
            Note n{app, icon, summary, body, "", {}, 0};
            const gchar* entry = nullptr;
            // Without the hint the field stays empty.
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
            for (const gchar* a = nullptr; g_variant_iter_next(actions, "&s", &a);) {
                n.actions.emplace_back(a);
            }
            g_variant_iter_free(actions);
            // `@a{sv}` hands over a reference of its own, which has to be given back.
            g_variant_unref(hints);
            {
                std::lock_guard lock(self->mu_);
                // The ids start at 1, as the specification does not allow 0 as an id.
                n.id = ++self->last_id_;
                self->notes_.push_back(n);
            }
            // Sent after the lock is released and the note is stored, so the caller can look it up
            // as soon as it has the id.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", n.id));
        }
    }

    // Registers the objects first and takes the names last, so a client that sees a name finds the
    // object behind it. Returns false if any step fails.
    bool setup(GDBusConnection* conn) {
        node_.reset(g_dbus_node_info_new_for_xml(R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)",
                                                 nullptr));
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        GDBusNodeInfo* node = node_.get();
        bool ok = node != nullptr;
        if (ok) {
            // `interfaces[0]` and `interfaces[1]` follow the order in the XML above. Swapping the
            // two blocks there would register each under the wrong path.
            ok = g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1",
                                                   node->interfaces[0], &vtable, this, nullptr,
                                                   nullptr) &&
                 g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications",
                                                   node->interfaces[1], &vtable, this, nullptr,
                                                   nullptr);
            for (const char* name :
                 {"org.freedesktop.FileManager1", "org.freedesktop.Notifications"}) {
                // `own_name` stands before `&& ok`, so the second name is requested even if the
                // first was refused.
                ok = own_name(conn, name) && ok;
            }
        }
        return ok;
    }

    void emit(const char* signal, GVariant* params) {
        GDBusConnection* conn_ = service_.connection();
        ASSERT_NE(conn_, nullptr);
        GError* err = nullptr;
        // No destination is named, so the signal goes to whoever listens. The call takes over
        // `params`, which needs no release here.
        g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, params, &err);
        ASSERT_EQ(err, nullptr) << err->message;
        // Sends the signal out before returning, so a test can rely on the order of the signals it
        // triggers.
        g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    }

    // Destroyed after `service_`, which is connected to it.
    PrivateBus daemon_;
    uint32_t last_id_ = 0;
    std::mutex mu_;
    std::vector<std::vector<std::string>> shown_;
    std::vector<Note> notes_;
    std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node_{nullptr,
                                                                            g_dbus_node_info_unref};
    BusService service_;  // last: it stops before the rest goes
};

TEST(DesktopServices, RevealAndNotifyGoOverTheSessionBus) {
    TempDir tmp;
    DesktopBus bus(tmp.path());
    ASSERT_TRUE(bus.ready()) << "no private dbus-daemon";
    ScopedEnv env;
    // Set before the first command that needs the bus, so that no call reaches the desktop of the
    // user who runs the tests.
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());

    // The space and the `#` must be encoded in the URI. A plain `#` would begin a fragment and cut
    // the name short.
    const fs::path file = tmp.path() / "dir with space" / "report #1.txt";
    write_file(file, "x");
    Harness h;
    auto reveal = h.call("plugin:opener|reveal_item_in_dir", {{"path", file.string()}});
    ASSERT_TRUE(reveal.ok()) << reveal.error();
    // The expected URI comes from GLib, so the encoding is not spelled out by hand.
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_EQ(bus.shown(), (std::vector<std::vector<std::string>>{{uri}}));
    g_free(uri);

    auto missing =
        h.call("plugin:opener|reveal_item_in_dir", {{"path", (tmp.path() / "nope").string()}});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("No such file or directory (os error 2)"), std::string::npos);

    auto note =
        h.call("plugin:notification|notify",
               {{"options", {{"title", "Claude finished"}, {"body", "a <b>bold</b> & done"}}}});
    ASSERT_TRUE(note.ok()) << note.error();
    ASSERT_EQ(bus.notes().size(), 1u);
    // A copy is needed: `notes` returns a temporary list.
    const auto n = bus.notes()[0];
    EXPECT_EQ(n.app, "tavro");
    EXPECT_EQ(n.summary, "Claude finished");
    // The service reads markup: the page's text is shown as written.
    EXPECT_EQ(n.body, "a &lt;b&gt;bold&lt;/b&gt; &amp; done");
    EXPECT_EQ(n.desktop_entry, "app.tavro.desktop");
    EXPECT_EQ(*h.call("plugin:notification|is_permission_granted"), true);
    EXPECT_EQ(*h.call("plugin:notification|request_permission"), "granted");
}

// A notification with a click target: the service is offered a default action, and its click
// brings the calling window forward and hands that window the target, once.
TEST(DesktopServices, AClickOnANotificationComesBackToItsWindow) {
    TempDir tmp;
    DesktopBus bus(tmp.path());
    ASSERT_TRUE(bus.ready()) << "no private dbus-daemon";
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());

    std::mutex mu;
    std::vector<std::string> presented;
    sp::PluginOptions options;
    // Takes the lock because the call may come from another thread. The lambda refers to `mu` and
    // `presented`, which are declared before the Harness and so outlive it.
    options.notification.present = [&](const std::string& label) {
        std::lock_guard lock(mu);
        presented.push_back(label);
    };
    Harness h(std::move(options));
    auto main = std::make_shared<RecordingPage>("main");
    auto settings = std::make_shared<RecordingPage>("settings");
    h.bus.add(main);
    h.bus.add(settings);
    const auto clicks = [&] { return main->payloads(sp::kNotificationClickedEvent); };
    // Passes `main` as the calling page, which makes it the window that a click must come back to.
    const auto notify = [&](const Json& target) {
        auto r = h.call("plugin:notification|notify",
                        {{"options",
                          {{"title", "Claude Code needs your input"},
                           {"body", "api <server>"},
                           {"extra", target}}}},
                        main);
        ASSERT_TRUE(r.ok()) << r.error();
    };

    const Json first = {{"tabId", 3}, {"leafId", 7}};
    notify(first);
    ASSERT_EQ(bus.notes().size(), 1u);
    const auto n = bus.notes()[0];
    EXPECT_EQ(n.summary, "Claude Code needs your input");
    EXPECT_EQ(n.body, "api &lt;server&gt;");
    // The actions are one flat list of a key followed by its label, so this is a single action.
    EXPECT_EQ(n.actions, (std::vector<std::string>{"default", "Open"}));

    // Another action, an unknown id: nothing. The click: the target, to the calling window.
    bus.invoke_action(n.id, "dismiss-all");
    // No notification has this id. The `dismiss-all` before it has a valid id but the wrong
    // action.
    bus.invoke_action(n.id + 100, "default");
    bus.invoke_action(n.id, "default");
    // Signals from one sender arrive in the order sent, so the two that must be ignored have gone
    // through before this click shows up. Either of them would appear in the list below.
    ASSERT_TRUE(main->wait([&] { return !clicks().empty(); }));
    EXPECT_EQ(clicks(), (std::vector<Json>{first}));

    // The same click again, and a click on a closed notification, hand nothing on: the next
    // notification's click is the only one that follows.
    const Json second = {{"tabId", 4}, {"leafId", 9}};
    notify(second);
    const Json third = {{"tabId", 5}, {"leafId", 11}};
    notify(third);
    ASSERT_EQ(bus.notes().size(), 3u);
    bus.invoke_action(n.id, "default");
    bus.close_note(bus.notes()[1].id);
    bus.invoke_action(bus.notes()[1].id, "default");
    bus.invoke_action(bus.notes()[2].id, "default");
    // The third click was sent last. Once it is there, the repeated click and the one on the
    // closed notification have had their turn, and a wrong reaction would make the list differ.
    ASSERT_TRUE(main->wait([&] { return clicks().size() == 2; }));
    EXPECT_EQ(clicks(), (std::vector<Json>{first, third}));
    // The second window was on the bus all along: the target goes to the caller and not to every
    // page.
    EXPECT_TRUE(settings->payloads(sp::kNotificationClickedEvent).empty());
    {
        std::lock_guard lock(mu);
        // One entry for each click that counted. The ignored ones must not bring the window
        // forward either.
        EXPECT_EQ(presented, (std::vector<std::string>{"main", "main"}));
    }

    // A notification without a target offers no action; a target must be a map.
    ASSERT_TRUE(h.call("plugin:notification|notify", {{"title", "Tavro finished"}}).ok());
    EXPECT_TRUE(bus.notes().back().actions.empty());
    auto bad = h.call("plugin:notification|notify", {{"title", "x"}, {"extra", 3}});
    EXPECT_FALSE(bad.ok());
}

// Without a file manager on the session bus, the item's folder opens in the desktop's default
// handler for folders: here a stand-in program named by the user's own mimeapps.list, which
// writes down the arguments it was started with.
TEST(DesktopServices, RevealWithoutAFileManagerOpensTheFolderInTheDefaultHandler) {
    TempDir tmp;
    const fs::path data = tmp.path() / "data", config = tmp.path() / "config";
    const fs::path seen = tmp.path() / "seen.txt";
    // The script writes to a `.part` file and then renames it, so `seen.txt` appears only when it
    // is complete. The wait below can therefore go by its existence.
    write_file(tmp.path() / "files-stand-in",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.string() + ".part'\nmv '" +
                   seen.string() + ".part' '" + seen.string() + "'\n",
               true);
    // `%u` is replaced by one item when the program is started, and the entry declares itself for
    // folders.
    write_file(data / "applications" / "files-stand-in.desktop",
               "[Desktop Entry]\nType=Application\nName=Files stand-in\nExec=" +
                   (tmp.path() / "files-stand-in").string() +
                   " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
    write_file(config / "mimeapps.list",
               "[Default Applications]\ninode/directory=files-stand-in.desktop\n");
    ScopedEnv env;
    env.set("XDG_DATA_HOME", data.string());
    // The system's data and configuration folders are pointed at places that do not exist, so no
    // handler installed on the machine can be chosen.
    env.set("XDG_DATA_DIRS", (tmp.path() / "no-system-data").string());
    env.set("XDG_CONFIG_HOME", config.string());
    env.set("XDG_CONFIG_DIRS", (tmp.path() / "no-system-config").string());
    // A bus address where nothing listens: there is no file manager service to ask.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp.path() / "no-bus").string());

    // A shell would split this name at the space and the semicolon and run the part in
    // parentheses. It has to arrive as plain text.
    const fs::path folder = tmp.path() / "a folder; $(touch x)";
    write_file(folder / "it's here.txt", "x");
    Harness h;
    auto reveal =
        h.call("plugin:opener|reveal_item_in_dir", {{"path", (folder / "it's here.txt").string()}});
    ASSERT_TRUE(reveal.ok()) << reveal.error();
    // The handler is a separate process that `reveal` need not wait for, so its output is polled
    // for up to 20 seconds.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(seen) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(seen)) << "the default handler was not started";
    // One argument, the folder itself (a local file is handed over as its path): no shell read
    // the name on the way.
    EXPECT_EQ(read_file(seen), folder.string() + "\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "x"));
}

}  // namespace
