#include "base/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "base/errors.hpp"
#include "base/text.hpp"

namespace tavro {

Result<std::string> random_token(size_t bytes) {
    std::string raw(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error_text());
        if (n == 0) return fail(os_error_text(EIO));
        got += static_cast<size_t>(n);
    }
    return text::hex_lower(raw);
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // No early exit, and a value the compiler cannot see through to cut the loop short.
    volatile unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace tavro
