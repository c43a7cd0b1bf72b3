// The agent-signal scanner: OSC 9, 133 and 777 sequences in raw terminal output.
#include "modules/pty/agent_signal.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using tavro::pty::agent_signal_json;
using tavro::pty::AgentSignalEvent;
using tavro::pty::AgentSignalScanner;

namespace {

using Events = std::vector<AgentSignalEvent>;

AgentSignalEvent started(const char* agent) {
    return {"started", std::string(agent)};
}
AgentSignalEvent ev(const char* kind) {
    return {kind, std::nullopt};
}
const AgentSignalEvent kWorking = ev("working");
const AgentSignalEvent kAttention = ev("attention");
const AgentSignalEvent kFinished = ev("finished");
const AgentSignalEvent kExited = ev("exited");

std::string osc(const std::string& payload) {
    return "\x1b]" + payload + "\x07";
}
std::string osc_st(const std::string& payload) {
    return "\x1b]" + payload + "\x1b\\";
}
// The tail is "agent;state" or a bare state; the table expects a bare state to count for claude.
std::string notify(const std::string& tail) {
    return osc("777;notify;Tavro;" + tail);
}
std::string mark_c(const std::string& command) {
    return osc("133;C;" + command);
}
const std::string kMarkD = osc("133;D;0");
// Makes claude the active agent (with nothing awaited) before the part under test.
const std::string kClaudeActive = mark_c("claude");

struct SignalCase {
    const char* name;
    std::string output;
    Events expected;
    // When set, run() ends the stream after the last block: an agent still active then gets
    // exited, while an idle scanner or a half-read sequence adds nothing.
    bool end_of_stream = false;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

// The expected events follow from three situations. With no agent active, OSC 9, foreign 777 and
// 133;D give nothing, while a valid notify or a 133;C naming a known agent starts one. With an
// agent active, the first name stays: notify("gemini;attention") after codex adds only attention.
// After attention or finished the agent is awaited, and working gives an event of its own only
// then, so codex working, finished, working, working yields started, finished, working.
const std::vector<SignalCase>& cases() {
    // A payload may hold 2048 bytes between introducer and terminator: "9;" plus 2046 x just fits,
    // and one more x makes the whole sequence give no event. The ESC of the terminator does not
    // count. Inside a payload, an ESC followed by neither a backslash nor another ESC drops the
    // sequence; if that next byte opens a new OSC, the new one is lost with it.
    static const std::vector<SignalCase> table = {
        // What the notify verb writes for the codex hook's attention call, byte for byte.
        {"notify_verb_codex_attention",
         "\x1b]777;notify;Tavro;codex;attention\x07",
         {started("codex"), kAttention}},
        {"notify_without_agent_is_claude", notify("attention"), {started("claude"), kAttention}},
        {"notify_st_terminator",
         "\x1b]777;notify;Tavro;gemini;finished\x1b\\",
         {started("gemini"), kFinished}},
        {"notify_working_after_start_is_silent_until_awaiting",
         notify("codex;working") + notify("codex;finished") + notify("codex;working") +
             notify("codex;working"),
         {started("codex"), kFinished, kWorking}},
        {"notify_started_agent_is_kept",
         notify("codex;working") + notify("gemini;attention"),
         {started("codex"), kAttention}},
        {"notify_unknown_agent", notify("aider;attention"), {}},
        {"notify_agent_is_case_sensitive", notify("Claude;attention"), {}},
        {"notify_unknown_state", notify("claude;started") + notify("claude;attention;x"), {}},
        {"notify_bare_prefix", osc("777;notify;Tavro;"), {}},
        {"notify_invalid_utf8_agent", notify("\xff\xfe;attention"), {}},
        {"unrelated_777_idle", osc("777;notify;Build;done"), {}},
        {"unrelated_777_active",
         kClaudeActive + osc("777;notify;Build;done"),
         {started("claude"), kAttention}},
        {"short_777_active",
         kClaudeActive + osc("777;notify;Tavr"),
         {started("claude"), kAttention}},

        {"mark_c_claude", mark_c("claude"), {started("claude")}},
        {"mark_c_path_and_suffix", mark_c("/usr/local/bin/codex-cli --flag"), {started("codex")}},
        {"mark_c_backslash_path", mark_c("C:\\tools\\gemini-x"), {started("gemini")}},
        {"mark_c_windows_slash_path", mark_c("C:/tools/claude-code"), {started("claude")}},
        {"mark_c_first_word_wins", mark_c("npx gemini claude"), {started("gemini")}},
        {"mark_c_options_skipped", mark_c("-claude --codex gemini"), {started("gemini")}},
        {"mark_c_resume", mark_c("npx claude --resume"), {started("claude")}},
        {"mark_c_no_near_misses", mark_c("claude.exe claudex xcodex gemini_cli CLAUDE cla"), {}},
        {"mark_c_bare_dash_suffix", mark_c("codex-"), {started("codex")}},
        {"mark_c_unicode_space",
         mark_c("env\xe2\x80\x83"
                "codex"),
         {started("codex")}},
        {"mark_c_nbsp_splits", mark_c("x\xc2\xa0gemini"), {started("gemini")}},
        {"mark_c_invalid_utf8", mark_c("claude \xc3("), {}},
        {"mark_c_without_text", osc("133;C") + osc("133;Cclaude"), {}},
        {"mark_c_while_active",
         kClaudeActive + mark_c("codex") + kMarkD,
         {started("claude"), kExited}},
        {"mark_d_idle", kMarkD + osc("133;D"), {}},
        {"mark_d_ends_awaiting",
         notify("attention") + kMarkD + notify("codex;working"),
         {started("claude"), kAttention, kExited, started("codex")}},
        {"mark_a_b_empty",
         kClaudeActive + osc("133;A") + osc("133;B") + osc("133"),
         {started("claude")}},

        {"osc9_progress_ignored",
         kClaudeActive + osc("9;4;1;50") + osc("9;4") + osc_st("9;4;0;"),
         {started("claude")}},
        {"osc9_attention_active",
         kClaudeActive + osc("9;hello") + osc("9;40") + osc("9"),
         {started("claude"), kAttention, kAttention, kAttention}},
        {"osc9_idle", osc("9;hello") + osc("9"), {}},
        {"other_codes",
         kClaudeActive + osc("0;title") + osc("7;file:///tmp") + osc("") + osc(";9") + osc("99;x"),
         {started("claude")}},

        {"payload_exactly_2048",
         kClaudeActive + osc("9;" + std::string(2046, 'x')),
         {started("claude"), kAttention}},
        {"payload_exactly_2048_st",
         kClaudeActive + osc_st("9;" + std::string(2046, 'x')),
         {started("claude"), kAttention}},
        {"payload_2049_dropped",
         kClaudeActive + osc("9;" + std::string(2047, 'x')),
         {started("claude")}},
        {"payload_3000_recovers",
         osc("777;notify;Tavro;attention" + std::string(3000, 'x')) + notify("codex;finished"),
         {started("codex"), kFinished}},

        {"plain_text_only", "hello world\r\nno escapes here\x07\\]", {}},
        {"other_escapes_ignored",
         "\x1b[31mred\x1b[0m\x1b\x1b]9;x\x07" + kClaudeActive,
         {started("claude")}},
        {"esc_esc_then_osc", "\x1b\x1b\x1b" + notify("attention"), {started("claude"), kAttention}},
        {"esc_in_payload_drops_it",
         "\x1b]777;notify;Tavro;x\x1b"
         "attention\x07" +
             notify("finished"),
         {started("claude"), kFinished}},
        {"esc_esc_backslash_terminates",
         "\x1b]777;notify;Tavro;attention\x1b\x1b\\",
         {started("claude"), kAttention}},
        {"bel_outside_payload",
         "\x07\x1b\x07" + notify("codex;attention"),
         {started("codex"), kAttention}},
        {"unterminated_then_new_osc_lost", "\x1b]9;x" + notify("attention"), {}},

        {"end_of_stream_active", kClaudeActive + "output", {started("claude"), kExited}, true},
        {"end_of_stream_awaiting",
         notify("codex;finished"),
         {started("codex"), kFinished, kExited},
         true},
        {"end_of_stream_idle", "text" + kClaudeActive + kMarkD, {started("claude"), kExited}, true},
        {"end_of_stream_mid_sequence", "\x1b]777;notify;Tavro;attent", {}, true},
    };
    return table;
}

// Each call has a fresh scanner, so no agent or half-read sequence carries over from one split to
// the next.
Events run(const std::vector<std::string_view>& blocks, bool end) {
    AgentSignalScanner scanner;
    Events out;
    for (const auto block : blocks) scanner.feed(block, out);
    if (end) scanner.end_of_stream(out);
    return out;
}

std::string show(const Events& events) {
    std::string s;
    for (const auto& e : events) s += e.kind + (e.agent ? "(" + *e.agent + ")" : "") + " ";
    return s;
}

class AgentSignalCases : public ::testing::TestWithParam<SignalCase> {};

// The same bytes must give the same events however they are cut, so each table row runs whole, in
// two blocks for each cut, and one byte at a time.
TEST_P(AgentSignalCases, WholeAndSplitAtEveryByte) {
    const SignalCase& c = GetParam();
    const std::string_view all = c.output;
    EXPECT_EQ(show(run({all}, c.end_of_stream)), show(c.expected)) << "whole";
    // The upper bound is inclusive: three bytes give the cuts 0, 1, 2 and 3, with an empty first
    // block at 0 and an empty last one at 3.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        const Events got = run({all.substr(0, cut), all.substr(cut)}, c.end_of_stream);
        // Stops at the first bad cut; a payload of 2048 bytes could otherwise report one defect
        // over two thousand times.
        ASSERT_EQ(got, c.expected) << "split at " << cut << ": " << show(got);
    }
    std::vector<std::string_view> bytes;
    // Spreads a sequence over more than two blocks, which no single cut does, so payload and
    // terminator state has to last through many calls.
    for (size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
    EXPECT_EQ(run(bytes, c.end_of_stream), c.expected) << "byte by byte";
}

// googletest makes the returned text part of the test's name, so the name field must be unique in
// the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AgentSignalCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The scanner's state lives across blocks and sequences of one session.
TEST(AgentSignalScanner, SessionLifecycle) {
    AgentSignalScanner s;
    Events out;
    s.feed("$ " + mark_c("codex --full-auto"), out);
    s.feed("thinking..." + notify("codex;attention"), out);
    // Working gives an event because attention came before it. The rest opens a sequence whose
    // temporary string is gone after this call, so the scanner must keep that part itself.
    s.feed(notify("codex;working") + "\x1b]777;notify;Tav", out);
    // The block ends on the ESC of the terminator; finished can come only once the next block
    // brings the backslash.
    s.feed("ro;codex;finished\x1b", out);
    s.feed("\\", out);
    s.feed(kMarkD + "$ ", out);
    // The 133;D mark has already exited codex, so this must not add a second exited.
    s.end_of_stream(out);
    EXPECT_EQ(out, (Events{started("codex"), kAttention, kWorking, kFinished, kExited}));

    // A later agent in the same terminal starts afresh; end of stream exits it once only.
    out.clear();
    s.feed(mark_c("gemini"), out);
    s.end_of_stream(out);
    s.end_of_stream(out);
    EXPECT_EQ(out, (Events{started("gemini"), kExited}));
}

// The dumped text is compared, so key order counts: sorted keys would put agent before id. The
// agent key is present even without a name, as null.
TEST(AgentSignalJson, KeysInOrderAgentOnlyForStarted) {
    EXPECT_EQ(agent_signal_json(7, started("gemini")).dump(),
              R"({"id":7,"kind":"started","agent":"gemini"})");
    // The largest 32-bit unsigned id must print as it is and not turn into -1.
    EXPECT_EQ(agent_signal_json(4294967295u, kAttention).dump(),
              R"({"id":4294967295,"kind":"attention","agent":null})");
    EXPECT_EQ(agent_signal_json(1, kExited).dump(), R"({"id":1,"kind":"exited","agent":null})");
}

}  // namespace
