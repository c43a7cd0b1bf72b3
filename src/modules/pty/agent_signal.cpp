/*
 * Scans raw terminal output for OSC sequences and turns those that concern a coding agent into
 * events. feed collects the payload between ESC ] and its terminator, BEL or ESC \, then dispatch
 * hands it to interpret, which picks a case by the code before the first ';'. Whether an event
 * results also depends on two flags kept across sequences, active_ and awaiting_. Blocks must
 * therefore arrive in output order, with end_of_stream after the last one.
 */
#include "modules/pty/agent_signal.hpp"

#include <array>
#include <cstring>
#include <utility>

#include "base/text.hpp"
#include "modules/pty/pty_internal.hpp"

namespace tavro::pty {

namespace {

using internal::kEsc;
constexpr char kBel = 0x07;
// Longer payloads are dropped: no signal we understand comes close, and the reader thread
// must not buffer an unbounded sequence.
constexpr size_t kMaxPayload = 2048;
constexpr std::string_view kNotifyPrefix = "notify;Tavro;";
constexpr std::array<std::string_view, 3> kKnownAgents = {"claude", "codex", "gemini"};

// Decodes one code point of text already known to be valid UTF-8; advances `i`.
char32_t next_code_point(std::string_view s, size_t& i) {
    // The lead byte gives the length and its own payload bits; each following byte adds six. For
    // the no-break space C2 A0: 0xC2 & 0x1F is 2, shifted by six is 0x80, and 0xA0 & 0x3F adds
    // 0x20, giving 0xA0. The following bytes are read without a bounds check, which is why the
    // text must be valid UTF-8.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    char32_t cp = b;
    if (b >= 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else if (b >= 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xC0) {
        len = 2;
        cp = b & 0x1F;
    }
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The command line's words, split at any Unicode white space; `text` must be valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    // Start of the word being read, or npos between words. Runs of blanks thus yield no empty
    // words, and callers may use front() on each word.
    size_t start = std::string_view::npos;
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = i;
        if (is_unicode_space(next_code_point(text, i))) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // The last word has no blank after it to close it.
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

// "claude", "claude-code" and "/opt/bin/claude-cli" name claude; "claude.exe" does not.
std::optional<std::string_view> agent_of_word(std::string_view word) {
    // Both separators count, so Windows paths are cut to their last part too.
    const size_t slash = word.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? word : word.substr(slash + 1);
    for (const std::string_view agent : kKnownAgents) {
        if (base == agent) return agent;
        // The size test guards the index after the name. "claude-code" has '-' at index 6 and
        // matches; "claudette" has 't' there and does not.
        if (base.size() > agent.size() && base.starts_with(agent) && base[agent.size()] == '-')
            return agent;
    }
    return std::nullopt;
}

// Unlike agent_of_word this wants the exact name: no path and no "-suffix".
bool is_known_agent(std::string_view name) {
    for (const std::string_view agent : kKnownAgents)
        if (name == agent) return true;
    return false;
}

AgentSignalEvent event(std::string kind) {
    return AgentSignalEvent{std::move(kind), std::nullopt};
}

}  // namespace

// Appends to `out` and never clears it. The state and the partial payload live in members, so a
// sequence cut anywhere between two blocks continues with the next call.
void AgentSignalScanner::feed(std::string_view block, std::vector<AgentSignalEvent>& out) {
    size_t i = 0;
    while (i < block.size()) {
        if (state_ == ScanState::normal) {
            // Nearly all output is plain text: jump straight to the next ESC.
            const void* esc = std::memchr(block.data() + i, kEsc, block.size() - i);
            if (esc == nullptr) return;
            i = static_cast<size_t>(static_cast<const char*>(esc) - block.data()) + 1;
            state_ = ScanState::escape;
            continue;
        }
        const char c = block[i++];
        switch (state_) {
            case ScanState::normal:
                break;
            case ScanState::escape:
                if (c == ']') {
                    payload_.clear();
                    state_ = ScanState::payload;
                } else if (c != kEsc) {
                    state_ = ScanState::normal;
                }
                break;
            case ScanState::payload:
                if (c == kBel) {
                    // The state is reset before dispatch, so the next byte is read as ordinary
                    // output whatever the payload meant.
                    state_ = ScanState::normal;
                    dispatch(out);
                } else if (c == kEsc) {
                    state_ = ScanState::payload_escape;
                } else if (payload_.size() < kMaxPayload) {
                    payload_.push_back(c);
                } else {
                    // Byte 2049 of a payload lands here: the whole payload is dropped, not cut
                    // short, and what remains of the sequence is scanned as plain output.
                    payload_.clear();
                    state_ = ScanState::normal;
                }
                break;
            case ScanState::payload_escape:
                if (c == '\\') {
                    state_ = ScanState::normal;
                    dispatch(out);
                } else if (c != kEsc) {
                    payload_.clear();
                    state_ = ScanState::normal;
                }
                break;
        }
    }
}

// Reports the agent as exited if it was still running when the output ended. Clearing active_
// means a second call adds nothing.
void AgentSignalScanner::end_of_stream(std::vector<AgentSignalEvent>& out) {
    if (!active_) return;
    active_ = false;
    awaiting_ = false;
    out.push_back(event("exited"));
}

void AgentSignalScanner::dispatch(std::vector<AgentSignalEvent>& out) {
    // Takes the payload out and leaves the member empty before it is interpreted.
    const std::string payload = std::exchange(payload_, std::string());
    interpret(payload, out);
}

void AgentSignalScanner::interpret(std::string_view payload, std::vector<AgentSignalEvent>& out) {
    if (payload.empty()) return;
    const size_t semi = payload.find(';');
    // Without a ';' the whole payload is the code, as substr with npos takes everything, and
    // `rest` is empty.
    const std::string_view code = payload.substr(0, semi);
    const std::string_view rest =
        semi == std::string_view::npos ? std::string_view() : payload.substr(semi + 1);

    if (code == "9") {
        // OSC 9;4 is a progress report (ConEmu/Windows Terminal), not a notification.
        if (rest == "4" || rest.starts_with("4;")) return;
        attention(out);
        return;
    }

    if (code == "133") {
        if (rest.empty()) return;
        // D marks the end of a shell command; anything after it, such as an exit code, is ignored.
        if (rest.front() == 'D') {
            if (!active_) return;
            active_ = false;
            awaiting_ = false;
            out.push_back(event("exited"));
            return;
        }
        // C marks the start of a command. While an agent is active it is ignored, so one run gives
        // one "started".
        if (rest.front() != 'C' || active_) return;
        const std::string_view command =
            rest.starts_with("C;") ? rest.substr(2) : std::string_view();
        // split_words decodes without checks, so invalid text must stop here.
        if (!text::is_valid_utf8(command)) return;
        for (const std::string_view word : split_words(command)) {
            // Options are skipped, and the first remaining word that names an agent decides: "npx
            // -y codex" gives "codex".
            if (word.front() == '-') continue;
            if (const auto agent = agent_of_word(word)) {
                active_ = true;
                awaiting_ = false;
                out.push_back(AgentSignalEvent{"started", std::string(*agent)});
                return;
            }
        }
        return;
    }

    if (code == "777") {
        if (!rest.starts_with(kNotifyPrefix)) {
            // Some other program's desktop notification.
            attention(out);
            return;
        }
        const std::string_view x = rest.substr(kNotifyPrefix.size());
        if (x.empty()) return;
        // The short form carries only a state and means claude: "notify;Tavro;working". The longer
        // form names the agent first: "notify;Tavro;codex;finished".
        std::string_view agent = "claude";
        std::string_view state = x;
        if (const size_t sep = x.find(';'); sep != std::string_view::npos) {
            agent = x.substr(0, sep);
            state = x.substr(sep + 1);
            if (!is_known_agent(agent)) return;
        }
        if (state == "working") {
            // started comes first and clears awaiting_, so a first "working" report yields only
            // "started"; "working" itself follows only after an earlier attention or finished.
            started(agent, out);
            working(out);
        } else if (state == "finished" || state == "attention") {
            started(agent, out);
            // Set after started, which would otherwise clear it. Without the flag the next
            // "working" report would be swallowed.
            awaiting_ = true;
            out.push_back(event(std::string(state)));
        }
        return;
    }
}

void AgentSignalScanner::started(std::string_view agent, std::vector<AgentSignalEvent>& out) {
    if (active_) return;
    active_ = true;
    awaiting_ = false;
    out.push_back(AgentSignalEvent{"started", std::string(agent)});
}

void AgentSignalScanner::working(std::vector<AgentSignalEvent>& out) {
    if (!awaiting_) return;
    awaiting_ = false;
    out.push_back(event("working"));
}

// A notification counts only while an agent is active; otherwise it belongs to some other program
// and is dropped.
void AgentSignalScanner::attention(std::vector<AgentSignalEvent>& out) {
    if (!active_) return;
    awaiting_ = true;
    out.push_back(event("attention"));
}

Json agent_signal_json(uint32_t session_id, const AgentSignalEvent& event) {
    Json j;
    j["id"] = session_id;
    j["kind"] = event.kind;
    // Always present in the JSON, as null for events without an agent.
    j["agent"] = event.agent ? Json(*event.agent) : Json(nullptr);
    return j;
}

}  // namespace tavro::pty
