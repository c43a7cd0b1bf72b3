// Fuzz target of the frame decoder: the input (after two bytes that choose how it is cut
// into reads) is decoded read by read, and the outcome must equal that of a plain decoder
// that sees the whole stream at once: the same bodies, the same error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "modules/lsp/framing.hpp"

namespace {

using tavro::lsp::kMaxBodyBytes;
using tavro::lsp::kMaxHeaderBytes;

// Runs the incremental decoder and a plain whole-input one over the same bytes and aborts on a
// difference, which a fuzzer reports as a crash. `LLVMFuzzerTestOneInput` feeds the decoder
// through prepare, commit and decode, in that order, and collects an Outcome; `reference` then
// builds a second Outcome from the full input. Both stop at the first error, and the bodies before
// it must match as well. The error texts are compared too, so a message changed in the decoder has
// to be changed in `reference`.
struct Outcome {
    std::vector<std::string> bodies;
    std::optional<std::string> error;
};

std::string_view trim(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// The rules written out the long way, over the whole input.
Outcome reference(std::string_view in) {
    Outcome o;
    size_t pos = 0;
    for (;;) {
        const std::string_view rest = in.substr(pos);
        const size_t t = rest.find("\r\n\r\n");
        if (t == std::string_view::npos) {
            // The last three bytes may be the start of a blank line, so they do not count yet:
            // 8195 bytes pass, 8196 fail. The size test comes first because the subtraction is
            // unsigned.
            if (rest.size() >= 3 && rest.size() - 3 > kMaxHeaderBytes) {
                o.error = "lsp frame header exceeds 8192 bytes without a blank line";
            }
            return o;
        }
        if (t > kMaxHeaderBytes) {
            o.error = "lsp frame header exceeds 8192 bytes without a blank line";
            return o;
        }
        std::optional<uint64_t> length;
        std::string_view block = rest.substr(0, t);
        size_t start = 0;
        for (;;) {
            const size_t nl = block.find('\n', start);
            std::string_view line = block.substr(
                start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            // Leaves `length` empty, so the frame fails as having no length, even if a good length
            // line follows.
            if (!tavro::text::is_valid_utf8(line)) break;
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name(trim(line.substr(0, colon)));
                for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                if (name == "content-length") {
                    const std::string_view value = trim(line.substr(colon + 1));
                    std::string_view digits = value;
                    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
                    bool ok = !digits.empty();
                    // 128 bits let the value pass 64 bits without wrapping. Growth stops once it
                    // has, below 2^68, so the number of digits does not matter, while the loop
                    // still checks the remaining characters.
                    unsigned __int128 v = 0;
                    for (char c : digits) {
                        if (c < '0' || c > '9')
                            ok = false;
                        else if (v <= UINT64_MAX)
                            v = v * 10 + static_cast<unsigned>(c - '0');
                    }
                    if (!ok || v > UINT64_MAX) {
                        o.error = "lsp frame invalid Content-Length: " + std::string(value);
                        return o;
                    }
                    if (v > kMaxBodyBytes) {
                        o.error = "lsp frame Content-Length " +
                                  std::to_string(static_cast<uint64_t>(v)) +
                                  " exceeds cap 67108864";
                        return o;
                    }
                    length = static_cast<uint64_t>(v);
                    // The first length line decides; the lines after it are not read, not even to
                    // check their UTF-8.
                    break;
                }
            }
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
        if (!length) {
            o.error = "lsp frame missing Content-Length header";
            return o;
        }
        // A body that is not complete is no error: the bodies so far are the result. The
        // subtraction cannot wrap, as the four bytes at `t` were found in `rest`.
        if (rest.size() - t - 4 < *length) return o;
        const std::string_view body = rest.substr(t + 4, *length);
        if (!tavro::text::is_valid_utf8(body)) {
            o.error = "lsp frame payload is not valid UTF-8";
            return o;
        }
        o.bodies.emplace_back(body);
        // For "Content-Length: 2" and the body {}, `t` is 17 and `pos` moves by 17 + 4 + 2 = 23.
        pos += t + 4 + *length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t seed = data[0] | (data[1] << 8);
    const std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);

    Outcome got;
    tavro::lsp::LspFrameDecoder d;
    size_t at = 0;
    while (at < in.size() && !got.error) {
        // Depends on the input alone, so a failing input is cut the same way when run again.
        seed = seed * 1103515245u + 12345u;
        // Reads from one byte up to a little over the read size, mostly short.
        const size_t want = (seed >> 16) % 4 == 0 ? 1 + (seed >> 8) % 40000 : 1 + (seed >> 8) % 64;
        auto room = d.prepare(want);
        // The room offered may differ from the size asked for, so the smallest of the three is
        // copied, and exactly that much is committed.
        const size_t n = std::min({room.size(), want, in.size() - at});
        std::copy_n(in.data() + at, n, room.data());
        d.commit(n);
        at += n;
        if (auto e = d.decode(got.bodies)) got.error = e->message();
        // Room for one full body, one header block and 65536 bytes more, which covers the longest
        // read of 40000.
        if (d.buffered() > kMaxBodyBytes + kMaxHeaderBytes + 65536) std::abort();
    }
    const Outcome want = reference(in);
    if (got.bodies != want.bodies || got.error != want.error) std::abort();
    return 0;
}
