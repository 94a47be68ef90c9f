#include "start_up.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "failure.h"
#include "file.h"

namespace varnholt {

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void secure_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (is_open(fd)) continue;
    // The lowest free descriptor is the one just found closed.
    const int opened = retry_on_eintr([] { return ::open("/dev/null", O_RDWR); });
    if (opened != fd) std::_Exit(code::kInvalidHandle);
  }
  // A file-size limit (ulimit -f, a cron or service setting) would otherwise
  // kill the run between two bytes of a record: ignored, the write that
  // reaches the limit fails (EFBIG) like any other, and the record is put
  // back whole and the failure reported.
  for (const int sig : {SIGPIPE, SIGXFSZ}) {
    if (std::signal(sig, SIG_IGN) == SIG_ERR) std::_Exit(code::kInvalidHandle);
  }
}

}  // namespace varnholt
