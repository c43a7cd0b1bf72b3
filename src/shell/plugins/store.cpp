/*
 * Keeps JSON objects in memory, one per file under the data folder, and serves the pages' commands
 * on them. A change is made under the store's lock, raises its version, is announced on the bus
 * and, with auto-save on, is scheduled for a background thread to write. A store counts as unsaved
 * while its version differs from its saved version. Locks nest as save_mu, then the store's mu,
 * then sched_mu_, and the registry's mu_ is not held during a write. The thread stops without
 * saving, so flush_all must run before the registry is destroyed.
 */
#include "shell/plugins/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/files.hpp"
#include "base/logging.hpp"
#include "base/threads.hpp"
#include "platform/folders.hpp"
#include "shell/plugins/atomic_file.hpp"

namespace tavro::shell::plugins {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

auto logger() {
    return log::get("tavro_lib::shell::store");
}

// A burst of changes that never pauses still reaches the disk this often.
milliseconds max_wait(milliseconds delay) {
    // A delay of 50 ms gives the 1000 ms floor; a delay of 300 ms gives 3000 ms.
    return std::max(milliseconds(1000), delay * 10);
}

// The folder holding a store's file, reached from the data folder one name at a time without
// following a link: a write goes through it, so nothing swapped in on the way can lead it
// elsewhere; a load checks the way with it, then reads by path.
struct StoreFolder {
    int fd = -1;  // -1: it does not exist (yet), or could not be opened
    // Empty when the file lies directly in the data folder: `fd` is then the caller's root, only
    // borrowed.
    platform::UniqueFd owned;
    bool through_link = false;  // a name on the way is a link
    int error = 0;              // errno of a folder that could be neither opened nor made
};

// Opens each folder name relative to the one before it and leaves the last name, the file's,
// alone. For "a/b/c.json" it opens "a" under `root`, then "b" under "a"; for "c.json" the loop
// body never runs and the result is `root` itself. The result must outlive any use of its `fd`.
StoreFolder open_store_folder(int root, std::string_view rel, bool create) {
    StoreFolder out;
    out.fd = root;
    for (size_t start = 0, slash; (slash = rel.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
        const std::string name(rel.substr(start, slash - start));
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(out.fd, name.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST is as good as success: someone else made the name between the two calls. The
            // second openat still refuses it if it is a link or not a folder.
            if (::mkdirat(out.fd, name.c_str(), 0777) == 0 || errno == EEXIST) {
                fd = ::openat(out.fd, name.c_str(), kFlags);
            }
        }
        if (fd < 0) {
            // Kept now because fstatat may overwrite errno.
            const int err = errno;
            struct stat st {};
            // The failed open alone doesn't say whether a link was the cause, so the name itself
            // is examined, without following it.
            if (::fstatat(out.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                out.through_link = true;
            } else if (err != ENOENT || create) {
                // A folder that is merely missing while not creating is no error: `fd` is -1 and
                // `error` stays 0.
                out.error = err;
            }
            out.fd = -1;
            out.owned.reset();
            return out;
        }
        // The previous folder is let go only here, after the next one has been opened through it.
        out.owned.reset(fd);
        out.fd = fd;
    }
    return out;
}

Error leads_outside(std::string_view path) {
    return fail(fmt::format("store path {} leads outside the app data folder",
                            Json(std::string(path)).dump()));
}

}  // namespace

// One loaded file. `rid`, `path` and `file` are set before load publishes the store and don't
// change afterwards, so they are read without a lock.
struct StoreRegistry::Store {
    uint64_t rid = 0;
    std::string path;  // normalized, relative to the data folder
    fs::path file;

    std::mutex mu;  // guards everything below
    Json data = Json::object();
    Json defaults = Json::object();
    std::optional<milliseconds> auto_save = kDefaultAutoSave;
    uint64_t version = 0;        // bumped by every change
    uint64_t saved_version = 0;  // the version the file holds

    std::mutex save_mu;  // one write at a time, so the newest snapshot lands last
};

// Missing or null options, and missing or null members, keep the values StoreOptions starts with.
// A member of the wrong type fails the whole call rather than being skipped.
Result<StoreOptions> parse_store_options(const Json* options) {
    StoreOptions out;
    if (!options || options->is_null()) return out;
    if (!options->is_object()) {
        return fail(fmt::format("invalid store options: {}, expected a map",
                                describe_json_value(*options)));
    }
    if (auto it = options->find("defaults"); it != options->end() && !it->is_null()) {
        if (!it->is_object()) {
            return fail(fmt::format("invalid store option `defaults`: {}, expected a map",
                                    describe_json_value(*it)));
        }
        out.defaults = *it;
    }
    if (auto it = options->find("autoSave"); it != options->end() && !it->is_null()) {
        if (it->is_boolean()) {
            // `false` turns auto-save off altogether, whereas 0 keeps it on with no delay.
            out.auto_save = it->get<bool>() ? std::optional(kDefaultAutoSave) : std::nullopt;
        } else if (auto ms = as_u64(*it)) {
            // A day is far beyond any sensible delay; larger values are clamped.
            out.auto_save = milliseconds(std::min<uint64_t>(*ms, 86'400'000));
        } else if (it->is_number_float() && it->get<double>() >= 0) {
            // The fraction is cut off, so 250.9 becomes 250 ms. A negative number, whole or not,
            // falls through to the error below.
            out.auto_save =
                milliseconds(static_cast<int64_t>(std::min(it->get<double>(), 86'400'000.0)));
        } else {
            return fail(fmt::format(
                "invalid store option `autoSave`: {}, expected a boolean or milliseconds",
                describe_json_value(*it)));
        }
    }
    return out;
}

// Never fails: a file that can't be read, isn't valid JSON or holds something other than an object
// counts as empty settings.
Json stored_page_settings() {
    const auto text = read_regular_file(platform::data_dir() / "tavro-settings.json");
    if (!text) return Json::object();
    // With exceptions off, bad text yields a discarded value, which is not an object and so ends
    // as the empty one.
    Json settings = Json::parse(*text, nullptr, false);
    return settings.is_object() ? settings : Json::object();
}

// Reduces spellings of one path to a single form, so that the registry opens each file once:
// "./a//b.json" becomes "a/b.json". Empty and "." segments vanish, while ".." is refused instead
// of resolved. The result is relative and has no empty, "." or ".." segment, which
// open_store_folder relies on.
Result<std::string> normalize_store_path(std::string_view path) {
    // JSON quoting keeps control characters visible in the messages.
    const std::string shown = Json(std::string(path)).dump();
    if (path.find('\0') != std::string_view::npos) {
        return fail(fmt::format("store path {} contains a NUL character", shown));
    }
    if (!path.empty() && path.front() == '/') {
        return fail(fmt::format("store path {} must be relative to the app data folder", shown));
    }
    std::string out;
    size_t start = 0;
    // `<=` lets the segment after a final '/' be seen; it is empty and skipped. An empty path
    // passes once and ends in the "names no file" error.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // Only a whole segment counts, so "a..b.json" is accepted.
        if (part == "..") {
            return fail(fmt::format("store path {} must not contain \"..\"", shown));
        }
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    if (out.empty()) return fail(fmt::format("store path {} names no file", shown));
    // Store files are JSON files of their own, never the log or the web view's storage.
    const std::string_view first = std::string_view(out).substr(0, out.find('/'));
    // A bare ".json" is refused in any folder, as it has no name before the extension.
    if (!out.ends_with(".json") || out.ends_with("/.json") || out == ".json") {
        return fail(fmt::format("store path {} must name a .json file", shown));
    }
    // Only the first segment matters: "logs/a.json" is refused, while "a/logs/b.json" and
    // "logs.json" pass.
    if (first == "logs" || first == "webview") {
        return fail(fmt::format("store path {} lies in a folder of the app's own", shown));
    }
    return out;
}

StoreRegistry::StoreRegistry(EventBus* bus) : bus_(bus) {
    // Started in the constructor's body, when the members the thread uses already exist.
    saver_ = named_jthread("tavro-store", [this] { saver_loop(); });
}

StoreRegistry::~StoreRegistry() {
    {
        std::lock_guard lock(sched_mu_);
        // Set under the lock, so the thread can't miss it between checking the flag and starting
        // to wait.
        stopping_ = true;
    }
    sched_cv_.notify_all();
    // Joined here, before the members the thread works on are destroyed. Saves still pending are
    // dropped.
    if (saver_.joinable()) saver_.join();
}

// Opens the store, or returns the id of the one already open for that file. The registry's lock is
// held throughout, so two calls for one file can't both create a store.
Result<uint64_t> StoreRegistry::load(std::string_view path, const StoreOptions& options) {
    auto rel = TRY(normalize_store_path(path));
    const fs::path root = platform::data_dir();
    const fs::path file = root / rel;

    std::lock_guard lock(mu_);
    if (auto it = by_file_.find(file.string()); it != by_file_.end()) {
        std::lock_guard slock(it->second->mu);
        // Of the new options only the auto-save setting is taken; the defaults and data of an open
        // store stay as they are.
        it->second->auto_save = options.auto_save;
        return it->second->rid;
    }

    // A link inside the data folder must not lead the page's files elsewhere.
    if (const int root = data_folder(false); root >= 0) {  // no data folder: nothing stored yet
        const auto folder = open_store_folder(root, rel, false);
        struct stat st {};
        // The folders on the way and the file's own name are both checked, since open_store_folder
        // stops before the last name.
        if (folder.through_link ||
            (folder.fd >= 0 &&
             ::fstatat(folder.fd, file.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(st.st_mode))) {
            return leads_outside(path);
        }
    }

    remove_stale_temp_files(file);
    auto read = TRY(read_json_object_file(file));
    auto s = std::make_shared<Store>();
    s->rid = next_rid_++;
    s->path = rel;
    s->file = file;
    s->data = std::move(read.object);
    // Defaults fill only the keys the file lacks: file {"a":1} with defaults {"a":0,"b":2} gives
    // {"a":1,"b":2}. The version isn't raised, so this alone causes no save.
    for (auto it = options.defaults.begin(); it != options.defaults.end(); ++it) {
        if (!s->data.contains(it.key())) s->data[it.key()] = it.value();
    }
    s->defaults = options.defaults;
    s->auto_save = options.auto_save;
    by_file_.emplace(file.string(), s);
    by_rid_.emplace(s->rid, s);
    return s->rid;
}

// Finds only stores already open. An invalid path gives nothing, just like an unknown one.
std::optional<uint64_t> StoreRegistry::find(std::string_view path) const {
    auto rel = normalize_store_path(path);
    if (!rel) return std::nullopt;
    const std::string key = (platform::data_dir() / *rel).string();
    std::lock_guard lock(mu_);
    auto it = by_file_.find(key);
    if (it == by_file_.end()) return std::nullopt;
    return it->second->rid;
}

Result<std::shared_ptr<StoreRegistry::Store>> StoreRegistry::by_rid(uint64_t rid) const {
    std::lock_guard lock(mu_);
    auto it = by_rid_.find(rid);
    if (it == by_rid_.end())
        return fail(fmt::format("store with resource id {} is not loaded", rid));
    // The caller shares ownership and then takes the store's own lock, after mu_ is released.
    return it->second;
}

void StoreRegistry::notify(const Store& s, const std::string& key, const Json* value) {
    if (!bus_) return;
    Json payload = Json::object();
    payload["path"] = s.path;
    payload["resourceId"] = s.rid;
    payload["key"] = key;
    // A removed key and a key holding null both carry null here; `exists` tells them apart.
    payload["value"] = value ? *value : Json();
    payload["exists"] = value != nullptr;
    bus_->emit(kStoreChangeEvent, payload);
}

// Sends one event per key that differs: from {"a":1,"b":2} to {"b":3,"c":4} it reports "a" as
// removed, then "b" and "c" with their new values. Equal values send nothing.
void StoreRegistry::notify_diff(const Store& s, const Json& before, const Json& after) {
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key())) notify(s, it.key(), nullptr);
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        auto old = before.find(it.key());
        if (old == before.end() || *old != it.value()) notify(s, it.key(), &it.value());
    }
}

// Must be called with the store's lock held, after a real change to its data.
void StoreRegistry::changed(Store& s) {
    ++s.version;
    // The version is raised even with auto-save off, so flush_all still finds the store unsaved.
    if (!s.auto_save) return;
    const auto now = Clock::now();
    const auto delay = *s.auto_save;
    {
        std::lock_guard lock(sched_mu_);
        auto [it, fresh] = pending_.try_emplace(&s);
        // Only the first change of a burst sets the limit. With a 100 ms delay and a change every
        // 50 ms, `due` keeps moving until it meets `latest`, 1000 ms after that first change.
        if (fresh) it->second.latest = now + max_wait(delay);
        // Debounce: each change pushes the save back, up to the burst limit.
        it->second.due = std::min(now + delay, it->second.latest);
    }
    // The thread may be sleeping toward a later time, or with none at all, and has to look again.
    sched_cv_.notify_all();
}

Result<StoreRegistry::Lookup> StoreRegistry::get(uint64_t rid, const std::string& key) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    auto it = s->data.find(key);
    if (it == s->data.end()) return Lookup{};
    return Lookup{*it, true};
}

Status StoreRegistry::set(uint64_t rid, const std::string& key, Json value) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    auto it = s->data.find(key);
    // Compared before `value` is moved from.
    const bool same = it != s->data.end() && *it == value;
    s->data[key] = std::move(value);
    // Setting an equal value schedules no save but is still announced. The event goes out under
    // the store's lock, so events follow the order of the changes.
    if (!same) changed(*s);
    notify(*s, key, &s->data[key]);
    return {};
}

Result<bool> StoreRegistry::has(uint64_t rid, const std::string& key) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    return s->data.contains(key);
}

Result<bool> StoreRegistry::remove(uint64_t rid, const std::string& key) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    // A key that wasn't there causes neither a save nor an event.
    if (s->data.erase(key) == 0) return false;
    changed(*s);
    notify(*s, key, nullptr);
    return true;
}

// Empties the store, defaults included; reset() is the one that brings them back.
Status StoreRegistry::clear(uint64_t rid) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    if (s->data.empty()) return {};
    Json before = std::move(s->data);
    s->data = Json::object();
    changed(*s);
    notify_diff(*s, before, s->data);
    return {};
}

Status StoreRegistry::reset(uint64_t rid) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    // Nothing to do means no new version, no save and no events.
    if (s->data == s->defaults) return {};
    Json before = std::move(s->data);
    s->data = s->defaults;
    changed(*s);
    notify_diff(*s, before, s->data);
    return {};
}

Result<Json> StoreRegistry::snapshot(uint64_t rid) {
    auto s = TRY(by_rid(rid));
    std::lock_guard lock(s->mu);
    // Copied under the lock, so the listing commands can walk it while other calls change the
    // store.
    return s->data;
}

Status StoreRegistry::reload(uint64_t rid) {
    auto s = TRY(by_rid(rid));
    std::lock_guard save_lock(s->save_mu);  // not in the middle of our own write
    // Read before the old data is touched, so a failed read leaves the store as it was.
    auto read = TRY(read_json_object_file(s->file));
    std::lock_guard lock(s->mu);
    Json before = std::move(s->data);
    s->data = std::move(read.object);
    // The defaults from the store's load are filled in again, as load does.
    for (auto it = s->defaults.begin(); it != s->defaults.end(); ++it) {
        if (!s->data.contains(it.key())) s->data[it.key()] = it.value();
    }
    // What the file holds is saved by definition; a pending auto-save finds nothing to do.
    s->saved_version = s->version;
    notify_diff(*s, before, s->data);
    return {};
}

// Writes one store. The store's lock is held only to take the text and its version, so reads and
// changes go on during the slow disk work, while save_mu keeps writes in order.
Status StoreRegistry::write(Store& s, bool only_if_unsaved) {
    std::lock_guard save_lock(s.save_mu);
    std::string text;
    uint64_t version;
    {
        std::lock_guard lock(s.mu);
        // Checked after save_mu is taken, so a writer that waited for another one skips work
        // already done.
        if (only_if_unsaved && s.version == s.saved_version) return {};
        // Invalid UTF-8 in a string is replaced; the default handling would throw.
        text = s.data.dump(2, ' ', false, Json::error_handler_t::replace);
        text += '\n';
        version = s.version;
    }
    const auto cannot_create = [&](int err) {
        return fail(fmt::format("failed to create {}: {}", s.file.parent_path().string(),
                                os_error_text(err)));
    };
    const int root = data_folder(true);
    if (root < 0) return cannot_create(errno);
    // Walked again at every write: a folder swapped for a link since the load must not lead the
    // write out of the data folder.
    const auto folder = open_store_folder(root, s.path, true);
    if (folder.through_link) return leads_outside(s.path);
    if (folder.fd < 0) return cannot_create(folder.error);
    if (auto ok = write_file_atomic_at(folder.fd, s.file, text); !ok) return ok;
    std::lock_guard lock(s.mu);
    // Records the version that was written, not the current one: if 5 was written while a change
    // made 6, the store still counts as unsaved.
    s.saved_version = std::max(s.saved_version, version);
    return {};
}

// Opens the data folder once and keeps the descriptor, which callers borrow and must not close. On
// failure it returns -1 with errno set, and the next call tries again. Links in the data folder's
// own path are followed; the strict walk starts below it.
int StoreRegistry::data_folder(bool create) {
    std::lock_guard lock(root_mu_);
    if (root_) return root_.get();
    const fs::path root = platform::data_dir();
    root_.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_ && errno == ENOENT && create) {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) {
            // write() builds its message from errno, so the library's error code is passed on that
            // way.
            errno = ec.value();
            return -1;
        }
        root_.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return root_.get();
}

Status StoreRegistry::save(uint64_t rid) {
    auto s = TRY(by_rid(rid));
    // An explicit save writes even when nothing has changed.
    return write(*s, /*only_if_unsaved=*/false);
}

Status StoreRegistry::flush_all() {
    {
        std::lock_guard lock(sched_mu_);
        // The loop below covers every unsaved store, so scheduled saves are not needed. A change
        // made after this point schedules a new one.
        pending_.clear();
    }
    std::vector<std::shared_ptr<Store>> stores;
    {
        std::lock_guard lock(mu_);
        // Copied so that the registry's lock isn't held during the writes.
        for (auto& [rid, s] : by_rid_) stores.push_back(s);
    }
    std::string errors;
    for (auto& s : stores) {
        if (auto ok = write(*s, /*only_if_unsaved=*/true); !ok) {
            // One failure doesn't stop the others; the messages are joined into a single error.
            logger()->error("saving {} failed: {}", s->path, ok.error());
            if (!errors.empty()) errors += "; ";
            errors += ok.error();
        }
    }
    if (!errors.empty()) return fail(errors);
    return {};
}

// Sleeps until the earliest due save, writes it and starts over. After each wait everything is
// checked afresh, because a change may have moved a due time, added an earlier one or asked for a
// stop.
void StoreRegistry::saver_loop() {
    std::unique_lock lock(sched_mu_);
    for (;;) {
        if (stopping_) return;
        if (pending_.empty()) {
            sched_cv_.wait(lock);
            continue;
        }
        auto next = std::min_element(pending_.begin(), pending_.end(),
                                     [](auto& a, auto& b) { return a.second.due < b.second.due; });
        const auto now = Clock::now();
        if (next->second.due > now) {
            sched_cv_.wait_until(lock, next->second.due);
            continue;
        }
        // The bare pointer stays valid because the registry's maps hold every loaded store.
        Store* s = next->first;
        // Removed before the write, so a change made during it schedules a new save.
        pending_.erase(next);
        // write() takes the store's lock, and changed() takes sched_mu_ while holding that lock;
        // keeping sched_mu_ here could deadlock.
        lock.unlock();
        if (auto ok = write(*s, /*only_if_unsaved=*/true); !ok) {
            // Stays unsaved: the next change or flush_all tries again.
            logger()->error("saving {} failed: {}", s->path, ok.error());
        }
        lock.lock();
    }
}

namespace {

// A store named by `rid`, or else by `path`.
struct StoreTargetArgs {
    std::optional<Whole<uint64_t>> rid;
    std::optional<std::string> path;
    void fields(auto& f) {
        f("rid", rid);
        // With a `rid` given, `path` isn't even read, so the id wins when both are sent.
        if (!rid) f("path", path);
    }
};

struct StoreKeyArgs {
    std::string key;
    void fields(auto& f) { f("key", key); }
};

// A store command's own arguments after the store it acts on, as the page sends them.
template <class A>
struct OnStore {
    // Serves only to describe the page's call; at run time the target and the command's own
    // arguments are read separately.
    StoreTargetArgs target;
    A own;
    void fields(auto& f) { target.fields(f), own.fields(f); }
};

struct StoreSetArgs {
    std::string key;
    Json value;
    void fields(auto& f) { f("key", key), f("value", value); }
};

struct StoreLoadArgs {
    std::string path;
    std::optional<Json> options;
    void fields(auto& f) { f("path", path), f("options", options); }
};

struct StorePathArgs {
    std::string path;
    void fields(auto& f) { f("path", path); }
};

}  // namespace

// Finds the store a command names. A path not yet open is loaded with default options, so a page
// may use a store without loading it first.
Result<std::shared_ptr<StoreRegistry::Store>> StoreRegistry::target(const Args& args) {
    auto a = TRY(args.read<StoreTargetArgs>());
    if (a.rid) return by_rid(a.rid->value);
    if (a.path) {
        // An open store keeps the options of its own load.
        if (auto rid = find(*a.path)) return by_rid(*rid);
        // If another call opens the same file after find() missed it, load() returns that store's
        // id.
        auto rid = TRY(load(*a.path));
        return by_rid(rid);
    }
    return args.missing("rid");
}

void StoreRegistry::add_commands(PluginCommands& out) {
    auto add = [&](const char* name, DeclaredHandler h) {
        out.push_back({command_name("store", name), std::move(h)});
    };
    // Commands that act on one store: it is found before their own arguments are read.
    using Op = std::function<Result<Json>(StoreRegistry&, uint64_t, const Args&)>;
    auto on_store = [&](const char* name, Op op, DescribeArgs describe) {
        add(name, {[this, op = std::move(op)](const Call& call) -> Result<Json> {
                       const Args args(call, kPluginArgs);
                       // An unknown store is therefore reported ahead of a bad `key` or `value`.
                       auto s = TRY(target(args));
                       return op(*this, s->rid, args);
                   },
                   describe});
    };
    constexpr DescribeArgs kStoreOnly = &describe_args<OnStore<NoArgs>, true>;
    constexpr DescribeArgs kStoreKey = &describe_args<OnStore<StoreKeyArgs>, true>;

    add("load", with_args([this](StoreLoadArgs a) -> Result<Json> {
            auto options = TRY(parse_store_options(a.options ? &*a.options : nullptr));
            auto rid = TRY(load(a.path, options));
            return Json(rid);
        }));
    add("get_store", with_args([this](StorePathArgs a) -> Result<Json> {
            auto rid = find(a.path);
            // A store that isn't open answers null, not an error, and is not loaded.
            return rid ? Json(*rid) : Json();
        }));
    on_store(
        "get",
        [](StoreRegistry& r, uint64_t rid, const Args& args) -> Result<Json> {
            auto a = TRY(args.read<StoreKeyArgs>());
            auto found = TRY(r.get(rid, a.key));
            Json out = Json::object();
            // Both are answered so the page can tell a stored null from a missing key.
            out["value"] = std::move(found.value);
            out["exists"] = found.exists;
            return out;
        },
        kStoreKey);
    on_store(
        "set",
        [](StoreRegistry& r, uint64_t rid, const Args& args) -> Result<Json> {
            auto a = TRY(args.read<StoreSetArgs>());
            if (auto ok = r.set(rid, a.key, std::move(a.value)); !ok) return ok.take_error();
            return Json();
        },
        &describe_args<OnStore<StoreSetArgs>, true>);
    // Whether the key was there.
    auto key_op = [](Result<bool> (StoreRegistry::*fn)(uint64_t, const std::string&)) {
        return [fn](StoreRegistry& r, uint64_t rid, const Args& args) -> Result<Json> {
            auto a = TRY(args.read<StoreKeyArgs>());
            auto found = TRY((r.*fn)(rid, a.key));
            return Json(found);
        };
    };
    on_store("has", key_op(&StoreRegistry::has), kStoreKey);
    on_store("delete", key_op(&StoreRegistry::remove), kStoreKey);
    // Likewise for operations that take only the store; success answers null.
    auto status_op = [](Status (StoreRegistry::*fn)(uint64_t)) {
        return [fn](StoreRegistry& r, uint64_t rid, const Args&) -> Result<Json> {
            if (auto ok = (r.*fn)(rid); !ok) return ok.take_error();
            return Json();
        };
    };
    on_store("clear", status_op(&StoreRegistry::clear), kStoreOnly);
    on_store("reset", status_op(&StoreRegistry::reset), kStoreOnly);
    on_store("reload", status_op(&StoreRegistry::reload), kStoreOnly);
    on_store("save", status_op(&StoreRegistry::save), kStoreOnly);
    on_store(
        "keys",
        [](StoreRegistry& r, uint64_t rid, const Args&) -> Result<Json> {
            // These listing commands work on a snapshot, so each answer reflects one moment of the
            // store.
            auto data = TRY(r.snapshot(rid));
            Json out = Json::array();
            for (auto it = data.begin(); it != data.end(); ++it) out.push_back(it.key());
            return out;
        },
        kStoreOnly);
    on_store(
        "values",
        [](StoreRegistry& r, uint64_t rid, const Args&) -> Result<Json> {
            auto data = TRY(r.snapshot(rid));
            Json out = Json::array();
            for (auto& v : data) out.push_back(v);
            return out;
        },
        kStoreOnly);
    on_store(
        "entries",
        [](StoreRegistry& r, uint64_t rid, const Args&) -> Result<Json> {
            auto data = TRY(r.snapshot(rid));
            Json out = Json::array();
            for (auto it = data.begin(); it != data.end(); ++it) {
                // Each entry is a [key, value] pair: {"a":1} answers [["a",1]].
                out.push_back(Json::array({it.key(), it.value()}));
            }
            return out;
        },
        kStoreOnly);
    on_store(
        "length",
        [](StoreRegistry& r, uint64_t rid, const Args&) -> Result<Json> {
            auto data = TRY(r.snapshot(rid));
            return Json(data.size());
        },
        kStoreOnly);
}

}  // namespace tavro::shell::plugins
