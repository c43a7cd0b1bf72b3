// File commands answered here: read and save, listings, facts, create, rename, delete, and
// the composer's images.
#include "lib/app.hpp"
#include "lib/commands/caller.hpp"
#include "lib/commands/register.hpp"
#include "modules/fs/copy.hpp"
#include "modules/fs/file_ops.hpp"
#include "modules/fs/read_dir.hpp"
#include "modules/fs/read_write.hpp"
#include "modules/fs/watch.hpp"

namespace tavro {

namespace {

using workspace::WorkspaceEnv;

struct FsPathArgs {
    std::string path;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("path", path), f("workspace", workspace); }
};

struct WriteFileArgs {
    std::string path;
    ContentText content;
    WorkspaceEnv workspace;
    std::optional<std::string> source;
    void fields(auto& f) {
        f("path", path), f("content", content), f("workspace", workspace), f("source", source);
    }
};

struct ReadDirArgs {
    std::string path;
    bool show_hidden = false;
    std::optional<bool> git_decorations;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("path", path), f("showHidden", show_hidden), f("gitDecorations", git_decorations),
            f("workspace", workspace);
    }
};

struct ListSubdirsArgs {
    std::string path;
    bool show_hidden = false;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("path", path), f("showHidden", show_hidden), f("workspace", workspace);
    }
};

struct RenameArgs {
    std::string from, to;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("from", from), f("to", to), f("workspace", workspace); }
};

struct CopyArgs {
    std::vector<std::string> sources;
    std::string dest_dir;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("sources", sources), f("destDir", dest_dir), f("workspace", workspace);
    }
};

struct WatchArgs {
    std::vector<std::string> paths;
    WorkspaceEnv workspace;
    void fields(auto& f) { f("paths", paths), f("workspace", workspace); }
};

struct TempImageArgs {
    std::string base64, media_type;
    void fields(auto& f) { f("base64", base64), f("mediaType", media_type); }
};

struct ReadImageArgs {
    std::string path;
    void fields(auto& f) { f("path", path); }
};

}  // namespace

void register_fs_commands(Dispatcher& d) {
    d.add("fs_read_file", Mode::Sync,
          [](App&, FsPathArgs a) -> Result<Json> { return fs::fs_read_file(a.path, a.workspace); });
    d.add("fs_write_file", Mode::Sync, [](App& app, WriteFileArgs a) -> Result<Json> {
        return fs::fs_write_file(app.events, a.path, a.content.text, a.workspace, a.source);
    });
    // Off the serial command thread: the ignore marks wait for git, and keystrokes must not.
    // A listing nobody waits for any more (its page closed) is skipped or stopped.
    d.add("fs_read_dir", Mode::Async, [](App&, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<ReadDirArgs>());
        const auto wanted = caller_present(args);
        const auto slot = listing_slots().acquire(wanted);
        if (!slot) return fail(fs::kCallerGone);
        return fs::fs_read_dir(a.path, a.show_hidden, a.git_decorations.value_or(false),
                               a.workspace, wanted);
    });
    d.add("list_subdirs", Mode::Sync, [](App&, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<ListSubdirsArgs>());
        return fs::list_subdirs(a.path, a.show_hidden, a.workspace, caller_present(args));
    });
    d.add("fs_stat", Mode::Sync,
          [](App&, FsPathArgs a) -> Result<Json> { return fs::fs_stat(a.path, a.workspace); });
    d.add("fs_rename", Mode::Sync, [](App&, RenameArgs a) -> Result<Json> {
        return fs::fs_rename(a.from, a.to, a.workspace);
    });
    d.add("fs_delete", Mode::Sync,
          [](App&, FsPathArgs a) -> Result<Json> { return fs::fs_delete(a.path, a.workspace); });
    d.add("fs_create_dir", Mode::Sync, [](App&, FsPathArgs a) -> Result<Json> {
        return fs::fs_create_dir(a.path, a.workspace);
    });
    d.add("fs_create_file", Mode::Sync, [](App&, FsPathArgs a) -> Result<Json> {
        return fs::fs_create_file(a.path, a.workspace);
    });
    d.add("fs_canonicalize", Mode::Sync, [](App&, FsPathArgs a) -> Result<Json> {
        return fs::fs_canonicalize(a.path, a.workspace);
    });
    // Off the serial command thread: a folder tree takes as long as it is large.
    d.add("fs_copy", Mode::Async, [](App&, CopyArgs a) -> Result<Json> {
        return fs::fs_copy(a.sources, a.dest_dir, a.workspace);
    });
    d.add("fs_watch_add", Mode::Sync, [](App& app, WatchArgs a) -> Result<Json> {
        auto emit = [&events = app.events](const Json& payload) {
            events.emit(fs::kChangedEvent, payload);
        };
        TRY(app.fs_watch.add(a.paths, a.workspace, app.registry, emit));
        return Json(nullptr);
    });
    d.add("fs_watch_remove", Mode::Sync, [](App& app, WatchArgs a) -> Result<Json> {
        app.fs_watch.remove(a.paths, a.workspace);
        return Json(nullptr);
    });
    d.add("fs_write_temp_image", Mode::Sync, [](App&, TempImageArgs a) -> Result<Json> {
        return fs::fs_write_temp_image(a.base64, a.media_type);
    });
    d.add("fs_read_image_base64", Mode::Sync,
          [](App&, ReadImageArgs a) -> Result<Json> { return fs::fs_read_image_base64(a.path); });
}

}  // namespace tavro
