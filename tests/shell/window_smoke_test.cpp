// The real binary with a real window (under Xvfb): a test page drives the in-window transport,
// a page of another origin tries its luck from an iframe, links and navigations are tried, the
// settings window comes and goes, and the app must end cleanly with no process left behind.
//
// The shell's test tools (TAVRO_SMOKE_DIR) load the fixture page and print what it reports as
// "SMOKE <json>" lines, together with every answered call.
#include <arpa/inet.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "platform/process.hpp"
#include "test_util.hpp"

using tavro::Json;
namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(TAVRO_FIXTURES) / "window_smoke";

// Serves the fixture files on 127.0.0.1 as "another origin", and remembers what was asked.
class ForeignSite {
  public:
    ForeignSite() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ForeignSite() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mu_);
        return paths_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            timeval tv{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string path = req.substr(0, req.find("\r\n"));
            if (auto sp = path.find(' '); sp != std::string::npos) path = path.substr(sp + 1);
            path = path.substr(0, path.find(' '));
            {
                std::lock_guard lock(mu_);
                paths_.push_back(path);
            }
            const std::string name = path.substr(
                1, path.find('?') == std::string::npos ? std::string::npos : path.find('?') - 1);
            std::string body, status = "200 OK";
            if (name == "frame.html" || name == "away.html" || name == "link-away.html") {
                body = tavro::test::read_file(kFixtures /
                                              (name == "link-away.html" ? "away.html" : name));
            } else {
                status = "404 Not Found";
            }
            std::string resp =
                "HTTP/1.1 " + status +
                "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<std::string> paths_;
};

struct RunResult {
    std::map<std::string, Json> steps;
    std::vector<Json> calls;
    std::string output;
    std::optional<tavro::platform::ExitStatus> status;
};

// Runs the app until it exits (bounded, so a hung window fails instead of hanging the suite).
RunResult run_app(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                  const fs::path& launch_dir) {
    // TAVRO_SMOKE_BINARY runs the same checks against another build of the app.
    const char* other = std::getenv("TAVRO_SMOKE_BINARY");
    const std::string binary = other && *other ? other : TAVRO_BINARY;
    tavro::platform::SpawnOptions o;
    o.program = binary;
    o.args = {binary, launch_dir.string()};
    o.env = env;
    o.out = tavro::platform::Stdio::Pipe;
    o.err = tavro::platform::Stdio::Inherit;
    RunResult r;
    auto child = tavro::platform::spawn(o);
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child) return r;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    const int fd = child->stdout_pipe().get();
    char buf[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<size_t>(n));
    }
    r.status = child->wait_for(std::chrono::seconds(30));
    if (!r.status) {
        ADD_FAILURE() << "the app did not end; output so far:\n" << r.output;
        child->kill();
        (void)child->wait();
    }
    size_t at = 0;
    while (at < r.output.size()) {
        size_t end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("SMOKE ")) continue;
        Json j = Json::parse(line.substr(6), nullptr, false);
        if (!j.is_object()) continue;
        if (j.value("kind", "") == "step") r.steps[j.value("step", "")] = j["value"];
        if (j.value("kind", "") == "call") r.calls.push_back(j);
    }
    return r;
}

const Json* window_named(const Json& list, const std::string& label) {
    if (!list.is_array()) return nullptr;
    for (const auto& w : list) {
        if (w.value("label", "") == label) return &w;
    }
    return nullptr;
}

// Processes whose parent is this test (orphans of the app land here: we are a subreaper).
std::vector<std::string> children_left() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::vector<std::string> left;
    const std::string me = std::to_string(getpid());
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me && state != "Z") left.push_back(stat.substr(0, close + 1));
    }
    return left;
}

// A page image is not blank when it has more than a handful of distinct colours.
size_t distinct_colours(const fs::path& png) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!pixbuf) {
        ADD_FAILURE() << "cannot read " << png << ": " << (error ? error->message : "");
        if (error) g_error_free(error);
        return 0;
    }
    std::set<uint32_t> colours;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf),
              channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            const guchar* p = px + y * stride + x * channels;
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
                           p[2]);
        }
    }
    g_object_unref(pixbuf);
    return colours.size();
}

}  // namespace

TEST(WindowSmoke, RealWindowEndToEnd) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    tavro::test::TempDir tmp;
    for (const char* d : {"home", "config", "data", "cache", "run", "proj", "opened"})
        fs::create_directories(tmp / d);
    fs::permissions(tmp / "run", fs::perms::owner_all, fs::perm_options::replace);

    // The desktop's handler for web and mail links: records what it was asked to open.
    const fs::path opened = tmp / "opened" / "urls.txt";
    tavro::test::write_file(tmp / "opened" / "record-url",
                            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n",
                            true);
    tavro::test::write_file(
        tmp / "data" / "applications" / "smoke-opener.desktop",
        "[Desktop Entry]\nType=Application\nName=Smoke opener\nNoDisplay=true\n"
        "Exec=" +
            (tmp / "opened" / "record-url").string() +
            " %u\n"
            "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n");
    tavro::test::write_file(tmp / "config" / "mimeapps.list",
                            "[Default Applications]\nx-scheme-handler/https=smoke-opener.desktop\n"
                            "x-scheme-handler/http=smoke-opener.desktop\nx-scheme-handler/"
                            "mailto=smoke-opener.desktop\n");

    ForeignSite site;
    const fs::path artifacts = fs::path(TAVRO_ARTIFACTS);
    fs::remove(artifacts / "main-window.png");
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"HOME", (tmp / "home").string()},
        {"XDG_CONFIG_HOME", (tmp / "config").string()},
        {"XDG_DATA_HOME", (tmp / "data").string()},
        {"XDG_CACHE_HOME", (tmp / "cache").string()},
        {"XDG_RUNTIME_DIR", (tmp / "run").string()},
        // No session bus to start or talk to, no accessibility bus.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp / "run" / "no-bus").string()},
        {"NO_AT_BRIDGE", "1"},
        {"TAVRO_SMOKE_DIR", kFixtures.string()},
        {"TAVRO_SMOKE_ARTIFACTS", artifacts.string()},
        {"TAVRO_SMOKE_PAGE", "/__smoke/main.html?frame=" + site.url("/frame.html") +
                                 "&away=" + site.url("/away.html") +
                                 "&linkaway=" + site.url("/link-away.html")},
    };
    const fs::path proj = fs::canonical(tmp / "proj");
    auto r = run_app(env, proj);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.status->code, 0);
    EXPECT_EQ(r.status->signal, 0);
    ASSERT_FALSE(r.steps.contains("failed")) << r.steps["failed"];
    ASSERT_TRUE(r.steps.contains("done")) << r.output;

    // What the page finds before its scripts run, and its event connection.
    EXPECT_EQ(r.steps["os"]["os"]["platform"], "linux");
    EXPECT_FALSE(r.steps["os"]["os"].value("arch", "").empty());
    EXPECT_EQ(r.steps["os"]["window"]["label"], "main");
    EXPECT_EQ(r.steps["hello"]["label"], "main");
    EXPECT_EQ(r.steps["hello"].value("connection", "").size(), 32u);

    // Command round trips: the page showed its window; the launch directory is taken once.
    EXPECT_EQ(r.steps["show"]["ok"], true);
    // Window commands' argument errors: the label is judged, then the window found, then the
    // value read.
    EXPECT_EQ(r.steps["window_args"][0]["error"], "invalid args `label`: expected a string");
    EXPECT_EQ(r.steps["window_args"][1]["error"], "window not found: nowhere");
    EXPECT_EQ(r.steps["window_args"][2]["error"],
              "invalid args `value` for command `plugin:window|set_background_color`: command "
              "plugin:window|set_background_color missing required key value");
    EXPECT_EQ(r.steps["launch_dir"][0]["value"], proj.string());
    EXPECT_TRUE(r.steps["launch_dir"][1]["value"].is_null());
    EXPECT_EQ(r.steps["unknown"]["error"], "Command no_such_command not found");

    // A channel (JSON and raw) and an event over the page's stream.
    EXPECT_EQ(r.steps["channel"]["answer"]["value"], 3);
    EXPECT_EQ(r.steps["channel"]["messages"],
              Json::parse(R"([{"n":0},{"n":1},{"n":2},{"bytes":[0,1,254,255]}])"));
    EXPECT_EQ(r.steps["event"], Json({{"n", 42}}));

    // The foreign frame: every call refused by the ACL, its event stream refused, nothing readable.
    size_t foreign_calls = 0;
    bool stream_refused = false;
    for (const auto& c : r.calls) {
        const std::string name = c.value("name", "");
        if (name == "workspace_current_dir" || name == "plugin:window|set_title") {
            ++foreign_calls;
            EXPECT_EQ(c["app_document"], false);
            EXPECT_EQ(c["status"], 400);
            EXPECT_EQ(c["body"], Json("Command " + name + " not allowed by ACL").dump()) << c;
        }
        if (name == "<stream>") stream_refused = c["status"] == 403;
        if (c["app_document"] == true) {
            EXPECT_FALSE(c["referer"].is_null()) << c;
        }
    }
    EXPECT_EQ(foreign_calls, 4u);  // cors fetch, no-cors, no-cors without referrer, form post
    EXPECT_TRUE(stream_refused);
    EXPECT_EQ(r.steps["frame"]["cors"], "error");

    // New-window links: no window here; web links reach the desktop's handler, app pages do not.
    ASSERT_TRUE(r.steps["links"].is_array());
    EXPECT_EQ(r.steps["links"].size(), 1u);
    std::string urls;
    for (int i = 0; i < 100 && urls.find("upper-case") == std::string::npos; ++i) {
        urls = tavro::test::read_file(opened);
        if (urls.find("upper-case") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(urls.find("https://example.invalid/smoke-link\n"), std::string::npos) << urls;
    EXPECT_NE(urls.find("example.invalid/upper-case\n"), std::string::npos) << urls;
    EXPECT_EQ(urls.find("tavro:"), std::string::npos) << urls;

    // Navigation away: a plain link never leaves; a script navigation is vetoed when it answers.
    const auto paths = site.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/link-away.html"), 0);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/away.html"), 1);
    EXPECT_TRUE(
        r.steps["navigation"].value("href", "").starts_with("tavro://localhost/__smoke/main.html"));
    EXPECT_EQ(r.steps["navigation"]["stream_lost"], true);
    EXPECT_EQ(r.steps["navigation"]["call"]["ok"], true);

    // The settings window: created hidden with its tab, hidden on close, brought forward with
    // the tab event and without a reload.
    EXPECT_EQ(r.steps["settings_open"]["ok"], true);
    const Json* s = window_named(r.steps["settings_created"], "settings");
    ASSERT_TRUE(s) << r.steps["settings_created"];
    EXPECT_EQ((*s)["uri"], "tavro://localhost/settings.html?tab=models");
    EXPECT_EQ((*s)["title"], "Settings");
    EXPECT_EQ((*s)["visible"], false);
    EXPECT_EQ((*s)["keep_above"], true);
    EXPECT_EQ((*s)["decorated"], false);
    EXPECT_EQ((*s)["owner"], "main");
    EXPECT_EQ((*s)["width"], 900);
    EXPECT_EQ((*s)["height"], 700);
    s = window_named(r.steps["settings_closed"], "settings");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["visible"], false);
    EXPECT_EQ(r.steps["settings_tab"]["event"], "shortcuts");
    s = window_named(r.steps["settings_tab"]["windows"], "settings");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)["visible"], true);
    EXPECT_EQ((*s)["uri"], "tavro://localhost/settings.html?tab=models");

    // The main window as configured; nothing from the foreign frame changed it.
    const Json* m = window_named(r.steps["final"], "main");
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)["title"], "Tavro");
    EXPECT_EQ((*m)["visible"], true);
    EXPECT_EQ((*m)["decorated"], false);
    EXPECT_EQ((*m)["width"], 800);
    EXPECT_EQ((*m)["height"], 600);

    // The screenshot shows a rendered page.
    const fs::path png = r.steps["screenshot"].get<std::string>();
    EXPECT_EQ(png, artifacts / "main-window.png");
    EXPECT_GT(distinct_colours(png), 10u);

    // The close request took the settings window down at once; the page then let the app end.
    EXPECT_EQ(window_named(r.steps["close_requested"], "settings"), nullptr);
    EXPECT_NE(window_named(r.steps["close_requested"], "main"), nullptr);

    // The shell's own commands on GTK: a menu popped up, chosen and set as the menu bar, which
    // moves the page down; window and web-view queries answered from GDK and WebKit.
    const Json& g = r.steps["granted"];
    EXPECT_EQ(g["popup"]["ok"], true) << g;
    EXPECT_EQ(g["shown"], Json::array({"First", "Second"})) << g;
    EXPECT_EQ(g["chosen"], Json::array({"second"})) << g;
    EXPECT_EQ(g["bar"], Json({{"ok", true}, {"value", nullptr}})) << g;
    EXPECT_EQ(g["before"], Json({{"x", 0}, {"y", 0}})) << g;
    EXPECT_GT(g["queries"]["webview|webview_position"]["value"].value("y", 0), 0) << g;
    const Json& q = g["queries"];
    EXPECT_TRUE(q["window|cursor_position"]["value"].contains("x")) << q;
    EXPECT_EQ(q["window|monitor_from_point"]["value"]["size"],
              Json({{"width", 1280}, {"height", 1024}}))
        << q;
    EXPECT_EQ(q["window|monitor_from_point (off screen)"],
              Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(q["window|activity_name"], Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(q["window|scene_identifier"], Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(q["webview|get_all_webviews"]["value"],
              Json::array({{{"label", "main"}, {"windowLabel", "main"}},
                           {{"label", "settings"}, {"windowLabel", "settings"}}}))
        << q;
    const Json view = q["webview|webview_size"]["value"];
    const Json inner = q["window|inner_size"]["value"];
    EXPECT_EQ(view.value("width", 0), inner.value("width", -1)) << q;
    EXPECT_LT(view.value("height", 0), inner.value("height", 0)) << q;

    // Web storage lives on into the next start.
    EXPECT_EQ(r.steps["storage"], "1");
    for (auto& [k, v] : env) {
        if (k == "TAVRO_SMOKE_PAGE") v = "/__smoke/storage.html";
    }
    auto again = run_app(env, proj);
    ASSERT_TRUE(again.status);
    EXPECT_EQ(again.status->code, 0);
    EXPECT_EQ(again.steps["storage"], "1") << again.output;

    // Nothing the app started outlives it (WebKit's helpers, the link handler).
    std::vector<std::string> left;
    for (int i = 0; i < 150; ++i) {
        left = children_left();
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(left.empty()) << left.front();
}
