// Terminal sessions driven through the dispatcher, with real shells in real pseudo-terminals.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "base/logging.hpp"
#include "lib/app.hpp"
#include "log_capture.hpp"
#include "modules/pty/commands.hpp"
#include "modules/pty/pipeline.hpp"
#include "modules/pty/session.hpp"
#include "platform/process.hpp"
#include "platform/user_scope.hpp"
#include "recording_page.hpp"
#include "test_util.hpp"

using tavro::App;
using tavro::Json;
using namespace std::chrono_literals;

namespace {

struct Answer {
    bool ok;
    Json value;
};

// A page: keeps every channel message and event; one channel may be made slow.
class Page : public tavro::Connection {
  public:
    const std::string& label() const override { return label_; }
    bool send_channel(uint32_t id, tavro::ChannelMessage m) override {
        if (id == slow_channel) std::this_thread::sleep_for(slow_delay);
        std::lock_guard lock(mu);
        if (auto* bytes = std::get_if<std::string>(&m)) {
            received[id] += bytes->size();
            largest = std::max(largest, bytes->size());
            most_owed = std::max(most_owed, received[id] - acked[id]);
            if (bytes->find(tavro::pty::kBackpressureNotice) != std::string::npos) notices++;
            if (keep_bytes) data[id] += *bytes;
        } else {
            exits[id] = std::get<Json>(m);
            // The output of the session whose onExit this is (channels come in pairs).
            data_at_exit[id] = data[id - 1];
        }
        cv.notify_all();
        return true;
    }
    void send_event(const std::string& e, const Json& p) override {
        std::lock_guard lock(mu);
        events.emplace_back(e, p);
        cv.notify_all();
    }
    bool closed() const override { return false; }

    // Waits (at most `limit`) until `pred` holds; called with the lock held.
    template <class Pred>
    bool wait(Pred pred, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, pred);
    }

    std::mutex mu;
    std::condition_variable cv;
    std::map<uint32_t, std::string> data, data_at_exit;
    std::map<uint32_t, size_t> received;
    // Credit given back per channel, and the most output ever sent ahead of it.
    std::map<uint32_t, size_t> acked;
    size_t most_owed = 0;
    // The largest output message.
    size_t largest = 0;
    std::map<uint32_t, Json> exits;
    std::vector<std::pair<std::string, Json>> events;
    int notices = 0;
    bool keep_bytes = true;
    uint32_t slow_channel = 0;
    std::chrono::milliseconds slow_delay{0};
    std::string label_ = "main";
};

struct Session {
    uint32_t id;
    uint32_t on_data, on_exit;
};

// The names of this process's threads.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    DIR* d = opendir("/proc/self/task");
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(in, name)) names.push_back(name);
    }
    closedir(d);
    return names;
}

size_t session_threads() {
    size_t n = 0;
    for (const auto& name : thread_names()) {
        if (name.starts_with("tavro-pty-") || name.starts_with("tavro-drop-")) ++n;
    }
    return n;
}

long status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Whether a child of `parent` runs the program `name` (its /proc comm).
bool has_child_named(pid_t parent, const std::string& name) {
    DIR* d = opendir("/proc");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        const pid_t p = static_cast<pid_t>(std::atol(e->d_name));
        if (p <= 0) continue;
        const auto stat = tavro::platform::read_proc_stat(p);
        if (!stat || stat->ppid != parent) continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

using tavro::test::eventually;

class PtyTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The shell-integration scripts and shell histories go to a home of our own.
        home_ = new tavro::test::TempDir();
        setenv("HOME", home_->path().c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    PtyTest() : app_(std::nullopt), page_(std::make_shared<Page>()) { app_.events.add(page_); }

    Answer call_with(const std::string& name, tavro::Payload payload,
                     std::map<std::string, std::string> headers = {}) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        auto c = std::make_shared<tavro::Call>();
        c->name = name;
        c->payload = std::move(payload);
        c->headers = std::move(headers);
        c->connection = page_;
        c->reply = std::make_shared<tavro::Reply>([promise](bool ok, std::string text) {
            promise->set_value({ok, Json::parse(text)});
        });
        app_.dispatcher.dispatch(std::move(c));
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << name << " was not answered";
            return {false, Json("no answer")};
        }
        return future.get();
    }

    Answer call(const std::string& name, Json args) {
        tavro::Payload p;
        p.json = std::move(args);
        return call_with(name, std::move(p));
    }

    Answer write_raw(std::optional<std::string> header, const std::string& bytes) {
        tavro::Payload p;
        p.raw = true;
        p.bytes = bytes;
        std::map<std::string, std::string> headers;
        if (header) headers["x-pty-id"] = *header;
        return call_with("pty_write", std::move(p), std::move(headers));
    }

    void type(const Session& s, const std::string& line) {
        auto a = write_raw(std::to_string(s.id), line);
        EXPECT_TRUE(a.ok) << a.value;
    }

    Session open(Json extra = Json::object()) {
        Session s{0, next_channel_, next_channel_ + 1};
        next_channel_ += 2;
        Json args = {{"cols", 80},
                     {"rows", 24},
                     {"shell", "/bin/bash"},
                     {"onData", tavro::test::channel_arg(s.on_data)},
                     {"onExit", tavro::test::channel_arg(s.on_exit)}};
        args.update(extra);
        auto a = call("pty_open", args);
        EXPECT_TRUE(a.ok) << a.value;
        if (a.ok) s.id = a.value.get<uint32_t>();
        return s;
    }

    // The shell prints its folder on its own (the OSC 7 report, some prompts): the temporary
    // home it starts in has a random name of letters and digits, which may hold a short marker.
    // A marker a command prints therefore holds a '=' (never in such a name, nor in a host
    // name, and percent-encoded in the report), and is computed, so the echo of the typed line
    // does not hold it either.
    bool wait_output(const Session& s, const std::string& text, std::chrono::seconds limit = 20s) {
        return page_->wait([&] { return page_->data[s.on_data].find(text) != std::string::npos; },
                           limit);
    }

    std::optional<int> wait_exit(const Session& s, std::chrono::seconds limit = 20s) {
        if (!page_->wait([&] { return page_->exits.contains(s.on_exit); }, limit)) {
            return std::nullopt;
        }
        std::lock_guard lock(page_->mu);
        return page_->exits[s.on_exit].get<int>();
    }

    std::string output(const Session& s) {
        std::lock_guard lock(page_->mu);
        return page_->data[s.on_data];
    }

    App app_;
    std::shared_ptr<Page> page_;
    uint32_t next_channel_ = 1;
    static tavro::test::TempDir* home_;
};

tavro::test::TempDir* PtyTest::home_ = nullptr;

}  // namespace

TEST_F(PtyTest, OutputArrivesBeforeTheExitCode) {
    struct Case {
        const char* shell;
        const char* line;
        int code;
    } cases[] = {
        {"/bin/bash", "printf 'OUT=%s\\n' 42; exit 3\r", 3},
        {"/usr/bin/zsh", "printf 'OUT=%s\\n' 42; exit 3\r", 3},
        {"/usr/bin/fish", "printf 'OUT=%s\\n' 42; exit 3\r", 3},
        // A shell ended by a signal reports 128 + the signal.
        {"/bin/bash", "printf 'OUT=%s\\n' 42; kill -KILL $$\r", 128 + SIGKILL},
    };
    uint32_t expected_id = 1;
    for (const auto& c : cases) {
        Session s = open({{"shell", c.shell}});
        EXPECT_EQ(s.id, expected_id++);
        type(s, c.line);
        auto code = wait_exit(s);
        ASSERT_TRUE(code.has_value()) << c.shell << ": " << c.line << output(s);
        EXPECT_EQ(*code, c.code) << c.shell << ": " << c.line;
        std::lock_guard lock(page_->mu);
        EXPECT_NE(page_->data_at_exit[s.on_exit].find("OUT=42"), std::string::npos)
            << c.shell << ": " << c.line;
    }
    // Once reported, the session leaves the registry by itself.
    EXPECT_TRUE(eventually([&] { return write_raw("1", "x").value == Json("no session"); }));
    EXPECT_TRUE(eventually([] { return session_threads() == 0; }));
}

TEST_F(PtyTest, NoProcessOfTheSessionOutlivesIt) {
    for (const bool by_close : {true, false}) {
        Session s = open();
        // A background job, a daemon in a session of its own, and one that also drops the
        // environment (so nothing can find it) while it keeps the terminal open.
        type(s,
             "sleep 1000 & echo BG=$!; setsid sh -c 'echo SS=$$; exec sleep 1001' & "
             "env -i /usr/bin/setsid /bin/sh -c 'echo ES=$$; exec /bin/sleep 1002' & "
             "echo SH=$$\r");
        std::map<std::string, long> pids;
        const std::regex re("(BG|SS|ES|SH)=([0-9]+)");
        ASSERT_TRUE(page_->wait([&] {
            const std::string& out = page_->data[s.on_data];
            for (auto it = std::sregex_iterator(out.begin(), out.end(), re);
                 it != std::sregex_iterator(); ++it) {
                pids[(*it)[1]] = std::stol((*it)[2]);
            }
            return pids.size() == 4;
        })) << output(s);
        for (const char* name : {"BG", "SS", "ES", "SH"}) {
            EXPECT_TRUE(tavro::test::process_alive(pids[name])) << name;
        }

        if (by_close) {
            EXPECT_EQ(call("pty_close", {{"id", s.id}}).value, Json(nullptr));
            EXPECT_EQ(call("pty_close", {{"id", s.id}}).value, Json(nullptr));
        } else {
            type(s, "exit\r");
            EXPECT_TRUE(wait_exit(s).has_value());
        }
        for (const char* name : {"BG", "SS", "SH"}) {
            EXPECT_TRUE(eventually([&] { return !tavro::test::process_alive(pids[name]); }))
                << name << (by_close ? " after pty_close" : " after exit");
        }
        // The escaped process still holds the terminal, yet the session's threads end.
        EXPECT_TRUE(eventually([] { return session_threads() == 0; }));
        if (tavro::platform::user_scope_tools()) {
            // The terminal's scope ends it all the same.
            EXPECT_TRUE(eventually([&] { return !tavro::test::process_alive(pids["ES"]); }))
                << "ES in the terminal's scope";
        } else {
            // Without a user service manager nothing can find it (the README says so).
            EXPECT_TRUE(tavro::test::process_alive(pids["ES"]));
        }
        kill(static_cast<pid_t>(pids["ES"]), SIGKILL);
        EXPECT_EQ(write_raw(std::to_string(s.id), "x").value, Json("no session"));
    }
}

// Keystrokes have a lane of their own: the input reaches the shell, and its echo the page,
// while a slow synchronous command (a large save) still holds the serial command thread.
TEST_F(PtyTest, InputPassesASlowSynchronousCommand) {
    Session s = open();
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    app_.dispatcher.add("t_hold", tavro::Mode::Sync,
                        [&entered, released](App&, const tavro::Args&) -> tavro::Result<Json> {
                            entered.set_value();
                            released.wait();
                            return Json(nullptr);
                        });
    auto held = std::async(std::launch::async, [&] { return call("t_hold", Json::object()); });
    entered.get_future().wait();
    auto typed = std::async(std::launch::async, [&] {
        return write_raw(std::to_string(s.id), "echo HELD=$((6*7))\r");
    });
    const bool arrived = wait_output(s, "HELD=42");
    release.set_value();
    EXPECT_TRUE(arrived) << "the input waited for the serial thread: " << output(s);
    EXPECT_TRUE(typed.get().ok);
    EXPECT_TRUE(held.get().ok);
}

TEST_F(PtyTest, ForegroundChecks) {
    Session s = open();
    type(s, "echo READY=$((1+1))\r");
    ASSERT_TRUE(wait_output(s, "READY=2")) << output(s);
    auto foreground = [&](const char* command) {
        auto a = call(command, {{"id", s.id}});
        EXPECT_TRUE(a.ok) << a.value;
        return a.value == Json(true);
    };
    for (const char* command : {"pty_has_foreground_process", "pty_has_foreground_job"}) {
        EXPECT_TRUE(eventually([&] { return !foreground(command); })) << command << " at a prompt";
    }
    type(s, "sleep 5\r");
    for (const char* command : {"pty_has_foreground_process", "pty_has_foreground_job"}) {
        EXPECT_TRUE(eventually([&] { return foreground(command); })) << command << " during sleep";
    }
    type(s, "\x03");
    EXPECT_TRUE(eventually([&] { return !foreground("pty_has_foreground_process"); }));
    for (const char* command : {"pty_has_foreground_process", "pty_has_foreground_job"}) {
        EXPECT_EQ(call(command, {{"id", 4242}}).value, Json("no session")) << command;
    }
}

TEST_F(PtyTest, CommandTexts) {
    Session s = open();
    const std::string id = std::to_string(s.id);
    const std::string missing = "pty_write: missing x-pty-id header";
    struct Case {
        std::optional<std::string> header;
        std::string error;
    } cases[] = {
        {std::nullopt, missing}, {"", missing},          {"+", missing},
        {"-" + id, missing},     {id + "x", missing},    {id + " ", missing},
        {"4294967296", missing}, {"4242", "no session"},
    };
    for (const auto& c : cases) {
        auto a = write_raw(c.header, "echo no\r");
        EXPECT_FALSE(a.ok) << c.header.value_or("(none)");
        EXPECT_EQ(a.value, Json(c.error)) << c.header.value_or("(none)");
    }
    tavro::Payload json_body;
    json_body.json = {{"data", "echo no\r"}};
    EXPECT_EQ(call_with("pty_write", json_body, {{"x-pty-id", id}}).value,
              Json("pty_write: expected raw body"));

    // A leading '+' is accepted; the resize reaches the shell's terminal.
    EXPECT_EQ(call("pty_resize", {{"id", s.id}, {"cols", 100}, {"rows", 30}}).value, Json(nullptr));
    auto a = write_raw("+" + id, "stty size; echo W=$((3*3))\r");
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(wait_output(s, "W=9")) << output(s);
    EXPECT_NE(output(s).find("30 100"), std::string::npos) << output(s);

    // Terminal input is content: a NUL reaches the program. READY is printed once the line
    // has been taken, with the terminal back in line mode for the input that follows.
    EXPECT_TRUE(write_raw(id, "echo RE\"\"ADY=; head -c 3 | od -An -c\r").ok);
    EXPECT_TRUE(wait_output(s, "READY=")) << output(s);
    EXPECT_TRUE(write_raw(id, std::string("a\0b\n", 4)).ok);
    EXPECT_TRUE(wait_output(s, "a  \\0   b")) << output(s);

    EXPECT_EQ(call("pty_resize", {{"id", 4242}, {"cols", 80}, {"rows", 24}}).value,
              Json("no session"));
    EXPECT_EQ(call("pty_resize", {{"id", s.id}, {"cols", 70000}, {"rows", 24}}).value,
              Json("invalid args `cols` for command `pty_resize`: invalid value: integer "
                   "`70000`, expected u16"));
    EXPECT_EQ(call("pty_open", {{"rows", 24}}).value,
              Json("invalid args `cols` for command `pty_open`: command pty_open missing "
                   "required key cols"));
    EXPECT_EQ(call("pty_close", {{"id", 4242}}).value, Json(nullptr));

    open();
    EXPECT_EQ(call("pty_close_all", Json::object()).value, Json(2));
    EXPECT_EQ(call("pty_close_all", Json::object()).value, Json(0));
    EXPECT_EQ(write_raw(id, "x").value, Json("no session"));
}

TEST_F(PtyTest, TerminalQueriesAreAnsweredOnTheInput) {
    Session s = open();
    struct Case {
        const char* query;   // as printf writes it
        const char* answer;  // what `read -d c` keeps of the answer, ESC removed
        const char* seen;    // the query as it would reach the view
    } cases[] = {
        {"\\033[c", "[?1;2", "\x1b[c"},
        {"\\033[>c", "[>0;276;0", "\x1b[>c"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        type(s, std::string("printf '") + c.query + "'; read -rs -d c reply; echo \"R" +
                    std::to_string(n) + "=${reply:1}=$((" + std::to_string(n) + "*11))\"\r");
        const std::string expected =
            "R" + std::to_string(n) + "=" + c.answer + "=" + std::to_string(n * 11);
        EXPECT_TRUE(wait_output(s, expected)) << c.query << output(s);
        EXPECT_EQ(output(s).find(c.seen), std::string::npos) << c.query;
    }
}

TEST_F(PtyTest, WorkingDirectory) {
    tavro::test::TempDir dir;
    const auto canonical = std::filesystem::canonical(dir.path());
    Session in_dir = open({{"cwd", "  " + dir.path().string() + " "}});
    type(in_dir, "echo \"P=$PWD=$((5+5))\"\r");
    ASSERT_TRUE(wait_output(in_dir, "=10")) << output(in_dir);
    EXPECT_NE(output(in_dir).find("P=" + canonical.string() + "=10"), std::string::npos)
        << output(in_dir);
    EXPECT_TRUE(app_.registry.is_authorized(canonical));

    // An unusable directory is no failure: the terminal opens elsewhere.
    Session elsewhere = open({{"cwd", (dir.path() / "missing").string()}});
    type(elsewhere, "echo \"P=$PWD=$((5+6))\"\r");
    ASSERT_TRUE(wait_output(elsewhere, "=11")) << output(elsewhere);
    EXPECT_EQ(output(elsewhere).find("missing=11"), std::string::npos);
}

TEST_F(PtyTest, AgentSignalsAreBroadcastAndTheSequenceStays) {
    Session s = open();
    type(s, "printf '\\033]777;notify;Tavro;attention\\007'; echo D=$((2*4))\r");
    ASSERT_TRUE(wait_output(s, "D=8")) << output(s);
    EXPECT_NE(output(s).find("\x1b]777;notify;Tavro;attention\x07"), std::string::npos);
    auto kinds = [&] {
        std::vector<Json> seen;
        for (const auto& [name, payload] : page_->events) {
            if (name == "tavro:agent-signal" && payload["id"] == Json(s.id))
                seen.push_back(payload);
        }
        return seen;
    };
    ASSERT_TRUE(page_->wait([&] { return kinds().size() >= 2; })) << output(s);
    {
        std::lock_guard lock(page_->mu);
        const auto seen = kinds();
        EXPECT_EQ(seen[0], Json({{"id", s.id}, {"kind", "started"}, {"agent", "claude"}}));
        EXPECT_EQ(seen[1], Json({{"id", s.id}, {"kind", "attention"}, {"agent", nullptr}}));
    }
    // The end of the terminal's output ends the agent too.
    EXPECT_EQ(call("pty_close", {{"id", s.id}}).value, Json(nullptr));
    ASSERT_TRUE(page_->wait([&] { return kinds().size() >= 3; }));
    std::lock_guard lock(page_->mu);
    EXPECT_EQ(kinds()[2], Json({{"id", s.id}, {"kind", "exited"}, {"agent", nullptr}}));
}

// The sessions' log records while it lives.
class LogLines {
  public:
    // The last "pty output stats" record of session `id`, parsed; null before there is one.
    Json last_stats(uint32_t id) {
        Json found;
        std::istringstream in(capture_.text());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("pty output stats: ");
            if (at == std::string::npos) continue;
            Json j = Json::parse(line.substr(at + 18), nullptr, false);
            if (j.is_object() && j.value("id", 0u) == id) found = j;
        }
        return found;
    }

  private:
    tavro::test::LogCapture capture_{"tavro_lib::modules::pty::session"};
};

TEST_F(PtyTest, EverySessionLogsItsOutputTotalsAtItsEnd) {
    // Not the bench's running record: this one comes once, for every session.
    ASSERT_FALSE(app_.pty.output_stats());
    tavro::test::LogCapture capture("tavro_lib::modules::pty::session");
    Session s = open();
    type(s, "seq 1 3000; exit 4\r");
    ASSERT_EQ(wait_exit(s), std::optional<int>(4));
    const std::string mark = "pty id=" + std::to_string(s.id) + " output totals: ";
    Json totals;
    ASSERT_TRUE(eventually([&] {
        const std::string text = capture.text();
        const auto at = text.find(mark);
        if (at == std::string::npos) return false;
        const auto end = text.find('\n', at);
        totals = Json::parse(text.substr(at + mark.size(), end - at - mark.size()), nullptr, false);
        return true;
    })) << capture.text();
    ASSERT_TRUE(totals.is_object()) << capture.text();
    std::lock_guard lock(page_->mu);
    EXPECT_EQ(totals["id"], s.id);
    // All the page got, the last batch the waiter sent included.
    EXPECT_EQ(totals["sent"], page_->received[s.on_data]);
    EXPECT_GT(totals["sent"].get<uint64_t>(), 13893u);  // seq's own output
    EXPECT_EQ(totals["dropped"], 0);
    EXPECT_EQ(totals["notices"], 0);
    EXPECT_EQ(capture.text().find(mark, capture.text().find(mark) + 1), std::string::npos);
}

// Waits until the page has acknowledged all it received, and checks that what the session sent
// is what the page got; answers the session's last stats record, null when it never settled.
template <class PageT, class SessionT>
Json settled_stats(PageT& page, LogLines& lines, const SessionT& s) {
    size_t received = 0;
    Json stats;
    const bool settled = eventually([&] {
        {
            std::lock_guard lock(page.mu);
            received = page.received[s.on_data];
        }
        stats = lines.last_stats(s.id);
        return stats.is_object() && stats["acked"] == received;
    });
    EXPECT_TRUE(settled) << stats.dump();
    if (!settled) return Json();
    EXPECT_EQ(stats["sent"], received);
    return stats;
}

// Gives credit back for what the page received, while `on` holds, every few milliseconds.
class Acker {
  public:
    template <class Call>
    Acker(std::shared_ptr<Page> page, uint32_t id, uint32_t channel, Call call)
        : thread_([=, this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(5ms);
                  if (!on.load()) continue;
                  size_t owed;
                  {
                      std::lock_guard lock(page->mu);
                      owed = page->received[channel] - page->acked[channel];
                      page->acked[channel] += owed;
                  }
                  if (owed > 0) call("pty_ack", Json{{"id", id}, {"bytes", owed}});
              }
          }) {}
    std::atomic<bool> on{true};

  private:
    std::jthread thread_;
};

// How often the flushers of this process have gone to sleep on their own.
long flusher_sleeps() {
    long n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return n;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "tavro-pty-flush") continue;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) n += std::stol(line.substr(24));
        }
    }
    closedir(d);
    return n;
}

TEST_F(PtyTest, AnIdleSessionsFlusherSleepsUntilThereIsOutput) {
    Session s = open();
    Acker acker(page_, s.id, s.on_data, [this](const char* n, Json a) { call(n, std::move(a)); });
    type(s, "echo idle-$((3*5))\r");
    ASSERT_TRUE(wait_output(s, "idle-15")) << output(s);
    // Everything sent has been acknowledged, and the shell waits at its prompt.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(page_->mu);
        return page_->acked[s.on_data] == page_->received[s.on_data];
    }));
    std::this_thread::sleep_for(200ms);
    const long before = flusher_sleeps();
    std::this_thread::sleep_for(1s);
    // One wait for the whole second, not one every few tens of milliseconds.
    EXPECT_LE(flusher_sleeps() - before, 2);
    // And output still wakes it.
    type(s, "echo awake-$((4*5))\r");
    EXPECT_TRUE(wait_output(s, "awake-20")) << output(s);
}

TEST_F(PtyTest, APageThatTakesOutputInSlowlyGetsAllOfItAndThePageSetsThePace) {
    page_->keep_bytes = false;
    page_->slow_channel = next_channel_;  // the next session's onData
    page_->slow_delay = 2ms;
    Session s = open();
    Acker acker(page_, s.id, s.on_data, [this](const char* n, Json a) { call(n, std::move(a)); });
    ASSERT_TRUE(page_->wait([&] { return page_->received[s.on_data] > 0; }));
    const size_t flood = size_t(24) << 20;
    type(s, "head -c " + std::to_string(flood) + " /dev/zero; exit 7\r");
    auto code = wait_exit(s, 120s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 7);
    std::lock_guard lock(page_->mu);
    EXPECT_EQ(page_->notices, 0);
    EXPECT_GE(page_->received[s.on_data], flood);
    // Never more than the window went out ahead of the page's credit.
    EXPECT_LE(page_->most_owed, tavro::pty::kCreditWindow);
    // In bounded pieces, not batches of megabytes.
    EXPECT_LE(page_->largest, tavro::pty::kMaxMessage);
}

// With the page's scrollback known (as the app always tells it) output the native side may not
// shorten still meets the cap: zero bytes are no text.
TEST_F(PtyTest, APageThatStopsTakingOutputGetsTheNoticeAndRecovers) {
    app_.pty.set_stall_timeout(1s);
    // The totals the terminal bench reads, logged once the page has caught up.
    app_.pty.set_output_stats(true);
    LogLines lines;
    for (const bool scrollback : {false, true}) {
        SCOPED_TRACE(scrollback ? "scrollback told" : "no scrollback");
        {
            std::lock_guard lock(page_->mu);
            page_->keep_bytes = false;
            page_->notices = 0;
        }
        Session s = open(scrollback ? Json{{"scrollback", 100}} : Json::object());
        Acker acker(page_, s.id, s.on_data,
                    [this](const char* n, Json a) { call(n, std::move(a)); });
        ASSERT_TRUE(page_->wait([&] { return page_->received[s.on_data] > 0; }));
        acker.on = false;
        type(s, "head -c 16M /dev/zero; echo; echo END-$((6*7))\r");
        // Without credit nothing beyond the window goes out; after the stall time the reader reads
        // on under the cap, so the program finishes.
        // `head` itself, not the shell's short-lived helpers around the command.
        const pid_t shell = app_.pty.find(s.id)->pid();
        auto running = [&] { return has_child_named(shell, "head"); };
        ASSERT_TRUE(eventually(running));
        ASSERT_TRUE(eventually([&] { return !running(); }, 120s));
        {
            std::lock_guard lock(page_->mu);
            EXPECT_LE(page_->received[s.on_data] - page_->acked[s.on_data],
                      tavro::pty::kCreditWindow);
            EXPECT_EQ(page_->notices, 0);
        }
        page_->keep_bytes = true;
        acker.on = true;
        ASSERT_TRUE(wait_output(s, "END-42", 60s)) << page_->notices;
        {
            std::lock_guard lock(page_->mu);
            EXPECT_EQ(page_->notices, 1);
            EXPECT_LT(page_->received[s.on_data], size_t(16) << 20);
        }
        type(s, "echo again-$((2+3))\r");
        EXPECT_TRUE(wait_output(s, "again-5"));

        // All that `head` wrote was either sent or dropped; what was sent is what the page got,
        // and the line comes once all of it is acknowledged.
        const Json stats = settled_stats(*page_, lines, s);
        ASSERT_FALSE(stats.is_null());
        EXPECT_EQ(stats["notices"], 1);
        EXPECT_EQ(stats["elided"], 0);
        EXPECT_GT(stats["dropped"].get<uint64_t>(), 0u);
        EXPECT_GE(stats["sent"].get<uint64_t>() - tavro::pty::kBackpressureNotice.size() +
                      stats["dropped"].get<uint64_t>(),
                  uint64_t{16} << 20);
    }
}

// A flood of plain lines into a page that has stopped taking output: the native side shortens
// it as it comes, so the program runs to its end without the page and nothing is dropped. The
// page gets no notice (it lost nothing it could show) and, once it reads again, the flood's
// last lines in order; what arrived and what was left out are the whole flood.
// The page keeps every byte it gets: the flood's last line break may reach it before the test
// sees the flood's end, and the rows it checks end with that break.
TEST_F(PtyTest, APageThatStopsTakingAFloodOfLinesLosesNothingItCouldShow) {
    app_.pty.set_stall_timeout(1s);
    app_.pty.set_output_stats(true);
    LogLines lines;
    constexpr uint32_t kScrollback = 100;
    constexpr int kLines = 2'000'000;
    uint64_t flood = 0;
    for (int i = 1; i <= kLines; i++) flood += std::to_string(i).size() + 2;

    Session s = open({{"scrollback", kScrollback}});
    Acker acker(page_, s.id, s.on_data, [this](const char* n, Json a) { call(n, std::move(a)); });
    ASSERT_TRUE(page_->wait([&] { return page_->received[s.on_data] > 0; }));
    acker.on = false;
    // The program's end shows in a file, as the page takes nothing meanwhile.
    tavro::test::TempDir dir;
    const auto done = dir.path() / "done";
    type(s,
         "seq 1 " + std::to_string(kLines) + "; : >'" + done.string() + "'; echo END-$((6*7))\r");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(done); }, 120s));
    {
        std::lock_guard lock(page_->mu);
        EXPECT_LE(page_->received[s.on_data] - page_->acked[s.on_data], tavro::pty::kCreditWindow);
    }
    acker.on = true;
    ASSERT_TRUE(wait_output(s, "END-42", 60s));
    {
        std::lock_guard lock(page_->mu);
        EXPECT_EQ(page_->notices, 0);
        // The rows the page keeps (its scrollback and screen) end the flood, whole and in order.
        const std::string& data = page_->data[s.on_data];
        const size_t end = data.find("\r\nEND-42");
        ASSERT_NE(end, std::string::npos);
        std::string expected;
        for (int i = kLines - int(kScrollback) - 24 + 1; i <= kLines; i++) {
            expected += "\r\n" + std::to_string(i);
        }
        EXPECT_TRUE(data.substr(0, end).ends_with(expected))
            << data.substr(end > 200 ? end - 200 : 0, 200);
    }

    const Json stats = settled_stats(*page_, lines, s);
    ASSERT_FALSE(stats.is_null());
    EXPECT_EQ(stats["notices"], 0);
    EXPECT_EQ(stats["dropped"], 0);
    // Besides the flood only the shell's prompts and the typed line.
    const uint64_t accounted = stats["sent"].get<uint64_t>() + stats["elided"].get<uint64_t>();
    EXPECT_GE(accounted, flood);
    EXPECT_LT(accounted, flood + 4096);
}

TEST_F(PtyTest, AFloodIntoAPageThatNeverTakesItInKeepsMemoryBoundedAndCommandsAnswering) {
    page_->keep_bytes = false;
    // Start the peak-memory count afresh (the write resets VmHWM).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS");

    Session s = open();
    type(s, "head -c 256M /dev/zero; exit 7\r");
    ASSERT_TRUE(page_->wait(
        [&] { return page_->received[s.on_data] > tavro::pty::kCreditWindow / 2; }, 60s));
    // Meanwhile other commands still answer.
    EXPECT_TRUE(call("get_launch_dir", Json::object()).ok);
    EXPECT_EQ(call("pty_has_foreground_process", {{"id", s.id}}).value, Json(true));
    EXPECT_EQ(write_raw(std::to_string(s.id), "typed ahead").value, Json(nullptr));
    const long during = status_kb("VmRSS");

    auto code = wait_exit(s, 300s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 7);
    const long peak = status_kb("VmHWM");
    std::lock_guard lock(page_->mu);
    // The last output, which the exit sends regardless of credit, starts with the notice.
    EXPECT_GE(page_->notices, 1);
    EXPECT_LE(page_->received[s.on_data],
              tavro::pty::kCreditWindow + tavro::pty::kPendingCap + 64 * 1024);
    // 256 MiB went through; a few pending buffers may be alive at once, never the flood.
    const long bound_kb = 128 * 1024;
    EXPECT_LT(during - before, bound_kb) << "before " << before << " kB, during " << during;
    EXPECT_LT(peak - before, bound_kb) << "before " << before << " kB, peak " << peak;
}

TEST_F(PtyTest, TerminalsBeyondTheCapAreRefusedWithAClearError) {
    EXPECT_EQ(app_.pty.max_sessions(), 128u);
    app_.pty.set_max_sessions(3);
    std::vector<Session> open_ones;
    for (int i = 0; i < 3; ++i) {
        open_ones.push_back(open({{"shell", "/bin/sh"}}));
        ASSERT_NE(open_ones.back().id, 0u) << i;
    }
    Session s{0, next_channel_, next_channel_ + 1};
    next_channel_ += 2;
    auto refused = call("pty_open", {{"cols", 80},
                                     {"rows", 24},
                                     {"shell", "/bin/sh"},
                                     {"onData", tavro::test::channel_arg(s.on_data)},
                                     {"onExit", tavro::test::channel_arg(s.on_exit)}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json("too many terminals: 3 are open; close one to open another"));
    // Closing one makes room again.
    EXPECT_TRUE(call("pty_close", {{"id", open_ones.front().id}}).ok);
    EXPECT_NE(open({{"shell", "/bin/sh"}}).id, 0u);
    EXPECT_EQ(call("pty_close_all", Json::object()).value, Json(3));
}

// The first terminal's shell starts before the page asks: what it printed meanwhile reaches the
// page that takes it, under the id it started with; an open that asks for something else, or no
// open at all, ends it.
class PtyAheadTest : public PtyTest {
  protected:
    PtyAheadTest() {
        setenv("SHELL", "/bin/bash", 1);
        // The shell started ahead says it has started, and who it is.
        std::ofstream(home_->path() / ".bashrc") << "echo \"EARLY=$$=$((2+3))\"\n";
    }
    ~PtyAheadTest() override { std::filesystem::remove(home_->path() / ".bashrc"); }

    // Starts the shell ahead in `dir` and answers its pid as the app logged it on starting it.
    // (Not as the shell says it: under load a short limit can end the shell before it does.)
    long start_ahead(const std::filesystem::path& dir,
                     std::chrono::milliseconds limit = tavro::pty::kPrestartLimit,
                     bool blocks = false) {
        tavro::test::LogCapture log("tavro_lib::modules::pty");
        tavro::pty::prestart_terminal(app_.pty, app_.registry, &app_.events, dir.string(), blocks,
                                      limit);
        std::smatch m;
        const std::string text = log.text();
        static const std::regex started("pty started ahead id=\\d+ pid=(\\d+)");
        EXPECT_TRUE(std::regex_search(text, m, started)) << text;
        return m.empty() ? 0 : std::stol(m[1].str());
    }

    Session open_first(const std::filesystem::path& dir, Json extra = Json::object()) {
        Json args = {{"cwd", dir.string()}, {"shell", nullptr}, {"prestarted", true}};
        args.update(extra);
        return open(args);
    }
};

TEST_F(PtyAheadTest, TheFirstTerminalTakesTheShellStartedAheadWithItsEarlyOutput) {
    tavro::test::TempDir dir;
    const long pid = start_ahead(dir.path());
    ASSERT_GT(pid, 0);

    Session s = open_first(dir.path(), {{"cols", 100}, {"rows", 30}});
    EXPECT_EQ(s.id, 1u);  // the id it started with
    ASSERT_TRUE(wait_output(s, "EARLY=" + std::to_string(pid) + "=5")) << output(s);
    type(s, "echo \"P=$$=$PWD=$(stty size)=$((5+5))\"\r");
    const auto canonical = std::filesystem::canonical(dir.path()).string();
    ASSERT_TRUE(wait_output(s, "P=" + std::to_string(pid) + "=" + canonical + "=30 100=10"))
        << output(s);

    // The page owns it as any other: closing it ends the shell.
    EXPECT_EQ(call("pty_close", {{"id", s.id}}).value, Json(nullptr));
    EXPECT_TRUE(eventually([&] { return !tavro::test::process_alive(pid); }));
}

TEST_F(PtyAheadTest, ABlockTerminalTakesAShellStartedAheadForBlocks) {
    tavro::test::TempDir dir;
    const long pid = start_ahead(dir.path(), tavro::pty::kPrestartLimit, true);
    ASSERT_GT(pid, 0);
    Session s = open_first(dir.path(), {{"blocks", true}});
    EXPECT_EQ(s.id, 1u);
    ASSERT_TRUE(wait_output(s, "EARLY=" + std::to_string(pid) + "=5")) << output(s);
}

TEST_F(PtyAheadTest, AShellStartedAheadThatNoPageTakesEnds) {
    tavro::test::TempDir dir, other;
    // An open that asks for another folder, another shell or no shell started ahead, or no open.
    const Json opens[] = {
        {{"cwd", other.path().string()}},
        {{"shell", "/bin/bash"}},
        {{"prestarted", false}},
        {{"blocks", true}},
        nullptr,
    };
    for (const auto& differs : opens) {
        const long pid =
            start_ahead(dir.path(), differs.is_null() ? 50ms : tavro::pty::kPrestartLimit);
        ASSERT_GT(pid, 0) << differs;
        std::optional<Session> s;
        if (!differs.is_null()) {
            s = open_first(dir.path(), differs);
            EXPECT_NE(s->id, 0u);
            type(*s, "echo \"P=$$=$((5+5))\"\r");
            ASSERT_TRUE(wait_output(*s, "=10")) << output(*s);
            EXPECT_EQ(output(*s).find("P=" + std::to_string(pid) + "="), std::string::npos);
        }
        EXPECT_TRUE(eventually([&] { return !tavro::test::process_alive(pid); })) << differs;
        if (s) call("pty_close", {{"id", s->id}});
    }
}
