#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "spawn_args.h"
#include "system_error.h"

namespace varnholt::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one wait for output lasts before predicates are asked again.
constexpr milliseconds kPollStep{10};
constexpr std::size_t kMaxReadPerPump = 64 * 1024;
// libvterm marks the right half of a double-width glyph with this.
constexpr std::uint32_t kWideContinuation = 0xFFFFFFFF;

int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, milliseconds{0}, kPollStep).count());
}

// Waits up to `timeout_ms` for `events` on `fd`; the events that came, 0 on
// timeout or an interrupting signal.
short poll_one(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, timeout_ms);
  if (n < 0 && errno != EINTR) throw_errno("poll");
  return n > 0 ? p.revents : 0;
}

// No byte written to the terminal is left for its reader. The poll comes
// first because it moves bytes the kernel still holds in transit into the
// queue that FIONREAD counts.
bool nothing_waiting(int terminal) {
  poll_one(terminal, POLLIN, 0);
  int waiting = 0;
  if (::ioctl(terminal, FIONREAD, &waiting) != 0) throw_errno("ioctl(FIONREAD)");
  return waiting == 0;
}

// The process is asleep (state S in /proc), as a program waiting for a key is.
bool sleeping(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  UniqueFd stat(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (stat.get() < 0) return false;  // gone: it will take nothing more
  std::array<char, 512> buffer{};
  const ssize_t n = ::read(stat.get(), buffer.data(), buffer.size() - 1);
  if (n <= 0) return false;
  const std::string_view text(buffer.data(), static_cast<std::size_t>(n));
  // "pid (command) S ...": the command may hold blanks and parentheses.
  const std::size_t close = text.rfind(')');
  return close != std::string_view::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

void idle(int timeout_ms) {
  if (::poll(nullptr, 0, timeout_ms) < 0 && errno != EINTR) throw_errno("poll");
}

void set_flags(int fd) {
  const int fd_flags = ::fcntl(fd, F_GETFD);
  if (fd_flags < 0 || ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) < 0) throw_errno("fcntl(F_SETFD)");
  const int fl_flags = ::fcntl(fd, F_GETFL);
  if (fl_flags < 0 || ::fcntl(fd, F_SETFL, fl_flags | O_NONBLOCK) < 0) throw_errno("fcntl(F_SETFL)");
}

ExitStatus decode(int wait_status) {
  if (WIFEXITED(wait_status)) return {true, WEXITSTATUS(wait_status), 0};
  return {false, 0, WTERMSIG(wait_status)};
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  const auto byte = [](std::uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (cp < 0x80) {
    out += byte(cp);
  } else if (cp < 0x800) {
    out += byte(0xC0 | (cp >> 6));
    out += byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += byte(0xE0 | (cp >> 12));
    out += byte(0x80 | ((cp >> 6) & 0x3F));
    out += byte(0x80 | (cp & 0x3F));
  } else {
    out += byte(0xF0 | (cp >> 18));
    out += byte(0x80 | ((cp >> 12) & 0x3F));
    out += byte(0x80 | ((cp >> 6) & 0x3F));
    out += byte(0x80 | (cp & 0x3F));
  }
}

std::string glyph(const VTermScreenCell& cell) {
  std::string out;
  for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(out, cell.chars[i]);
  }
  return out.empty() ? std::string(" ") : out;
}

int colour(const VTermColor& c, bool is_default) {
  if (is_default) return Cell::kDefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return Cell::kRgbColour | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

winsize window_size(int rows, int cols) {
  constexpr int kMax = std::numeric_limits<unsigned short>::max();
  if (rows < 1 || cols < 1 || rows > kMax || cols > kMax) {
    throw std::invalid_argument("terminal size out of range: " + std::to_string(rows) + "x" +
                                std::to_string(cols));
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  return ws;
}

// --- Starting the program ---------------------------------------------------

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> settings = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "COLUMNS",
                                       "LINES"};
  settings.insert(settings.end(), extra.begin(), extra.end());
  return environment_with(settings);
}

enum class ChildStep : int { kSignals, kChdir, kExec };
struct ChildFailure {
  ChildStep step;
  int error;
};

// Everything the child needs, prepared before fork: after it, the child only
// makes system calls.
struct ChildPlan {
  const char* cwd;  // nullptr: stay
  char* const* argv;
  char* const* envp;
  int report_fd;  // close-on-exec pipe: stays silent when exec succeeds
};

[[noreturn]] void fail_child(const ChildPlan& plan, ChildStep step) {
  const ChildFailure failure{step, errno};
  // Should even this fail, the parent still sees the pipe close and exit 127.
  [[maybe_unused]] const ssize_t ignored = ::write(plan.report_fd, &failure, sizeof failure);
  ::_exit(127);
}

// The test runner may block or ignore signals; the program must not inherit that.
bool reset_signals() {
  sigset_t none;
  if (::sigemptyset(&none) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return false;
  for (int sig = 1; sig < 32; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (std::signal(sig, SIG_DFL) == SIG_ERR) return false;
  }
  return true;
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  if (!reset_signals()) fail_child(plan, ChildStep::kSignals);
  if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) fail_child(plan, ChildStep::kChdir);
  ::execvpe(plan.argv[0], plan.argv, plan.envp);
  fail_child(plan, ChildStep::kExec);
}

std::string describe(const ChildFailure& failure, const PtySession::Options& options) {
  const std::string reason = std::strerror(failure.error);
  switch (failure.step) {
    case ChildStep::kSignals:
      return "cannot reset signals for " + options.argv[0] + ": " + reason;
    case ChildStep::kChdir:
      return "cannot enter " + options.cwd + ": " + reason;
    case ChildStep::kExec:
      break;
  }
  return "cannot run " + options.argv[0] + ": " + reason;
}

// Reads the child's report on its way to exec; nothing when exec succeeded.
std::optional<ChildFailure> exec_report(int fd) {
  ChildFailure failure{};
  for (;;) {
    const ssize_t n = ::read(fd, &failure, sizeof failure);
    if (n == static_cast<ssize_t>(sizeof failure)) return failure;
    if (n >= 0) return std::nullopt;  // closed by exec (a partial report cannot happen on a pipe)
    if (errno != EINTR) throw_errno("read from the start-up pipe");
  }
}

}  // namespace

// --- UniqueFd, ExitStatus, Cell -----------------------------------------------

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.exited) return out << "exit code " << status.code;
  return out << "signal " << status.signal << " (" << ::strsignal(status.signal) << ")";
}

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  out << "{'" << cell.text << "' width " << cell.width;
  if (cell.bold) out << " bold";
  if (cell.underline) out << " underline";
  if (cell.reverse) out << " reverse";
  return out << " fg " << cell.fg << " bg " << cell.bg << "}";
}

// --- ChildProcess ---------------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::move(other.status_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  ChildProcess previous(std::move(*this));
  pid_ = std::exchange(other.pid_, -1);
  status_ = std::move(other.status_);
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || status_) return;
  // The group first, for whatever the program started; the pid itself in case
  // it has not made its own group yet. ESRCH just means there was none.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  try {
    wait();
  } catch (const std::exception&) {
    // Nothing left to do in a destructor; the zombie goes with the test process.
  }
}

std::optional<ExitStatus> ChildProcess::reap(int options) {
  if (status_ || pid_ <= 0) return status_;
  int wait_status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &wait_status, options);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw_errno("waitpid");
  if (got == pid_) status_ = decode(wait_status);
  return status_;
}

std::optional<ExitStatus> ChildProcess::poll() { return reap(WNOHANG); }

ExitStatus ChildProcess::wait() {
  const auto status = reap(0);
  if (!status) throw std::logic_error("waitpid returned without a status");
  return *status;
}

// --- PtySession ----------------------------------------------------------------

void PtySession::VTermFree::operator()(VTerm* vt) const noexcept { vterm_free(vt); }

PtySession::PtySession(const Options& options) {
  if (options.argv.empty()) throw std::invalid_argument("PtySession needs a program to run");
  window_size(options.rows, options.cols);  // validates before anything is made
  vt_.reset(vterm_new(options.rows, options.cols));
  if (!vt_) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_.get(), 1);
  vterm_output_set_callback(vt_.get(), &PtySession::on_reply, this);
  screen_ = vterm_obtain_screen(vt_.get());
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &PtySession::on_bell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  start(options);
}

PtySession::~PtySession() = default;

void PtySession::start(const Options& options) {
  std::vector<std::string> argv_strings = options.argv;
  std::vector<std::string> env_strings = child_environment(options.extra_env);
  const std::vector<char*> argv = c_strings(argv_strings);
  const std::vector<char*> envp = c_strings(env_strings);

  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  UniqueFd report_read(pipe_fds[0]);
  UniqueFd report_write(pipe_fds[1]);
  const ChildPlan plan{options.cwd.empty() ? nullptr : options.cwd.c_str(), argv.data(), envp.data(),
                       report_write.get()};

  winsize ws = window_size(options.rows, options.cols);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) throw_errno("forkpty");
  if (pid == 0) run_child(plan);
  master_.reset(master);
  child_ = ChildProcess(pid);
  report_write.reset();
  if (const auto failure = exec_report(report_read.get())) {
    child_.wait();
    throw std::runtime_error(describe(*failure, options));
  }
  set_flags(master_.get());
}

void PtySession::send(std::string_view bytes) {
  const auto deadline = Clock::now() + kDefaultLimit;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Clock::now() >= deadline) throw std::runtime_error("the program stopped taking input");
      wait_writable(deadline);
    } else if (errno != EINTR) {
      throw_errno("write to the terminal");
    }
  }
}

// The program may be stuck writing to us while we wait for it to read, so its
// output is read meanwhile.
void PtySession::wait_writable(Clock::time_point deadline) {
  const short events = poll_one(master_.get(), POLLIN | POLLOUT, poll_timeout(deadline));
  if ((events & (POLLIN | POLLHUP)) != 0) read_available();
}

bool PtySession::wait_for(const Predicate& done, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done(*this)) {
    if (Clock::now() >= deadline) return false;
    pump(deadline);
  }
  return true;
}

bool PtySession::wait_for_text(std::string_view text, milliseconds limit) {
  return wait_for([text](const PtySession& s) { return s.screen().find(text) != std::string::npos; }, limit);
}

std::optional<ExitStatus> PtySession::wait_exit(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto status = child_.poll();
    if ((status && eof_) || Clock::now() >= deadline) return status;
    pump(deadline);
  }
}

bool PtySession::wait_until_taken(milliseconds limit) {
  std::array<char, 128> name{};
  if (::ptsname_r(master_.get(), name.data(), name.size()) != 0) throw_errno("ptsname_r");
  // The terminal's own end, opened only for this wait: holding it longer
  // would keep the terminal open after the program has closed it.
  UniqueFd terminal(::open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (terminal.get() < 0) throw_errno(std::string("open ") + name.data());
  return wait_for([&](const PtySession&) { return nothing_waiting(terminal.get()) && sleeping(child_.pid()); }, limit);
}

void PtySession::pump(Clock::time_point deadline) {
  const int timeout = poll_timeout(deadline);
  if (eof_) {
    // Nothing more can arrive, but the caller may be waiting on something else.
    idle(timeout);
    return;
  }
  if (poll_one(master_.get(), POLLIN, timeout) != 0) read_available();
}

void PtySession::read_available() {
  std::array<char, 4096> buffer{};
  std::size_t total = 0;
  while (!eof_ && total < kMaxReadPerPump) {
    const ssize_t n = ::read(master_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      feed({buffer.data(), static_cast<std::size_t>(n)});
      total += static_cast<std::size_t>(n);
    } else if (n == 0 || errno == EIO) {
      eof_ = true;  // Linux answers EIO once every slave descriptor is closed
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      throw_errno("read from the terminal");
    }
  }
  flush_replies();
}

void PtySession::feed(std::string_view bytes) {
  raw_.append(bytes);
  vterm_input_write(vt_.get(), bytes.data(), bytes.size());
}

// Answers to queries such as the cursor position report go back as the
// program's input, as from a real terminal.
void PtySession::flush_replies() {
  while (!replies_.empty() && !eof_) {
    const ssize_t n = ::write(master_.get(), replies_.data(), replies_.size());
    if (n >= 0) {
      replies_.erase(0, static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return;  // the rest goes with the next read
    } else if (errno == EIO) {
      return;  // the program is gone; read_available() will see it
    } else if (errno != EINTR) {
      throw_errno("write to the terminal");
    }
  }
}

int PtySession::on_bell(void* self) {
  ++static_cast<PtySession*>(self)->bells_;
  return 1;
}

void PtySession::on_reply(const char* bytes, std::size_t len, void* self) {
  static_cast<PtySession*>(self)->replies_.append(bytes, len);
}

int PtySession::rows() const {
  int r = 0;
  int c = 0;
  vterm_get_size(vt_.get(), &r, &c);
  return r;
}

int PtySession::cols() const {
  int r = 0;
  int c = 0;
  vterm_get_size(vt_.get(), &r, &c);
  return c;
}

void PtySession::check_position(int r, int c) const {
  if (r < 1 || r > rows() || c < 1 || c > cols()) {
    throw std::out_of_range("no cell at row " + std::to_string(r) + ", column " + std::to_string(c));
  }
}

Cell PtySession::cell(int r, int c) const {
  check_position(r, c);
  VTermScreenCell vc{};
  if (vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &vc) == 0) {
    throw std::out_of_range("vterm_screen_get_cell failed");
  }
  Cell out;
  out.text = vc.chars[0] == kWideContinuation ? std::string() : glyph(vc);
  out.width = vc.chars[0] == kWideContinuation ? 0 : vc.width;
  out.bold = vc.attrs.bold != 0;
  out.underline = vc.attrs.underline != 0;
  out.reverse = vc.attrs.reverse != 0;
  out.fg = colour(vc.fg, VTERM_COLOR_IS_DEFAULT_FG(&vc.fg));
  out.bg = colour(vc.bg, VTERM_COLOR_IS_DEFAULT_BG(&vc.bg));
  return out;
}

std::string PtySession::text_at(int r, int c, int cells) const {
  check_position(r, c);
  if (cells < 0 || c - 1 + cells > cols()) throw std::out_of_range("text runs past the row");
  std::string out;
  for (int col = c; col < c + cells; ++col) out += cell(r, col).text;
  return out;
}

std::string PtySession::row(int r) const {
  std::string out = text_at(r, 1, cols());
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string PtySession::screen() const {
  std::string out;
  for (int r = 1; r <= rows(); ++r) {
    if (r > 1) out += '\n';
    out += row(r);
  }
  return out;
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
  return {pos.col + 1, pos.row + 1};
}

void PtySession::resize(int new_rows, int new_cols) {
  const winsize ws = window_size(new_rows, new_cols);
  // The emulator first, so that what the program draws for the new size is
  // read at that size.
  vterm_set_size(vt_.get(), new_rows, new_cols);
  if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) throw_errno("ioctl(TIOCSWINSZ)");
}

termios PtySession::modes() const {
  termios modes{};
  if (::tcgetattr(master_.get(), &modes) != 0) throw_errno("tcgetattr");
  return modes;
}

void PtySession::send_signal(int sig) {
  if (::kill(-child_.pid(), sig) != 0) throw_errno("kill");
}

// --- shell_quote ------------------------------------------------------------------

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (const char ch : text) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

}  // namespace varnholt::testing
