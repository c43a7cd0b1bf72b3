/*
 * Turns a page's request into a Call for the router. build_call takes the name from the path
 * through ipc_command_name, gathers the headers, and lets the media type decide whether the body
 * is kept as bytes or parsed as JSON. max_call_body is separate: build_call does not apply it, so
 * a transport has to enforce the limit itself.
 */
#include "shell/call_builder.hpp"

#include <libsoup/soup.h>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tavro::shell {

namespace {

// The media type of a Content-Type value, without parameters, in lower case.
std::string media_type(std::string_view value) {
    // Without a ';' find gives npos and the whole value is kept; "Text/Plain; charset=utf-8" gives
    // "text/plain".
    return text::ascii_lower(text::trim(value.substr(0, value.find(';'))));
}

}  // namespace

size_t max_call_body(std::string_view name) {
    constexpr size_t kSmall = size_t{1} << 20;
    constexpr size_t kLarge = size_t{64} << 20;
    static constexpr std::string_view kLargeCommands[] = {
        "fs_write_file",   "fs_write_temp_image", "git_resolve_conflict", "lsp_send",
        "ai_http_request", "ai_http_stream",      "claude_chat_send",     "pty_write",
    };
    for (auto n : kLargeCommands) {
        if (name == n) return kLarge;
    }
    // Matched by prefix, so every command of these two plugins gets the large limit, while the
    // table above needs the exact name.
    if (name.starts_with("plugin:store|") || name.starts_with("plugin:event|")) return kLarge;
    return kSmall;
}

std::optional<std::string> ipc_command_name(std::string_view path) {
    if (!path.starts_with(kIpcPrefix)) return std::nullopt;
    const std::string_view encoded = path.substr(kIpcPrefix.size());
    if (encoded.empty()) return std::nullopt;
    // A malformed escape or a NUL is no name at all.
    auto name = text::url_decode(encoded);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

Result<std::shared_ptr<Call>> build_call(CallRequest request) {
    auto name = ipc_command_name(request.path);
    if (!name) return fail("invalid command name");

    auto call = std::make_shared<Call>();
    call->name = std::move(*name);
    std::string content_type;
    if (request.headers) {
        SoupMessageHeadersIter it;
        const char* n = nullptr;
        const char* v = nullptr;
        soup_message_headers_iter_init(&it, request.headers);
        while (soup_message_headers_iter_next(&it, &n, &v)) {
            std::string key = text::ascii_lower(n);
            // The credentials stay with the transport.
            if (key == "cookie" || key == "authorization") continue;
            // The first Origin wins, whereas the map below joins repeats. This test must come
            // before `key` is moved into the map.
            if (key == "origin" && !call->origin) call->origin = v;
            auto [entry, fresh] = call->headers.emplace(std::move(key), v);
            if (!fresh) entry->second.append(", ").append(v);
        }
        if (auto type = call->headers.find("content-type"); type != call->headers.end()) {
            content_type = media_type(type->second);
        }
    }

    if (content_type == "application/octet-stream") {
        call->payload.raw = true;
        call->payload.bytes = std::move(request.body);
    } else if (!request.body.empty()) {
        // With exceptions off, a syntax error comes back as a discarded value, which must not
        // travel on in the payload.
        call->payload.json = Json::parse(request.body, nullptr, false);
        if (call->payload.json.is_discarded()) {
            if (request.app_document) {
                return fail(fmt::format("invalid JSON in the arguments of command {}", call->name));
            }
            call->payload.json = nullptr;
        }
    }
    return call;
}

}  // namespace tavro::shell
