#include "start_up.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "failure.h"

namespace varnholt {

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void secure_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (is_open(fd)) continue;
    // The lowest free descriptor is the one just found closed.
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened != fd) std::_Exit(code::kInvalidHandle);
  }
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) std::_Exit(code::kInvalidHandle);
}

}  // namespace varnholt
