#pragma once
// Notices coding agents in a terminal's raw output (OSC 133, 777 and 9 sequences).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tavro::pty {

struct AgentSignalEvent {
    std::string kind;                  // started, working, attention, finished, exited
    std::optional<std::string> agent;  // for "started" only
    bool operator==(const AgentSignalEvent&) const = default;
};

// One per session, fed every raw output block in order (sequences may split across blocks).
class AgentSignalScanner {
  public:
    void feed(std::string_view block, std::vector<AgentSignalEvent>& out);
    void end_of_stream(std::vector<AgentSignalEvent>& out);

  private:
    enum class ScanState { normal, escape, payload, payload_escape };

    void dispatch(std::vector<AgentSignalEvent>& out);
    void interpret(std::string_view payload, std::vector<AgentSignalEvent>& out);
    void started(std::string_view agent, std::vector<AgentSignalEvent>& out);
    void working(std::vector<AgentSignalEvent>& out);
    void attention(std::vector<AgentSignalEvent>& out);

    ScanState state_ = ScanState::normal;
    std::string payload_;    // never more than the payload cap
    bool active_ = false;    // an agent is known to run in this terminal
    bool awaiting_ = false;  // it reported attention/finished and has not worked since
};

// The "tavro:agent-signal" payload: {id, kind, agent}.
Json agent_signal_json(uint32_t session_id, const AgentSignalEvent& event);

}  // namespace tavro::pty
