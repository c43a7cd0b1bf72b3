#pragma once
// The claude program's stream-json output (-p --output-format stream-json --verbose
// --include-partial-messages) turned into chat events for the page:
//   started {session_id, model}, delta {text}, toolUse {id, name, input},
//   toolResult {tool_use_id, output, is_error}, done {session_id, usage}, error {message}.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace tavro::claude {

// Delivers one chat event; false once the page is gone. A sink may block until the page has
// room for more (credit); the reader then stops reading the pipe, and the program blocks on
// its own output as it would writing to a slow terminal.
using ChatEventSink = std::function<bool(const Json& event)>;

Json started_event(const std::string& session_id, const std::optional<std::string>& model);
Json delta_event(const std::string& text);
Json error_event(const std::string& message);

// Reads one turn's records, one line at a time.
class ChatStreamParser {
  public:
    // Handles one line (without its line end). False when reading must end: a "delta" the
    // page did not take.
    bool line(std::string_view line, const ChatEventSink& send);
    // A "done" or "error" event has been produced (whether or not the page took it).
    bool finished() const { return finished_; }

  private:
    std::optional<std::string> session_id_;
    bool finished_ = false;
};

// The events of a whole output, as the reader would send them (for tests and tools).
std::vector<Json> parse_chat_output(std::string_view bytes);

// Reads the program's standard output until its end and sends the events. Ends early at a line
// that is not valid UTF-8, a read error, `stop` firing or a delta the page did not take.
// Answers whether the turn's result (done or error) was reported.
class StopSignal;
bool parse_chat_stream(int fd, const StopSignal* stop, const ChatEventSink& send);

}  // namespace tavro::claude
