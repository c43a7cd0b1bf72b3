#pragma once
// The claude program's stream-json output (-p --output-format stream-json --verbose
// --include-partial-messages) turned into chat events for the page:
//   started {session_id, model}, delta {text}, toolUse {id, name, input},
//   toolResult {tool_use_id, output, is_error}, done {session_id, usage}, error {message},
// and, while the program retries a refused or failed request to the model API,
//   retry {attempt, maxRetries, status, error, delayMs}.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/call.hpp"
#include "base/json.hpp"

namespace tavro::claude {

// Delivers one chat event; false once the page is gone. A sink may block until the page has
// room for more (credit); the reader then stops reading the pipe, and the program blocks on
// its own output as it would writing to a slow terminal.
using ChatEventSink = std::function<bool(const Json& event)>;

// A page's channel as a sink: events go out as the reader produces them. When channels carry
// credit, the sink waits in send() for room, which stops the reader and so the program (see
// docs/architecture.md).
inline ChatEventSink channel_sink(Channel channel) {
    return [channel = std::move(channel)](const Json& event) { return channel.send(event); };
}

// A turn or sign-in whose page has gone ends: nobody would see what it produces.
inline std::function<bool()> page_open(Channel channel) {
    return [channel = std::move(channel)] { return channel.connected(); };
}

Json started_event(const std::string& session_id, const std::optional<std::string>& model);
Json delta_event(const std::string& text);
Json error_event(const std::string& message);
Json retry_event(uint64_t attempt, std::optional<uint64_t> max_retries,
                 std::optional<int64_t> status, const std::optional<std::string>& error,
                 std::optional<uint64_t> delay_ms);

// Reads one turn's records, one line at a time.
class ChatStreamParser {
  public:
    // `no_answer_note`: said as the answer of a turn that ends well without a word (a slash
    // command of the program that prints nothing in -p mode); empty for none.
    // `env_key`: the variable that hands the program a key of its own, when its environment
    // sets one (a refused key is then that key's fault, not a missing sign-in).
    explicit ChatStreamParser(std::string no_answer_note = {},
                              std::optional<std::string> env_key = std::nullopt)
        : no_answer_note_(std::move(no_answer_note)), env_key_(std::move(env_key)) {}
    // Handles one line (without its line end). False when reading must end: a "delta" the
    // page did not take.
    bool line(std::string_view line, const ChatEventSink& send);
    // A "done" or "error" event has been produced (whether or not the page took it).
    bool finished() const { return finished_; }
    // The message of the "error" event that reported the turn's failure, when the last result
    // (or a refused sign-in) was one.
    const std::optional<std::string>& failure() const { return failure_; }
    // The model API keeps refusing the credentials: the turn is reported as not signed in, and
    // the program's further retries are of no use (the reader stops, the turn stops the program).
    bool gave_up() const { return gave_up_; }

  private:
    bool report_failure(std::string message, const ChatEventSink& send);
    bool retry(const Json& record, const ChatEventSink& send);

    std::string no_answer_note_;
    std::optional<std::string> env_key_;
    std::optional<std::string> session_id_;
    std::optional<std::string> failure_;
    bool said_ = false;  // a delta since the last result
    bool finished_ = false;
    bool gave_up_ = false;
};

// The events of a whole output, as the reader would send them (for tests and tools).
std::vector<Json> parse_chat_output(std::string_view bytes, std::string no_answer_note = {},
                                    std::optional<std::string> env_key = std::nullopt);

// What the stream told about the turn's end.
struct StreamReport {
    bool finished = false;               // a result (done or error) was reported
    std::optional<std::string> failure;  // the reported failure, already sent as "error"
    bool gave_up = false;                // see ChatStreamParser::gave_up
};

// Reads the program's standard output until its end and sends the events. Ends early at a line
// that is not valid UTF-8, a read error, `stop` firing, a delta the page did not take, or
// credentials the model API keeps refusing.
class StopSignal;
StreamReport parse_chat_stream(int fd, const StopSignal* stop, const ChatEventSink& send,
                               std::string no_answer_note = {},
                               std::optional<std::string> env_key = std::nullopt);

}  // namespace tavro::claude
