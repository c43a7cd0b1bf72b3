#pragma once
// The local-file route of the in-window transport (see local_files.hpp). The transport has
// checked that the request comes from one of the app's own pages.
#include <webkit2/webkit2.h>

#include <string>

namespace tavro::shell {

// Answers `request` for `path` (percent-encoded, beginning with kLocalFilePrefix). Main thread.
void serve_local_file_in_window(WebKitURISchemeRequest* request, const std::string& path,
                                const std::string& method);

}  // namespace tavro::shell
