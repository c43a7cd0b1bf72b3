#pragma once
// The local-file route of the loopback transport (see local_files.hpp). The transport has
// checked the request's token, Host and Origin before it gets here.
#include <functional>
#include <string_view>

typedef struct _SoupServerMessage SoupServerMessage;

namespace tavro::shell {

// Ends the connection a message came on, through the transport that owns it.
using CutConnection = std::function<void(SoupServerMessage*)>;

// Answers `msg` for `path` (percent-encoded, beginning with kLocalFilePrefix). The body is read
// from the file a piece at a time as the socket takes it; a file that can no longer give the
// length promised (it shrank, or a read failed) has its connection cut. Server thread only.
void serve_local_file_over_loopback(SoupServerMessage* msg, std::string_view path,
                                    CutConnection cut);

}  // namespace tavro::shell
