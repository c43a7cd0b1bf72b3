// The executables on PATH, the state the history commands share, and the commands.
#include "modules/history/history.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "base/text.hpp"

namespace tavro::history {

namespace {

// A clock set before 1970 gives 0 instead of a negative time.
int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

std::vector<std::string> scan_executables(std::string_view path_value) {
    std::set<std::string> names;
    // Holds views into path_value, which stays alive for the whole call; a folder listed twice is
    // read once.
    std::set<std::string_view> seen;
    size_t at = 0;
    // The bound is inclusive so that the text after the last colon, even when empty, still gets
    // its turn; the end is passed when at becomes size + 1.
    while (at <= path_value.size()) {
        const size_t colon = std::min(path_value.find(':', at), path_value.size());
        const auto folder = path_value.substr(at, colon - at);
        at = colon + 1;
        if (folder.empty() || folder.front() != '/' || !seen.insert(folder).second) continue;
        DIR* dir = ::opendir(std::string(folder).c_str());
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || !text::is_valid_utf8(name)) continue;
            // Spares a stat for plain folders. Links and entries of unknown type go on to the stat
            // below, which decides.
            if (entry->d_type == DT_DIR) continue;
            // Followed through a link: a link counts when it leads to an executable file.
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
            // One execute bit for owner, group or others is enough; whether this user may run the
            // file is not asked.
            if (S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) names.emplace(name);
        }
        ::closedir(dir);
    }
    return {names.begin(), names.end()};
}

// The order matters: read_new stores the read positions in files_, and follow later continues from
// them. The executables are scanned here and not in follow, so a program installed afterwards is
// not picked up by it.
void HistoryState::load(const Sources& sources) {
    sources_ = sources;
    files_ = history_files(sources);
    index_.emplace(merge(read_new(files_)));
    executables_ = sources.path ? scan_executables(*sources.path) : std::vector<std::string>{};
}

// Needs a loaded index, which with_loaded ensures by calling load first. The file list is worked
// out anew each time, and the index is left alone when nothing was appended.
void HistoryState::follow() {
    files_ = followed_files(sources_, std::move(files_));
    const auto pushed = read_new(files_);
    if (!pushed.empty()) index_->add(pushed);
}

Result<Json> history_suggest(HistoryState& state, const SuggestArgs& a) {
    return state.with_loaded([&](const HistoryIndex& index, const auto&) -> Json {
        auto found = index.suggest(a.line);
        return found ? Json(std::move(*found)) : Json(nullptr);
    });
}

Result<Json> history_record(HistoryState& state, const RecordArgs& a) {
    // Taken before waiting for the lock and reading files, so the entry carries the time the
    // request arrived.
    const int64_t now = now_seconds();
    state.with_loaded([&](HistoryIndex& index, const auto&) { index.record(a.command, now); });
    return Json(nullptr);
}

Result<Json> history_commands(HistoryState& state, const CommandsArgs& a) {
    return state.with_loaded([&](HistoryIndex& index, const auto& executables) -> Json {
        return index.command_names(executables, a.prefix, a.limit.value_or(50));
    });
}

Result<Json> history_list(HistoryState& state, const ListArgs& a) {
    return state.with_loaded([&](const HistoryIndex& index, const auto&) -> Json {
        return index.list(a.query, a.limit.value_or(200));
    });
}

}  // namespace tavro::history
