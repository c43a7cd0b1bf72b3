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

using workspace::WorkspaceEnv;

// A list of strings, or one string as a list of one.
struct StringOrList {
    std::vector<std::string> items;
};
const char* ts_type(const StringOrList*) {
    return "string | string[]";
}

Status read_arg(const Args& a, const char* key, StringOrList& out) {
    const Json* v = TRY(a.required(key));
    out.items.clear();
    if (v->is_string()) {
        out.items.push_back(TRY(a.string_of(key, *v)));
        return {};
    }
    if (!v->is_array()) return a.type_error(key, *v, "a sequence");
    out.items.reserve(v->size());
    for (const auto& e : *v) out.items.push_back(TRY(a.string_of(key, e)));
    return {};
}

struct ListFilesArgs {
    std::string root;
    std::optional<uint64_t> limit, max_depth;
    WorkspaceEnv workspace;
    std::optional<bool> show_hidden;
    void fields(auto& f) {
        f("root", root), f("limit", limit), f("maxDepth", max_depth), f("workspace", workspace),
            f("showHidden", show_hidden);
    }
};

struct SearchArgs {
    std::string root, query;
    std::optional<uint64_t> limit;
    WorkspaceEnv workspace;
    std::optional<bool> show_hidden;
    void fields(auto& f) {
        f("root", root), f("query", query), f("limit", limit), f("workspace", workspace),
            f("showHidden", show_hidden);
    }
};

struct SearchPrepareArgs {
    std::string root;
    WorkspaceEnv workspace;
    std::optional<bool> show_hidden;
    void fields(auto& f) {
        f("root", root), f("workspace", workspace), f("showHidden", show_hidden);
    }
};

struct GlobArgs {
    std::string pattern, root;
    std::optional<uint64_t> max_results;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("pattern", pattern), f("root", root), f("maxResults", max_results),
            f("workspace", workspace);
    }
};

struct GrepArgs {
    std::string pattern, root;
    std::optional<StringOrList> glob;
    std::optional<bool> case_insensitive;
    std::optional<uint64_t> max_results;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("pattern", pattern), f("root", root), f("glob", glob),
            f("caseInsensitive", case_insensitive), f("maxResults", max_results),
            f("workspace", workspace);
    }
};

struct GrepInteractiveArgs {
    std::string pattern, root;
    std::optional<uint64_t> max_results;
    WorkspaceEnv workspace;
    void fields(auto& f) {
        f("pattern", pattern), f("root", root), f("maxResults", max_results),
            f("workspace", workspace);
    }
};

}  // namespace

void register_search_commands(Dispatcher& d) {
    d.add("fs_list_files", Mode::Async, [](App&, const Args& args) -> Result<Json> {
        auto a = TRY(args.read<ListFilesArgs>());
        const auto slot = listing_slots().acquire(caller_present(args));
        if (!slot) return fail(fs::kCallerGone);
        return search::fs_list_files(a.root, a.limit, a.max_depth, a.workspace,
                                     a.show_hidden.value_or(false));
    });
    d.add("fs_search", Mode::Async, [](App&, SearchArgs a) -> Result<Json> {
        return search::fs_search(a.root, a.query, a.limit, a.workspace,
                                 a.show_hidden.value_or(false));
    });
    // The explorer asks for its root's file list ahead of the first keystroke.
    d.add("fs_search_prepare", Mode::Async, [](App&, SearchPrepareArgs a) -> Result<Json> {
        return search::fs_search_prepare(a.root, a.workspace, a.show_hidden.value_or(false));
    });
    d.add("fs_glob", Mode::Async, [](App&, GlobArgs a) -> Result<Json> {
        return search::fs_glob(a.pattern, a.root, a.max_results, a.workspace);
    });
    d.add("fs_grep", Mode::Async, [](App&, GrepArgs a) -> Result<Json> {
        std::optional<std::vector<std::string>> glob;
        if (a.glob) glob = std::move(a.glob->items);
        return search::fs_grep(a.pattern, a.root, glob, a.case_insensitive, a.max_results,
                               a.workspace);
    });
    d.add("fs_grep_interactive", Mode::Async, [](App& app, GrepInteractiveArgs a) -> Result<Json> {
        return search::fs_grep_interactive(app.content_search, a.pattern, a.root, a.max_results,
                                           a.workspace);
    });
}

}  // namespace tavro
