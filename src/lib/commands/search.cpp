// Search commands: file listing, fuzzy file search, glob and content search. They walk whole
// trees, so they run on the pool, off the serial command thread: a keystroke's next search
// can start (and supersede an interactive one) while the previous one still runs.
#include "lib/app.hpp"
#include "lib/commands/caller.hpp"
#include "lib/commands/register.hpp"
#include "modules/fs/read_dir.hpp"
#include "modules/search/commands.hpp"

namespace tavro {

namespace {

// A listing whose page has closed waits for no slot.
Result<Json> list_files(App&, search::ListFilesArgs a, const Args& call) {
    const auto slot = listing_slots().acquire(caller_present(call));
    if (!slot) return fail(fs::kCallerGone);
    return search::fs_list_files(a);
}

// A content search stops once its page has gone or the app quits.
Result<Json> grep(App&, search::GrepArgs a, const Args& call) {
    return search::fs_grep(a, caller_present(call));
}

Result<Json> grep_interactive(App& app, search::GrepInteractiveArgs a, const Args& call) {
    return search::fs_grep_interactive(app.content_search, a, caller_present(call));
}

}  // namespace

void register_search_commands(Dispatcher& d) {
    d.add("fs_list_files", Mode::Async, list_files);
    d.add("fs_search", Mode::Async, search::fs_search);
    // The explorer asks for its root's file list ahead of the first keystroke.
    d.add("fs_search_prepare", Mode::Async, search::fs_search_prepare);
    d.add("fs_glob", Mode::Async, search::fs_glob);
    d.add("fs_grep", Mode::Async, grep);
    d.add("fs_grep_interactive", Mode::Async, grep_interactive);
}

}  // namespace tavro
