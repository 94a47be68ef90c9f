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

// Read by the Ctrl-Z handler; written only while the handlers are blocked.
int g_tty = -1;
termios g_cooked{};
termios g_raw{};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT};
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
  if (g_tty >= 0) tcsetattr(g_tty, TCSANOW, &g_raw);
  errno = saved;
}

void on_suspend(int) {
  const int saved = errno;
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
  if (g_tty >= 0) tcsetattr(g_tty, TCSANOW, &g_raw);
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
    action.sa_handler = sig == SIGTSTP ? on_suspend : sig == SIGCONT ? on_continue : on_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key wait must wake up to act on the signal.
    action.sa_flags = 0;
    if (sigaction(sig, &action, &g_previous[i]) != 0) std::abort();
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
  g_interrupt = 0;
  g_terminate = 0;
  g_hang_up = 0;
}

bool stop_pending() { return g_interrupt != 0 || g_terminate != 0; }
bool hang_up_pending() { return g_hang_up != 0; }
int hang_up_count() { return g_hang_up; }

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
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace varnholt
