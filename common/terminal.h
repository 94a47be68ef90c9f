#pragma once
// Where the console's bytes go and its keys come from. The real one is the
// controlling terminal (/dev/tty) in raw mode, so that redirecting standard
// input or output never captures the screen; without a terminal (cron), text
// goes to standard output and there is no keyboard.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <termios.h>

#include "file.h"
#include "signals.h"

namespace varnholt {

// A terminal's size in character cells.
struct WindowSize {
  int columns = 0;
  int rows = 0;
};

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;
  // Sends every byte. Once a write fails (a terminal that has gone away, a
  // reader of the pipe that quit, a full disk under the log) the rest of the
  // console text is dropped: the console never stops the data work.
  virtual void write(std::string_view bytes) = 0;
  // Keys can be read: false for a run without a terminal.
  virtual bool has_keyboard() const { return true; }
  // Waits for input up to `limit` (forever when absent) and returns how many
  // bytes came: 0 when the wait ran out or a signal arrived. Throws the
  // failure for a keyboard that is gone or absent.
  virtual std::size_t read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) = 0;
  // Drops keys typed but not yet read.
  virtual void drop_pending_input() = 0;
  // The size of the window; nothing when the terminal does not say.
  virtual std::optional<WindowSize> size() const { return std::nullopt; }
  // Asks the terminal to mark pasted text, until the port is gone (and while
  // the program is stopped with Ctrl-Z).
  virtual void mark_pastes() {}
  // Acts on Ctrl-Z and on being continued, when they came: called where the
  // program waits for a key or writes, never inside a terminal sequence.
  virtual void suspend_if_asked() {}
};

// The controlling terminal in raw mode for as long as this object lives:
// no echo, no line buffering, Ctrl-S/Ctrl-Q and Ctrl-V delivered as keys, CR
// not turned into LF, no output processing (LF moves down and keeps the
// column); Ctrl-C, Ctrl-Z and Ctrl-\ still raise their signals. Keys typed
// before the switch are kept. Each step of the set-up is a member that undoes
// itself, so a set-up that stops part-way undoes what it did.
class TtyPort final : public TerminalPort {
 public:
  // Nothing when the process has no controlling terminal.
  static std::unique_ptr<TtyPort> open();
  ~TtyPort() override;
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  void write(std::string_view bytes) override;
  std::size_t read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) override;
  void drop_pending_input() override;
  std::optional<WindowSize> size() const override;
  void mark_pastes() override;
  void suspend_if_asked() override;

 private:
  // The modes the terminal had, given back when the port goes.
  class SavedModes {
   public:
    SavedModes(int fd, const termios& cooked) : fd_(fd), cooked_(cooked) {}
    ~SavedModes();
    SavedModes(const SavedModes&) = delete;
    SavedModes& operator=(const SavedModes&) = delete;

   private:
    int fd_;
    termios cooked_;
  };
  explicit TtyPort(File tty) : tty_(std::move(tty)) {}
  // Raw mode, and marked pastes when asked for: at the start and after `fg`.
  void enter_raw_mode();

  // Declared in the order of the set-up: undone in reverse.
  File tty_;
  termios cooked_{};
  termios raw_{};
  std::optional<SavedModes> saved_;
  std::optional<SuspendRequests> suspend_requests_;
  bool marking_pastes_ = false;
  bool silenced_ = false;
};

// Standard output for text, and no keyboard: for runs without a terminal.
class StdoutPort final : public TerminalPort {
 public:
  void write(std::string_view bytes) override;
  bool has_keyboard() const override { return false; }
  std::size_t read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) override;
  void drop_pending_input() override {}

 private:
  bool silenced_ = false;
};

}  // namespace varnholt
