#pragma once
// What the file tests share: the local workspace, the test helpers by their short names, and
// the small checks of answers and modes.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "test_util.hpp"

namespace tavro::fs {}

namespace stdfs = std::filesystem;
namespace tfs = tavro::fs;
using tavro::Json;
using tavro::os_error_text;
using tavro::workspace::WorkspaceEnv;

namespace tavro::test {

inline const workspace::WorkspaceEnv kLocal = workspace::WorkspaceEnv::local();

// The error text of an answer, "(success)" when there is none.
inline std::string error_of(const Result<Json>& r) {
    return r ? "(success)" : r.error();
}

// A system error about a path, as the file commands word it.
inline std::string os_at(int err, const std::filesystem::path& p) {
    return os_error_text(err) + " at path " + text::debug_quote(p.string());
}

// The permission bits of `p` itself (a link is not followed).
inline mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace tavro::test

using namespace tavro::test;
