#pragma once
// Small helpers shared by the C++ tests.
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavro::test {

// A generated file kept in the tree: written afresh when TAVRO_WRITE_COMMANDS_TS=1 (what
// `make commands-ts` sets); answers whether the file holds `fresh`.
inline bool generated_file_current(const std::filesystem::path& file, const std::string& fresh) {
    if (const char* w = std::getenv("TAVRO_WRITE_COMMANDS_TS"); w && std::string(w) == "1") {
        std::ofstream(file, std::ios::binary) << fresh;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string checked_in{std::istreambuf_iterator<char>(in), {}};
    return checked_in == fresh;
}

// Runs `body` on a thread of its own that may use only the first `n` CPUs of the caller's set,
// as a process started under `taskset` would; the caller's own set stays as it is. False when
// the set has fewer than `n` CPUs or cannot be narrowed.
inline bool on_cpus(unsigned n, const std::function<void()>& body) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &narrow);
            ++taken;
        }
    }
    if (taken < n) return false;
    bool narrowed = false;
    std::thread([&] {
        narrowed = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
        if (narrowed) body();
    }).join();
    return narrowed;
}

// A fresh temporary folder (by its canonical path), removed with everything in it at the end of
// the scope, folders a test made unreadable included.
class TempDir {
  public:
    // In `parent` when a test needs a given file system.
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string tmpl = (parent / "tavro-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(tmpl);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (fs::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
        // Give the owner back what a test took away from a folder, then remove again.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The folder `name` inside, made with its parents.
    std::filesystem::path dir(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

// Environment changes for one test scope, put back afterwards.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
        set(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }
    // A value sets the variable, nothing removes it.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The working folder changed for one scope.
class CwdGuard {
  public:
    explicit CwdGuard(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;
    ~CwdGuard() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

inline void write_file(const std::filesystem::path& p, const std::string& content,
                       bool executable = false) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    if (executable) chmod(p.c_str(), 0755);
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks `pred` until it holds or `limit` passes, for what no notice reports (processes, files
// other programs write). What reaches the page is waited for with `RecordingPage::wait`.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// True while the process exists and is not a zombie.
inline bool process_alive(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// True when no live process (zombies waiting for their reaper aside) is left in the group.
inline bool group_empty(long pgid) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == pgid && state != 'Z') return false;
    }
    return true;
}

}  // namespace tavro::test
