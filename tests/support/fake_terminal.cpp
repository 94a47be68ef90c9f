/*
 * Plays scripted keys and records output in a state shared with the test, whose hooks can act
 * while a run goes on.
 */
#include "fake_terminal.h"

#include <algorithm>

#include "failure.h"

namespace varnholt::testing {

void FakeTerminal::write(std::string_view bytes) {
  state_->output += bytes;
  state_->writes.emplace_back(bytes);
  if (state_->after_write) state_->after_write();
}

std::size_t FakeTerminal::read(std::span<std::uint8_t> buffer, std::optional<std::chrono::milliseconds> limit) {
  FakeTerminalState& s = *state_;
  // An empty script ends a limited wait quietly but makes an unlimited one fail.
  if (limit && (s.reads.empty() || (s.pause_before_each && !s.in_entry))) return 0;
  if (s.reads.empty()) fail(kKeysRanOut, "scripted keyboard (no keys left)");
  if (!s.in_entry) {
    if (s.before_read) s.before_read(s.begun);
    ++s.begun;
  }
  std::string& next = s.reads.front();
  const std::size_t n = std::min(buffer.size(), next.size());
  std::copy_n(next.begin(), n, buffer.begin());
  next.erase(0, n);
  // An entry longer than the buffer spans several reads: 5 bytes through a 2-byte buffer arrive as
  // 2, 2 and 1, with before_read called only for the first.
  s.in_entry = !next.empty();
  if (!s.in_entry) s.reads.pop_front();
  return n;
}

void FakeTerminal::drop_pending_input() {
  state_->reads.clear();
  state_->in_entry = false;
}

}  // namespace varnholt::testing
