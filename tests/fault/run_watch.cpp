/*
 * Turns the kernel's queue of inotify events into one yes-or-no answer before a deadline. The
 * watches are set in the constructor, so creations from then on queue up until wait reads them.
 */
#include "run_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "system_error.h"

namespace varnholt::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The result is never negative, because poll takes a negative timeout as no limit at all.
int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

CreationWatch::CreationWatch(const std::vector<std::filesystem::path>& dirs, std::string part)
    : part_(std::move(part)) {
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0) throw_errno("inotify_init1");
  for (const auto& dir : dirs) {
    if (::inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0) throw_errno("inotify_add_watch " + dir.string());
  }
}

CreationWatch::~CreationWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool CreationWatch::wait(std::chrono::milliseconds limit) {
  // The deadline is fixed once, so interrupted polls and events for other names use up the limit
  // instead of restarting it.
  const auto deadline = Clock::now() + limit;
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, millis_until(deadline));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw_errno("read inotify");
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      if (event->len > 0 && std::string_view(event->name).find(part_) != std::string_view::npos) return true;
      // Events vary in size: `len` counts the name bytes behind the header, padding included, so
      // both are needed to reach the next one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace varnholt::testing
