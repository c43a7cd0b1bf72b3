#pragma once
// Reads a command's arguments from its call, with the page-visible error texts in one place.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"
#include "modules/workspace/workspace_env.hpp"
#include "shell/ipc.hpp"

namespace tavro {

class Args {
public:
    explicit Args(const shell::Call& call) : call_(call) {}

    Result<std::string> str(const char* key) const;
    Result<std::optional<std::string>> opt_str(const char* key) const;
    Result<bool> boolean(const char* key) const;
    Result<std::optional<bool>> opt_bool(const char* key) const;
    Result<uint16_t> u16(const char* key) const;
    Result<uint32_t> u32(const char* key) const;
    Result<std::optional<uint64_t>> opt_n(const char* key) const;
    Result<std::optional<uint32_t>> opt_u32(const char* key) const;
    Result<std::vector<std::string>> str_list(const char* key) const;
    // A list of strings, or one string as a list of one; absent or null is nothing.
    Result<std::optional<std::vector<std::string>>> opt_str_list(const char* key) const;
    Result<std::optional<std::map<std::string, std::string>>> opt_map(const char* key) const;
    Result<std::optional<std::string>> opt_bytes(const char* key) const;
    // An object (or any value) whose shape the command checks itself.
    Result<Json> value(const char* key) const;
    // `workspace`: absent or null is local; a wsl environment needs wsl.exe.
    Result<workspace::WorkspaceEnv> workspace(const char* key = "workspace") const;
    Result<shell::Channel> channel(const char* key) const;

    const shell::Call& call() const { return call_; }

private:
    // The member, nothing when absent; errors for a bytes payload or a non-object payload.
    Result<const Json*> required(const char* key) const;
    const Json* optional(const char* key) const;
    Error invalid(const char* key, const std::string& detail) const;
    Error type_error(const char* key, const Json& v, const char* expected) const;
    template <class T>
    Result<T> unsigned_int(const char* key, const Json& v, const char* type_name) const;

    const shell::Call& call_;
};

// The session id of `pty_write` from its `x-pty-id` header: decimal digits of an unsigned
// 32-bit number, an optional leading '+', visible ASCII and tabs only. Nothing otherwise.
std::optional<uint32_t> parse_pty_id_header(const std::map<std::string, std::string>& headers);

// Makes `var` the value of a Result expression, or returns its error from the function.
#define TAVRO_TRY(var, expr)                                  \
    auto var##_result = (expr);                               \
    if (!var##_result) return var##_result.take_error();      \
    auto var = std::move(*var##_result)

}  // namespace tavro
