#pragma once
// What the pages hold by number: images, menus and their items, tray icons. A page makes one with
// a command and names it afterwards by its resource id (`rid`); "plugin:resources|close" lets
// it go. A resource another one still uses (an item inside a menu, a tray's icon) lives on inside
// that one.
//
// Commands:
//   plugin:resources|close {rid} -> null
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "base/result.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell::plugins {

class Resource {
  public:
    virtual ~Resource() = default;
    uint32_t rid = 0;
};

class ResourceTable {
  public:
    // Keeps `r` and gives it its id.
    uint32_t add(std::shared_ptr<Resource> r);
    // The resource of that id when it is a T; the error names the id otherwise.
    template <class T>
    Result<std::shared_ptr<T>> get(uint32_t rid, const char* what) const {
        std::shared_ptr<Resource> r;
        {
            std::lock_guard lock(mu_);
            auto it = items_.find(rid);
            if (it != items_.end()) r = it->second;
        }
        if (!r) return no_such(rid);
        auto typed = std::dynamic_pointer_cast<T>(r);
        if (!typed) return not_a(rid, what);
        return typed;
    }
    // False when no resource has that id.
    bool close(uint32_t rid);

  private:
    static Error no_such(uint32_t rid);
    static Error not_a(uint32_t rid, const char* what);
    mutable std::mutex mu_;
    uint32_t next_ = 1;
    std::map<uint32_t, std::shared_ptr<Resource>> items_;
};

// The argument of commands that act on one resource.
struct RidArgs {
    Whole<uint32_t> rid;
    void fields(auto& f) { f("rid", rid); }
};

void add_resources_commands(PluginCommands& out, std::shared_ptr<ResourceTable> table);

}  // namespace tavro::shell::plugins
