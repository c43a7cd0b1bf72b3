#pragma once
// One running child that one thread can wait for while another kills it.
#include <memory>
#include <mutex>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace tavro::claude {

class SharedChild {
  public:
    explicit SharedChild(platform::Child child) : child_(std::move(child)) {}

    // Blocks until the child has exited; the lock is not held while it waits.
    Result<platform::ExitStatus> wait();
    // Ends the child's whole process group; after the exit, what it left behind (processes
    // that still carry its job mark).
    void kill();
    pid_t pid() const { return child_.pid(); }

  private:
    std::mutex mu_;
    platform::Child child_;
};

}  // namespace tavro::claude
