/*
 * Runs the file commands (stat, canonicalize, rename, create, delete to the trash, image read,
 * pasted image) against real files in temporary folders, first as direct calls and at the end
 * through the app's dispatcher. A test builds a small tree, calls a command and compares the reply
 * or the exact error text, so key order and wording are pinned too. Some state belongs to the
 * whole process: the runtime folder set before the tests, XDG_DATA_HOME in the trash tests, the
 * current folder, and the counter in the names of pasted images. Tests that change the environment
 * or the current folder put it back before later tests run.
 */
#include "modules/fs/file_ops.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/errors.hpp"
#include "fs_test_util.hpp"
#include "lib/app.hpp"
#include "platform/folders.hpp"

namespace {

// Pasted images go below the app's private temporary folder: point it at a folder of the test.
class PrivateRuntimeDir : public testing::Environment {
  public:
    // The last argument makes setenv replace a value inherited from the user's session; with 0 the
    // pasted images would land in the real runtime folder.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }

  private:
    TempDir dir_;
};
// Registered during static initialisation, so SetUp runs before the first test. GoogleTest takes
// ownership of the object, hence the plain new without a delete; the variable exists only to make
// the call happen.
[[maybe_unused]] auto* const kRuntime = testing::AddGlobalTestEnvironment(new PrivateRuntimeDir);

// UTIME_OMIT leaves the access time alone, and the flags of 0 follow links. A failed ASSERT here
// leaves only this helper; the calling test goes on.
void set_mtime(const stdfs::path& p, time_t sec, long nsec) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Looks at the entry itself, so a dangling link counts as present. Plain stdfs::exists(p) follows
// links and would report such a link as gone.
bool lexists(const stdfs::path& p) {
    return stdfs::exists(stdfs::symlink_status(p));
}

// ---- fs_stat --------------------------------------------------------------------------------

TEST(FsStat, ReportsSizeMtimeAndKindInOrder) {
    TempDir t;
    write_file(t / "a.txt", "hello");
    // 123999999 ns is 123 ms and a large rest. The expected 1700000000123 shows that the rest is
    // cut off; rounding would give 124.
    set_mtime(t / "a.txt", 1700000000, 123999999);
    auto r = tfs::fs_stat({(t / "a.txt").string(), kLocal});
    // Must be an ASSERT: the next line dereferences the result, which holds no value after an
    // error.
    ASSERT_TRUE(r) << r.error();
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(r->dump(), R"({"size":5,"mtime":1700000000123,"kind":"file"})");

    stdfs::create_directory(t / "d");
    EXPECT_EQ((*tfs::fs_stat({(t / "d").string(), kLocal}))["kind"], "dir");

    // Links are followed: a link reports its target.
    stdfs::create_directory_symlink(t / "d", t / "link-to-d");
    EXPECT_EQ((*tfs::fs_stat({(t / "link-to-d").string(), kLocal}))["kind"], "dir");
    stdfs::create_symlink(t / "a.txt", t / "link-to-a");
    EXPECT_EQ((*tfs::fs_stat({(t / "link-to-a").string(), kLocal}))["size"], 5);

    write_file(t / "old.txt", "x");
    set_mtime(t / "old.txt", -157766400, 0);  // 1965
    // A time before 1970 would be negative in milliseconds; the reply gives 0 for it.
    EXPECT_EQ((*tfs::fs_stat({(t / "old.txt").string(), kLocal}))["mtime"], 0);
}

TEST(FsStat, MissingPathsAnswerTheSystemError) {
    TempDir t;
    stdfs::create_symlink(t / "nowhere", t / "dangling");
    for (const char* name : {"missing", "dangling"}) {
        // For the dangling link the error names the link that was asked for, not the target that
        // is missing.
        EXPECT_EQ(error_of(tfs::fs_stat({(t / name).string(), kLocal})), os_at(ENOENT, t / name));
    }
}

// ---- fs_rename ------------------------------------------------------------------------------

TEST(FsCanonicalize, ResolvesLinksAndDotsToADisplayPath) {
    TempDir t;
    // The temporary folder may itself be reached through a link. Without resolving it first, the
    // expected paths below could differ from the reply for that reason alone.
    const auto real = stdfs::canonical(t.path());
    stdfs::create_directories(real / "a" / "b");
    stdfs::create_directory_symlink(real / "a", real / "link");
    // Traced: link leads to a, b/.. comes back to a, and the last b gives real/a/b.
    const auto r = tfs::fs_canonicalize({(real / "link" / "b" / ".." / "b").string(), kLocal});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json((real / "a" / "b").string()));
    // This command's error is the bare system text, without the " at path" part that os_at adds
    // for the others.
    EXPECT_EQ(error_of(tfs::fs_canonicalize({(real / "missing").string(), kLocal})),
              os_error_text(ENOENT));
}

TEST(FsRename, MovesFilesAndFolders) {
    TempDir t;
    write_file(t / "src" / "inner.txt", "x");
    ASSERT_TRUE(tfs::fs_rename({(t / "src").string(), (t / "dst").string(), kLocal}));
    EXPECT_FALSE(lexists(t / "src"));
    EXPECT_EQ(read_file(t / "dst" / "inner.txt"), "x");

    // A link is renamed itself.
    stdfs::create_symlink(t / "dst", t / "l1");
    ASSERT_TRUE(tfs::fs_rename({(t / "l1").string(), (t / "l2").string(), kLocal}));
    // Had the rename followed the link, the folder dst would have moved and l2 would be a folder,
    // not a link.
    EXPECT_TRUE(stdfs::is_symlink(t / "l2"));
}

TEST(FsRename, RefusesWithoutChangingAnything) {
    TempDir t;
    write_file(t / "a", "A");
    write_file(t / "b", "B");
    stdfs::create_symlink(t / "nowhere", t / "dangling");
    const auto p = [&](const char* n) { return (t / n).string(); };
    // The rows share one set of entries (a, b and dangling) and run one after another, which works
    // because a refusal changes nothing. The last row shows that a missing parent folder is
    // reported with the full target path, not with the parent's.
    struct Case {
        std::string from, to, error;
    } cases[] = {
        // The source is checked first.
        {p("missing"), p("b"), "not found: " + p("missing")},
        {p("a"), p("b"), "already exists: " + p("b")},
        // Existence follows links.
        {p("dangling"), p("c"), "not found: " + p("dangling")},
        // A dangling link at the target is still not replaced.
        {p("a"), p("dangling"), os_at(EEXIST, p("dangling"))},
        {p("a"), p("no-dir/c"), os_at(ENOENT, p("no-dir/c"))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(tfs::fs_rename({c.from, c.to, kLocal})), c.error)
            << c.from << " -> " << c.to;
    }
    // Checked once after the whole table: b still holding "B" rules out an overwrite by any row,
    // and a still holding "A" rules out a move.
    EXPECT_EQ(read_file(t / "a"), "A");
    EXPECT_EQ(read_file(t / "b"), "B");
    EXPECT_TRUE(stdfs::is_symlink(t / "dangling"));
}

// ---- fs_create_dir / fs_create_file ---------------------------------------------------------

TEST(FsCreate, DirCreatesMissingParentsAndRefusesExistingPaths) {
    TempDir t;
    ASSERT_TRUE(tfs::fs_create_dir({(t / "a/b/c").string(), kLocal}));
    EXPECT_TRUE(stdfs::is_directory(t / "a/b/c"));
    // A trailing slash is accepted and adds no extra level.
    ASSERT_TRUE(tfs::fs_create_dir({(t / "x/y/").string(), kLocal}));
    EXPECT_TRUE(stdfs::is_directory(t / "x/y"));

    write_file(t / "f", "");
    EXPECT_EQ(error_of(tfs::fs_create_dir({(t / "f").string(), kLocal})),
              "already exists: " + (t / "f").string());
    // An existing folder is refused just like an existing file, so a caller can tell that it made
    // the folder itself.
    EXPECT_EQ(error_of(tfs::fs_create_dir({(t / "a/b").string(), kLocal})),
              "already exists: " + (t / "a/b").string());
    // f is a file, so nothing can exist below it. The existence check finds nothing, and the
    // refusal is the system's ENOTDIR with the whole requested path.
    EXPECT_EQ(error_of(tfs::fs_create_dir({(t / "f/sub").string(), kLocal})),
              os_at(ENOTDIR, t / "f/sub"));
}

TEST(FsCreate, FileIsNewAndEmptyAndNeedsItsParent) {
    TempDir t;
    ASSERT_TRUE(tfs::fs_create_file({(t / "new.txt").string(), kLocal}));
    EXPECT_TRUE(stdfs::is_regular_file(t / "new.txt"));
    EXPECT_EQ(stdfs::file_size(t / "new.txt"), 0u);

    write_file(t / "full.txt", "keep");
    EXPECT_EQ(error_of(tfs::fs_create_file({(t / "full.txt").string(), kLocal})),
              "already exists: " + (t / "full.txt").string());
    // The content shows that the refused call did not open the file in a way that empties it.
    EXPECT_EQ(read_file(t / "full.txt"), "keep");

    EXPECT_EQ(error_of(tfs::fs_create_file({(t / "missing/new.txt").string(), kLocal})),
              os_at(ENOENT, t / "missing/new.txt"));
    // Unlike fs_create_dir, this command makes no parent folders, and a failed call leaves none
    // behind.
    EXPECT_FALSE(lexists(t / "missing"));

    // A dangling link counts as absent, but nothing is created through it.
    stdfs::create_symlink(t / "target.txt", t / "dangling");
    // The answer has the system's wording and not "already exists: ", because the existence check
    // follows the link and finds nothing; the creation itself then refuses the name.
    EXPECT_EQ(error_of(tfs::fs_create_file({(t / "dangling").string(), kLocal})),
              os_at(EEXIST, t / "dangling"));
    EXPECT_FALSE(lexists(t / "target.txt"));
}

// A WSL path maps to a UNC path, which names nothing here; it must never be taken relative
// to the current folder.
TEST(FsCommands, WslPathsAreNotFoundAndNeverTouchTheCurrentFolder) {
    TempDir t;
    const auto old_cwd = stdfs::current_path();
    // The current folder is now an empty one of this test, so a command that took the host path as
    // relative would leave an entry that the is_empty check finds.
    stdfs::current_path(t.path());
    const auto env = WorkspaceEnv::wsl("Ubuntu");
    const std::string host = tavro::workspace::to_host_path("/home/me/x", env).string();
    // The test proves something only while the mapped path is relative on this platform; an
    // absolute one could not touch the current folder anyway.
    ASSERT_FALSE(stdfs::path(host).is_absolute());
    const std::string enoent = os_at(ENOENT, host);

    EXPECT_EQ(error_of(tfs::fs_stat({"/home/me/x", env})), enoent);
    EXPECT_EQ(error_of(tfs::fs_create_file({"/home/me/x", env})), enoent);
    EXPECT_EQ(error_of(tfs::fs_create_dir({"/home/me/x", env})), enoent);
    EXPECT_EQ(error_of(tfs::fs_delete({"/home/me/x", env})), enoent);
    EXPECT_EQ(error_of(tfs::fs_rename({"/home/me/x", "/home/me/y", env})), "not found: " + host);
    EXPECT_TRUE(stdfs::is_empty(t.path()));
    // The current folder belongs to the process, so it is put back before t goes out of scope and
    // before other tests run.
    stdfs::current_path(old_cwd);
}

// ---- fs_delete ------------------------------------------------------------------------------

class FsDelete : public testing::Test {
  protected:
    // Gives each test its own home trash: items are made below work and end up in data/Trash, away
    // from the user's real one. Only work is created here; data is left missing, so the first
    // delete has to make the trash folders itself.
    void SetUp() override {
        // Canonical, because the tests compare these paths as text with the Path= lines of the
        // trash, and a link above the temporary folder could make them differ.
        work_ = stdfs::canonical(t_.path()) / "work";
        stdfs::create_directories(work_);
        data_ = stdfs::canonical(t_.path()) / "data";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
    }
    // The variable outlives the fixture, so without this later tests would use a trash path below
    // this test's folder.
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // Below it, files holds the trashed items and info holds one record for each, named after the
    // item with .trashinfo added.
    stdfs::path trash() const { return data_ / "Trash"; }

    // Checks the whole text of a record: regex_match allows nothing before or after, and `.` does
    // not match a newline, so Path= must be a single line. The date depends on the run, so only
    // its shape is checked.
    static void expect_info(const stdfs::path& info, const std::string& path_value) {
        // Kept in a named string because the match results in m point into it.
        const std::string text = read_file(info);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            text, m,
            std::regex("\\[Trash Info\\]\nPath=(.*)\n"
                       "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
            << text;
        EXPECT_EQ(m[1].str(), path_value);
    }

    TempDir t_;
    stdfs::path work_, data_;
};

TEST_F(FsDelete, MovesTheItemToTheHomeTrashWithItsInfo) {
    // The name holds three cases for the encoding of Path=: the blank becomes %20, the percent
    // sign %25, and é, two bytes in UTF-8, %C3%A9. The entries in files and info keep the plain
    // name.
    const auto item = work_ / "my file%é.txt";
    write_file(item, "content");
    ASSERT_TRUE(tfs::fs_delete({item.string(), kLocal}));
    EXPECT_FALSE(lexists(item));
    EXPECT_EQ(read_file(trash() / "files" / "my file%é.txt"), "content");
    expect_info(trash() / "info" / "my file%é.txt.trashinfo",
                work_.string() + "/my%20file%25%C3%A9.txt");
    EXPECT_EQ(mode_of(trash() / "info" / "my file%é.txt.trashinfo"), 0600u);

    // The same name again gets a fresh name, and both stay restorable.
    write_file(item, "second");
    ASSERT_TRUE(tfs::fs_delete({item.string(), kLocal}));
    EXPECT_EQ(read_file(trash() / "files" / "my file%é.txt"), "content");
    // The number goes before the extension: "my file%é.txt" becomes "my file%é.2.txt". The record
    // of the second item still gives the original path, since that is where it has to be restored.
    EXPECT_EQ(read_file(trash() / "files" / "my file%é.2.txt"), "second");
    expect_info(trash() / "info" / "my file%é.2.txt.trashinfo",
                work_.string() + "/my%20file%25%C3%A9.txt");
}

TEST_F(FsDelete, FoldersAndLinksGoWhole) {
    write_file(work_ / "dir" / "inner.txt", "x");
    write_file(work_ / "target.txt", "t");
    stdfs::create_symlink(work_ / "target.txt", work_ / "link");
    stdfs::create_symlink(work_ / "nowhere", work_ / "dangling");
    stdfs::create_directories(work_ / "target-dir");
    write_file(work_ / "target-dir" / "kept.txt", "kept");
    stdfs::create_directory_symlink(work_ / "target-dir", work_ / "dirlink");

    for (const char* name : {"dir", "link", "dangling", "dirlink"}) {
        // A relative path is taken from the current folder.
        const auto old_cwd = stdfs::current_path();
        stdfs::current_path(work_);
        const auto r = tfs::fs_delete({name, kLocal});
        // Put back before the result is checked, because a failing ASSERT would leave the test
        // with the process still in the work folder.
        stdfs::current_path(old_cwd);
        ASSERT_TRUE(r) << name << ": " << r.error();
        EXPECT_FALSE(lexists(work_ / name)) << name;
        // Must not follow links: dangling still points nowhere once it is in the trash, and
        // stdfs::exists would call it missing.
        EXPECT_TRUE(lexists(trash() / "files" / name)) << name;
        // The recorded path is absolute although the command was given a bare name; a relative one
        // could not be restored from elsewhere.
        expect_info(trash() / "info" / (std::string(name) + ".trashinfo"), (work_ / name).string());
    }
    EXPECT_EQ(read_file(trash() / "files" / "dir" / "inner.txt"), "x");
    // The link went to the trash, its target stayed.
    EXPECT_TRUE(stdfs::is_symlink(trash() / "files" / "link"));
    EXPECT_EQ(read_file(work_ / "target.txt"), "t");
    // A link to a folder goes alone; the folder and its entries stay.
    EXPECT_TRUE(stdfs::is_symlink(trash() / "files" / "dirlink"));
    EXPECT_EQ(read_file(work_ / "target-dir" / "kept.txt"), "kept");
}

TEST_F(FsDelete, FailuresLeaveTheItemInPlace) {
    const auto missing = (work_ / "missing").string();
    EXPECT_EQ(error_of(tfs::fs_delete({missing, kLocal})), os_at(ENOENT, missing));

    // A folder that holds the trash cannot go into it.
    stdfs::create_directories(data_);
    // The trash is data/Trash, so this would move a folder into its own subfolder. The text names
    // the folder, and the check after it shows that the folder is still there.
    EXPECT_EQ(error_of(tfs::fs_delete({data_.string(), kLocal})),
              "cannot move " + data_.string() + " to the trash: it holds the trash folder");
    EXPECT_TRUE(stdfs::is_directory(data_));

    // No usable trash: an error, never a permanent delete.
    stdfs::remove_all(trash());
    // A plain file in the trash's place makes it unusable for root as well, which taking away
    // permissions would not do.
    write_file(trash(), "not a folder");
    const auto item = work_ / "keep.txt";
    write_file(item, "k");
    EXPECT_EQ(error_of(tfs::fs_delete({item.string(), kLocal})),
              "cannot move " + item.string() + " to the trash: the trash folder " +
                  trash().string() + " is not a folder");
    EXPECT_EQ(read_file(item), "k");
}

// Items on another file system go to that file system's own trash, named after the user.
TEST_F(FsDelete, OtherFileSystemsUseTheirTopFolderTrash) {
    struct stat shm {
    }, here{};
    // A different st_dev is what makes this another file system. If the work folder is itself on
    // the same one as /dev/shm, the home trash would be used and there is nothing to test.
    if (stat("/dev/shm", &shm) != 0 || stat(work_.c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "no second writable file system";
    }
    const stdfs::path top = "/dev/shm";
    // lstat also finds a dangling link of that name. shm serves only as scratch space here, as the
    // device numbers have been compared already.
    if (lstat((top / ".Trash").c_str(), &shm) == 0) {
        GTEST_SKIP() << "an administrator's /dev/shm/.Trash is in use";
    }
    const TempDir on_shm(top);
    const stdfs::path dir = on_shm.path();
    // A name of this run only, so that other runs never collide in the shared trash.
    const std::string name = dir.filename().string() + ".txt";
    write_file(dir / name, "on shm");
    const stdfs::path trash = top / (".Trash-" + std::to_string(geteuid()));

    // EXPECT and not ASSERT, so that the clean-up below still runs after a failure; the trash lies
    // outside on_shm and stays behind otherwise.
    const auto r = tfs::fs_delete({(dir / name).string(), kLocal});
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(trash / "files" / name), "on shm");
    // Path= is relative to the top folder there.
    expect_info(trash / "info" / (name + ".trashinfo"), dir.filename().string() + "/" + name);
    EXPECT_EQ(mode_of(trash), 0700u);
    // The two entries are removed by name. The loop then takes files and info before their parent,
    // since rmdir works only on an empty folder.
    stdfs::remove(trash / "files" / name);
    stdfs::remove(trash / "info" / (name + ".trashinfo"));
    // Only removes what is empty: never someone's trashed items.
    for (const auto& d : {trash / "files", trash / "info", trash}) rmdir(d.c_str());
}

// ---- fs_read_image_base64 -------------------------------------------------------------------

TEST(FsReadImage, MediaTypeComesFromTheExtension) {
    TempDir t;
    // The length is given because the data contains a zero byte, at which a string built from the
    // bare literal would end.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    // The same bytes go under each name, so only the name can decide. Case is ignored and the last
    // extension counts, so "j.png.txt" is refused. A name that only starts with a dot has no
    // extension: ".png" is refused, while "..png" is "." with the extension png.
    struct Case {
        const char* name;
        const char* media_type;  // null: unsupported
    } cases[] = {
        {"a.png", "image/png"},     {"b.JPG", "image/jpeg"},  {"c.jpeg", "image/jpeg"},
        {"d.GiF", "image/gif"},     {"e.webp", "image/webp"}, {"f.bmp", "image/bmp"},
        {"g.svg", "image/svg+xml"}, {"..png", "image/png"},   {"h.tiff", nullptr},
        {".png", nullptr},          {"noext", nullptr},       {"i.", nullptr},
        {"j.png.txt", nullptr},
    };
    for (const auto& c : cases) {
        const auto p = t / c.name;
        write_file(p, bytes);
        auto r = tfs::fs_read_image_base64({p.string()});
        if (!c.media_type) {
            EXPECT_EQ(error_of(r), "Unsupported image type: " + p.string()) << c.name;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        // The 10 bytes are three groups of three and one byte left over: 4 * 4 = 16 characters,
        // the last two of them padding.
        EXPECT_EQ(r->dump(), std::string(R"({"media_type":")") + c.media_type +
                                 R"(","base64":"iVBORw0KGgoA/w==","size":10})");
    }
    EXPECT_EQ(error_of(tfs::fs_read_image_base64({(t / "missing.png").string()})),
              os_at(ENOENT, t / "missing.png"));
    stdfs::create_directory(t / "folder.png");
    // A folder answers EISDIR, unlike the pipe and the device in the last image-read test, which
    // answer "not a regular file".
    EXPECT_EQ(error_of(tfs::fs_read_image_base64({(t / "folder.png").string()})),
              os_at(EISDIR, t / "folder.png"));
}

TEST(FsReadImage, SizeLimitIsInclusive) {
    TempDir t;
    const auto p = t / "big.png";
    write_file(p, "");
    // truncate lengthens the empty file with zero bytes to exactly the limit, without the test
    // writing 20 MiB.
    ASSERT_EQ(truncate(p.c_str(), tfs::kImageReadLimit), 0);
    auto r = tfs::fs_read_image_base64({p.string()});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["size"], 20971520u);
    const std::string b64 = (*r)["base64"];
    // 20971520 zero bytes: 6990506 whole groups and two bytes, "AAA=".
    EXPECT_EQ(b64.size(), 27962028u);
    // A zero byte encodes to "A" only, so the first other character must be the single "=" at the
    // very end.
    EXPECT_EQ(b64.find_first_not_of('A'), b64.size() - 1);

    // One byte over the limit is refused, and the message gives the real size of the file.
    ASSERT_EQ(truncate(p.c_str(), tfs::kImageReadLimit + 1), 0);
    EXPECT_EQ(error_of(tfs::fs_read_image_base64({p.string()})),
              "Image too large (20971521 bytes, limit 20971520)");
}

TEST(FsReadImage, SpecialFilesCannotHoldTheCommand) {
    TempDir t;
    const std::string pipe = (t / "pipe.png").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = (t / "zero.png").string();
    stdfs::create_symlink("/dev/zero", zero);
    // Opening a pipe without a writer blocks, and /dev/zero has no end, so the reads run on
    // another thread and a stuck one is reported after 30 seconds. zero.png is a link, which shows
    // that the kind of the target counts while the error names the link.
    auto run = std::async(std::launch::async, [&] {
        return std::vector<std::string>{error_of(tfs::fs_read_image_base64({pipe})),
                                        error_of(tfs::fs_read_image_base64({zero}))};
    });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(run.get(), (std::vector<std::string>{"not a regular file: " + pipe,
                                                   "not a regular file: " + zero}));
}

// ---- fs_write_temp_image --------------------------------------------------------------------

// The only test that writes pasted images, so the process's counter starts at 0 here.
TEST(FsWriteTempImage, WritesPrivateNumberedFiles) {
    const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
    const std::string b64 = tavro::base64::encode(bytes);

    // Refusals do not take a number.
    const std::pair<std::string, std::string> refused[] = {
        {b64, "IMAGE/PNG"},
        {b64, "image/jpg"},
        {b64, "image/png "},
        {b64, ""},
    };
    // The type must match exactly: upper case, the short form jpg, a trailing blank and an empty
    // type are refused. File extensions in fs_read_image_base64 are matched more loosely.
    for (const auto& [data, type] : refused) {
        EXPECT_EQ(error_of(tfs::fs_write_temp_image({data, type})),
                  "Unsupported image type: " + type);
    }
    // Four ways to be malformed: missing padding, a data URL in front, a leading blank, and
    // leftover bits that are not zero. In the last one "x" (49) replaces "w" (48) and sets a bit
    // beyond the one byte which that group holds.
    for (const std::string& data :
         std::vector<std::string>{"iVBORw0KGgoA/w", "data:image/png;base64," + b64, " " + b64,
                                  std::string("iVBORw0KGgoA/x==")}) {
        // The decoder's own message is passed on unchanged, so the expected text is taken from it.
        EXPECT_EQ(error_of(tfs::fs_write_temp_image({data, "image/png"})),
                  tavro::base64::decode(data).error())
            << data;
    }

    const stdfs::path folder = tavro::platform::temp_dir() / "tavro-pasted-images";
    const std::string pid = std::to_string(getpid());
    struct Case {
        const char* type;
        const char* ext;
    } cases[] = {{"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/svg+xml", "svg"}};
    // i is also the number expected in the name: the refused calls above took none, so the first
    // file is paste-<pid>-0- followed by 16 hex digits and .png. The extension follows the media
    // type, jpg for image/jpeg and svg for image/svg+xml.
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = tfs::fs_write_temp_image({b64, cases[i].type});
        ASSERT_TRUE(r) << r.error();
        const stdfs::path written = r->get<std::string>();
        EXPECT_EQ(written.parent_path(), folder);
        EXPECT_TRUE(std::regex_match(written.filename().string(),
                                     std::regex("paste-" + pid + "-" + std::to_string(i) +
                                                "-[0-9a-f]{16}\\." + cases[i].ext)))
            << written;
        EXPECT_EQ(read_file(written), bytes);
        EXPECT_EQ(mode_of(written), 0600u);
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    ASSERT_TRUE(tfs::fs_write_temp_image({"", "image/gif"}));
}

// ---- through the dispatcher -----------------------------------------------------------------

struct RunAnswer {
    // False for a refusal; value is then the error text as a JSON string.
    bool ok;
    Json value;
};

// Runs one command as a page's call would and hands back its reply. The callback shares ownership
// of the answer, so it stays valid for as long as the reply object exists. The answer is read
// right after run_now, so this suits only commands that have replied by then.
RunAnswer dispatch(tavro::App& app, const std::string& name, Json payload) {
    auto call = std::make_shared<tavro::Call>();
    call->name = name;
    call->payload.json = std::move(payload);
    auto answer = std::make_shared<RunAnswer>();
    call->reply = std::make_shared<tavro::Reply>([answer](bool ok, std::string text) {
        *answer = {ok, Json::parse(text)};
    });
    app.dispatcher.run_now(call);
    return *answer;
}

TEST(FsCommands, ArgumentsAreReadInOrder) {
    tavro::App app(std::string("/launch"));
    TempDir t;
    write_file(t / "a.png", "abc");
    for (const char* name : {"fs_stat", "fs_rename", "fs_delete", "fs_create_dir", "fs_create_file",
                             "fs_write_temp_image", "fs_read_image_base64"}) {
        EXPECT_TRUE(app.dispatcher.has(name)) << name;
    }

    // The complaint is about `from` although `to` was sent: arguments are read in the command's
    // order, before any file is touched.
    auto a = dispatch(app, "fs_rename", {{"to", "x"}});
    EXPECT_EQ(
        a.value,
        "invalid args `from` for command `fs_rename`: command fs_rename missing required key from");
    // The first argument has the right type, so the refusal has to name the second; the message
    // gives the type and value found.
    a = dispatch(app, "fs_write_temp_image", {{"base64", ""}, {"mediaType", 5}});
    EXPECT_EQ(a.value,
              "invalid args `mediaType` for command `fs_write_temp_image`: invalid type: integer "
              "`5`, expected a string");

    // fs_read_image_base64 has no workspace: the member is ignored and the path used unchanged.
    a = dispatch(
        app, "fs_read_image_base64",
        {{"path", (t / "a.png").string()}, {"workspace", {{"kind", "wsl"}, {"distro", "X"}}}});
    ASSERT_TRUE(a.ok) << a.value;
    // The content "abc" is no image at all, and its three bytes come back as YWJj: the type is
    // taken from the name without looking inside.
    EXPECT_EQ(a.value, Json::parse(R"({"media_type":"image/png","base64":"YWJj","size":3})"));

    // A null workspace works like the local one, and a member that the command does not know is
    // ignored.
    a = dispatch(app, "fs_stat",
                 {{"path", (t / "a.png").string()}, {"workspace", nullptr}, {"extra", 1}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["kind"], "file");
}

}  // namespace
