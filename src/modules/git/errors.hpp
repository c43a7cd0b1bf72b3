#pragma once
// The error texts of every git operation: what the page receives as the rejection.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavro::git::error {

inline constexpr const char* kMinVersion = "2.23";

Error not_available();
Error too_old(std::string_view found, std::string_view min = kMinVersion);
Error not_a_directory(std::string_view path);
Error outside_workspace(std::string_view path);
Error invalid_path(std::string_view path);
Error file_too_large(std::string_view path, uint64_t size, uint64_t max);
Error symlink_refused(std::string_view path);
Error no_upstream();
Error auth_required(std::string_view detail);
Error host_key_verification();
Error timed_out(std::string_view label);
Error empty_commit_message();
// "label: detail", or the label alone when the detail is empty.
Error command_failed(std::string_view label, std::string_view detail = {});
Error spawn_failed(std::string_view text);
Error io(std::string_view text);

}  // namespace tavro::git::error
