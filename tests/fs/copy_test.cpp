#include "modules/fs/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "fs_test_util.hpp"
#include "ipc_test_util.hpp"
#include "lib/app.hpp"

namespace {

tavro::Result<Json> copy_into(const std::vector<stdfs::path>& sources, const stdfs::path& dest) {
    std::vector<std::string> texts;
    for (const auto& s : sources) texts.push_back(s.string());
    return tfs::fs_copy({texts, dest.string(), kLocal});
}

class FsCopy : public testing::Test {
  protected:
    void SetUp() override {
        src_ = stdfs::canonical(t_.path()) / "src";
        dest_ = stdfs::canonical(t_.path()) / "dest";
        stdfs::create_directories(src_);
        stdfs::create_directories(dest_);
    }
    TempDir t_;
    stdfs::path src_, dest_;
};

TEST_F(FsCopy, CopiesFilesAndWholeFoldersUnderTheirOwnNames) {
    write_file(src_ / "a.txt", "alpha");
    chmod((src_ / "a.txt").c_str(), 0640);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, (src_ / "a.txt").c_str(), times, 0), 0);
    write_file(src_ / "tree" / "x" / "deep.bin", std::string("\0\1\2", 3));
    stdfs::create_directories(src_ / "tree" / "empty");
    stdfs::create_directories(src_ / "ro");
    write_file(src_ / "ro" / "inside", "i");
    chmod((src_ / "ro").c_str(), 0555);

    // A trailing separator does not change the name.
    const auto r = tfs::fs_copy(
        {{(src_ / "a.txt").string(), (src_ / "tree").string() + "/", (src_ / "ro").string()},
         dest_.string(),
         kLocal});
    chmod((src_ / "ro").c_str(), 0755);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(nullptr));

    EXPECT_EQ(read_file(dest_ / "a.txt"), "alpha");
    EXPECT_EQ(mode_of(dest_ / "a.txt"), 0640u);
    struct stat st {};
    ASSERT_EQ(stat((dest_ / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(read_file(dest_ / "tree" / "x" / "deep.bin"), std::string("\0\1\2", 3));
    EXPECT_TRUE(stdfs::is_directory(dest_ / "tree" / "empty"));
    EXPECT_TRUE(stdfs::is_empty(dest_ / "tree" / "empty"));
    // A read-only folder is filled, then made read-only like its source.
    EXPECT_EQ(read_file(dest_ / "ro" / "inside"), "i");
    EXPECT_EQ(mode_of(dest_ / "ro"), 0555u);
    chmod((dest_ / "ro").c_str(), 0755);
    // The sources stay.
    EXPECT_EQ(read_file(src_ / "a.txt"), "alpha");
}

TEST_F(FsCopy, LinksToFoldersAreCopiedAsLinksAndLinksToFilesAsFiles) {
    write_file(src_ / "tree" / "file.txt", "f");
    // A link to its own ancestor would make a copy that follows links copy forever.
    stdfs::create_directory_symlink("..", src_ / "tree" / "up");
    stdfs::create_symlink("file.txt", src_ / "tree" / "flink");
    stdfs::create_directory_symlink(src_ / "tree", src_ / "tree-link");

    const auto r = copy_into({src_ / "tree", src_ / "tree-link"}, dest_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(stdfs::is_symlink(dest_ / "tree" / "up"));
    EXPECT_EQ(stdfs::read_symlink(dest_ / "tree" / "up"), "..");
    EXPECT_FALSE(stdfs::is_symlink(dest_ / "tree" / "flink"));
    EXPECT_EQ(read_file(dest_ / "tree" / "flink"), "f");
    EXPECT_TRUE(stdfs::is_symlink(dest_ / "tree-link"));
    EXPECT_EQ(stdfs::read_symlink(dest_ / "tree-link"), src_ / "tree");
}

TEST_F(FsCopy, Refusals) {
    write_file(src_ / "one", "1");
    write_file(src_ / "two", "2");
    write_file(dest_ / "two", "old");

    // The first failure ends the command; what came before stays copied.
    EXPECT_EQ(error_of(copy_into({src_ / "one", src_ / "two", src_ / "three"}, dest_)),
              "already exists: " + (dest_ / "two").string());
    EXPECT_EQ(read_file(dest_ / "one"), "1");
    EXPECT_EQ(read_file(dest_ / "two"), "old");

    // A missing source: the system's text.
    EXPECT_EQ(error_of(copy_into({src_ / "missing"}, dest_)), os_at(ENOENT, src_ / "missing"));
    EXPECT_FALSE(stdfs::exists(dest_ / "missing"));
    // Sources without a name of their own.
    for (const std::string s : {"/", "/tmp/..", "."}) {
        EXPECT_EQ(error_of(tfs::fs_copy({{s}, dest_.string(), kLocal})), "invalid source: " + s);
    }

    // Into itself, or below itself.
    write_file(src_ / "inner" / "f", "f");
    EXPECT_EQ(error_of(copy_into({src_}, src_)),
              "cannot copy a folder into itself: " + src_.string());
    EXPECT_EQ(error_of(copy_into({src_}, src_ / "inner")),
              "cannot copy a folder into itself: " + src_.string());
    EXPECT_FALSE(stdfs::exists(src_ / "inner" / "src"));
    // A sibling whose name merely begins the same is not inside.
    stdfs::create_directories(t_.path() / "src2");
    EXPECT_TRUE(copy_into({src_ / "inner"}, t_.path() / "src2"));

    // No permission to write in the destination.
    if (geteuid() != 0) {
        const auto locked = t_.path() / "locked";
        stdfs::create_directories(locked);
        chmod(locked.c_str(), 0555);
        EXPECT_EQ(error_of(copy_into({src_ / "one"}, locked)), os_at(EACCES, locked / "one"));
        chmod(locked.c_str(), 0755);
    }

    // A missing destination.
    EXPECT_EQ(error_of(copy_into({src_ / "one"}, t_.path() / "nowhere")),
              os_at(ENOENT, t_.path() / "nowhere" / "one"));
}

TEST_F(FsCopy, SpecialFilesAreRefusedWithoutHanging) {
    ASSERT_EQ(mkfifo((src_ / "pipe").c_str(), 0600), 0);
    stdfs::create_directories(src_ / "withpipe");
    ASSERT_EQ(mkfifo((src_ / "withpipe" / "pipe").c_str(), 0600), 0);
    // Run on another thread with a limit, so that a fault fails the test instead of hanging it.
    auto run = std::async(std::launch::async, [&] {
        return std::make_pair(error_of(copy_into({src_ / "pipe"}, dest_)),
                              error_of(copy_into({src_ / "withpipe"}, dest_)));
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [pipe, inside] = run.get();
    EXPECT_EQ(pipe, "not a regular file: " + (src_ / "pipe").string());
    EXPECT_EQ(inside, "not a regular file: " + (src_ / "withpipe" / "pipe").string());
    EXPECT_FALSE(stdfs::exists(dest_ / "pipe"));
    EXPECT_EQ(error_of(tfs::fs_copy({{"/dev/null"}, dest_.string(), kLocal})),
              "not a regular file: /dev/null");
}

// The holes of a sparse file stay holes: a 2 GiB file with data at both ends copies in a few
// blocks, byte for byte.
TEST_F(FsCopy, KeepsTheHolesOfASparseFile) {
    constexpr off_t kSize = off_t{2} << 30;
    const auto src = src_ / "sparse.bin";
    {
        const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "middle", 6, kSize / 2), 6);
        ASSERT_EQ(::pwrite(fd, "tail", 4, kSize - 4), 4);
        ::close(fd);
    }
    struct stat in {};
    ASSERT_EQ(::stat(src.c_str(), &in), 0);
    if (in.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";

    ASSERT_TRUE(copy_into({src}, dest_));
    const auto copy = dest_ / "sparse.bin";
    struct stat out {};
    ASSERT_EQ(::stat(copy.c_str(), &out), 0);
    EXPECT_EQ(out.st_size, kSize);
    EXPECT_LE(out.st_blocks, in.st_blocks + 64) << "the copy filled its holes";
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[6] = {};
    for (const auto& [at, text] : {std::pair<off_t, std::string>{0, "head"},
                                   {kSize / 2, "middle"},
                                   {kSize - 4, "tail"},
                                   {kSize / 4, std::string(6, '\0')}}) {
        ASSERT_EQ(::pread(fd, buf, text.size(), at), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(std::string(buf, text.size()), text) << "at " << at;
    }
    ::close(fd);
}

// A file that reports size 0 (a /proc file) is read to its end; process memory, which has no
// byte at offset 0, fails to read and leaves no copy.
TEST_F(FsCopy, FilesThatReportNoSizeAreReadToTheirEnd) {
    ASSERT_TRUE(copy_into({"/proc/self/limits"}, dest_));
    EXPECT_NE(read_file(dest_ / "limits").find("Max open files"), std::string::npos);
    EXPECT_FALSE(copy_into({"/proc/self/mem"}, dest_));
    EXPECT_FALSE(stdfs::exists(dest_ / "mem"));
}

// A copy whose caller has left stops between pieces and leaves no partial file behind.
TEST_F(FsCopy, StopsWhenItsCallerLeaves) {
    write_file(src_ / "big.bin", std::string(40u << 20, 'b'));
    const auto target = dest_ / "big.bin";
    // The caller leaves once the first piece has arrived.
    const auto r = tfs::fs_copy({{(src_ / "big.bin").string()}, dest_.string(), kLocal}, [&] {
        struct stat st {};
        return ::stat(target.c_str(), &st) != 0 || st.st_size == 0;
    });
    EXPECT_EQ(error_of(r), tfs::kCopyStopped);
    EXPECT_FALSE(stdfs::exists(target));

    EXPECT_EQ(error_of(tfs::fs_copy({{(src_ / "big.bin").string()}, "", kLocal})),
              "invalid destination: the folder is empty");
}

TEST(FsCopyCommand, ReadsItsArguments) {
    TempDir t;
    write_file(t / "s.txt", "s");
    stdfs::create_directories(t / "d");
    tavro::App app(std::nullopt);
    const auto a = tavro::test::call_command(
        app, "fs_copy",
        Json{{"sources", Json::array({(t / "s.txt").string()})}, {"destDir", (t / "d").string()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(read_file(t / "d" / "s.txt"), "s");
    const auto bad = tavro::test::call_command(app, "fs_copy", Json{{"sources", "x"}});
    EXPECT_FALSE(bad.ok);
}

// A copy may take as long as the tree is large; the serial command thread (the quick ordered
// commands run there) must not be held by it, nor hold it up.
TEST(FsCopyCommand, DoesNotWaitBehindTheSerialCommandThread) {
    TempDir t;
    write_file(t / "s.txt", "s");
    stdfs::create_directories(t / "d");
    tavro::App app(std::nullopt);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    app.dispatcher.add(
        "t_hold", tavro::Mode::Sync,
        [&entered, released](tavro::App&, const tavro::Args&) -> tavro::Result<Json> {
            entered.set_value();
            released.wait();
            return Json(nullptr);
        });
    auto held = std::async(std::launch::async, [&] {
        return tavro::test::call_command(app, "t_hold", Json::object());
    });
    entered.get_future().wait();

    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    auto call = std::make_shared<tavro::Call>();
    call->name = "fs_copy";
    call->payload.json =
        Json{{"sources", Json::array({(t / "s.txt").string()})}, {"destDir", (t / "d").string()}};
    call->reply = std::make_shared<tavro::Reply>(
        [answered](bool ok, std::string) { answered->set_value(ok); });
    app.dispatcher.dispatch(call);
    // A limit only so that a copy queued behind the holder fails the test instead of hanging it.
    const auto status = answer.wait_for(std::chrono::seconds(30));
    release.set_value();
    ASSERT_EQ(status, std::future_status::ready) << "fs_copy waited for the serial thread";
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(read_file(t / "d" / "s.txt"), "s");
    EXPECT_TRUE(held.get().ok);
}

}  // namespace
