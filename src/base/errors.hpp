#pragma once
// Error texts shared by every module.
#include <string>
#include <system_error>

namespace tavro {

// A system error as the page sees it: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
// The same for the calling thread's current errno.
std::string last_os_error_text();
std::string os_error_text(const std::error_code& ec);

}  // namespace tavro
