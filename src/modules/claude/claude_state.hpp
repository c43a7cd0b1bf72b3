#pragma once
// The agent module's managed state: the running chat turns and the sign-in waiting for a code.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "modules/claude/shared_child.hpp"
#include "platform/process.hpp"

namespace tavro::claude {

// The standard input of a sign-in process; writes and the close share one lock.
struct LoginInput {
    std::mutex mu;
    platform::UniqueFd fd;
};

class ClaudeState {
  public:
    // Turn id → the running child of that turn.
    std::mutex turns_mu;
    std::map<std::string, std::shared_ptr<SharedChild>> turns;

    // The sign-in process that waits for a code, or null.
    std::mutex login_mu;
    std::shared_ptr<LoginInput> login_stdin;

    // Where each turn's private folder is made; empty means the app's temporary folder.
    std::filesystem::path turn_files_root;
};

}  // namespace tavro::claude
