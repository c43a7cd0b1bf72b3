#pragma once
// The agent module's managed state: the running chat turns and the sign-in in progress.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "modules/claude/permissions.hpp"
#include "modules/claude/shared_child.hpp"
#include "modules/workspace/trust.hpp"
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

// A running chat turn: its program, where it asks for permissions, and the window that
// started it.
struct RunningTurn {
    std::shared_ptr<SharedChild> child;
    std::shared_ptr<PermissionGate> permissions;  // null when the turn could not offer approvals
    std::string page;                             // the window label ("" for a call without one)
    // Set by a cancel: the turn then rejects, however its program ends.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// A turn being started (its program may already run).
struct StartingTurn {
    std::string page;
    bool cancelled = false;  // a cancel came meanwhile
};

class ClaudeState {
  public:
    // Turn id → the running turn under that id.
    std::mutex turns_mu;
    std::map<std::string, RunningTurn> turns;
    std::map<std::string, StartingTurn> starting;

    // The sign-in in progress, or null.
    std::mutex login_mu;
    std::shared_ptr<SignIn> login;

    // The folders the user trusted; none: every folder is untrusted.
    const workspace::FolderTrust* trust = nullptr;

    // Where each turn's private folder is made; empty means the app's temporary folder.
    std::filesystem::path turn_files_root;
    // How long a stopped program may take to end on its own (it saves its session) before it
    // is killed.
    std::chrono::milliseconds stop_grace{3000};
};

}  // namespace tavro::claude
