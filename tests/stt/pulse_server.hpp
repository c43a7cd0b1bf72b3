#pragma once
// A private PulseAudio for a test's lifetime (pulse-server.sh): a null sink "tavro_test" whose
// monitor is the default source. While it lives, PULSE_SERVER points at it.
#include <sys/types.h>

#include <string>

namespace tavro::test {

class PulseServer {
  public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when the server did not come up (see error()).
    const std::string& socket() const { return socket_; }
    const std::string& error() const { return error_; }
    // "unix:<socket>", what PULSE_SERVER holds.
    std::string server() const { return "unix:" + socket_; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string socket_;
    std::string error_;
    std::string saved_env_;
    bool had_env_ = false;
};

}  // namespace tavro::test
