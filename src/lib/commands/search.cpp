// Search commands: file listing, fuzzy file search, glob and content search. They walk whole
// trees, so they run on the pool, off the serial command thread: a keystroke's next search
// can start (and supersede an interactive one) while the previous one still runs.
#include "lib/app.hpp"
#include "lib/commands/register.hpp"
#include "modules/search/commands.hpp"

namespace tavro {

void register_search_commands(Dispatcher& d) {
    d.add("fs_list_files", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(root, a.str("root"));
        TAVRO_TRY(limit, a.opt_n("limit"));
        TAVRO_TRY(max_depth, a.opt_n("maxDepth"));
        TAVRO_TRY(env, a.workspace());
        TAVRO_TRY(show_hidden, a.opt_bool("showHidden"));
        return search::fs_list_files(root, limit, max_depth, env, show_hidden.value_or(false));
    });
    d.add("fs_search", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(root, a.str("root"));
        TAVRO_TRY(query, a.str("query"));
        TAVRO_TRY(limit, a.opt_n("limit"));
        TAVRO_TRY(env, a.workspace());
        TAVRO_TRY(show_hidden, a.opt_bool("showHidden"));
        return search::fs_search(root, query, limit, env, show_hidden.value_or(false));
    });
    d.add("fs_glob", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(pattern, a.str("pattern"));
        TAVRO_TRY(root, a.str("root"));
        TAVRO_TRY(max_results, a.opt_n("maxResults"));
        TAVRO_TRY(env, a.workspace());
        return search::fs_glob(pattern, root, max_results, env);
    });
    d.add("fs_grep", Mode::Async, [](App&, const Args& a) -> Result<Json> {
        TAVRO_TRY(pattern, a.str("pattern"));
        TAVRO_TRY(root, a.str("root"));
        TAVRO_TRY(glob, a.opt_str_list("glob"));
        TAVRO_TRY(case_insensitive, a.opt_bool("caseInsensitive"));
        TAVRO_TRY(max_results, a.opt_n("maxResults"));
        TAVRO_TRY(env, a.workspace());
        return search::fs_grep(pattern, root, glob, case_insensitive, max_results, env);
    });
    d.add("fs_grep_interactive", Mode::Async, [](App& app, const Args& a) -> Result<Json> {
        TAVRO_TRY(pattern, a.str("pattern"));
        TAVRO_TRY(root, a.str("root"));
        TAVRO_TRY(max_results, a.opt_n("maxResults"));
        TAVRO_TRY(env, a.workspace());
        return search::fs_grep_interactive(app.content_search, pattern, root, max_results, env);
    });
}

}  // namespace tavro
