/*
 * Converts IP addresses between text, socket addresses and IpAddr's byte array, which holds them
 * in network order. Text and socket input can fail and then yield nothing, so a returned address
 * was fully read. An IPv4 address leaves the last twelve bytes zero, which matters because the
 * defaulted equality compares all sixteen.
 */
#include "modules/net/ip.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace tavro::net {

// Shifts put the top byte first whatever the machine's byte order: 0x7f000001 becomes 127, 0, 0,
// 1.
IpAddr IpAddr::v4_from(uint32_t host_order) {
    IpAddr a;
    a.bytes[0] = static_cast<uint8_t>(host_order >> 24);
    a.bytes[1] = static_cast<uint8_t>(host_order >> 16);
    a.bytes[2] = static_cast<uint8_t>(host_order >> 8);
    a.bytes[3] = static_cast<uint8_t>(host_order);
    return a;
}

std::optional<IpAddr> IpAddr::parse(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
        std::string s(text);
        IpAddr a;
        a.v6 = true;
        if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
        return std::nullopt;
    }
    std::string s(text);
    IpAddr a;
    if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) return a;
    a.v6 = true;
    if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

std::optional<IpAddr> IpAddr::from_sockaddr(const sockaddr* sa) {
    IpAddr a;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        // The socket field is already in network order, so no swap is needed.
        std::memcpy(a.bytes.data(), &in->sin_addr, 4);
        return a;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        a.v6 = true;
        std::memcpy(a.bytes.data(), &in6->sin6_addr, 16);
        return a;
    }
    return std::nullopt;
}

std::string IpAddr::to_string() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

}  // namespace tavro::net
