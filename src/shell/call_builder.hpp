#pragma once
// One way from a page's request to a call, for every transport: the command name from the
// path, the headers, the payload. What stays with each transport is who the caller is (its
// window, whether it is the app's own document), its event connection and how it answers.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/call.hpp"
#include "base/result.hpp"

typedef struct _SoupMessageHeaders SoupMessageHeaders;

namespace tavro::shell {

inline constexpr std::string_view kIpcPrefix = "/ipc/";

// The command name of an "/ipc/<name>" path, URL-decoded; nothing when the path is not below
// "/ipc/", its name is empty or its escapes are invalid (an encoded NUL among them).
std::optional<std::string> ipc_command_name(std::string_view path);

struct CallRequest {
    std::string_view path;                  // "/ipc/<URL-encoded command name>"
    SoupMessageHeaders* headers = nullptr;  // the request's headers (may be null)
    std::string body;
    // Whether the app's own document sent it: a bad JSON body from anyone else reaches the
    // router with null arguments, so it gets the router's refusal rather than a parse error.
    bool app_document = true;
};

// The largest request body a transport takes for a command: 1 MiB, 64 MiB for the commands
// that carry file contents, terminal input, model requests, language-server messages, store
// values or events between windows.
size_t max_call_body(std::string_view name);

// The call without its connection and reply, or the text of a 400 answer ("invalid command
// name", "invalid JSON in the arguments of command {}"). Header names are lower-cased,
// repeated headers joined with ", ", credentials (cookie, authorization) dropped; a body of
// media type application/octet-stream is the raw payload, any other non-empty body is JSON.
Result<std::shared_ptr<Call>> build_call(CallRequest request);

}  // namespace tavro::shell
