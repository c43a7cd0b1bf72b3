#pragma once
// The local-file route of the loopback transport (see local_files.hpp). The transport has
// checked the request's token, Host and Origin before it gets here.
#include <string_view>

typedef struct _SoupServerMessage SoupServerMessage;

namespace tavro::shell {

// Answers `msg` for `path` (percent-encoded, beginning with kLocalFilePrefix). The body is read
// from the file a piece at a time as the socket takes it. Server thread only.
void serve_local_file_over_loopback(SoupServerMessage* msg, std::string_view path);

}  // namespace tavro::shell
