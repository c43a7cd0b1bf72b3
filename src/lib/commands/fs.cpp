// File commands answered here: read and save, listings, facts, create, rename, delete, and
// the composer's images.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/fs/copy.hpp"
#include "modules/fs/file_ops.hpp"
#include "modules/fs/read_dir.hpp"
#include "modules/fs/read_write.hpp"
#include "modules/fs/watch.hpp"

namespace tavro {

void register_fs_commands(Dispatcher& d) {
    d.add("fs_read_file", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_read_file(path, env);
    });
    d.add("fs_write_file", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(content, a.str("content"));
        TAVRO_TRY(env, a.workspace());
        TAVRO_TRY(source, a.opt_str("source"));
        return fs::fs_write_file(app.events, path, content, env, source);
    });
    d.add("fs_read_dir", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(show_hidden, a.boolean("showHidden"));
        TAVRO_TRY(git_decorations, a.opt_bool("gitDecorations"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_read_dir(path, show_hidden, git_decorations.value_or(false), env);
    });
    d.add("list_subdirs", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(show_hidden, a.boolean("showHidden"));
        TAVRO_TRY(env, a.workspace());
        return fs::list_subdirs(path, show_hidden, env);
    });
    d.add("fs_stat", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_stat(path, env);
    });
    d.add("fs_rename", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(from, a.str("from"));
        TAVRO_TRY(to, a.str("to"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_rename(from, to, env);
    });
    d.add("fs_delete", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_delete(path, env);
    });
    d.add("fs_create_dir", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_create_dir(path, env);
    });
    d.add("fs_create_file", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_create_file(path, env);
    });
    d.add("fs_canonicalize", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_canonicalize(path, env);
    });
    d.add("fs_copy", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(sources, a.str_list("sources"));
        TAVRO_TRY(dest_dir, a.str("destDir"));
        TAVRO_TRY(env, a.workspace());
        return fs::fs_copy(sources, dest_dir, env);
    });
    d.add("fs_watch_add", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(paths, a.str_list("paths"));
        TAVRO_TRY(env, a.workspace());
        auto emit = [&events = app.events](const Json& payload) {
            events.emit(fs::kChangedEvent, payload);
        };
        if (auto added = app.fs_watch.add(paths, env, app.registry, emit); !added) {
            return added.take_error();
        }
        return Json(nullptr);
    });
    d.add("fs_watch_remove", Mode::Sync, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(paths, a.str_list("paths"));
        TAVRO_TRY(env, a.workspace());
        app.fs_watch.remove(paths, env);
        return Json(nullptr);
    });
    d.add("fs_write_temp_image", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(base64, a.str("base64"));
        TAVRO_TRY(media_type, a.str("mediaType"));
        return fs::fs_write_temp_image(base64, media_type);
    });
    d.add("fs_read_image_base64", Mode::Sync, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(path, a.str("path"));
        return fs::fs_read_image_base64(path);
    });
}

}  // namespace tavro
