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

// ESC: the byte that starts a terminal's sequences, and alone the Esc key.
inline constexpr std::uint8_t kEscKey = 0x1B;
inline constexpr std::uint8_t kDeleteKey = 0x7F;

// Who takes the keys: the key wait, a line of text (a name, a search) or a
// number. A paste is dropped at the key wait; a line end or tab in it becomes
// a blank in text (none at the paste's end), and ends the pasted text in a
// number, so that two pasted cells or lines never run together into a number
// nobody typed.
enum class KeyTaker { KeyWait, Text, Number };

class KeyDecoder {
 public:
  using Keys = std::deque<std::uint8_t>;

  // How long a lone ESC waits for the rest of a sequence before it counts as
  // the ESC key itself. A terminal sends a key's bytes in one write, so they
  // arrive together; a person's next key comes far later. Whatever arrives
  // within this wait after an ESC makes it Alt: ESC ESC is Alt-Esc, never two
  // ESC keys.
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
  // Who takes the keys: the key wait, where xterm's eight-bit Alt (Alt-x sent
  // as 0x80 + 'x', in UTF-8 as U+00F8) is Alt plus the key and a paste is
  // dropped; or an entry, where such a character is typed as itself and a
  // paste is typed up to the line's limit (KeyTaker says how its line ends go).
  void set_taker(KeyTaker taker) { taker_ = taker; }

 private:
  // What the bytes received so far have started.
  enum class State {
    Ground,          // between keys
    Escape,          // ESC: a key of its own, an Alt+key, or a sequence
    AltEscape,       // ESCs together: Alt-Esc, or Alt before a key that starts with ESC
    Csi,             // ESC [ and its parameter/intermediate bytes
    CsiOverflow,     // a CSI too long to be a key: swallowed up to its final byte
    LinuxBracket,    // ESC [ [: the Linux console's F1-F5, one byte to come
    Ss3,             // ESC O and any parameter bytes
    MouseX10,        // ESC [ M: three raw bytes of a mouse report to swallow
    Utf8,            // a UTF-8 lead byte and its continuation bytes so far
    Paste,           // between ESC [ 2 0 0 ~ and ESC [ 2 0 1 ~
  };
  // The longest CSI or SS3 worth parsing, ESC and final byte included.
  static constexpr std::size_t kMaxSequence = 32;
  // How long a sequence under way waits for the rest of it.
  static constexpr std::chrono::milliseconds kSequenceWait{1000};

  void feed_ground(std::uint8_t byte, Keys& keys);
  void feed_escape(std::uint8_t byte, Keys& keys);
  void feed_alt_escape(std::uint8_t byte, Keys& keys);
  void feed_paste(std::uint8_t byte, Keys& keys);
  void paste_character(std::uint8_t byte, Keys& keys);
  void emit_alt(std::uint8_t key, Keys& keys);
  void feed_csi(std::uint8_t byte, Keys& keys);
  void feed_csi_overflow(std::uint8_t byte, Keys& keys);
  void feed_linux_bracket(std::uint8_t byte, Keys& keys);
  void feed_ss3(std::uint8_t byte, Keys& keys);
  void feed_mouse_x10(std::uint8_t byte, Keys& keys);
  void feed_utf8(std::uint8_t byte, Keys& keys);
  // Drops what is pending and feeds `byte` as the first byte of a new key.
  void restart_with(std::uint8_t byte, Keys& keys);
  void start(State state, std::string bytes);
  void finish();

  State state_ = State::Ground;
  std::string pending_;  // bytes of the sequence under way, ESC or UTF-8 lead first
  bool alt_ = false;     // the sequence under way came after an ESC of its own: Alt
  KeyTaker taker_ = KeyTaker::KeyWait;
  std::size_t paste_end_seen_ = 0;  // how much of the paste's end marker has come
  bool paste_cut_ = false;          // a number's paste met a line end: the rest is dropped
  bool paste_after_cr_ = false;     // the last pasted byte was CR: an LF after it is the same line end
  std::size_t paste_blanks_ = 0;    // a text's pasted line ends and tabs, typed as blanks once text follows
  std::string paste_utf8_;          // a pasted UTF-8 character under way
};

}  // namespace varnholt
