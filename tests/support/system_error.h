#pragma once
// The one way a test helper says a system call it needed failed.
#include <cerrno>
#include <string>
#include <system_error>

namespace varnholt::testing {

[[noreturn]] inline void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace varnholt::testing
