/*
 * Splits calls by name. A plugin call is judged on the thread that calls `route`, then queued, and
 * its handler is looked up only when its turn comes. Any other call goes to the sink on the
 * calling thread once the window check passes. `mu_` guards the two tables filled by registration;
 * the permission table is const and needs no lock.
 */
#include "shell/router.hpp"

#include <fmt/format.h>

#include "base/logging.hpp"
#include "config/capabilities.hpp"

namespace tavro::shell {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";

bool is_app_window(const Caller& caller) {
    return caller.top_level_app_document && (caller.label == "main" || caller.label == "settings");
}
}  // namespace

Router::Router(CallSink app_commands)
    : Router(std::move(app_commands), config::permission_table()) {}

Router::Router(CallSink app_commands, config::PermissionTable permissions)
    : app_commands_(std::move(app_commands)), permissions_(std::move(permissions)) {}

Router::~Router() = default;

void Router::add_plugin_command(std::string name, plugins::DeclaredHandler handler) {
    std::lock_guard lock(mu_);
    // Copied before `name` is moved from; registering a name again replaces both entries.
    docs_[name] = handler.describe;
    plugins_[std::move(name)] = std::move(handler.handler);
}

std::map<std::string, DescribeArgs> Router::plugin_docs() const {
    std::lock_guard lock(mu_);
    return docs_;
}

void Router::route(std::shared_ptr<Call> call, const Caller& caller) {
    if (call->name.starts_with(kPluginPrefix)) {
        static const Json kNoArgs;
        // A raw body has no JSON arguments, so the check gets a default value.
        const Json& args = call->payload.raw ? kNoArgs : call->payload.json;
        if (auto ok = config::judge_call(permissions_, caller.label, caller.top_level_app_document,
                                         call->name, args);
            !ok) {
            call->reply->reject(ok.error());
            return;
        }
        // The bare `this` holds because `plugin_thread_` is declared last: it is destroyed first,
        // while the tables its queued jobs read still exist.
        plugin_thread_.post([this, call = std::move(call)] { run_plugin(call); });
        return;
    }
    if (!is_app_window(caller)) {
        call->reply->reject(fmt::format("Command {} not allowed by ACL", call->name));
        return;
    }
    app_commands_(std::move(call));
}

void Router::run_plugin(const std::shared_ptr<Call>& call) {
    // Copied out under the lock and run without it, so a slow handler does not block registration
    // and one that registers a command does not deadlock.
    PluginHandler handler;
    {
        std::lock_guard lock(mu_);
        auto it = plugins_.find(call->name);
        if (it != plugins_.end()) handler = it->second;
    }
    // Also true for a name registered with an empty handler.
    if (!handler) {
        call->reply->reject(fmt::format("Command {} not found", call->name));
        return;
    }
    answer_call(*call, [&] { return handler(*call); });
}

}  // namespace tavro::shell
