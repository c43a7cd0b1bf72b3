#pragma once
// What both transports put on a page's event connection. The messages are the same on each:
// JSON texts ({"type": "hello" | "event" | "channel", ...}) and binary channel data, whose
// payload is the channel id (4 bytes, little-endian) followed by the bytes. The in-window stream
// frames each message itself: a kind byte ('T' text, 'B' binary), the payload's length (4 bytes,
// little-endian), the payload. The loopback transport sends each payload as one WebSocket
// message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavro::shell {

inline constexpr size_t kChannelIdSize = 4;
inline constexpr size_t kStreamHeadSize = 5;
inline constexpr char kStreamText = 'T';
inline constexpr char kStreamBinary = 'B';

inline void put_le32(char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The texts of the JSON messages (invalid UTF-8 becomes replacement characters, never an error).
std::string wire_text(const Json& message);
std::string hello_text(const std::string& connection, const std::string& label);
std::string event_text(const std::string& event, const Json& payload);
std::string channel_text(uint32_t channel_id, Json data);

// Binary channel data as one payload: the id, then the bytes (one copy of them).
std::string channel_payload(uint32_t channel_id, std::string_view bytes);

// ---- the in-window stream ----

// The stream's head of a message whose payload has `size` bytes.
std::array<char, kStreamHeadSize> stream_head(char kind, size_t size);
// The stream's head of binary channel data of `size` bytes, channel id included: the bytes
// follow it directly.
std::array<char, kStreamHeadSize + kChannelIdSize> stream_channel_head(uint32_t channel_id,
                                                                       size_t size);
// Whole stream messages.
std::string frame_message(char kind, std::string_view payload);
std::string frame_text(const Json& message);
std::string frame_binary(uint32_t channel_id, std::string_view bytes);

}  // namespace tavro::shell
