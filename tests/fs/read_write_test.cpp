#include "modules/fs/read_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "fs_test_util.hpp"
#include "ipc_test_util.hpp"
#include "lib/app.hpp"

using tavro::test::Answer;

namespace {

std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

Json read(const stdfs::path& p) {
    auto r = tfs::fs_read_file({p.string(), kLocal});
    EXPECT_TRUE(r) << p << ": " << r.error();
    return r ? *r : Json();
}

tavro::Result<Json> write(const stdfs::path& p, const std::string& content) {
    tavro::EventBus bus;
    return tfs::fs_write_file(bus, {p.string(), {content}, kLocal, std::nullopt, std::nullopt});
}

// ---- fs_read_file ---------------------------------------------------------------------------

TEST(FsReadFile, TellsTextFromBinary) {
    TempDir t;
    const std::string valid_tail(9000, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    } cases[] = {
        {"empty", "", true},
        {"crlf", "one\r\ntwo\r\n", true},
        // The byte-order mark stays part of the text.
        {"bom", "\xEF\xBB\xBFh\xC3\xA9llo", true},
        {"zero-first", std::string("\0abc", 4), false},
        {"zero-at-8191", std::string(8191, 'a') + '\0', false},
        // The zero-byte test looks no further than 8192 bytes, and a zero byte is valid UTF-8.
        {"zero-at-8192", std::string(8192, 'a') + '\0' + "tail", true},
        {"invalid-utf8", "caf\xE9", false},
        {"invalid-utf8-late", valid_tail + "\xC3", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"overlong", "\xC0\xAF", false},
        {"utf16-bom", std::string("\xFF\xFEh\0i\0", 6), false},
    };
    for (const auto& c : cases) {
        write_file(t / c.name, c.bytes);
        const Json r = read(t / c.name);
        if (c.text) {
            EXPECT_EQ(
                r.dump(),
                Json({{"kind", "text"}, {"content", c.bytes}, {"size", c.bytes.size()}}).dump())
                << c.name;
        } else {
            EXPECT_EQ(r.dump(), fmt::format(R"({{"kind":"binary","size":{}}})", c.bytes.size()))
                << c.name;
        }
    }
    EXPECT_EQ(read(t / "empty").dump(), R"({"kind":"text","content":"","size":0})");
}

TEST(FsReadFile, SizeLimitIsInclusive) {
    TempDir t;
    const auto p = t / "big.txt";
    write_file(p, std::string(tfs::kTextReadLimit, 'a'));
    const Json r = read(p);
    EXPECT_EQ(r["kind"], "text");
    EXPECT_EQ(r["size"], 10485760u);
    EXPECT_EQ(r["content"].get_ref<const std::string&>().size(), 10485760u);

    // One byte more is not read at all: a sparse file of zeros still answers "toolarge".
    ASSERT_EQ(truncate(p.c_str(), tfs::kTextReadLimit + 1), 0);
    EXPECT_EQ(read(p).dump(), R"({"kind":"toolarge","size":10485761,"limit":10485760})");
    ASSERT_EQ(truncate(p.c_str(), 5'000'000'000), 0);
    EXPECT_EQ(read(p).dump(), R"({"kind":"toolarge","size":5000000000,"limit":10485760})");
}

TEST(FsReadFile, FailuresAndSpecialFiles) {
    TempDir t;
    EXPECT_EQ(error_of(tfs::fs_read_file({(t / "missing").string(), kLocal})),
              os_at(ENOENT, t / "missing"));
    stdfs::create_symlink(t / "nowhere", t / "dangling");
    EXPECT_EQ(error_of(tfs::fs_read_file({(t / "dangling").string(), kLocal})),
              os_at(ENOENT, t / "dangling"));
    stdfs::create_directory(t / "dir");
    EXPECT_EQ(error_of(tfs::fs_read_file({(t / "dir").string(), kLocal})),
              os_at(EISDIR, t / "dir"));

    // Links are followed.
    write_file(t / "real.txt", "via link");
    stdfs::create_symlink("real.txt", t / "link");
    EXPECT_EQ(read(t / "link")["content"], "via link");
}

// Only regular files are read: a FIFO (with or without a writer), a device or a huge sparse file
// never holds the command thread. Each call runs with a time limit so a fault fails, not hangs.
TEST(FsReadFile, SpecialAndHugeFilesAnswerPromptly) {
    TempDir t;
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0600), 0);
    const auto sparse = t / "sparse.txt";
    write_file(sparse, "");
    ASSERT_EQ(truncate(sparse.c_str(), 3LL << 30), 0);
    stdfs::create_symlink("/dev/zero", t / "zero");

    auto answer = [](const std::string& path) {
        auto run = std::async(std::launch::async, [path] {
            auto r = tfs::fs_read_file({path, kLocal});
            return r ? r->dump() : r.error();
        });
        EXPECT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready) << path;
        return run.get();
    };
    const std::string pipe = (t / "pipe").string();
    EXPECT_EQ(answer(pipe), "not a regular file: " + pipe);
    {
        // A writer that holds the FIFO open and sends nothing.
        const int w = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(w, 0);
        EXPECT_EQ(answer(pipe), "not a regular file: " + pipe);
        close(w);
    }
    EXPECT_EQ(answer((t / "zero").string()), "not a regular file: " + (t / "zero").string());
    EXPECT_EQ(answer("/dev/null"), "not a regular file: /dev/null");
    EXPECT_EQ(answer(sparse.string()), R"({"kind":"toolarge","size":3221225472,"limit":10485760})");
    // A file that reports no size (as /proc files do) is read all the same.
    const Json status = Json::parse(answer("/proc/self/status"));
    EXPECT_EQ(status["kind"], "text");
    EXPECT_EQ(status["size"], 0u);
    EXPECT_NE(status["content"].get<std::string>().find("Pid:"), std::string::npos);
}

// ---- fs_write_file --------------------------------------------------------------------------

TEST(FsWriteFile, WritesTheBytesExactly) {
    TempDir t;
    const mode_t old_umask = umask(022);
    // Byte-order mark, CRLF, a euro sign and a zero byte.
    const std::string content(
        "\xEF\xBB\xBF"
        "a\r\nb\n\xE2\x82\xAC\0end",
        15);
    ASSERT_TRUE(write(t / "new.txt", content));
    EXPECT_EQ(read_file(t / "new.txt"), content);
    // A new file gets the usual mode, not the temporary file's private one.
    EXPECT_EQ(mode_of(t / "new.txt"), 0644u);
    umask(old_umask);

    ASSERT_TRUE(write(t / "new.txt", ""));
    EXPECT_EQ(read_file(t / "new.txt"), "");
    // No temporary sibling stays behind.
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"new.txt"});
}

TEST(FsWriteFile, ReplacesTheFileAndKeepsItsMode) {
    TempDir t;
    for (const mode_t mode : {0600, 0640, 0755, 0444 | 0200}) {
        const auto p = t / fmt::format("m{:o}", mode);
        write_file(p, "old");
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
        ASSERT_TRUE(write(p, "new"));
        EXPECT_EQ(read_file(p), "new");
        EXPECT_EQ(mode_of(p), mode) << p;
    }

    // Replaced, never written in place: a reader that opened the old file still sees it whole.
    const auto p = t / "open.txt";
    write_file(p, "the old text");
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(p, "new"));
    char buf[64];
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    close(fd);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "the old text");
    EXPECT_EQ(read_file(p), "new");

    if (geteuid() == 0) {
        // A privileged save keeps the owner, too.
        const auto owned = t / "owned.txt";
        write_file(owned, "old");
        ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(write(owned, "new"));
        struct stat st {};
        ASSERT_EQ(stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// Readers see the old content or the new, never a mix or a short file.
TEST(FsWriteFile, ConcurrentReadersSeeOneWholeVersion) {
    TempDir t;
    const auto p = t / "f.txt";
    const std::string a(300'000, 'a'), b(200'000, 'b');
    write_file(p, a);
    std::atomic<bool> done{false};
    auto writer = std::async(std::launch::async, [&] {
        std::string error;
        for (int i = 0; i < 40 && error.empty(); ++i) {
            if (auto r = write(p, i % 2 ? a : b); !r) error = r.error();
        }
        done = true;
        return error;
    });
    int reads = 0, mixed = 0;
    while (!done || reads == 0) {
        const std::string seen = read_file(p);
        if (seen != a && seen != b) ++mixed;
        ++reads;
    }
    EXPECT_EQ(writer.get(), "");
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"f.txt"});
}

TEST(FsWriteFile, SavesThroughLinksToTheirTarget) {
    TempDir t;
    write_file(t / "real.txt", "old");
    ASSERT_EQ(chmod((t / "real.txt").c_str(), 0640), 0);
    stdfs::create_symlink(t / "real.txt", t / "abs-link");
    stdfs::create_directory(t / "sub");
    stdfs::create_symlink("../real.txt", t / "sub" / "rel-link");

    ASSERT_TRUE(write(t / "abs-link", "one"));
    EXPECT_TRUE(stdfs::is_symlink(t / "abs-link"));
    EXPECT_EQ(read_file(t / "real.txt"), "one");
    ASSERT_TRUE(write(t / "sub" / "rel-link", "two"));
    EXPECT_TRUE(stdfs::is_symlink(t / "sub" / "rel-link"));
    EXPECT_EQ(read_file(t / "real.txt"), "two");
    EXPECT_EQ(mode_of(t / "real.txt"), 0640u);
    EXPECT_EQ(names_in(t / "sub"), std::vector<std::string>{"rel-link"});

    // A dangling link names no file: the save replaces the link, and creates nothing through it.
    stdfs::create_symlink(t / "nowhere", t / "dangling");
    ASSERT_TRUE(write(t / "dangling", "new"));
    EXPECT_FALSE(stdfs::is_symlink(t / "dangling"));
    EXPECT_EQ(read_file(t / "dangling"), "new");
    EXPECT_FALSE(stdfs::exists(t / "nowhere"));
}

TEST(FsWriteFile, FailuresLeaveEverythingAsItWas) {
    TempDir t;
    // A missing folder: the temporary file cannot be made, and it is named in the message.
    const std::string err = error_of(write(t / "missing" / "new.txt", "x"));
    const std::string prefix =
        os_error_text(ENOENT) + " at path \"" + (t / "missing").string() + "/.tmp";
    ASSERT_EQ(err.size(), prefix.size() + 7) << err;
    EXPECT_EQ(err.substr(0, prefix.size()), prefix);
    EXPECT_EQ(err.back(), '"');
    for (char c : err.substr(prefix.size(), 6))
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << err;
    EXPECT_FALSE(stdfs::exists(t / "missing"));

    // A folder is not replaced, and the temporary file is removed again.
    write_file(t / "dir" / "inner.txt", "keep");
    EXPECT_EQ(error_of(write(t / "dir", "x")), os_at(EISDIR, t / "dir"));
    EXPECT_EQ(read_file(t / "dir" / "inner.txt"), "keep");
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"dir"});

    for (const char* path : {"", "/", "//"}) {
        tavro::EventBus bus;
        EXPECT_EQ(
            error_of(tfs::fs_write_file(bus, {path, {"x"}, kLocal, std::nullopt, std::nullopt})),
            "path has no parent")
            << path;
    }
}

// A save that names the text it last read replaces only that text: another program's change
// since, or a removal, is kept, and nothing is announced.
TEST(FsWriteFile, ExpectedTextKeepsAnotherProgramsChange) {
    TempDir t;
    const auto save = [&](const stdfs::path& p, const std::string& expected) {
        tavro::EventBus bus;
        return tfs::fs_write_file(
            bus,
            {p.string(), {"mine"}, kLocal, std::string("editor"), tavro::ContentText{expected}});
    };
    write_file(t / "same.txt", "base");
    ASSERT_TRUE(save(t / "same.txt", "base"));
    EXPECT_EQ(read_file(t / "same.txt"), "mine");

    write_file(t / "theirs.txt", "theirs");
    EXPECT_EQ(error_of(save(t / "theirs.txt", "base")), tfs::kChangedOnDisk);
    EXPECT_EQ(read_file(t / "theirs.txt"), "theirs");

    EXPECT_EQ(error_of(save(t / "gone.txt", "base")), tfs::kChangedOnDisk);
    EXPECT_FALSE(stdfs::exists(t / "gone.txt"));

    // Through a link the text of its target counts, and the link stays.
    stdfs::create_symlink(t / "same.txt", t / "link");
    ASSERT_TRUE(save(t / "link", "mine"));
    EXPECT_TRUE(stdfs::is_symlink(t / "link"));
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"link", "same.txt", "theirs.txt"}));
}

// Runs `body` in a child as the unprivileged user "nobody" when the tests run as root.
std::string as_unprivileged(const std::function<std::string()>& body) {
    if (geteuid() != 0) return body();
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out = setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0
                              ? body()
                              : "setresuid failed";
        (void)!::write(fds[1], out.data(), out.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// A file its user may not write is refused, as a read-only file is, although the folder
// would allow replacing it.
TEST(FsWriteFile, ReadOnlyFilesAreRefused) {
    TempDir t;
    ASSERT_EQ(chmod(t.path().c_str(), 0777), 0);
    const auto p = t / "ro.txt";
    write_file(p, "old");
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(as_unprivileged([&] { return error_of(write(p, "new")); }), os_at(EACCES, p));
    EXPECT_EQ(read_file(p), "old");
    EXPECT_EQ(names_in(t.path()), std::vector<std::string>{"ro.txt"});
}

// A WSL path maps to a UNC path, which names nothing here; it must never be taken relative
// to the current folder. Relative local paths are.
TEST(FsReadWrite, WslPathsAreNotFoundAndRelativePathsUseTheCurrentFolder) {
    TempDir t;
    const auto old_cwd = stdfs::current_path();
    stdfs::current_path(t.path());
    const auto wsl = WorkspaceEnv::wsl("Ubuntu");
    tavro::EventBus bus;
    const auto host = tavro::workspace::to_host_path("/home/me/x", wsl);
    EXPECT_EQ(error_of(tfs::fs_read_file({"/home/me/x", wsl})), os_at(ENOENT, host));
    EXPECT_EQ(
        error_of(tfs::fs_write_file(bus, {"/home/me/x", {"x"}, wsl, std::nullopt, std::nullopt})),
        os_at(ENOENT, host));
    EXPECT_TRUE(stdfs::is_empty(t.path()));

    const auto r =
        tfs::fs_write_file(bus, {"rel.txt", {"here"}, kLocal, std::nullopt, std::nullopt});
    stdfs::current_path(old_cwd);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(t / "rel.txt"), "here");
}

// ---- through the dispatcher -----------------------------------------------------------------

class FsWriteCommands : public testing::Test {
  protected:
    FsWriteCommands() : app_(std::string("/launch")) { app_.events.add(conn_); }

    Answer call(const std::string& name, Json payload) {
        return tavro::test::call_command(app_, name, std::move(payload), conn_);
    }

    // Events as (name, payload text).
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(conn_->mu);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [name, payload] : conn_->events) out.emplace_back(name, payload.dump());
        return out;
    }

    TempDir t_;
    std::shared_ptr<tavro::test::RecordingPage> conn_ =
        std::make_shared<tavro::test::RecordingPage>("settings");
    tavro::App app_;
};

TEST_F(FsWriteCommands, WriteAnnouncesThePathAsGivenAndItsSource) {
    // The event repeats the caller's path, not a normalized one.
    const std::string path = t_.path().string() + "//a.txt";
    struct Case {
        Json source;  // absent when discarded
        std::string payload;
    } cases[] = {
        {Json::value_t::discarded, fmt::format(R"({{"path":"{}"}})", path)},
        {nullptr, fmt::format(R"({{"path":"{}"}})", path)},
        {"editor", fmt::format(R"({{"path":"{}","source":"editor"}})", path)},
        {"theme", fmt::format(R"({{"path":"{}","source":"theme"}})", path)},
    };
    for (const auto& c : cases) {
        Json args = {{"path", path}, {"content", "v"}};
        if (!c.source.is_discarded()) args["source"] = c.source;
        const Answer a = call("fs_write_file", args);
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(a.value, Json(nullptr));
        const auto seen = events();
        ASSERT_EQ(seen.size(), 1u) << c.payload;
        EXPECT_EQ(seen[0].first, "fs:file-written");
        EXPECT_EQ(seen[0].second, c.payload);
        std::lock_guard lock(conn_->mu);
        conn_->events.clear();
    }
    EXPECT_EQ(read_file(t_ / "a.txt"), "v");

    const Answer read = call("fs_read_file", {{"path", path}, {"workspace", nullptr}});
    ASSERT_TRUE(read.ok) << read.value;
    EXPECT_EQ(read.value.dump(), R"({"kind":"text","content":"v","size":1})");

    // A failed save announces nothing.
    const Answer failed =
        call("fs_write_file", {{"path", (t_ / "no/x").string()}, {"content", ""}});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(events().empty());

    // Neither does one refused because the file is not the text the caller expected.
    const Answer changed =
        call("fs_write_file", {{"path", path}, {"content", "w"}, {"expected", "not v"}});
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(changed.value, Json(tfs::kChangedOnDisk));
    EXPECT_TRUE(events().empty());
    const Answer expected =
        call("fs_write_file", {{"path", path}, {"content", "w"}, {"expected", "v"}});
    ASSERT_TRUE(expected.ok) << expected.value;
    EXPECT_EQ(read_file(t_ / "a.txt"), "w");
}

TEST_F(FsWriteCommands, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    const std::string path = (t_ / "x.txt").string();
    const auto invalid = [](const char* key, const char* command, const std::string& detail) {
        return Json(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail));
    };
    struct Case {
        const char* command;
        Json args;
        Json error;
    } cases[] = {
        {"fs_read_file", Json::object(),
         invalid("path", "fs_read_file", "command fs_read_file missing required key path")},
        {"fs_read_file",
         {{"path", 1}},
         invalid("path", "fs_read_file", "invalid type: integer `1`, expected a string")},
        {"fs_write_file",
         {{"path", path}},
         invalid("content", "fs_write_file", "command fs_write_file missing required key content")},
        {"fs_write_file",
         {{"path", path}, {"content", nullptr}},
         invalid("content", "fs_write_file", "invalid type: null, expected a string")},
        {"fs_write_file",
         {{"content", "x"}},
         invalid("path", "fs_write_file", "command fs_write_file missing required key path")},
        {"fs_write_file",
         {{"path", path}, {"content", "x"}, {"source", 7}},
         invalid("source", "fs_write_file", "invalid type: integer `7`, expected a string")},
        {"fs_write_file",
         {{"path", path}, {"content", "x"}, {"workspace", {{"kind", "nope"}}}},
         Json::value_t::discarded},
    };
    for (const auto& c : cases) {
        const Answer a = call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.args;
        if (!c.error.is_discarded()) {
            EXPECT_EQ(a.value, c.error) << c.args;
        }
    }
    EXPECT_FALSE(stdfs::exists(path));
    EXPECT_TRUE(events().empty());
}

}  // namespace
