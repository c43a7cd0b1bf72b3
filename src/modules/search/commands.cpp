/*
 * Turns the page's search requests into JSON answers: each command resolves the root to a folder
 * on this machine, bounds its limits and compiles its pattern before any work on the tree starts.
 * Listing and glob walk the tree on each call, while the fuzzy search ranks a kept PathList that
 * is refreshed first, with a QueryMemo of what the last query matched. Bad roots and patterns come
 * back as failures. Two things outlive a call: the atomic entry cap, and the caller's
 * ContentSearchState, whose number lets a newer interactive search stop an older one.
 */
#include "modules/search/commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "base/runtime.hpp"
#include "base/text.hpp"
#include "modules/search/file_index.hpp"
#include "modules/search/fuzzy.hpp"
#include "modules/search/glob.hpp"
#include "modules/search/grep.hpp"
#include "modules/search/unicode.hpp"
#include "modules/search/walker.hpp"
#include "modules/workspace/registry.hpp"

namespace tavro::search {

namespace {

// Threads that read folders ahead of an ordered walk (the order stays that of one thread).
constexpr unsigned kReadAheadThreads = 8;

// Read once at the start of fs_list_files, so a new cap applies from the next listing and not in
// the middle of one.
std::atomic<size_t> g_walk_entry_cap{kWalkEntryCap};

// The root of a call on this machine. A WSL root maps to a Windows path, which names nothing
// here: it is treated as missing rather than looked up relative to the current folder.
std::optional<std::string> host_dir(const std::string& root, const WorkspaceEnv& env) {
    const std::filesystem::path host = workspace::to_host_path(root, env);
    if (env.is_wsl() && !host.is_absolute()) return std::nullopt;
    struct stat st {};
    // stat follows links, so a root that is a link to a folder is accepted.
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return host.string();
}

// `index` points into PathList::items, so it is good only while the list stays unchanged, that is,
// inside the callback of with_search_candidates.
struct Ranked {
    int32_t score;
    uint32_t index;
};

// The order of a depth-first walk with siblings by name: paths compared component by
// component, so "a/b" comes before "a.b" (the list itself is kept in no particular order).
bool walk_order_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        // The slash must rank below every other byte: in plain byte order '.' (0x2E) comes before
        // '/' (0x2F), which would put "a.b" between a folder "a" and its contents.
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    // One path is the start of the other: a folder comes before what lies in it.
    return a.size() < b.size();
}

// The best `limit` matches: score descending, then the shorter path, then walk order. Only
// what the previous query matched is scored when this one was typed further; the paths are
// scored on several threads when there are many.
std::vector<Ranked> rank_paths(const PathList& list, QueryMemo& memo, const FuzzyPattern& pattern,
                               size_t limit) {
    // The memo holds item indices, which mean nothing once the list has changed, so the version
    // must match as well as the pattern.
    const bool narrowed = memo.version == list.version && pattern.narrows(memo.pattern);
    const size_t n = narrowed ? memo.matches.size() : list.items.size();
    const uint32_t need = pattern.required_chars();
    constexpr size_t kChunk = 2048;
    const unsigned threads = n < 2 * kChunk ? 1 : worker_count(kReadAheadThreads);
    // One result vector per worker, so that hits are stored without a lock.
    std::vector<std::vector<Ranked>> found(threads);
    std::atomic<size_t> next{0};
    auto work = [&](size_t t) {
        FuzzyPattern::Scratch scratch;
        for (;;) {
            // Workers claim chunks until none is left: with n = 5000 the starts are 0, 2048 and
            // 4096, and a claim that gets 6144 ends its worker.
            const size_t start = next.fetch_add(kChunk);
            if (start >= n) return;
            const size_t end = std::min(n, start + kChunk);
            for (size_t k = start; k < end; ++k) {
                const uint32_t i = narrowed ? memo.matches[k] : static_cast<uint32_t>(k);
                const PathList::Item& item = list.items[i];
                // Dropped entries stay in the list with `alive` unset. The mask test is a cheap
                // filter before scoring: a path lacking one of the required character bits cannot
                // match.
                if (!item.alive || (item.chars & need) != need) continue;
                if (const auto s = pattern.score(list.rel(item), scratch))
                    found[t].push_back({*s, i});
            }
        }
    };
    parallel_for(threads, work);
    std::vector<Ranked> all;
    for (auto& f : found) all.insert(all.end(), f.begin(), f.end());
    // The memo takes the whole match set before the cut to `limit`; otherwise a longer query could
    // not find paths that ranked too low for this one. It is overwritten only after the workers
    // have finished reading it.
    memo.pattern = pattern;
    memo.version = list.version;
    memo.matches.clear();
    memo.matches.reserve(all.size());
    for (const Ranked& r : all) memo.matches.push_back(r.index);
    auto better = [&](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        const PathList::Item &ia = list.items[a.index], &ib = list.items[b.index];
        if (ia.len != ib.len) return ia.len < ib.len;
        // The last tie-break makes the answer independent of which worker found a hit first and of
        // the order of the items.
        return walk_order_less(list.rel(ia), list.rel(ib));
    };
    const size_t keep = std::min(limit, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                      better);
    all.resize(keep);
    return all;
}

// The root of the arguments on this machine, or the error of a root that is no folder.
template <class A>
Result<std::string> root_dir(const A& a) {
    auto host = host_dir(a.root, a.workspace);
    if (!host) return fail(fmt::format("not a directory: {}", a.root));
    return std::move(*host);
}

// A missing value takes the fallback, a given one is pulled into the range: for the listing's
// limit, nothing gives 2000, 0 gives 1 and 50000 gives 10000.
size_t clamp(std::optional<uint64_t> v, uint64_t fallback, uint64_t lo, uint64_t hi) {
    return static_cast<size_t>(std::clamp(v.value_or(fallback), lo, hi));
}

// Defined by exclusion: symbolic links are left out of listing and glob hits along with folders,
// and every other kind passes.
bool is_file(EntryKind k) {
    return k != EntryKind::Dir && k != EntryKind::Symlink;
}

// `skip_names` is left unset here: fs_glob uses these options as they are, while list_files adds
// the built-in names itself.
WalkOptions ordered_options(bool hidden) {
    WalkOptions o;
    o.hidden = hidden;
    o.ignore_files = true;
    o.threads = worker_count(kReadAheadThreads);
    return o;
}

Json grep_json(GrepResult r) {
    Json hits = Json::array();
    for (auto& h : r.hits) {
        Json hit = Json::object();
        hit["path"] = std::move(h.path);
        hit["rel"] = std::move(h.rel);
        hit["line"] = h.line;
        hit["text"] = std::move(h.text);
        hits.push_back(std::move(hit));
    }
    Json out = Json::object();
    out["hits"] = std::move(hits);
    out["truncated"] = r.truncated;
    out["files_scanned"] = r.files_scanned;
    out["skipped"] = skipped_names(r.skipped);
    return out;
}

// The refusal of a pattern over the limit, before any compiling.
std::optional<std::string> pattern_too_long(std::string_view pattern) {
    if (pattern.size() <= kGrepPatternLimit) return std::nullopt;
    return fmt::format("pattern too long ({} bytes, limit {})", pattern.size(), kGrepPatternLimit);
}

// The walk's cancellation test for a caller's `wanted`: none when there is nothing to ask.
std::function<bool()> unwanted(const std::function<bool()>& wanted) {
    // Calling an empty std::function throws, so an absent `wanted` must not be wrapped. The
    // wrapper below holds its own copy of the caller's function.
    if (!wanted) return nullptr;
    return [wanted] { return !wanted(); };
}

Result<Json> run_grep(const std::string& host, const std::string& root, const WorkspaceEnv& env,
                      const LineMatcher& matcher, const GlobSet* globs, size_t max_hits,
                      std::function<bool()> cancelled) {
    // The request holds pointers and reference captures to this function's arguments, so it must
    // not outlive the call.
    GrepRequest req;
    req.host_root = host;
    req.hit_path = [&](std::string_view rel, const std::string& host_path) {
        return hit_path(rel, host_path, root, env);
    };
    req.matcher = &matcher;
    req.globs = globs;
    req.max_hits = max_hits;
    req.cancelled = std::move(cancelled);
    // The listing's rule: where no ignore file speaks, the built-in names are left out.
    req.skip_names = kWalkSkipDirs;
    return grep_json(run_grep_walk(req));
}

}  // namespace

std::string hit_path(std::string_view rel, const std::string& host_path,
                     const std::string& root_arg, const WorkspaceEnv& env) {
    if (!env.is_wsl()) return workspace::display_path(host_path);
    // In a WSL workspace the path is built from the caller's own root: "/home/u" and "src/a.c"
    // give "/home/u/src/a.c", and a root of "/" gives "/src/a.c" without a doubled slash.
    const std::string r = text::utf8_lossy(rel);
    if (r.empty()) return root_arg;
    if (!root_arg.empty() && root_arg.back() == '/') return root_arg + r;
    return root_arg + "/" + r;
}

std::string escape_literal(std::string_view text) {
    // The backslash is in the set too, so one typed by the user is matched as text: a.b becomes
    // a\.b. Bytes of multi-byte characters are never in it and pass through unchanged.
    static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (kMeta.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Bit i stands for kWalkSkipDirs[i], so a mask of 5 (bits 0 and 2) gives "node_modules" and
// "dist". Reordering that list changes what a mask means, and 32 bits bound its length.
Json skipped_names(uint32_t mask) {
    Json out = Json::array();
    for (size_t i = 0; i < std::size(kWalkSkipDirs); ++i)
        if (mask & (uint32_t{1} << i)) out.push_back(kWalkSkipDirs[i]);
    return out;
}

FileList list_files(const std::string& host_root, const ListBounds& bounds) {
    std::atomic<uint32_t> skipped{0};
    WalkOptions options = ordered_options(bounds.show_hidden);
    options.skip_names = kWalkSkipDirs;
    options.skipped = &skipped;
    options.max_depth = bounds.max_depth;
    FileList out;
    out.files.reserve(256);
    size_t examined = 0;
    walk_ordered(host_root, options, [&](const WalkEntry& e) {
        // Tested before counting, so a tree with exactly `entry_cap` entries is not cut short.
        // Folders and links count towards the cap as well as files.
        if (examined >= bounds.entry_cap) {
            out.truncated = true;
            return false;
        }
        ++examined;
        if (!is_file(e.kind) || e.rel.empty()) return true;
        out.files.push_back(text::utf8_lossy(e.rel));
        // The walk ends with the file that fills the limit, without looking for another, so
        // exactly `limit` files also report `truncated`.
        if (out.files.size() >= bounds.limit) {
            out.truncated = true;
            return false;
        }
        return true;
    });
    // Sorted by lower case; paths that lower-case alike keep their walk order.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(out.files.size());
    // Each path is lower-cased once here rather than in every comparison; the index leads back to
    // the original spelling.
    for (size_t i = 0; i < out.files.size(); ++i) keys.emplace_back(lower_utf8(out.files[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(out.files.size());
    // Each index occurs once among the keys, so no string is moved from twice.
    for (const auto& k : keys) sorted.push_back(std::move(out.files[k.second]));
    out.files = std::move(sorted);
    out.skipped = skipped.load();
    return out;
}

void set_walk_entry_cap(size_t cap) {
    g_walk_entry_cap = cap ? cap : kWalkEntryCap;
}

Status read_arg(const Args& a, const char* key, StringOrList& out) {
    const Json* v = TRY(a.required(key));
    out.items.clear();
    // A lone string becomes a list of one; any other value goes to str_list, whose error is passed
    // on.
    if (v->is_string()) {
        out.items.push_back(TRY(a.string_of(key, *v)));
        return {};
    }
    out.items = TRY(a.str_list(key));
    return {};
}

Result<Json> fs_list_files(const ListFilesArgs& a) {
    ListBounds bounds;
    bounds.entry_cap = g_walk_entry_cap.load();
    bounds.limit = clamp(a.limit, 2000, 1, 10000);
    bounds.max_depth = static_cast<unsigned>(clamp(a.max_depth, 8, 1, 16));
    bounds.show_hidden = a.show_hidden.value_or(false);
    const std::string host = TRY(root_dir(a));
    FileList list = list_files(host, bounds);
    Json out = Json::object();
    out["files"] = std::move(list.files);
    out["truncated"] = list.truncated;
    out["skipped"] = skipped_names(list.skipped);
    return out;
}

Result<Json> fs_search(const SearchArgs& a) {
    const std::string_view q = text::trim(a.query);
    // The complete empty answer is set up first, so a blank query returns every key without the
    // root being checked.
    Json out = Json::object();
    out["hits"] = Json::array();
    out["truncated"] = false;
    out["skipped"] = Json::array();
    if (q.empty()) return out;
    const size_t max_hits = static_cast<size_t>(std::min<uint64_t>(a.limit.value_or(200), 1000));
    const std::string host = TRY(root_dir(a));

    const FuzzyPattern pattern = FuzzyPattern::parse(q);
    std::string prefix = host;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    Json hits = Json::array();
    // The callback runs while the index is locked, and `rel` is a view into the list's storage, so
    // the hits are built in here.
    with_search_candidates(
        host, a.show_hidden.value_or(false), [&](const PathList& list, QueryMemo& memo) {
            for (const Ranked& r : rank_paths(list, memo, pattern, max_hits)) {
                const PathList::Item& item = list.items[r.index];
                const std::string_view rel = list.rel(item);
                Json hit = Json::object();
                hit["path"] = hit_path(rel, prefix + std::string(rel), a.root, a.workspace);
                hit["rel"] = rel;
                const size_t slash = rel.rfind('/');
                hit["name"] = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
                hit["is_dir"] = static_cast<bool>(item.is_dir);
                hits.push_back(std::move(hit));
            }
            // This tells of the list, not of the hits: reaching `max_hits` does not set it.
            out["truncated"] = list.truncated;
            out["skipped"] = skipped_names(list.skipped);
        });
    out["hits"] = std::move(hits);
    return out;
}

Result<Json> fs_search_prepare(const SearchPrepareArgs& a) {
    const std::string host = TRY(root_dir(a));
    // The kept list is found by root and hidden flag, so both must be derived just as in
    // fs_search, or the query would read the tree again.
    prepare_search_candidates(host, a.show_hidden.value_or(false));
    return Json();
}

Result<Json> fs_glob(const GlobArgs& a) {
    if (a.pattern.empty()) return fail("empty pattern");
    const std::string host = TRY(root_dir(a));
    if (auto long_ = pattern_too_long(a.pattern)) return fail("bad glob: " + *long_);
    auto regex = compile_glob(a.pattern);
    if (!regex) return fail(fmt::format("bad glob: {}", regex.error()));
    auto set = GlobSet::build({*regex});
    if (!set) return fail(glob_set_error(set.error()));
    const size_t limit = clamp(a.max_results, 500, 1, 2000);

    Json hits = Json::array();
    bool truncated = false;
    walk_ordered(host, ordered_options(false), [&](const WalkEntry& e) {
        // Checked on the entry after the last hit: `truncated` means the walk had more to look at,
        // not that another match exists.
        if (hits.size() >= limit) {
            truncated = true;
            return false;
        }
        if (!is_file(e.kind) || e.rel.empty()) return true;
        const std::string rel = text::utf8_lossy(e.rel);
        if (!set->matches(rel)) return true;
        Json hit = Json::object();
        hit["path"] = hit_path(e.rel, e.path, a.root, a.workspace);
        hit["rel"] = rel;
        hits.push_back(std::move(hit));
        return true;
    });
    Json out = Json::object();
    out["hits"] = std::move(hits);
    out["truncated"] = truncated;
    return out;
}

Result<Json> fs_grep(const GrepArgs& a, const std::function<bool()>& wanted) {
    if (a.pattern.empty()) return fail("empty pattern");
    const std::string host = TRY(root_dir(a));
    if (auto long_ = pattern_too_long(a.pattern)) return fail("bad regex: " + *long_);
    auto matcher = LineMatcher::compile(a.pattern, a.case_insensitive.value_or(false));
    if (!matcher) return fail(fmt::format("bad regex: {}", matcher.error()));
    const size_t limit = clamp(a.max_results, 200, 1, 2000);
    // Declared outside the block because run_grep gets a pointer to it; it stays empty, and no
    // file is filtered, when no glob is given.
    std::optional<GlobSet> set;
    if (a.glob && !a.glob->items.empty()) {
        std::vector<std::string> regexes;
        for (const auto& g : a.glob->items) {
            if (auto long_ = pattern_too_long(g)) {
                // Only the first 64 bytes are quoted, and the cut may split a character, hence the
                // lossy conversion.
                return fail(
                    fmt::format("bad glob {}...: {}", text::utf8_lossy(g.substr(0, 64)), *long_));
            }
            auto r = compile_glob(g);
            if (!r) return fail(fmt::format("bad glob {}: {}", g, r.error()));
            regexes.push_back(std::move(*r));
        }
        auto built = GlobSet::build(regexes);
        if (!built) return fail(glob_set_error(built.error()));
        set = std::move(*built);
    }
    return run_grep(host, a.root, a.workspace, *matcher, set ? &*set : nullptr, limit,
                    unwanted(wanted));
}

Result<Json> fs_grep_interactive(ContentSearchState& state, const GrepInteractiveArgs& a,
                                 const std::function<bool()>& wanted) {
    if (text::trim(a.pattern).empty()) return fail("empty pattern");
    // fetch_add returns the old number, so from 4 this search owns 5, and the next one makes it 6
    // and stops this one. Taken before the root is checked, so even a search that then fails ends
    // its predecessor; a blank pattern does not.
    const uint64_t token = state.generation.fetch_add(1) + 1;
    const std::string host = TRY(root_dir(a));
    if (auto long_ = pattern_too_long(a.pattern)) return fail("bad pattern: " + *long_);
    std::vector<char32_t> chars;
    decode_utf8(a.pattern, chars);
    // Case counts only when the pattern has an upper-case letter: "foo" also finds "Foo", but
    // "Foo" does not find "foo".
    const bool has_upper = std::any_of(chars.begin(), chars.end(), is_upper_char);
    auto matcher = LineMatcher::compile(escape_literal(a.pattern), !has_upper);
    if (!matcher) return fail(fmt::format("bad pattern: {}", matcher.error()));
    const size_t limit = clamp(a.max_results, 200, 1, 2000);
    // `state` is captured by reference and must outlive the search. Relaxed order is enough, since
    // only the number matters and no other data is handed over with it.
    return run_grep(host, a.root, a.workspace, *matcher, nullptr, limit, [&state, token, wanted] {
        return state.generation.load(std::memory_order_relaxed) != token || (wanted && !wanted());
    });
}

}  // namespace tavro::search
