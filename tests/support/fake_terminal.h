#pragma once
// A terminal for tests: keys come from a script, output is recorded. An empty
// entry in the script, or an empty script, answers a wait as a quiet spell, as
// a real terminal does while the operator types nothing.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "terminal.h"

namespace varnholt::testing {

// The code a scripted run ends with when its keys run out and the program
// waits for one more, as long as it takes.
inline constexpr int kKeysRanOut = 152;

struct FakeTerminalState {
  std::deque<std::string> reads{};  // each entry arrives as one read
  // The operator pauses before every entry: a wait with a time limit always
  // ends quiet, so a lone ESC is the ESC key.
  bool pause_before_each = false;
  // Called with the number of entries already begun, just before the next.
  std::function<void(std::size_t)> before_read = {};
  // Called after each write, e.g. to press Ctrl-C as text reaches the screen.
  std::function<void()> after_write = {};
  std::string output{};               // everything written
  std::vector<std::string> writes{};  // each write as it came
  std::optional<WindowSize> size{};   // the window's size, when the terminal tells it
  std::size_t begun = 0;            // entries of `reads` begun
  bool in_entry = false;            // the front entry is partly read
};

class FakeTerminal final : public TerminalPort {
 public:
  explicit FakeTerminal(std::shared_ptr<FakeTerminalState> state) : state_(std::move(state)) {}
  void write(std::string_view bytes) override;
  std::size_t read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) override;
  void drop_pending_input() override;
  std::optional<WindowSize> size() const override { return state_->size; }

 private:
  std::shared_ptr<FakeTerminalState> state_;
};

}  // namespace varnholt::testing
