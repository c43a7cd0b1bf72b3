#include "lib/app.hpp"

#include "lib/commands/register.hpp"

namespace tavro {

App::App(std::optional<std::string> dir) : launch_dir(std::move(dir)), dispatcher(*this) {
    register_commands(dispatcher);
}

App::~App() = default;

void register_commands(Dispatcher& d) { register_workspace_commands(d); }

}  // namespace tavro
