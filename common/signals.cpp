#include "signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "failure.h"

namespace varnholt {

namespace {

volatile std::sig_atomic_t g_interrupt = 0;
volatile std::sig_atomic_t g_terminate = 0;  // the signal number
volatile std::sig_atomic_t g_hang_up = 0;
volatile std::sig_atomic_t g_redraw = 0;

// Read by the Ctrl-Z handler; written only while the handlers are blocked.
int g_tty = -1;
termios g_cooked{};
termios g_raw{};
bool g_marking_pastes = false;

constexpr char kPasteMarkingOn[] = "\x1b[?2004h";
constexpr char kPasteMarkingOff[] = "\x1b[?2004l";

// Async-signal-safe: one write, its outcome of no consequence to the run.
void write_to_tty(const char* text, std::size_t size) {
  if (g_tty >= 0 && g_marking_pastes) {
    const ssize_t ignored = ::write(g_tty, text, size);
    (void)ignored;
  }
}

void enter_raw_modes() {
  if (g_tty >= 0) tcsetattr(g_tty, TCSANOW, &g_raw);
  write_to_tty(kPasteMarkingOn, sizeof kPasteMarkingOn - 1);
  g_redraw = 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction g_previous[sizeof kStopSignals / sizeof kStopSignals[0]];

void on_stop(int sig) {
  switch (sig) {
    case SIGINT: g_interrupt = 1; break;
    case SIGHUP: g_hang_up = g_hang_up + 1; break;
    default: g_terminate = sig; break;
  }
}

void on_continue(int) {
  const int saved = errno;
  enter_raw_modes();
  errno = saved;
}

void on_resize(int) { g_redraw = 1; }

void on_suspend(int) {
  const int saved = errno;
  write_to_tty(kPasteMarkingOff, sizeof kPasteMarkingOff - 1);
  if (g_tty >= 0) tcsetattr(g_tty, TCSANOW, &g_cooked);
  // Stop for real with the default action, then come back here on SIGCONT.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  enter_raw_modes();
  errno = saved;
}

void block_all(sigset_t& old) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
}

}  // namespace

StopSignals::StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    const int sig = kStopSignals[i];
    struct sigaction action {};
    action.sa_handler = sig == SIGTSTP ? on_suspend : sig == SIGCONT ? on_continue : sig == SIGWINCH ? on_resize : on_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key wait must wake up to act on the signal. A resize
    // wakes the key wait all the same (poll is never restarted) but must not
    // cut short a file operation.
    action.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
    if (sigaction(sig, &action, &g_previous[i]) != 0) std::abort();
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
  g_interrupt = 0;
  g_terminate = 0;
  g_hang_up = 0;
  g_redraw = 0;
}

bool stop_pending() { return g_interrupt != 0 || g_terminate != 0; }
bool hang_up_pending() { return g_hang_up != 0; }
int hang_up_count() { return g_hang_up; }
bool redraw_pending() { return g_redraw != 0; }

bool take_redraw_request() {
  const bool pending = g_redraw != 0;
  g_redraw = 0;
  return pending;
}

void act_on_stop_signals() {
  if (g_interrupt) throw Interrupted{};
  if (g_terminate) throw Terminated{g_terminate};
}

void die_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

void set_suspend_modes(int fd, const termios& cooked, const termios& raw) {
  sigset_t old;
  block_all(old);
  g_cooked = cooked;
  g_raw = raw;
  g_tty = fd;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void clear_suspend_modes() {
  sigset_t old;
  block_all(old);
  g_tty = -1;
  g_marking_pastes = false;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_suspend_paste_marking(bool on) {
  sigset_t old;
  block_all(old);
  g_marking_pastes = on;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace varnholt
