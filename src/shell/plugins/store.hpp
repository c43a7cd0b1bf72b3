#pragma once
// Key-value store files of the pages ("tavro-settings.json", "tavro-spaces.json", ...).
//
// Each file lives under the app data folder at a relative path. One in-memory instance per
// file serves every window; it is read on first use, written after a debounce delay (the
// auto-save delay of the page's load, 100 ms by default; changes that never pause are still
// written after ten delays or one second, whichever is longer) and at exit through flush_all().
// Writes are atomic. A file that does not hold a JSON object is moved to "<name>.corrupt"
// and the store starts empty.
//
// Commands (arguments are one JSON object; every command but `load` and `get_store` names
// its store by `rid` (the number `load` answered) or by `path`, which loads it on demand):
//   plugin:store|load      {path, options?: {defaults?: object, autoSave?: bool | ms}} -> rid
//                          autoSave: true or absent = 100 ms, false = only explicit saves.
//                          Loading a loaded file answers the same rid and takes the new
//                          autoSave; defaults count only when the file is first loaded.
//   plugin:store|get_store {path} -> rid, or null when that file is not loaded
//   plugin:store|get       {rid|path, key} -> {value, exists}
//   plugin:store|set       {rid|path, key, value} -> null
//   plugin:store|has       {rid|path, key} -> bool
//   plugin:store|delete    {rid|path, key} -> bool (whether the key was there)
//   plugin:store|clear     {rid|path} -> null          (removes every key)
//   plugin:store|reset     {rid|path} -> null          (back to the load defaults)
//   plugin:store|keys      {rid|path} -> [key]
//   plugin:store|values    {rid|path} -> [value]
//   plugin:store|entries   {rid|path} -> [[key, value]]
//   plugin:store|length    {rid|path} -> number
//   plugin:store|reload    {rid|path} -> null          (reads the file again, drops unsaved)
//   plugin:store|save      {rid|path} -> null          (writes now)
//
// Change notification, to every window, for each key that changes (set, delete, clear, reset,
// reload): event "store://change" with {path, resourceId, key, value, exists}; a removed key
// has value null and exists false. `path` is the normalized relative path ("a/b.json").
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/process.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

inline constexpr const char* kStoreChangeEvent = "store://change";
inline constexpr std::chrono::milliseconds kDefaultAutoSave{100};

struct StoreOptions {
    Json defaults = Json::object();
    // nullopt: no automatic save.
    std::optional<std::chrono::milliseconds> auto_save = kDefaultAutoSave;
};

// Parses the `options` argument of `load` (null or absent gives the defaults).
Result<StoreOptions> parse_store_options(const Json* options);

// The pages' settings file ("tavro-settings.json" in the data folder) as it is on disk, for the
// choices made before a page runs; read only, as the store alone writes (or sets aside) it. An
// empty object when the file is missing, unreadable or holds no JSON object.
Json stored_page_settings();

// Checks a page-given store path and gives its normalized relative form ("a/b.json"):
// relative, no ".." component, no NUL, not empty.
Result<std::string> normalize_store_path(std::string_view path);

class StoreRegistry {
  public:
    // `bus` may be null (no change notification).
    explicit StoreRegistry(EventBus* bus);
    // Stops the save timer. Unsaved changes are lost: call flush_all() first.
    ~StoreRegistry();
    StoreRegistry(const StoreRegistry&) = delete;
    StoreRegistry& operator=(const StoreRegistry&) = delete;

    // Loads the file once; later loads of the same file answer the same resource id.
    Result<uint64_t> load(std::string_view path, const StoreOptions& options = {});
    std::optional<uint64_t> find(std::string_view path) const;

    struct Lookup {
        Json value;
        bool exists = false;
    };
    Result<Lookup> get(uint64_t rid, const std::string& key);
    Status set(uint64_t rid, const std::string& key, Json value);
    Result<bool> has(uint64_t rid, const std::string& key);
    Result<bool> remove(uint64_t rid, const std::string& key);
    Status clear(uint64_t rid);
    Status reset(uint64_t rid);
    Result<Json> snapshot(uint64_t rid);  // the whole object
    Status reload(uint64_t rid);
    Status save(uint64_t rid);

    // Writes every store with unsaved changes now (exit, restart).
    Status flush_all();

    // The plugin:store|... commands over this registry.
    void add_commands(PluginCommands& out);

  private:
    struct Store;
    struct Pending {
        std::chrono::steady_clock::time_point due, latest;
    };

    Result<std::shared_ptr<Store>> by_rid(uint64_t rid) const;
    // The store a command names by `rid` or `path`.
    Result<std::shared_ptr<Store>> target(const Args& args);
    // Called with the store's lock held, so that windows see changes in the order they happen.
    void notify(const Store& s, const std::string& key, const Json* value);
    void notify_diff(const Store& s, const Json& before, const Json& after);
    void changed(Store& s);  // marks unsaved, schedules the auto-save
    Status write(Store& s, bool only_if_unsaved);
    // The data folder, opened once and kept; with `create`, made first when it is missing.
    // -1 (errno set) while it cannot be opened.
    int data_folder(bool create);
    void saver_loop();

    EventBus* bus_;
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<Store>> by_file_;
    std::map<uint64_t, std::shared_ptr<Store>> by_rid_;
    uint64_t next_rid_ = 1;

    std::mutex sched_mu_;
    std::condition_variable sched_cv_;
    std::map<Store*, Pending> pending_;
    bool stopping_ = false;
    std::jthread saver_;

    std::mutex root_mu_;
    platform::UniqueFd root_;  // the data folder
};

}  // namespace tavro::shell::plugins
