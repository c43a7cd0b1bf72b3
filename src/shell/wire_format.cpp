/*
 * Builds the outgoing messages of the shell as byte strings: JSON text for hello, event and
 * channel messages, and raw bytes prefixed with a channel id. The frame functions put a head in
 * front of such content, one kind byte followed by a little-endian length, so a stream reader can
 * tell where each frame ends. Nothing here keeps state or does I/O.
 */
#include "shell/wire_format.hpp"

#include <cstring>

namespace tavro::shell {

std::string wire_text(const Json& message) {
    // Compact output; invalid UTF-8 in a string becomes U+FFFD, where the default handler would
    // throw.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string hello_text(const std::string& connection, const std::string& label) {
    return wire_text(Json{{"type", "hello"}, {"connection", connection}, {"label", label}});
}

std::string event_text(const std::string& event, const Json& payload) {
    return wire_text(Json{{"type", "event"}, {"event", event}, {"payload", payload}});
}

std::string channel_text(uint32_t channel_id, Json data) {
    return wire_text(Json{{"type", "channel"}, {"id", channel_id}, {"data", std::move(data)}});
}

std::string channel_payload(uint32_t channel_id, std::string_view bytes) {
    std::string out(kChannelIdSize + bytes.size(), '\0');
    put_le32(out.data(), channel_id);
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(out.data() + kChannelIdSize, bytes.data(), bytes.size());
    return out;
}

std::array<char, kStreamHeadSize> stream_head(char kind, size_t size) {
    std::array<char, kStreamHeadSize> head{};
    head[0] = kind;
    put_le32(head.data() + 1, static_cast<uint32_t>(size));
    return head;
}

std::array<char, kStreamHeadSize + kChannelIdSize> stream_channel_head(uint32_t channel_id,
                                                                       size_t size) {
    std::array<char, kStreamHeadSize + kChannelIdSize> head{};
    head[0] = kStreamBinary;
    // The length covers the id as well as the data, so the id counts as payload, not head.
    put_le32(head.data() + 1, static_cast<uint32_t>(kChannelIdSize + size));
    put_le32(head.data() + kStreamHeadSize, channel_id);
    return head;
}

namespace {

// A frame: its head, then what it carries.
std::string framed(std::string_view head, std::string_view payload) {
    std::string out;
    out.reserve(head.size() + payload.size());
    out.append(head);
    out.append(payload);
    return out;
}

}  // namespace

std::string frame_message(char kind, std::string_view payload) {
    const auto head = stream_head(kind, payload.size());
    // The explicit size matters because the head can contain zero bytes.
    return framed({head.data(), head.size()}, payload);
}

std::string frame_text(const Json& message) {
    return frame_message(kStreamText, wire_text(message));
}

std::string frame_binary(uint32_t channel_id, std::string_view bytes) {
    const auto head = stream_channel_head(channel_id, bytes.size());
    return framed({head.data(), head.size()}, bytes);
}

}  // namespace tavro::shell
