/*
 * Turns the line-by-line JSON output of a claude run into the chat events the page shows. Each
 * line goes through ChatStreamParser::line, which parses it, picks a branch by the record's "type"
 * and hands the resulting events to the sink. The parser carries state between lines: the session
 * id, whether answer text has been sent since the last good result, and how the turn ended.
 * Records it doesn't know, or that lack a needed field, are skipped and reading goes on.
 * parse_chat_stream feeds it from a pipe and reports the end state; parse_chat_output feeds it
 * from bytes already in memory and collects the events.
 */
#include "modules/claude/chat_stream.hpp"

#include <cmath>

#include "base/text.hpp"
#include "modules/claude/auth_error.hpp"
#include "modules/claude/pipe_reader.hpp"

namespace tavro::claude {

namespace {

// The pointer leads into `obj`, so it is valid only while that record lives. Null covers both a
// missing key and a value that is not an object, which lets callers chain lookups without checking
// each level. A member holding JSON null still gives a non-null pointer.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

bool is_type(const Json& obj, const char* type) {
    const std::string* t = string_member(obj, "type");
    return t && *t == type;
}

// The blocks of the record's message content that have the given type, in order.
std::vector<const Json*> content_blocks(const Json& record, const char* type) {
    // The returned pointers refer into `record`, which must outlive them. A missing message, or
    // content that is plain text instead of an array, gives an empty list.
    const Json* message = member(record, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    std::vector<const Json*> out;
    if (!content || !content->is_array()) return out;
    for (const Json& block : *content) {
        if (block.is_object() && is_type(block, type)) out.push_back(&block);
    }
    return out;
}

// A non-negative integer member, or nothing.
std::optional<uint64_t> count_member(const Json& obj, const char* key) {
    const Json* v = member(obj, key);
    if (!v) return std::nullopt;
    // Unsigned values are taken first because is_number_integer() is true for them too, and one
    // above the int64 range would not survive the signed read below. So 7 gives 7, while -1, 2.5
    // and "7" give nothing.
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer()) {
        const auto n = v->get<int64_t>();
        if (n >= 0) return static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

// Flattens a tool result's content into one text. A string is passed through, the texts of an
// array are joined with line breaks, and any other shape is shown as its JSON.
std::string tool_output(const Json* content) {
    if (!content || content->is_null()) return "";
    if (content->is_string()) return content->get<std::string>();
    if (content->is_array()) {
        std::string out;
        // A flag instead of out.empty(), so that an empty first text keeps its line: "" followed
        // by "a" gives "\na". Items without text, such as images, are skipped and add no line
        // break.
        bool first = true;
        for (const Json& item : *content) {
            const std::string* text = nullptr;
            if (item.is_string()) {
                text = item.get_ptr<const std::string*>();
            } else {
                text = string_member(item, "text");
            }
            if (!text) continue;
            if (!first) out.push_back('\n');
            out += *text;
            first = false;
        }
        return out;
    }
    return content->dump();
}

// The record must have a "usage" member, since operator[] on a const object may not be given a
// missing key; the caller checks with contains(). Counters that are missing or negative become 0,
// and a missing turn count becomes 1.
Json usage_json(const Json& record) {
    const Json& usage = record["usage"];
    const auto n = [&](const char* key) { return count_member(usage, key).value_or(0); };
    Json out = Json::object();
    out["inputTokens"] = n("input_tokens");
    out["outputTokens"] = n("output_tokens");
    out["cacheReadInputTokens"] = n("cache_read_input_tokens");
    out["cacheCreationInputTokens"] = n("cache_creation_input_tokens");
    out["numTurns"] = count_member(record, "num_turns").value_or(1);
    const Json* cost = member(record, "total_cost_usd");
    if (cost && cost->is_number() && std::isfinite(cost->get<double>())) {
        out["totalCostUsd"] = cost->get<double>();
    } else {
        // An unknown cost is null, not 0, so it can't be taken for a turn that cost nothing.
        out["totalCostUsd"] = nullptr;
    }
    return out;
}

// An HTTP status that means the credentials were refused.
bool auth_error_status(const Json* status) {
    return status && status->is_number_integer() && status->get<int64_t>() == 401;
}

// The strings of the result's `errors` list, one per line; nothing when there are none.
std::optional<std::string> error_list(const Json& record) {
    const Json* errors = member(record, "errors");
    if (!errors || !errors->is_array()) return std::nullopt;
    std::string out;
    for (const Json& e : *errors) {
        // Entries that are blank or not strings are left out before joining, so ["  a ", "", 3,
        // "b"] gives "a\nb", and a list of blanks alone counts as no list.
        if (!e.is_string() || text::trim_unicode(e.get_ref<const std::string&>()).empty()) continue;
        if (!out.empty()) out.push_back('\n');
        out += text::trim_unicode(e.get_ref<const std::string&>());
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

Json retry_event(uint64_t attempt, std::optional<uint64_t> max_retries,
                 std::optional<int64_t> status, const std::optional<std::string>& error,
                 std::optional<uint64_t> delay_ms) {
    Json e = Json::object();
    e["kind"] = "retry";
    e["attempt"] = attempt;
    e["maxRetries"] = max_retries ? Json(*max_retries) : Json(nullptr);
    e["status"] = status ? Json(*status) : Json(nullptr);
    e["error"] = error ? Json(*error) : Json(nullptr);
    e["delayMs"] = delay_ms ? Json(*delay_ms) : Json(nullptr);
    return e;
}

Json started_event(const std::string& session_id, const std::optional<std::string>& model) {
    Json e = Json::object();
    e["kind"] = "started";
    e["session_id"] = session_id;
    e["model"] = model ? Json(*model) : Json(nullptr);
    return e;
}

Json delta_event(const std::string& text) {
    Json e = Json::object();
    e["kind"] = "delta";
    e["text"] = text;
    return e;
}

Json error_event(const std::string& message) {
    Json e = Json::object();
    e["kind"] = "error";
    e["message"] = message;
    return e;
}

// The one place where a failure is recorded. A message recognised as a credentials problem is
// replaced first, so the text kept for the report is the same as the text sent. The state is set
// before sending, so it holds even when the page no longer takes the event.
bool ChatStreamParser::report_failure(std::string message, const ChatEventSink& send) {
    if (auto auth = claude_auth_error(message, env_key_)) message = *auth;
    finished_ = true;
    failure_ = message;
    return send(error_event(message));
}

// Sends a "retry" event and decides whether waiting for the program still makes sense. A record
// without a usable attempt number is ignored, because both the event and the decision depend on
// it.
bool ChatStreamParser::retry(const Json& record, const ChatEventSink& send) {
    const auto attempt = count_member(record, "attempt");
    if (!attempt) return true;
    const Json* status = member(record, "error_status");
    const std::string* error = string_member(record, "error");
    const auto max_retries = count_member(record, "max_retries");
    (void)send(retry_event(
        *attempt, max_retries,
        status && status->is_number_integer() ? std::optional(status->get<int64_t>())
                                              : std::nullopt,
        error ? std::optional(*error) : std::nullopt, count_member(record, "retry_delay_ms")));
    // The first refusal gets its retry: the program renews an expired subscription sign-in
    // there. Refused again, the credentials are wrong, and minutes of retries will not help.
    const bool refused = auth_error_status(status) || (error && *error == "authentication_failed");
    // A 401 on attempt 1 reads on, and the same on attempt 2 ends the turn. A failure of another
    // kind, such as status 529, never ends it here, however high the attempt.
    if (!refused || *attempt < 2) return true;
    gave_up_ = true;
    (void)report_failure(auth_required_message(), send);
    // False ends the reading, so no later record can replace the failure just reported.
    return false;
}

bool ChatStreamParser::line(std::string_view raw, const ChatEventSink& send) {
    const std::string_view trimmed = text::trim_unicode(raw);
    if (trimmed.empty()) return true;
    // With exceptions off, malformed JSON gives a discarded value, which is not an object, so the
    // next check drops the line and the turn goes on.
    const Json record = Json::parse(trimmed, nullptr, /*allow_exceptions=*/false);
    if (!record.is_object()) return true;
    const std::string* type = string_member(record, "type");
    if (!type) return true;

    if (*type == "system") {
        const std::string* subtype = string_member(record, "subtype");
        // Retries share the "system" type with the start record, so they are told apart before the
        // session id is required.
        if (subtype && *subtype == "api_retry") return retry(record, send);
        const std::string* session = string_member(record, "session_id");
        if (!subtype || *subtype != "init" || !session) return true;
        const std::string* model = string_member(record, "model");
        // Kept for the "done" event, in case the result record names no session.
        session_id_ = *session;
        (void)send(
            started_event(*session, model ? std::optional<std::string>(*model) : std::nullopt));
        return true;
    }

    if (*type == "stream_event") {
        const Json* event = member(record, "event");
        if (!event || !event->is_object() || !is_type(*event, "content_block_delta")) return true;
        const Json* delta = member(*event, "delta");
        if (!delta || !delta->is_object() || !is_type(*delta, "text_delta")) return true;
        const std::string* text = string_member(*delta, "text");
        if (!text) return true;
        // An empty delta doesn't count as an answer; otherwise it would suppress the fallback text
        // at the result.
        said_ = said_ || !text->empty();
        // The sink's answer is passed on only here: a refused delta stops the reader, while the
        // other events leave reading to go on.
        return send(delta_event(*text));
    }

    if (*type == "assistant") {
        for (const Json* block : content_blocks(record, "tool_use")) {
            const std::string* id = string_member(*block, "id");
            const std::string* name = string_member(*block, "name");
            if (!id || !name) continue;
            const Json* input = member(*block, "input");
            Json e = Json::object();
            e["kind"] = "toolUse";
            e["id"] = *id;
            e["name"] = *name;
            // The input is copied into the event, because `record` is gone once this call returns.
            e["input"] = input ? *input : Json(nullptr);
            if (!send(e)) break;  // the rest of this line's tool events are dropped
        }
        return true;
    }

    if (*type == "user") {
        for (const Json* block : content_blocks(record, "tool_result")) {
            const std::string* id = string_member(*block, "tool_use_id");
            if (!id) continue;
            const Json* is_error = member(*block, "is_error");
            Json e = Json::object();
            e["kind"] = "toolResult";
            e["tool_use_id"] = *id;
            e["output"] = tool_output(member(*block, "content"));
            // A missing or non-boolean flag counts as success.
            e["is_error"] = is_error && is_error->is_boolean() ? is_error->get<bool>() : false;
            if (!send(e)) break;
        }
        return true;
    }

    if (*type == "result") {
        const Json* is_error = member(record, "is_error");
        finished_ = true;
        // Only a literal true marks a failure. The message is then the first of these that is
        // present: a textual api_error_status, a result that is not blank, the error list, the
        // general sentence.
        if (is_error && is_error->is_boolean() && is_error->get<bool>()) {
            std::string message = "Claude Code failed.";
            if (const std::string* s = string_member(record, "api_error_status")) {
                message = *s;
            } else if (const std::string* r = string_member(record, "result");
                       r && !text::trim_unicode(*r).empty()) {
                message = *r;
            } else if (auto errors = error_list(record)) {
                // Failures before any request (a session to resume that is gone) say why here.
                message = *errors;
            }
            // A refused key comes back as an HTTP 401 whatever the words.
            const Json* status = member(record, "api_error_status");
            // This comes after the choice above so that it overrides it: a numeric 401 with the
            // result "Bad request" is still reported as a sign-in problem.
            if (auth_error_status(status)) message = auth_required_message();
            (void)report_failure(std::move(message), send);
            return true;
        }
        // A later good result clears an earlier failure, so the report reflects the last result in
        // the stream.
        failure_.reset();
        // What the program answers itself (its slash commands) comes only as the result.
        if (!said_) {
            const std::string* result = string_member(record, "result");
            if (result && !text::trim_unicode(*result).empty()) {
                (void)send(delta_event(*result));
            } else if (!no_answer_note_.empty()) {
                (void)send(delta_event(no_answer_note_));
            }
        }
        // Cleared so that a further result in the same stream is judged by its own deltas.
        said_ = false;
        Json e = Json::object();
        e["kind"] = "done";
        if (const std::string* s = string_member(record, "session_id")) {
            e["session_id"] = *s;
        } else if (session_id_) {
            e["session_id"] = *session_id_;
        } else {
            e["session_id"] = nullptr;
        }
        // Without usage figures the event carries null instead of zeros.
        e["usage"] = record.contains("usage") ? usage_json(record) : Json(nullptr);
        (void)send(e);
        return true;
    }
    return true;
}

std::vector<Json> parse_chat_output(std::string_view bytes, std::string no_answer_note,
                                    std::optional<std::string> env_key) {
    std::vector<Json> events;
    ChatStreamParser parser(std::move(no_answer_note), std::move(env_key));
    const ChatEventSink sink = [&](const Json& e) {
        events.push_back(e);
        return true;
    };
    LineBuffer lines;
    lines.append(bytes);
    bool going = true;
    const auto deliver = [&](const std::string& line) {
        // The encoding is checked first, so an invalid line never reaches the parser and ends the
        // run, as a false from the parser does.
        going = text::is_valid_utf8(line) && parser.line(line, sink);
    };
    while (going) {
        auto line = lines.next_line();
        if (!line) break;
        deliver(*line);
    }
    if (going) {
        // A last line without a line end is still handled, but not after an early stop.
        if (auto last = lines.rest()) deliver(*last);
    }
    return events;
}

StreamReport parse_chat_stream(int fd, const StopSignal* stop, const ChatEventSink& send,
                               std::string no_answer_note, std::optional<std::string> env_key) {
    ChatStreamParser parser(std::move(no_answer_note), std::move(env_key));
    // Why the reading stopped is not passed on. An output that ends without a result shows as
    // `finished` false with no failure, which the caller has to turn into an error itself.
    read_lines(fd, stop, [&](std::string_view line) { return parser.line(line, send); });
    return {parser.finished(), parser.failure(), parser.gave_up()};
}

}  // namespace tavro::claude
