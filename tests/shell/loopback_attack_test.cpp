// The real app's loopback transport under attack from a local process without the token:
// memory, descriptors and the listener stay bounded or recover, and a second instance on the
// same data folder changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_util.hpp"

namespace fs = std::filesystem;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A headless instance of the real binary with its own HOME and data folder.
struct InstanceOptions {
    rlim_t max_files = 0;  // hard descriptor limit of the child; 0: inherited
    std::string timeouts = "300,1000";
    std::string url_file;  // default: <work>/url
};

class Instance {
  public:
    using Options = InstanceOptions;

    explicit Instance(fs::path work, Options o = Options())
        : work_(std::move(work)), o_(std::move(o)) {
        if (o_.url_file.empty()) o_.url_file = (work_ / "url").string();
        fs::create_directories(work_ / "home");
        fs::create_directories(work_ / "runtime");
        fs::permissions(work_ / "runtime", fs::perms::owner_all);
    }
    ~Instance() { stop(); }

    // Starts and waits for the URL; false when the process ended first (its exit code is kept).
    bool start() {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(err[1], 2);
            dup2(err[1], 1);
            if (o_.max_files) {
                rlimit l{o_.max_files, o_.max_files};
                setrlimit(RLIMIT_NOFILE, &l);
            }
            const std::string home = (work_ / "home").string();
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (work_ / "runtime").c_str(), 1);
            setenv("TAVRO_LOOPBACK_TIMEOUTS_MS", o_.timeouts.c_str(), 1);
            const std::string url_arg = "--loopback-url-file=" + o_.url_file;
            execl(TAVRO_BINARY, TAVRO_BINARY, "--headless", "--loopback=0", url_arg.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(err[1]);
        err_fd_ = err[0];
        for (int i = 0; i < 400; ++i) {
            drain_output();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                drain_output();
                return false;
            }
            std::string url = read_all(o_.url_file);
            if (!url.empty() && url.back() == '\n') {
                url.pop_back();
                url_ = url;
                port_ = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
                token_ = url.substr(url.find("#token=") + 7);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (err_fd_ >= 0) close(err_fd_);
        err_fd_ = -1;
    }

    std::string output() {
        drain_output();
        return output_;
    }

    long rss_kb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
        }
        return -1;
    }

    int open_files() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e :
             fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
            ++n;
        }
        return n;
    }

    // Waits (a bounded while) until at most `n` descriptors are open.
    bool files_drop_to(int n) const {
        for (int i = 0; i < 200; ++i) {
            if (open_files() <= n) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // A call the app answers: the listener still works.
    int call_status() const {
        return http(port_, "POST", "/ipc/no_such_command",
                    {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}},
                    "{}")
            .status;
    }

    uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    const std::string& url() const { return url_; }
    int exit_code() const { return exit_code_; }
    fs::path data_dir() const { return work_ / "home/.local/share/app.tavro.desktop"; }

  private:
    void drain_output() {
        if (err_fd_ < 0) return;
        char buf[4096];
        for (;;) {
            pollfd p{err_fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
            ssize_t n = read(err_fd_, buf, sizeof buf);
            if (n <= 0) return;
            output_.append(buf, static_cast<size_t>(n));
        }
    }

    fs::path work_;
    Options o_;
    pid_t pid_ = -1;
    int err_fd_ = -1;
    int exit_code_ = -1;
    std::string output_, url_, token_;
    uint16_t port_ = 0;
};

// Starts the instance and checks that it answers a caller with the token (400: no such command).
testing::AssertionResult answering(Instance& app) {
    if (!app.start()) return testing::AssertionFailure() << "did not start: " << app.output();
    if (const int status = app.call_status(); status != 400)
        return testing::AssertionFailure() << "a call with the token answered " << status;
    return testing::AssertionSuccess();
}

// The instance's open descriptors come back to `baseline`, and it still answers.
testing::AssertionResult recovered(const Instance& app, int baseline) {
    auto result = testing::AssertionSuccess();
    if (!app.files_drop_to(baseline))
        result = testing::AssertionFailure()
                 << app.open_files() << " open, " << baseline << " at the start; ";
    if (const int status = app.call_status(); status != 400)
        result = testing::AssertionFailure()
                 << result.message() << "a call with the token answered " << status;
    return result;
}

class LoopbackAttack : public testing::Test {
  protected:
    TempDir tmp_;
    const fs::path work_ = tmp_.path();
};

// Waits until the server has ended the connection (end of stream or reset); false on data or
// after the receive limit.
bool ended_by_server(int fd) {
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) continue;  // an answer may come first
        return n == 0 || errno == ECONNRESET;
    }
}

}  // namespace

TEST_F(LoopbackAttack, AnUnauthenticatedHugeBodyKeepsNoMemory) {
    Instance app(work_);
    ASSERT_TRUE(answering(app));
    const long before = app.rss_kb();

    // 4 GB announced, 600 MB pushed: the head alone decides, and the socket closes.
    int fd = connect_to(app.port());
    send_all(fd,
             "POST /ipc/fs_write_file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
                 "\r\nContent-Type: application/json\r\nContent-Length: 4000000000\r\n\r\n");
    const std::string chunk(1 << 20, 'x');
    size_t sent = 0;
    while (sent < (size_t{600} << 20)) {
        ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(fd);
    EXPECT_LT(sent, size_t{600} << 20) << "the app read the whole body";

    // With the token, a body over the command's limit is refused from its head as well.
    fd = connect_to(app.port());
    send_all(fd, "POST /ipc/fs_write_file HTTP/1.1\r\nHost: 127.0.0.1:" +
                     std::to_string(app.port()) + "\r\nAuthorization: Bearer " + app.token() +
                     "\r\nContent-Length: 629145600\r\n\r\n");
    std::string rest;
    EXPECT_EQ(read_head(fd, rest).status, 413);
    close(fd);

    EXPECT_EQ(app.call_status(), 400);
    EXPECT_LT(app.rss_kb() - before, 8 * 1024) << "grew from " << before << " kB";
}

TEST_F(LoopbackAttack, DescriptorsReturnToTheirBaselineAndTheListenerRecovers) {
    // A small table, so a leak shows within a few hundred connections.
    Instance app(work_, {.max_files = 200, .timeouts = "300,1000", .url_file = {}});
    ASSERT_TRUE(answering(app));
    const int baseline = app.open_files();

    for (int i = 0; i < 2000; ++i) {
        int fd = connect_to(app.port());
        ASSERT_GE(fd, 0) << i;
        // Refused callers, and callers with the token on a keep-alive connection they close.
        const bool with_token = i % 2 == 0;
        std::string req =
            "POST /ipc/no_such_command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
            "\r\nContent-Length: 2\r\n";
        if (with_token) req += "Authorization: Bearer " + app.token() + "\r\n";
        send_all(fd, req + "\r\n{}");
        std::string rest;
        ASSERT_EQ(read_head(fd, rest).status, with_token ? 400 : 403) << i;
        close(fd);
    }
    EXPECT_TRUE(recovered(app, baseline));

    // More silent connections than the table holds: accepting stalls, and comes back.
    std::vector<int> held;
    for (int i = 0; i < 250; ++i) held.push_back(connect_to(app.port()));
    for (int fd : held) close(fd);
    EXPECT_TRUE(recovered(app, baseline));
}

TEST_F(LoopbackAttack, HalfOpenConnectionsAreClosedByTheTimeOut) {
    Instance app(work_);
    ASSERT_TRUE(answering(app));
    const int baseline = app.open_files();

    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) {
        int fd = connect_to(app.port());
        ASSERT_GE(fd, 0);
        if (i % 2) send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:");
        fds.push_back(fd);
    }
    int ended = 0;
    for (int fd : fds) {
        if (ended_by_server(fd)) ++ended;
        close(fd);
    }
    EXPECT_EQ(ended, 1000);
    EXPECT_TRUE(recovered(app, baseline));
}

TEST_F(LoopbackAttack, ASecondInstanceOnTheSameDataFolderChangesNothing) {
    Instance first(work_);
    ASSERT_TRUE(answering(first));
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(first.data_dir())) {
            if (e.is_regular_file()) files[e.path().string()] = read_all(e.path());
        }
        return files;
    };
    const auto before = snapshot();

    Instance second(work_, {.url_file = (work_ / "url2").string()});
    EXPECT_FALSE(second.start());
    EXPECT_NE(second.exit_code(), 0);
    EXPECT_NE(second.output().find("already running with the data folder"), std::string::npos)
        << second.output();
    EXPECT_FALSE(fs::exists(work_ / "url2"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(first.call_status(), 400);
}

TEST_F(LoopbackAttack, StoredStateAndTheUrlFileAreTheUsersAlone) {
    // Wider modes left by an older version are narrowed at start.
    const fs::path data = work_ / "home/.local/share/app.tavro.desktop";
    fs::create_directories(data / "logs");
    chmod(data.c_str(), 0755);
    chmod((data / "logs").c_str(), 0755);
    std::ofstream(data / "logs/tavro.log") << "old\n";
    chmod((data / "logs/tavro.log").c_str(), 0644);
    std::ofstream(work_ / "url").flush();  // empty: the instance is waited for until it writes
    chmod((work_ / "url").c_str(), 0644);

    Instance app(work_);
    ASSERT_TRUE(app.start()) << app.output();
    auto mode = [](const fs::path& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(data), 0700u);
    EXPECT_EQ(mode(data / "logs"), 0700u);
    EXPECT_EQ(mode(data / "logs/tavro.log"), 0600u);
    EXPECT_EQ(mode(work_ / "url"), 0600u);
    // The token travels in the fragment, which no browser sends to a server.
    EXPECT_EQ(app.url().find('?'), std::string::npos) << app.url();
    EXPECT_EQ(app.url().find("/#token="),
              app.url().find(':', 6) + std::to_string(app.port()).size() + 1);
    app.stop();

    // A folder others may write to could hold a file or link of theirs: refused.
    const fs::path open_dir = work_ / "shared";
    fs::create_directories(open_dir);
    chmod(open_dir.c_str(), 0777);
    Instance exposed(work_, {.url_file = (open_dir / "url").string()});
    EXPECT_FALSE(exposed.start());
    EXPECT_NE(exposed.output().find("others may write to its folder"), std::string::npos)
        << exposed.output();
    EXPECT_TRUE(fs::is_empty(open_dir));
}
