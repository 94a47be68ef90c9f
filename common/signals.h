#pragma once
// The signals that end or pause a run. Handlers only raise flags; the console
// acts on them at the next key read or console write, the file layer while it
// waits for a record lock, and daily's pass once the players it has named have
// their turns written, so that a record is never left half-written.
//
//   SIGINT (Ctrl-C)       -> Interrupted: "^C", status 255
//   SIGTERM, SIGQUIT      -> Terminated: the run stops, then dies by the signal
//   SIGHUP                -> the terminal is gone: the next key read fails;
//                            daily's pass goes on, its news copy stops
//   SIGTSTP (Ctrl-Z)      -> with a terminal in raw mode (SuspendRequests):
//                            at the next key wait or write, cooked modes
//                            back, stop; after `fg` raw again and the screen
//                            drawn again. Otherwise it stops the tool at once
//   SIGWINCH              -> the screen drawn again at the new size
namespace varnholt {

// Installs the handlers for as long as it lives; restores the old ones after,
// forgetting any signal caught meanwhile: it belonged to the run that ends.
class SignalFlags {
 public:
  SignalFlags();
  ~SignalFlags();
  SignalFlags(const SignalFlags&) = delete;
  SignalFlags& operator=(const SignalFlags&) = delete;
};

// Ctrl-C, SIGTERM or SIGQUIT is waiting to be acted on.
bool stop_pending();
bool hang_up_pending();
// How many hang-ups have come so far: a step that must stop on a hang-up
// compares it with the count at its start.
int hang_up_count();
// The program came back from Ctrl-Z or the window changed size: the screen
// must be drawn again. take_redraw_request() also forgets it.
bool redraw_pending();
bool take_redraw_request();
// Throws Interrupted or Terminated if Ctrl-C, SIGTERM or SIGQUIT came.
void act_on_stop_signals();
// Dies by `signal` with its default action (after the terminal is restored).
[[noreturn]] void die_by_signal(int signal);

// Ctrl-Z and `fg` for the holder of a terminal in raw mode: while this
// lives, SIGTSTP and SIGCONT only raise flags, and the holder acts on them at
// its next key wait or console write, as plain code between two frames (give
// the shell its modes back, stop, take raw mode again, draw the screen again).
// Without it, Ctrl-Z stops the program at once, as it stops any tool.
class SuspendRequests {
 public:
  SuspendRequests();
  ~SuspendRequests();
  SuspendRequests(const SuspendRequests&) = delete;
  SuspendRequests& operator=(const SuspendRequests&) = delete;
};

// Ctrl-Z came and is not acted on yet; take_suspend_request() also forgets it.
bool suspend_pending();
bool take_suspend_request();
// The program was continued (after Ctrl-Z, or a SIGSTOP from outside): its
// terminal modes may have been changed meanwhile. Forgets it.
bool take_continue_request();
// Stops the program as Ctrl-Z does by default; returns once it is continued.
void stop_until_continued();

}  // namespace varnholt
