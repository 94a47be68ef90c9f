#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "failure.h"
#include "signals.h"

namespace varnholt {

namespace {

termios raw_from(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

const char kHungUp[] = "read of key from terminal (the terminal hung up)";

int set_modes(int fd, int when, const termios& modes) {
  return errno_of([&] { return tcsetattr(fd, when, &modes); });
}

// Waits for input up to `limit`; a signal that is neither a reason to stop
// nor a reason to draw the screen again does not cut the wait short, or a
// split escape sequence would be taken for the ESC key.
int wait_for_input(int fd, std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  for (;;) {
    int timeout = -1;
    if (limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeout);
    if (ready >= 0) return ready;
    if (errno != EINTR) return -1;
    if (stop_pending() || hang_up_pending() || redraw_pending() || suspend_pending()) return 0;
  }
}

}  // namespace

// Bracketed paste: the terminal wraps pasted text in ESC [ 200 ~ ... ESC [ 201 ~.
constexpr std::string_view kPasteMarkingOn = "\x1b[?2004h";
constexpr std::string_view kPasteMarkingOff = "\x1b[?2004l";

std::unique_ptr<TtyPort> TtyPort::open() {
  const int fd = retry_on_eintr([] { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return nullptr;
  std::unique_ptr<TtyPort> port(new TtyPort(File(fd)));

  if (tcgetattr(fd, &port->cooked_) != 0) return nullptr;
  port->raw_ = raw_from(port->cooked_);
  // TCSANOW, not TCSAFLUSH: keys the operator typed ahead stay in the queue.
  if (set_modes(fd, TCSANOW, port->raw_) != 0) return nullptr;
  port->saved_.emplace(fd, port->cooked_);
  port->suspend_requests_.emplace();
  return port;
}

TtyPort::SavedModes::~SavedModes() { set_modes(fd_, TCSADRAIN, cooked_); }

void TtyPort::enter_raw_mode() {
  set_modes(tty_.fd(), TCSANOW, raw_);
  if (marking_pastes_) write(kPasteMarkingOn);
}

void TtyPort::suspend_if_asked() {
  if (take_suspend_request()) {
    // The shell gets the terminal as it gave it, pastes unmarked.
    if (marking_pastes_) write(kPasteMarkingOff);
    set_modes(tty_.fd(), TCSANOW, cooked_);
    stop_until_continued();
  }
  // After `fg`, or a stop from outside: the shell may have changed the modes.
  if (take_continue_request()) enter_raw_mode();
}

TtyPort::~TtyPort() {
  if (marking_pastes_) write(kPasteMarkingOff);
}

void TtyPort::mark_pastes() {
  marking_pastes_ = true;
  write(kPasteMarkingOn);
}

std::optional<WindowSize> TtyPort::size() const {
  winsize ws{};
  if (::ioctl(tty_.fd(), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return WindowSize{ws.ws_col, ws.ws_row};
}

void TtyPort::write(std::string_view bytes) {
  // A terminal that has hung up refuses output; the run notices at its next key read.
  if (!silenced_ && !write_all(tty_.fd(), bytes)) silenced_ = true;
}

std::size_t TtyPort::read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) {
  if (hang_up_pending()) fail(code::kReadFault, kHungUp);
  const int ready = wait_for_input(tty_.fd(), limit);
  if (ready < 0) fail_errno(errno, IoKind::Read, "wait for a key from the terminal");
  if (ready == 0) return 0;
  const ssize_t n = ::read(tty_.fd(), buffer.data(), buffer.size());
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return 0;
    if (errno == EIO) fail(code::kReadFault, kHungUp);
    fail_errno(errno, IoKind::Read, "read of key from terminal");
  }
  if (n == 0) fail(code::kReadFault, kHungUp);
  return static_cast<std::size_t>(n);
}

void TtyPort::drop_pending_input() { tcflush(tty_.fd(), TCIFLUSH); }

void StdoutPort::write(std::string_view bytes) {
  if (!silenced_ && !write_all(STDOUT_FILENO, bytes)) silenced_ = true;
}

std::size_t StdoutPort::read(std::span<std::uint8_t>, std::optional<std::chrono::milliseconds>) {
  fail(code::kDeviceNotReady, "read of key (no terminal: run this program in a terminal)");
}

}  // namespace varnholt
