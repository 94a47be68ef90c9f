#pragma once
// Where the console's bytes go and its keys come from. The real one is the
// controlling terminal (/dev/tty) in raw mode, so that redirecting standard
// input or output never captures the screen; without a terminal (cron), text
// goes to standard output and there is no keyboard.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnholt {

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
};

// The controlling terminal in raw mode for as long as this object lives:
// no echo, no line buffering, Ctrl-S/Ctrl-Q and Ctrl-V delivered as keys, CR
// not turned into LF, no output processing (LF moves down and keeps the
// column); Ctrl-C, Ctrl-Z and Ctrl-\ still raise their signals. Keys typed
// before the switch are kept. Each set-up step registers its own undo.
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

 private:
  TtyPort() = default;
  int fd_ = -1;
  bool silenced_ = false;
  std::vector<std::function<void()>> undo_;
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

// Writes all of `bytes` to `fd`, looping over short writes and EINTR; false
// when the descriptor refuses.
bool write_all(int fd, std::string_view bytes);

}  // namespace varnholt
