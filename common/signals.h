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
//   SIGTSTP (Ctrl-Z)      -> cooked modes back, stop; on SIGCONT raw again
//                            and the screen drawn again
//   SIGWINCH              -> the screen drawn again at the new size
#include <termios.h>

namespace varnholt {

// Installs the handlers for as long as it lives; restores the old ones after,
// forgetting any signal caught meanwhile: it belonged to the run that ends.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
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

// The terminal modes Ctrl-Z must switch between; `fd` < 0 when there is no
// terminal in raw mode.
void set_suspend_modes(int fd, const termios& cooked, const termios& raw);
void clear_suspend_modes();
// Whether the terminal marks pastes: turned off while stopped, on again after.
void set_suspend_paste_marking(bool on);

}  // namespace varnholt
