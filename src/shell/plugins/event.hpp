#pragma once
// Events from the pages: "plugin:event|emit" reaches every page, "plugin:event|emit_to" the
// pages of one window. Pages filter the events they receive themselves, so listen/unlisten
// only acknowledge.
#include "base/call.hpp"
#include "shell/router.hpp"

namespace tavro::shell::plugins {

void register_event_plugin(Router& router, EventBus& bus);

}  // namespace tavro::shell::plugins
