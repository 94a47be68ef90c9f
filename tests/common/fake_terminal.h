#pragma once
// A terminal for tests: keys come from a script, output is recorded. An empty
// entry in the script, or an empty script, answers a wait as a quiet spell, as
// a real terminal does while the operator types nothing.
#include <deque>
#include <memory>
#include <string>

#include "terminal.h"

namespace varnholt::testing {

struct FakeTerminalState {
  std::deque<std::string> reads;  // each entry arrives as one read
  std::string output;
  int writes = 0;
  int drops = 0;
  std::optional<WindowSize> size;  // the window's size, when the terminal tells it
};

class FakeTerminal final : public TerminalPort {
 public:
  explicit FakeTerminal(std::shared_ptr<FakeTerminalState> state) : state_(std::move(state)) {}
  void write(std::string_view bytes) override {
    state_->output += bytes;
    ++state_->writes;
  }
  std::size_t read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) override {
    if (state_->reads.empty()) {
      if (!limit) throw std::runtime_error("test script ran out of keys");
      return 0;
    }
    std::string& next = state_->reads.front();
    if (next.empty()) {
      state_->reads.pop_front();
      return 0;
    }
    const std::size_t n = std::min(buffer.size(), next.size());
    std::copy_n(next.begin(), n, buffer.begin());
    next.erase(0, n);
    if (next.empty()) state_->reads.pop_front();
    return n;
  }
  void drop_pending_input() override {
    state_->reads.clear();
    ++state_->drops;
  }
  std::optional<WindowSize> size() const override { return state_->size; }

 private:
  std::shared_ptr<FakeTerminalState> state_;
};

}  // namespace varnholt::testing
