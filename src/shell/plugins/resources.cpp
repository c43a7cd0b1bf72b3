/*
 * Hands out numbered, shared resources to the pages and drops them on request. Ids count up from 1
 * under the table's lock and are not reused after a close.
 */
#include "shell/plugins/resources.hpp"

#include <fmt/format.h>

namespace tavro::shell::plugins {

uint32_t ResourceTable::add(std::shared_ptr<Resource> r) {
    std::lock_guard lock(mu_);
    const uint32_t rid = next_++;
    // Set before the resource enters the table, so a lookup finds it with its id.
    r->rid = rid;
    items_.emplace(rid, std::move(r));
    return rid;
}

bool ResourceTable::close(uint32_t rid) {
    std::lock_guard lock(mu_);
    // Drops only the table's reference; other holders keep the resource alive.
    return items_.erase(rid) > 0;
}

Error ResourceTable::no_such(uint32_t rid) {
    return fail(fmt::format("resource id {} not found", rid));
}

Error ResourceTable::not_a(uint32_t rid, const char* what) {
    return fail(fmt::format("resource id {} is not {}", rid, what));
}

void add_resources_commands(PluginCommands& out, std::shared_ptr<ResourceTable> table) {
    out.push_back(
        {command_name("resources", "close"), with_args([table](RidArgs a) -> Result<Json> {
             if (!table->close(a.rid.value)) {
                 return fail(fmt::format("resource id {} not found", a.rid.value));
             }
             return Json();
         })});
}

}  // namespace tavro::shell::plugins
