#include "key_decoder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "cp437.h"
#include "utf8.h"

namespace varnholt {

namespace {


bool is_control(std::uint8_t byte) { return byte < 0x20 || byte == kDeleteKey; }
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// ---------------------------------------------------------------------------
// Keys without a character and their PC keyboard scan codes

enum class Key {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  BackTab,
};

// The one modifier a PC keyboard code can carry; Other is any combination.
enum class Modifier { None, Shift, Ctrl, Alt, Other };

// The scan codes of a key alone and with each modifier; 0 where the keyboard has none.
struct ScanCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<ScanCodes, 23> kScanCodes = {{
    {72, 72, 141, 152},   // Up
    {80, 80, 145, 160},   // Down
    {75, 75, 115, 155},   // Left
    {77, 77, 116, 157},   // Right
    {71, 71, 119, 151},   // Home
    {79, 79, 117, 159},   // End
    {73, 73, 132, 153},   // PgUp
    {81, 81, 118, 161},   // PgDn
    {82, 82, 146, 162},   // Ins
    {83, 83, 147, 163},   // Del
    {59, 84, 94, 104},    // F1
    {60, 85, 95, 105},    // F2
    {61, 86, 96, 106},    // F3
    {62, 87, 97, 107},    // F4
    {63, 88, 98, 108},    // F5
    {64, 89, 99, 109},    // F6
    {65, 90, 100, 110},   // F7
    {66, 91, 101, 111},   // F8
    {67, 92, 102, 112},   // F9
    {68, 93, 103, 113},   // F10
    {133, 135, 137, 139}, // F11
    {134, 136, 138, 140}, // F12
    {15, 15, 0, 0},       // BackTab (Shift-Tab)
}};

std::uint8_t scan_code(Key key, Modifier modifier) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  switch (modifier) {
    case Modifier::None: return codes.plain;
    case Modifier::Shift: return codes.shift;
    case Modifier::Ctrl: return codes.ctrl;
    case Modifier::Alt: return codes.alt;
    case Modifier::Other: return 0;
  }
  return 0;
}

// Appends 0 and the scan code, or nothing if the keyboard has no code for it.
void emit_key(std::optional<Key> key, Modifier modifier, KeyDecoder::Keys& keys) {
  if (!key) return;
  const std::uint8_t code = scan_code(*key, modifier);
  if (code == 0) return;
  keys.push_back(0);
  keys.push_back(code);
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). 0 is a
// parameter left out.
Modifier xterm_modifier(int value) {
  switch (value) {
    case 0:
    case 1: return Modifier::None;
    case 2: return Modifier::Shift;
    case 3: return Modifier::Alt;
    case 5: return Modifier::Ctrl;
    default: return Modifier::Other;
  }
}

// The key a final letter names after CSI or SS3.
std::optional<Key> lettered_key(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    case 'Z': return Key::BackTab;
    default: return std::nullopt;
  }
}

// rxvt's arrows with a modifier: lower-case a b c d (Shift after CSI, Ctrl after SS3).
std::optional<Key> rxvt_arrow(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'a': return Key::Up;
    case 'b': return Key::Down;
    case 'c': return Key::Right;
    case 'd': return Key::Left;
    default: return std::nullopt;
  }
}

// The key of a VT220-style CSI n ~ (xterm, VTE, Linux console, rxvt, PuTTY).
std::optional<Key> numbered_key(int number) {
  switch (number) {
    case 1: return Key::Home;
    case 2: return Key::Ins;
    case 3: return Key::Del;
    case 4: return Key::End;
    case 5: return Key::PgUp;
    case 6: return Key::PgDn;
    case 7: return Key::Home;  // rxvt
    case 8: return Key::End;   // rxvt
    case 11: return Key::F1;
    case 12: return Key::F2;
    case 13: return Key::F3;
    case 14: return Key::F4;
    case 15: return Key::F5;
    case 17: return Key::F6;
    case 18: return Key::F7;
    case 19: return Key::F8;
    case 20: return Key::F9;
    case 21: return Key::F10;
    case 23: return Key::F11;
    case 24: return Key::F12;
    default: return std::nullopt;
  }
}

// The Linux console's ESC [ [ A .. ESC [ [ E.
std::optional<Key> linux_function_key(std::uint8_t byte) {
  switch (byte) {
    case 'A': return Key::F1;
    case 'B': return Key::F2;
    case 'C': return Key::F3;
    case 'D': return Key::F4;
    case 'E': return Key::F5;
    default: return std::nullopt;
  }
}

// The character of an application keypad key, SS3 and one byte.
std::optional<std::uint8_t> keypad_character(std::uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<std::uint8_t>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'k': return '+';
    case 'l': return '+';  // PuTTY: its keypad + is the VT220's keypad comma
    case 'm': return '-';
    case 'j': return '*';
    case 'o': return '/';
    case 'n': return '.';
    case 'X': return '=';
    case 'M': return 13;
    default: return std::nullopt;
  }
}

// The PC keyboard's code for Alt and the key that sends `key` (Shift makes no
// difference with Alt): letters, digits, the punctuation keys, Enter,
// Backspace, Tab and Esc. Nothing for a key without one (the space bar, a
// control key).
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a .. m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n .. z
};

std::optional<std::uint8_t> alt_scan_code(std::uint8_t key) {
  if (key >= 'a' && key <= 'z') return kLetterScanCodes[key - 'a'];
  if (key >= 'A' && key <= 'Z') return kLetterScanCodes[key - 'A'];
  if (key >= '1' && key <= '9') return static_cast<std::uint8_t>(120 + (key - '1'));
  switch (key) {
    case '!': return 120;
    case '@': return 121;
    case '#': return 122;
    case '$': return 123;
    case '%': return 124;
    case '^': return 125;
    case '&': return 126;
    case '*': return 127;
    case '(': return 128;
    case '0': case ')': return 129;
    case '-': case '_': return 130;
    case '=': case '+': return 131;
    case '[': case '{': return 26;
    case ']': case '}': return 27;
    case ';': case ':': return 39;
    case '\'': case '"': return 40;
    case '`': case '~': return 41;
    case '\\': case '|': return 43;
    case ',': case '<': return 51;
    case '.': case '>': return 52;
    case '/': case '?': return 53;
    case 13: return 28;                // Enter
    case 8: case kDeleteKey: return 14;   // Backspace
    case 9: return 165;                // Tab
    case kEscKey: return 1;               // Esc
    default: return std::nullopt;
  }
}

// Alt added to a key's own modifier: the PC keyboard has codes for Alt alone,
// and a key that already says Alt (xterm's ESC [ 1 ; 3 A) stays Alt and that key.
Modifier with_alt(Modifier modifier) {
  return modifier == Modifier::None || modifier == Modifier::Alt ? Modifier::Alt : Modifier::Other;
}

// ---------------------------------------------------------------------------
// Parameters and the decoding of complete sequences

// The numeric parameters of a key sequence ("1;5"): at most two; one left out is 0.
struct Params {
  int count = 0;
  std::array<int, 2> value{};
};

// Nothing if the text is not one or two numbers: private markers (<, ?, >, =),
// sub-parameters, intermediates and stray bytes mean a sequence that is no key.
std::optional<Params> parse_params(std::string_view text) {
  Params params;
  if (text.empty()) return params;
  params.count = 1;
  for (const char c : text) {
    if (c == ';') {
      if (params.count == 2) return std::nullopt;
      ++params.count;
    } else if (c >= '0' && c <= '9') {
      int& value = params.value[static_cast<std::size_t>(params.count - 1)];
      value = std::min(value * 10 + (c - '0'), 9999);
    } else {
      return std::nullopt;
    }
  }
  return params;
}

// The modifier of a lettered key: xterm sends "1;5A"; older xterms, Konsole
// and VTE sent it alone, "5A", or after SS3, "O5P".
Modifier lettered_modifier(const Params& params) {
  switch (params.count) {
    case 0: return Modifier::None;
    case 1: return xterm_modifier(params.value[0]);
    default: return params.value[0] <= 1 ? xterm_modifier(params.value[1]) : Modifier::Other;
  }
}

// rxvt ends a numbered key with $ for Shift ("2$"); elsewhere $ is an
// intermediate byte (as in the "2;1$y" a terminal reports).
bool is_rxvt_shift_final(std::string_view params, std::uint8_t byte) {
  return byte == '$' && !params.empty() &&
         std::all_of(params.begin(), params.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The key a complete CSI names and the modifier it carries.
struct KeyPress {
  std::optional<Key> key;
  Modifier modifier = Modifier::None;
};

KeyPress csi_key(const Params& params, std::uint8_t final_byte) {
  const std::optional<Key> numbered = numbered_key(params.value[0]);
  switch (final_byte) {
    case '~':  // VT220 numbering with xterm's modifier second: "5;5~"
      return {numbered, params.count == 2 ? xterm_modifier(params.value[1]) : Modifier::None};
    case '^':  // rxvt: Ctrl
      return {numbered, params.count == 1 ? Modifier::Ctrl : Modifier::Other};
    case '$':  // rxvt: Shift
      return {numbered, params.count == 1 ? Modifier::Shift : Modifier::Other};
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      return {rxvt_arrow(final_byte), params.count == 0 ? Modifier::Shift : Modifier::Other};
    default:
      return {lettered_key(final_byte), lettered_modifier(params)};
  }
}

// `alt`: rxvt's Alt, an ESC of its own before the sequence.
void decode_csi(std::string_view text, std::uint8_t final_byte, bool alt, KeyDecoder::Keys& keys) {
  const std::optional<Params> params = parse_params(text);
  if (!params) return;
  const KeyPress press = csi_key(*params, final_byte);
  emit_key(press.key, alt ? with_alt(press.modifier) : press.modifier, keys);
}

void decode_ss3(std::string_view text, std::uint8_t final_byte, bool alt, KeyDecoder::Keys& keys) {
  const std::optional<Params> params = parse_params(text);
  if (!params) return;
  if (const std::optional<std::uint8_t> character = keypad_character(final_byte)) {
    if (params->count == 0 && !alt) keys.push_back(*character);
    return;
  }
  Modifier modifier = lettered_modifier(*params);
  std::optional<Key> key = lettered_key(final_byte);
  if (const std::optional<Key> arrow = rxvt_arrow(final_byte)) {
    key = arrow;
    modifier = params->count == 0 ? Modifier::Ctrl : Modifier::Other;
  }
  emit_key(key, alt ? with_alt(modifier) : modifier, keys);
}

// ESC [ 2 0 0 ~ starts a paste; ESC [ 2 0 1 ~ ends it.
constexpr std::string_view kPasteStartParams = "200";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// ---------------------------------------------------------------------------
// UTF-8

// The code point of a complete character; nothing for an overlong form, a
// surrogate or a value beyond U+10FFFF.
std::optional<char32_t> decode_utf8(std::string_view bytes) {
  std::size_t at = 0;
  return next_utf8(bytes, at);
}

// A typed character becomes its code page 437 byte; one without a byte, or
// whose byte is a control code (the pictures of 0x01-0x1F and 0x7F), is dropped.
void emit_character(std::string_view utf8, KeyDecoder::Keys& keys) {
  const std::optional<char32_t> code_point = decode_utf8(utf8);
  if (!code_point) return;
  const std::optional<std::uint8_t> byte = unicode_to_cp437(*code_point);
  if (byte && !is_control(*byte)) keys.push_back(*byte);
}

}  // namespace

// ---------------------------------------------------------------------------
// The machine

void KeyDecoder::feed(std::uint8_t byte, Keys& keys) {
  switch (state_) {
    case State::Ground: feed_ground(byte, keys); return;
    case State::Escape: feed_escape(byte, keys); return;
    case State::AltEscape: feed_alt_escape(byte, keys); return;
    case State::Csi: feed_csi(byte, keys); return;
    case State::CsiOverflow: feed_csi_overflow(byte, keys); return;
    case State::LinuxBracket: feed_linux_bracket(byte, keys); return;
    case State::Ss3: feed_ss3(byte, keys); return;
    case State::MouseX10: feed_mouse_x10(byte, keys); return;
    case State::Utf8: feed_utf8(byte, keys); return;
    case State::Paste: feed_paste(byte, keys); return;
  }
}

void KeyDecoder::idle(std::chrono::milliseconds quiet, Keys& keys) {
  const std::optional<std::chrono::milliseconds> wait = patience();
  if (!wait || quiet < *wait) return;
  // Nothing followed: a lone ESC is the ESC key, and ESCs that came together
  // are Alt with Esc; anything else is dropped.
  if (state_ == State::Escape) keys.push_back(kEscKey);
  if (state_ == State::AltEscape) emit_alt(kEscKey, keys);
  finish();
}

std::optional<std::chrono::milliseconds> KeyDecoder::patience() const {
  switch (state_) {
    case State::Ground: return std::nullopt;
    case State::Escape:
    case State::AltEscape:
    case State::Utf8: return kEscapeWait;
    default: return kSequenceWait;  // a sequence has begun: it may be split across reads
  }
}

void KeyDecoder::reset() { finish(); }

void KeyDecoder::start(State state, std::string bytes) {
  state_ = state;
  pending_ = std::move(bytes);
}

void KeyDecoder::finish() {
  start(State::Ground, {});
  alt_ = false;
  paste_end_seen_ = 0;
  paste_cut_ = false;
  paste_after_cr_ = false;
  paste_blanks_ = 0;
  paste_utf8_.clear();
}

void KeyDecoder::emit_alt(std::uint8_t key, Keys& keys) {
  const std::optional<std::uint8_t> code = alt_scan_code(key);
  if (!code) return;
  keys.push_back(0);
  keys.push_back(*code);
}

void KeyDecoder::restart_with(std::uint8_t byte, Keys& keys) {
  finish();
  feed_ground(byte, keys);
}

void KeyDecoder::feed_ground(std::uint8_t byte, Keys& keys) {
  if (byte == kEscKey) {
    start(State::Escape, "\x1b");
  } else if (byte == 0) {
    // Ctrl-Space: dropped, a 0 would announce a scan code
  } else if (byte < 0x80) {
    keys.push_back(byte);
  } else if (utf8_multibyte_length(byte) > 0) {
    start(State::Utf8, std::string(1, static_cast<char>(byte)));
  }
  // any other byte above 0x7F starts no UTF-8 character: dropped
}

// ESC and one more byte that came with it are Alt and that key, never the ESC
// key: the PC keyboard's code for it, or nothing (Alt with a control key or a
// character the PC keyboard has no key for).
void KeyDecoder::feed_escape(std::uint8_t byte, Keys& keys) {
  if (byte == '[') {
    start(State::Csi, "\x1b[");
  } else if (byte == 'O') {
    start(State::Ss3, "\x1bO");
  } else if (byte == kEscKey) {
    start(State::AltEscape, "\x1b\x1b");
  } else if (utf8_multibyte_length(byte) > 0) {
    start(State::Utf8, std::string(1, static_cast<char>(byte)));
    alt_ = true;  // Alt and a character the PC keyboard has no key for: dropped
  } else {
    finish();
    emit_alt(byte, keys);
  }
}

// Two or more ESCs together: Alt and Esc (a terminal that sends Alt as an ESC
// before the key sends Alt-Esc so), or Alt before a key that already starts
// with ESC: rxvt's Alt with a cursor or function key (Alt-Up is ESC ESC [ A),
// or an Alt key after an ESC (ESC ESC x). Alt twice is still Alt.
void KeyDecoder::feed_alt_escape(std::uint8_t byte, Keys& keys) {
  if (byte == kEscKey) return;
  alt_ = true;
  feed_escape(byte, keys);
}

void KeyDecoder::feed_csi(std::uint8_t byte, Keys& keys) {
  const std::string_view params = std::string_view(pending_).substr(2);
  if (is_control(byte)) {
    restart_with(byte, keys);
  } else if (params.empty() && byte == '[') {
    start(State::LinuxBracket, "\x1b[[");
  } else if (params.empty() && byte == 'M') {
    start(State::MouseX10, "\x1b[M");
  } else if (byte == '~' && params == kPasteStartParams) {
    start(State::Paste, {});
  } else if (is_final(byte) || is_rxvt_shift_final(params, byte)) {
    decode_csi(params, byte, alt_, keys);
    finish();
  } else if (pending_.size() + 2 > kMaxSequence) {
    start(State::CsiOverflow, {});  // this byte and a final would make it too long
  } else {
    pending_.push_back(static_cast<char>(byte));  // parameter, intermediate or stray byte
  }
}

void KeyDecoder::feed_csi_overflow(std::uint8_t byte, Keys& keys) {
  if (is_control(byte)) {
    restart_with(byte, keys);
  } else if (is_final(byte)) {
    finish();
  }
}

void KeyDecoder::feed_linux_bracket(std::uint8_t byte, Keys& keys) {
  if (is_control(byte)) {
    restart_with(byte, keys);
    return;
  }
  emit_key(linux_function_key(byte), alt_ ? Modifier::Alt : Modifier::None, keys);
  finish();
}

void KeyDecoder::feed_ss3(std::uint8_t byte, Keys& keys) {
  if (is_control(byte)) {
    restart_with(byte, keys);
  } else if (!is_parameter(byte)) {
    decode_ss3(std::string_view(pending_).substr(2), byte, alt_, keys);
    finish();
  } else if (pending_.size() + 2 > kMaxSequence) {
    start(State::CsiOverflow, {});
  } else {
    pending_.push_back(static_cast<char>(byte));
  }
}

// An X10 mouse report, ESC [ M and three raw bytes (button, column, row).
void KeyDecoder::feed_mouse_x10(std::uint8_t byte, Keys& keys) {
  if (is_control(byte)) {
    restart_with(byte, keys);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() == 6) finish();
}

void KeyDecoder::feed_utf8(std::uint8_t byte, Keys& keys) {
  if (!is_utf8_continuation(byte)) {
    restart_with(byte, keys);  // the character was cut short: dropped
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() < utf8_multibyte_length(static_cast<std::uint8_t>(pending_[0]))) return;
  const std::optional<char32_t> code_point = decode_utf8(pending_);
  if (!alt_ && code_point && *code_point >= 0x80 && *code_point <= 0xFF && taker_ == KeyTaker::KeyWait) {
    // xterm's eight-bit Alt: 0x80 + the key, sent as UTF-8.
    emit_alt(static_cast<std::uint8_t>(*code_point - 0x80), keys);
  } else if (!alt_) {
    emit_character(pending_, keys);
  }
  finish();
}

// Pasted text is typed only into an entry, and only its printable
// characters: a line end in it neither ends the entry nor starts a command.
void KeyDecoder::feed_paste(std::uint8_t byte, Keys& keys) {
  if (byte == static_cast<std::uint8_t>(kPasteEnd[paste_end_seen_])) {
    if (++paste_end_seen_ == kPasteEnd.size()) finish();
    return;
  }
  // What looked like the start of the end marker was pasted text.
  for (std::size_t i = 0; i < paste_end_seen_; ++i) paste_character(static_cast<std::uint8_t>(kPasteEnd[i]), keys);
  paste_end_seen_ = byte == kEscKey ? 1 : 0;
  if (byte != kEscKey) paste_character(byte, keys);
}

// A line end or tab between pasted pieces (lines, a spreadsheet's cells): a
// blank in text, given once more text follows, so the line end a copied
// line ends with adds no blank; in a number the end of what is typed, as the
// pieces joined would be another number.
void KeyDecoder::paste_character(std::uint8_t byte, Keys& keys) {
  if (taker_ == KeyTaker::KeyWait || paste_cut_) return;
  const bool after_cr = std::exchange(paste_after_cr_, byte == '\r');
  if (byte == '\r' || byte == '\n' || byte == '\t') {
    paste_utf8_.clear();
    if (byte == '\n' && after_cr) return;
    if (taker_ == KeyTaker::Number) {
      paste_cut_ = true;
    } else {
      ++paste_blanks_;
    }
    return;
  }
  if (byte >= 0x20) {
    keys.insert(keys.end(), paste_blanks_, ' ');
    paste_blanks_ = 0;
  }
  if (!paste_utf8_.empty()) {
    if (is_utf8_continuation(byte)) {
      paste_utf8_.push_back(static_cast<char>(byte));
      if (paste_utf8_.size() == utf8_multibyte_length(static_cast<std::uint8_t>(paste_utf8_[0]))) {
        emit_character(paste_utf8_, keys);
        paste_utf8_.clear();
      }
      return;
    }
    paste_utf8_.clear();  // cut short: dropped
  }
  if (byte >= 0x20 && byte < kDeleteKey) {
    keys.push_back(byte);
  } else if (utf8_multibyte_length(byte) > 0) {
    paste_utf8_.assign(1, static_cast<char>(byte));
  }
}

}  // namespace varnholt
