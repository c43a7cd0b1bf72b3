/*
 * Each change first records the variable's old value, and the destructor replays the records
 * through the same function that made the changes.
 */
#pragma once
// Environment changes for one test scope, put back afterwards.
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::test {

class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // Newest first, so a name set twice, from 1 to 2 to 3, goes back to 2 and then 1.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }
    // A value sets the variable, nothing removes it.
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = getenv(name.c_str());
        // Copied before the change, which may invalidate getenv's pointer; nullopt means the
        // variable was unset, not empty.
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

}  // namespace tavro::test
