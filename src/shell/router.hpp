#pragma once
// The one entry of every transport: judges each page call and sends it on. Shell and plugin
// commands ("plugin:<plugin>|<command>") pass the capability check and run on their own serial
// thread; the application's own commands go to the call sink start-up gives it (the dispatcher),
// for the app's own windows only.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/call.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "config/capabilities.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell {

// Who made a call, as the transport knows it.
struct Caller {
    std::string label;                    // window label: "main", "settings", ...
    bool top_level_app_document = false;  // the app's own page, not an iframe or a foreign page
};

class Router {
  public:
    using PluginHandler = std::function<Result<Json>(const Call&)>;
    // Takes the application's own commands; answers each call exactly once.
    using CallSink = std::function<void(std::shared_ptr<Call>)>;

    // Judges plugin calls against the application's permission table.
    explicit Router(CallSink app_commands);
    // Judges them against `permissions`: the table of the application context built at start.
    Router(CallSink app_commands, config::PermissionTable permissions);
    ~Router();  // finishes the queued plugin commands
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Registers a shell or plugin command under its full name ("plugin:event|emit").
    void add_plugin_command(std::string name, plugins::DeclaredHandler handler);

    // Each plugin command's declared arguments by name (null: it reads its call itself).
    std::map<std::string, DescribeArgs> plugin_docs() const;

    // Answers the call exactly once, now or later, from whatever thread runs it.
    void route(std::shared_ptr<Call> call, const Caller& caller);

  private:
    void run_plugin(const std::shared_ptr<Call>& call);

    CallSink app_commands_;
    const config::PermissionTable permissions_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, PluginHandler> plugins_;
    std::map<std::string, DescribeArgs> docs_;
    SerialExecutor plugin_thread_{"tavro-plugins"};
};

}  // namespace tavro::shell
