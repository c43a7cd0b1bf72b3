// The shared primitives of the ground floor: text helpers, the URL decoder, whole writes,
// atomic replacement and named threads.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "test_util.hpp"

namespace tavro {
namespace {

namespace stdfs = std::filesystem;
using Lines = std::vector<std::string_view>;

TEST(Text, Trim) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {" \t a b \r\n", "a b"}, {" \t", ""}, {"", ""}, {"\v\fx\f\v", "x"},
        {"a\u00a0", "a\u00a0"},  // only ASCII white space
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::trim(in), out) << in;
}

TEST(Text, AsciiLower) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"Content-LENGTH", "content-length"},
        {"ÄÖ stays", "ÄÖ stays"},  // bytes above 0x7F untouched
        {"@[`{", "@[`{"},          // the neighbours of A-Z and a-z
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::ascii_lower(in), out) << in;
    EXPECT_TRUE(text::iequals_ascii("Bearer ", "bEARER "));
    EXPECT_FALSE(text::iequals_ascii("Bearer", "Bearer "));
    EXPECT_FALSE(text::iequals_ascii("@", "`"));
}

TEST(Text, SplitLines) {
    const std::vector<std::pair<std::string_view, Lines>> cases = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},  // no empty line after a final line feed
        {"a\r\n\nb\r\r\n", {"a", "", "b"}},
        {"a\rb\n", {"a\rb"}},  // a carriage return inside a line stays
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::split_lines(in), out) << in;
}

TEST(Text, UrlDecode) {
    struct Case {
        std::string in;
        std::optional<std::string> reject, keep;
    };
    const std::vector<Case> cases = {
        {"plugin%3Aevent%7Cemit", "plugin:event|emit", "plugin:event|emit"},
        {"a%2fb%2F", "a/b/", "a/b/"},
        {"100%", std::nullopt, "100%"},
        {"%4", std::nullopt, "%4"},
        {"%zz%41", std::nullopt, "%zzA"},
        {"a%00b", std::nullopt, std::string("a\0b", 3)},
        {"plain+text", "plain+text", "plain+text"},
        {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::url_decode(c.in), c.reject) << c.in;
        EXPECT_EQ(text::url_decode(c.in, text::BadEscape::Keep), c.keep) << c.in;
    }
}

TEST(Text, HexLower) {
    EXPECT_EQ(text::hex_lower(""), "");
    // Bytes above 0x7f must not sign-extend.
    EXPECT_EQ(text::hex_lower(std::string("\x00\x0f\x7f\x80\xff", 5)), "000f7f80ff");
}

TEST(Files, WriteAllToAPipeAndAClosedOne) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // More than a pipe holds: the write only completes in pieces, as the reader drains it.
    const std::string big(1 << 20, 'x');
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, n);
    });
    EXPECT_EQ(write_all(fds[1], big), 0);
    close(fds[1]);
    reader.join();
    EXPECT_EQ(got.size(), big.size());
    close(fds[0]);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const auto old = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write_all(fds[1], "x"), EPIPE);
    signal(SIGPIPE, old);
    close(fds[1]);
}

mode_t mode_of(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

size_t entries_in(const stdfs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir)) ++n;
    return n;
}

TEST(Files, AtomicWriteModes) {
    struct Case {
        const char* what;
        std::optional<mode_t> before;  // the file's mode before the write; nothing: no file
        std::optional<mode_t> new_file_mode, mode;
        mode_t after;
    };
    const mode_t umask_mode = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return 0666 & ~m;
    }();
    const std::vector<Case> cases = {
        {"a new file is private by default", std::nullopt, 0600, std::nullopt, 0600},
        {"a new file with a mode asked for", std::nullopt, 0640, std::nullopt, 0640},
        {"a new file with the umask's mode", std::nullopt, std::nullopt, std::nullopt, umask_mode},
        {"an existing file keeps its mode", 0640, 0600, std::nullopt, 0640},
        {"an existing executable keeps its mode", 0755, std::nullopt, std::nullopt, 0755},
        {"unless a mode is asked for", 0640, 0600, 0644, 0644},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto file = dir / "settings.json";
        if (c.before) {
            test::write_file(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), *c.before), 0);
        }
        AtomicWriteOptions options;
        options.new_file_mode = c.new_file_mode;
        options.mode = c.mode;
        ASSERT_FALSE(write_file_atomic(file, "new", options)) << c.what;
        EXPECT_EQ(test::read_file(file), "new") << c.what;
        EXPECT_EQ(mode_of(file), c.after) << c.what;
        EXPECT_EQ(entries_in(dir.path()), 1u) << c.what;  // no temporary file left
    }
}

TEST(Files, AtomicWriteFailuresSayWhereAndLeaveNothingBehind) {
    test::TempDir dir;
    struct Case {
        const char* what;
        stdfs::path path;
        AtomicWriteError::Step step;
        int error;
    };
    stdfs::create_directories(dir / "full" / "inside");
    test::write_file(dir / "plain", "x");
    const std::vector<Case> cases = {
        {"a missing folder", dir / "missing" / "file", AtomicWriteError::Step::CreateTemp, ENOENT},
        {"a folder in the file's place", dir / "full", AtomicWriteError::Step::Rename, EISDIR},
        {"a file named as a folder", dir / "plain/", AtomicWriteError::Step::Rename, ENOTDIR},
    };
    for (const auto& c : cases) {
        const size_t before = entries_in(dir.path());
        const auto failed = write_file_atomic(c.path, "x");
        ASSERT_TRUE(failed) << c.what;
        EXPECT_EQ(failed->step, c.step) << c.what;
        EXPECT_EQ(failed->error, c.error) << c.what;
        EXPECT_EQ(entries_in(dir.path()), before) << c.what;
    }
    EXPECT_EQ(test::read_file(dir / "plain"), "x");
}

// The writer is killed inside its write: a child process whose file-size limit lies below the
// new content dies of SIGXFSZ the moment a write crosses it, exactly as a kill would stop it.
// The file keeps its old content (or stays absent) and nothing half-written is left beside it.
TEST(Files, AtomicWriteKilledWhileWritingLeavesTheOldFileAlone) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::optional<std::string> old;  // nothing: no file before
        size_t size;                     // of the new content
        rlim_t limit;                    // the child dies when a write crosses this size
        bool at;                         // through write_file_atomic_at
        bool unnamed_first = true;
        size_t left = 0;  // entries besides the file itself
    };
    const std::vector<Case> cases = {
        {"a replaced file, killed early", "old", 1 << 20, 1, false},
        {"a replaced file, killed late", std::string(4096, 'o'), 1 << 20, (1 << 20) - 1, false},
        {"a new file", std::nullopt, 256 << 10, 4096, false},
        {"in an open folder", "old", 1 << 20, 65536, true},
        // Written under its name from the start, the half-written file stays: what the
        // unnamed first write is there for.
        {"named from the start", "old", 1 << 20, 65536, false, false, 1},
    };
    for (const auto& c : cases) {
        stdfs::remove_all(dir / "d");
        stdfs::create_directories(dir / "d");
        const stdfs::path file = dir / "d" / "file";
        if (c.old) test::write_file(file, *c.old);
        const std::string content(c.size, 'n');
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit lim{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            AtomicWriteOptions options;
            options.unnamed_first = c.unnamed_first;
            if (c.at) {
                const int folder = ::open((dir / "d").c_str(), O_RDONLY | O_DIRECTORY);
                write_file_atomic_at(folder, "file", content, options);
            } else {
                write_file_atomic(file, content, options);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ) << c.what;
        if (c.old) {
            EXPECT_EQ(test::read_file(file), *c.old) << c.what;
        } else {
            EXPECT_FALSE(stdfs::exists(file)) << c.what;
        }
        EXPECT_EQ(entries_in(dir / "d"), (c.old ? 1u : 0u) + c.left) << c.what;
    }
}

TEST(Files, AtomicWriteReplacesALinkInsteadOfWritingThroughIt) {
    test::TempDir dir;
    test::write_file(dir / "target", "target");
    stdfs::create_symlink(dir / "target", dir / "link");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    AtomicWriteOptions options;
    options.temp_prefix = ".link.tmp-";
    EXPECT_FALSE(write_file_atomic_at(folder, "link", "new", options));
    ::close(folder);
    EXPECT_FALSE(stdfs::is_symlink(dir / "link"));
    EXPECT_EQ(test::read_file(dir / "link"), "new");
    EXPECT_EQ(test::read_file(dir / "target"), "target");
}

// A FIFO, a socket or a device node is never replaced by a file, with or without `expect`,
// and no temporary file is left beside it.
TEST(Files, AtomicWriteNeverReplacesASpecialFile) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "socket").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A device node needs the right to make one (root); the null device's numbers.
    const bool device = ::mknod((dir / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    for (const char* name : {"fifo", "socket", "device"}) {
        if (std::string_view(name) == "device" && !device) continue;
        for (const bool expect : {false, true}) {
            AtomicWriteOptions options;
            if (expect) options.expect = "";
            const auto failed = write_file_atomic(dir / name, "x", options);
            ASSERT_TRUE(failed) << name;
            EXPECT_EQ(failed->step, AtomicWriteError::Step::NotRegular) << name;
            struct stat st {};
            ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << name;
        }
    }
    ::close(sock);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, device ? 3u : 2u);
}

// A write that expects the file's bytes replaces nothing else: another program's change (or a
// removal) since the caller read it fails the write and stays.
TEST(Files, AtomicWriteWithExpectReplacesOnlyTheExpectedBytes) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nothing: no file
        std::string expect;
        bool written;
    };
    const std::vector<Case> cases = {
        {"the expected bytes", "base", "base", true},
        {"an empty file expected empty", "", "", true},
        {"other bytes", "theirs", "base", false},
        {"other bytes of the same length", "bAse", "base", false},
        {"a file that grew", "base+", "base", false},
        {"a file that shrank", "bas", "base", false},
        {"no file any more", std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto file = dir / "f.txt";
        if (c.before) test::write_file(file, *c.before);
        AtomicWriteOptions options;
        options.expect = c.expect;
        const auto failed = write_file_atomic(file, "mine", options);
        if (c.written) {
            EXPECT_FALSE(failed) << c.what;
            EXPECT_EQ(test::read_file(file), "mine") << c.what;
        } else {
            ASSERT_TRUE(failed) << c.what;
            EXPECT_EQ(failed->step, AtomicWriteError::Step::Changed) << c.what;
            EXPECT_EQ(failed->error, 0) << c.what;
            if (c.before) {
                EXPECT_EQ(test::read_file(file), *c.before) << c.what;
            } else {
                EXPECT_FALSE(stdfs::exists(file)) << c.what;
            }
        }
        EXPECT_EQ(entries_in(dir.path()), c.before || c.written ? 1u : 0u) << c.what;
    }
}

// The last step swaps the new file in and looks at what came out: a change that arrived after
// the caller's look goes back in place.
TEST(Files, AtomicSwapPutsBackAChangeThatCameMeanwhile) {
    struct Case {
        const char* what;
        std::optional<std::string> on_disk;  // at the swap
        bool swapped;
    };
    const std::vector<Case> cases = {
        {"unchanged", "base", true},
        {"changed meanwhile", "theirs", false},
        {"removed meanwhile", std::nullopt, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.on_disk) test::write_file(dir / "f.txt", *c.on_disk);
        test::write_file(dir / ".tmpABCDEF", "mine");
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        const auto failed = detail::swap_in_if_unchanged(folder, ".tmpABCDEF", "f.txt", "base");
        ::close(folder);
        EXPECT_EQ(!failed, c.swapped) << c.what;
        if (failed) {
            EXPECT_EQ(failed->step, AtomicWriteError::Step::Changed) << c.what;
        }
        if (c.swapped) {
            EXPECT_EQ(test::read_file(dir / "f.txt"), "mine") << c.what;
        } else if (c.on_disk) {
            EXPECT_EQ(test::read_file(dir / "f.txt"), *c.on_disk) << c.what;
        } else {
            EXPECT_FALSE(stdfs::exists(dir / "f.txt")) << c.what;
        }
        EXPECT_FALSE(stdfs::exists(dir / ".tmpABCDEF")) << c.what;
    }
}

TEST(Threads, NamesAreCutToFifteenBytes) {
    for (const std::string name : {"tavro-a-very-long-thread-name", "tavro-short"}) {
        std::string seen;
        {
            auto t = named_jthread(name, [&] {
                char buf[32] = {};
                pthread_getname_np(pthread_self(), buf, sizeof buf);
                seen = buf;
            });
        }
        EXPECT_EQ(seen, name.substr(0, kThreadNameLimit));
    }
}

TEST(Threads, AJoinableThreadIsAskedToStopWhenItGoes) {
    std::atomic<bool> stopped{false};
    {
        auto t = named_jthread("tavro-stop", [&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped.load());
}

TEST(Threads, TrackerWaitsForDetachedAndJoinableThreads) {
    ThreadTracker tracker;
    std::atomic<int> ran{0};
    ASSERT_TRUE(tracker.start("t-detached", [&] { ++ran; }));
    auto joinable = tracker.start_joinable("t-joinable", [&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
        ++ran;
    });
    ASSERT_TRUE(joinable);
    joinable->request_stop();
    tracker.wait_idle();
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace tavro

// Heavy work at most N at once; a waiter whose caller left gives up instead of waiting.
TEST(WorkSlots, AtMostTheCountAndAGoneCallerStopsWaiting) {
    tavro::WorkSlots slots(2);
    const auto always = [] { return true; };
    std::vector<tavro::WorkSlots::Slot> held;
    for (int i = 0; i < 2; ++i) {
        auto s = slots.acquire(always);
        ASSERT_TRUE(s);
        held.push_back(std::move(*s));
    }
    EXPECT_EQ(slots.in_use(), 2u);
    // Full: the waiter keeps asking whether it is still wanted, and leaves when not.
    int asked = 0;
    EXPECT_FALSE(slots.acquire([&] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
    // A caller gone before it asks never takes a slot, free or not.
    held.pop_back();
    EXPECT_FALSE(slots.acquire([] { return false; }));
    // A waiter gets the slot another one gives back.
    auto again = slots.acquire(always);
    ASSERT_TRUE(again);
    held.push_back(std::move(*again));
    std::thread waiter([&] {
        auto s = slots.acquire(always);
        EXPECT_TRUE(s);
    });
    held.clear();
    waiter.join();
    EXPECT_EQ(slots.in_use(), 0u);
}
