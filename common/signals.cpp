/*
 * Turns signals into flags that ordinary code polls. SignalFlags and SuspendRequests each install
 * their handlers, keep the previous actions and put them back when destroyed. The handlers only
 * store to sig_atomic_t variables; the pending and take functions read these later, and
 * act_on_stop_signals turns a stop into an exception. Stopping and dying by a signal go through
 * the default action instead.
 */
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

volatile std::sig_atomic_t g_suspend = 0;
volatile std::sig_atomic_t g_continued = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGWINCH};
struct sigaction g_previous[sizeof kStopSignals / sizeof kStopSignals[0]];

void on_stop(int sig) {
  switch (sig) {
    case SIGINT: g_interrupt = 1; break;
    case SIGHUP: g_hang_up = g_hang_up + 1; break;
    // SIGTERM and SIGQUIT share one flag that keeps the number, so SIGTERM (15) is thrown as
    // Terminated{15}; the later of two replaces the earlier.
    default: g_terminate = sig; break;
  }
}

void on_resize(int) { g_redraw = 1; }

void on_suspend(int) { g_suspend = 1; }

void on_continue(int) {
  g_continued = 1;
  g_redraw = 1;
}

constexpr int kSuspendSignals[] = {SIGTSTP, SIGCONT};
struct sigaction g_before_suspend[std::size(kSuspendSignals)];

}  // namespace

SignalFlags::SignalFlags() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    const int sig = kStopSignals[i];
    struct sigaction action {};
    action.sa_handler = sig == SIGWINCH ? on_resize : on_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key wait must wake up to act on the signal. A resize
    // wakes the key wait all the same (poll is never restarted) but must not
    // cut short a file operation.
    action.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
    if (sigaction(sig, &action, &g_previous[i]) != 0) std::abort();
  }
}

SignalFlags::~SignalFlags() {
  // The old actions come back before the flags are cleared, so a signal caught during the
  // restoring leaves nothing set for a later run.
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
  // Ctrl-C goes first when both came. Neither flag is cleared here, so another call throws again.
  if (g_interrupt) throw Interrupted{};
  if (g_terminate) throw Terminated{g_terminate};
}

void die_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  // A blocked signal would stay pending after raise, so it is unblocked first. The _Exit is
  // reached only if raise returns; for SIGTERM it gives 128 + 15 = 143.
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}

SuspendRequests::SuspendRequests() {
  for (std::size_t i = 0; i < std::size(kSuspendSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = kSuspendSignals[i] == SIGTSTP ? on_suspend : on_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // a key wait must wake up to act on it
    if (sigaction(kSuspendSignals[i], &action, &g_before_suspend[i]) != 0) std::abort();
  }
}

SuspendRequests::~SuspendRequests() {
  for (std::size_t i = 0; i < std::size(kSuspendSignals); ++i) sigaction(kSuspendSignals[i], &g_before_suspend[i], nullptr);
  g_suspend = 0;
  g_continued = 0;
}

bool suspend_pending() { return g_suspend != 0; }

bool take_suspend_request() {
  const bool pending = g_suspend != 0;
  g_suspend = 0;
  return pending;
}

bool take_continue_request() {
  const bool pending = g_continued != 0;
  g_continued = 0;
  return pending;
}

void stop_until_continued() {
  // Stopped for real by the default action, then on again after `fg`.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  // The handler in place is saved in `ours`; without putting it back, the next Ctrl-Z would stop
  // the program at once instead of setting g_suspend.
  sigaction(SIGTSTP, &stop, &ours);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace varnholt
