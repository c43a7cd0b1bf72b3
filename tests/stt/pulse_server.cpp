#include "stt/pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tavro::test {

PulseServer::PulseServer() {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        error_ = "pipe failed";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Its own process group: the teardown reaches the script and the server alike. Its
        // standard input is a pipe we hold: should this process die, the server goes too.
        setpgid(0, 0);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execl(TAVRO_PULSE_SERVER_SCRIPT, TAVRO_PULSE_SERVER_SCRIPT, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (pid_ < 0) {
        close(out[0]);
        error_ = "fork failed";
        return;
    }
    setpgid(pid_, pid_);
    // The script prints the socket path once the server answers, or ends.
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = read(out[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    close(out[0]);
    if (line.empty()) {
        error_ = "the private PulseAudio did not start (see the test's output)";
        return;
    }
    socket_ = line;
    if (const char* v = getenv("PULSE_SERVER")) {
        had_env_ = true;
        saved_env_ = v;
    }
    setenv("PULSE_SERVER", server().c_str(), 1);
}

PulseServer::~PulseServer() {
    if (!socket_.empty()) {
        if (had_env_) {
            setenv("PULSE_SERVER", saved_env_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
        // The script stops the server and removes its folder before it ends.
        kill(-pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace tavro::test
