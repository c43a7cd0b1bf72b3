#pragma once
// One running child that one thread waits for while others may ask it to stop. Asking never
// blocks (the command thread does it): the waiting thread carries the stop out and reaps.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "base/result.hpp"
#include "modules/claude/pipe_reader.hpp"
#include "platform/process.hpp"

namespace tavro::claude {

class SharedChild {
  public:
    // `grace`: how long a stopped child may take to end on its own before it is killed.
    SharedChild(platform::Child child, std::chrono::milliseconds grace)
        : child_(std::move(child)), grace_(grace) {}

    // Blocks until the child has exited and is reaped. Meanwhile it carries out a stop asked
    // for (SIGKILL to the whole job once the grace period is over) and, when `wanted` is given,
    // asks it twice a second whether anyone still wants the child: on false the child is
    // stopped as by stop(). After a stop, whatever the job left behind is ended as well.
    Result<platform::ExitStatus> wait(const std::function<bool()>& wanted = nullptr);

    // Asks the child to end and returns at once: SIGTERM to its process group now (the program
    // may save its state), SIGKILL to the whole job by the waiting thread after the grace
    // period. Nothing after the child has been reaped.
    void stop();

    // After the wait: ends what the exited child's job still holds (descendants that keep its
    // pipes open). Blocks for a moment, so never on the command thread.
    void sweep();

    bool stop_requested() const;
    pid_t pid() const { return child_.pid(); }

  private:
    mutable std::mutex mu_;  // never held across a blocking step
    platform::Child child_;
    const std::chrono::milliseconds grace_;
    StopSignal wake_;  // tells the waiting thread that a stop was asked for
    std::optional<std::chrono::steady_clock::time_point> kill_at_;
    bool killed_ = false;
};

}  // namespace tavro::claude
