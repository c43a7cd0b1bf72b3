#pragma once
// An IP address of either family, as the request policy classifies it and curl connects to it.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::net {

struct IpAddr {
    bool v6 = false;
    // IPv4 in the first four bytes, network order; IPv6 all sixteen.
    std::array<uint8_t, 16> bytes{};

    static IpAddr v4_from(uint32_t host_order);
    // Strict textual forms only: dotted decimal, or IPv6 with or without brackets.
    static std::optional<IpAddr> parse(std::string_view text);
    // From a socket address; nothing for other families.
    static std::optional<IpAddr> from_sockaddr(const sockaddr* sa);

    // "127.0.0.1", "::1" (no brackets).
    std::string to_string() const;
    bool operator==(const IpAddr&) const = default;
};

}  // namespace tavro::net
