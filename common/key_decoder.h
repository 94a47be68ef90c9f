#pragma once
// Turns the bytes a terminal sends into the key codes of a PC keyboard: a
// character key is its code page 437 byte; a key without a character (cursor,
// function, Alt+letter, ...) is 0 followed by the keyboard's scan code.
//
// A pure machine: it is fed bytes and told how long the input has been quiet,
// and never touches a terminal, so every sequence can be tested as data.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace varnholt {

class KeyDecoder {
 public:
  using Keys = std::deque<std::uint8_t>;

  // How long a lone ESC waits for the rest of a sequence before it counts as
  // the ESC key itself.
  static constexpr std::chrono::milliseconds kEscapeWait{50};

  // Feeds one byte from the terminal; finished keys are appended to `keys`.
  void feed(std::uint8_t byte, Keys& keys);
  // The input has been quiet for `quiet` since the last byte fed. Resolves
  // what is pending once it has waited long enough.
  void idle(std::chrono::milliseconds quiet, Keys& keys);
  // How long a quiet spell must last for idle() to resolve what is pending;
  // nothing when no sequence is under way.
  std::optional<std::chrono::milliseconds> patience() const;
  // Forgets a partly received sequence (pending input dropped on Ctrl-C).
  void reset();

 private:
  std::string pending_;  // bytes of the sequence under way, ESC or UTF-8 lead first
};

}  // namespace varnholt
