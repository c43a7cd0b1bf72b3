/*
 * Builds the plugins' shared state and gathers their commands into one table. The stores, resource
 * table, menus, trays and notification clicks live in one Plugins object, and the handlers work on
 * these shared parts. The object must be held by a shared_ptr before commands() runs, which
 * create() sees to.
 */
#include "shell/plugins/plugins.hpp"

#include "shell/plugins/app_info.hpp"
#include "shell/plugins/autostart.hpp"
#include "shell/plugins/log_plugin.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/os_info.hpp"
#include "shell/plugins/path.hpp"

namespace tavro::shell::plugins {

std::shared_ptr<Plugins> Plugins::create(EventBus* bus, PluginOptions options) {
    return std::shared_ptr<Plugins>(new Plugins(bus, std::move(options)));
}

// Members initialize in declaration order: menus_ and trays_ take resources_, and clicks_ and
// trays_ read options_, so those must stay declared first.
Plugins::Plugins(EventBus* bus, PluginOptions options)
    : options_(std::move(options)),
      stores_(bus),
      clicks_(std::make_shared<NotificationClicks>(bus, options_.notification)),
      resources_(std::make_shared<ResourceTable>()),
      menus_(std::make_shared<Menus>(resources_)),
      trays_(std::make_shared<Trays>(resources_, options_.tray)) {
    // The OS values are gathered once, now, and offered to every page from then on.
    (void)os_info();
}

Plugins::~Plugins() = default;

Status Plugins::flush_all() {
    return stores_.flush_all();
}

PluginCommands Plugins::commands() {
    PluginCommands table;
    std::weak_ptr<Plugins> weak = weak_from_this();
    // Holds the plugins weakly, so flushing does nothing once they are gone.
    auto flush = [weak] {
        if (auto self = weak.lock()) (void)self->flush_all();
    };
    // The order in which start-up registers the plugins.
    add_process_commands(table, options_.process, flush);
    add_updater_commands(table, options_.updater);
    add_window_state_commands(table, options_.window_state);
    add_autostart_commands(table);
    stores_.add_commands(table);
    add_os_commands(table);
    add_notification_commands(table, clicks_);
    add_log_commands(table);
    add_opener_commands(table);
    add_app_commands(table);
    add_path_commands(table);
    add_resources_commands(table, resources_);
    add_image_commands(table, resources_, options_.image_read_gate);
    menus_->add_commands(table);
    trays_->add_commands(table);

    auto self = shared_from_this();
    for (auto& cmd : table) {
        // Some handlers, the stores' among them, capture a bare pointer into this object; the
        // wrapper's `self` keeps that pointer valid.
        cmd.handler = [self, inner = std::move(cmd.handler)](const Call& call) {
            return inner(call);
        };
    }
    return table;
}

}  // namespace tavro::shell::plugins
