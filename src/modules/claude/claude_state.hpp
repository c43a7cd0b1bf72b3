#pragma once
// The agent module's managed state: the running chat turns and the sign-in in progress.
#include <atomic>
#include <chrono>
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

// A sign-in in progress: the process and its standard input, which waits for the code.
struct SignIn {
    LoginInput input;
    std::shared_ptr<SharedChild> child;
    // Ended by a cancel, a newer sign-in or its page going away, not by the program itself.
    std::atomic<bool> cancelled{false};
};

class ClaudeState {
  public:
    // Turn id → the running child of that turn.
    std::mutex turns_mu;
    std::map<std::string, std::shared_ptr<SharedChild>> turns;
    // Turns being started (their program may already run) → whether a cancel came meanwhile.
    std::map<std::string, bool> starting;

    // The sign-in in progress, or null.
    std::mutex login_mu;
    std::shared_ptr<SignIn> login;

    // Where each turn's private folder is made; empty means the app's temporary folder.
    std::filesystem::path turn_files_root;
    // How long a stopped program may take to end on its own (it saves its session) before it
    // is killed.
    std::chrono::milliseconds stop_grace{3000};
};

}  // namespace tavro::claude
