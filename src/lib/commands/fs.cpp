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

// A listing nobody waits for any more (its page closed) is skipped or stopped.
Result<Json> read_dir(App&, fs::ReadDirArgs a, const Args& call) {
    const auto wanted = caller_present(call);
    const auto slot = listing_slots().acquire(wanted);
    if (!slot) return fail(fs::kCallerGone);
    return fs::fs_read_dir(a, wanted);
}

Result<Json> list_subdirs(App&, fs::ListSubdirsArgs a, const Args& call) {
    return fs::list_subdirs(a, caller_present(call));
}

// A copy stops once its page has gone or the app quits.
Result<Json> copy(App&, fs::CopyArgs a, const Args& call) {
    return fs::fs_copy(a, caller_present(call));
}

// The watchers' batches go out on the application's event bus.
fs::FsWatchState::Emit changed_emitter(App& app) {
    return [&events = app.events](const Json& payload) { events.emit(fs::kChangedEvent, payload); };
}

}  // namespace

void register_fs_commands(Dispatcher& d) {
    d.add("fs_read_file", Mode::Sync, fs::fs_read_file);
    d.add("fs_write_file", Mode::Sync, &App::events, fs::fs_write_file);
    // Off the serial command thread: a large folder takes its time, and keystrokes must not wait.
    d.add("fs_read_dir", Mode::Async, read_dir);
    d.add("list_subdirs", Mode::Sync, list_subdirs);
    d.add("fs_stat", Mode::Sync, fs::fs_stat);
    d.add("fs_rename", Mode::Sync, fs::fs_rename);
    d.add("fs_delete", Mode::Sync, fs::fs_delete);
    d.add("fs_create_dir", Mode::Sync, fs::fs_create_dir);
    d.add("fs_create_file", Mode::Sync, fs::fs_create_file);
    d.add("fs_canonicalize", Mode::Sync, fs::fs_canonicalize);
    // Off the serial command thread: a folder tree takes as long as it is large.
    d.add("fs_copy", Mode::Async, copy);
    // Three parts of the application: the watcher, its registry of authorized folders, and the
    // event bus its batches go out on.
    d.add("fs_watch_add", Mode::Sync, [](App& app, fs::WatchArgs a) -> Result<Json> {
        TRY(app.fs_watch.add(a.paths, a.workspace, app.registry, changed_emitter(app)));
        return Json(nullptr);
    });
    d.add("fs_watch_remove", Mode::Sync, &App::fs_watch, fs::fs_watch_remove);
    d.add("fs_watch_tree_add", Mode::Sync, [](App& app, fs::WatchTreeArgs a) -> Result<Json> {
        TRY(app.fs_watch.add_tree(a.root, a.workspace, app.registry, changed_emitter(app)));
        return Json(nullptr);
    });
    d.add("fs_watch_tree_remove", Mode::Sync, &App::fs_watch, fs::fs_watch_tree_remove);
    d.add("fs_write_temp_image", Mode::Sync, fs::fs_write_temp_image);
    d.add("fs_read_image_base64", Mode::Sync, fs::fs_read_image_base64);
}

}  // namespace tavro
