#include "console.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "cp437.h"
#include "signals.h"

namespace varnholt {

namespace {

constexpr std::size_t kFlushAt = 32 * 1024;
constexpr std::string_view kClear = "\x1b[H\x1b[2J";

bool too_small(const std::optional<WindowSize>& size) {
  return size && (size->columns < Console::kColumns || size->rows < Console::kRows);
}

// `text` in rows of at most `width` characters, broken between words; only a
// word longer than a whole row is broken inside.
std::vector<std::string> broken_between_words(std::string_view text, std::size_t width) {
  std::vector<std::string> rows(1);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty()) {
      std::string& row = rows.back();
      if (row.empty()) {
        const std::size_t taken = std::min(word.size(), width);
        row = word.substr(0, taken);
        word.remove_prefix(taken);
      } else if (row.size() + 1 + word.size() <= width) {
        row += ' ';
        row += word;
        word = {};
      }
      if (!word.empty()) rows.emplace_back();
    }
  }
  return rows;
}

// What a window too small for the record shows instead: the longest wording
// that fits one row of it, and in a window narrower than the shortest, that
// one over several rows.
std::vector<std::string> too_small_note(const WindowSize& size) {
  const std::string needed = std::to_string(Console::kColumns) + " by " + std::to_string(Console::kRows);
  const std::string now = "(it is " + std::to_string(size.columns) + " by " + std::to_string(size.rows) + ").";
  const std::array<std::string, 3> wordings = {
      "Please make the terminal at least " + std::to_string(Console::kColumns) + " columns by " +
          std::to_string(Console::kRows) + " rows " + now,
      "Please make the terminal at least " + needed + " " + now,
      "Make it " + needed + " " + now,
  };
  const auto width = static_cast<std::size_t>(size.columns);
  for (const std::string& wording : wordings) {
    if (wording.size() <= width) return {wording};
  }
  return broken_between_words(wordings.back(), width);
}

// The bytes daily and the editor write are judged eight at a time, the first
// byte in the lowest bits: daily names a million players in one run, and
// judging byte by byte was most of the console's work.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// A flag (the byte's high bit) on each of the eight bytes from `at` that is
// not printable ASCII (below space, DEL, or above). Each byte is judged on its
// own seven low bits, so no carry passes a flag on to its neighbour.
std::uint64_t not_printable(const char* at) {
  std::uint64_t eight = 0;
  std::memcpy(&eight, at, 8);
  if constexpr (std::endian::native == std::endian::big) eight = __builtin_bswap64(eight);
  const std::uint64_t low = eight & ~kHighBits;
  const std::uint64_t space_or_above = low + kOnes * (0x80 - 0x20);
  const std::uint64_t del = low + kOnes;
  return (eight | ~space_or_above | del) & kHighBits;
}

std::size_t first_flagged(std::uint64_t flags) { return static_cast<std::size_t>(std::countr_zero(flags) / 8); }

// Where the run of printable ASCII that starts at `from` ends, at `limit` at
// the latest. The bytes of `text` before `from` may be read again, so that
// the last few are judged eight at a time too.
std::size_t printable_end(std::string_view text, std::size_t from, std::size_t limit) {
  std::size_t at = from;
  for (; at + 8 <= limit; at += 8) {
    if (const std::uint64_t flags = not_printable(text.data() + at)) return at + first_flagged(flags);
  }
  if (at == limit) return at;
  if (limit >= 8) {
    const std::size_t judged = at + 8 - limit;  // already, at the window's start
    const std::uint64_t flags = not_printable(text.data() + limit - 8) >> (8 * judged);
    return flags != 0 ? at + first_flagged(flags) : limit;
  }
  // A text shorter than eight, judged in a copy where a 0 ends it.
  std::array<char, 8> copy{};
  std::memcpy(copy.data(), text.data(), limit);
  return at + first_flagged(not_printable(copy.data()) >> (8 * at));
}

bool locale_is_utf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

Console Console::open() {
  const bool utf8 = locale_is_utf8();
  if (auto tty = TtyPort::open()) return Console(std::move(tty), utf8);
  return Console(std::make_unique<StdoutPort>(), utf8);
}

Console::Console(std::unique_ptr<TerminalPort> port, bool utf8) : port_(std::move(port)), utf8_(utf8) {}

void Console::check_stop_signals() {
  // Ctrl-Z: the shell's prompt goes below the screen, as at every way out;
  // after `fg` the frame is drawn again, the cursor where it was.
  if (suspend_pending()) step_aside_below_screen();
  port_->suspend_if_asked();
  act_on_stop_signals();
}

void Console::act_on_stops() const { act_on_stop_signals(); }

Console::StopsLeftToCaller::StopsLeftToCaller(Console& console)
    : console_(console), before_(std::exchange(console.drawing_acts_on_stops_, false)) {}

Console::StopsLeftToCaller::~StopsLeftToCaller() { console_.drawing_acts_on_stops_ = before_; }

void Console::clear() {
  check_stop_signals_before_drawing();
  if (full_screen_) {
    frame_.clear();
    frame_start_ = out_.size();
  }
  out_ += kClear;
  column_ = 1;
  row_ = 1;
}

void Console::go_to(int column, int row) {
  check_stop_signals_before_drawing();
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  column_ = column;
  row_ = row;
}

inline void Console::next_row() {
  if (row_ < kRows) ++row_;
}

inline void Console::put(std::uint8_t byte) {
  switch (byte) {
    case 7: out_ += '\a'; return;
    case 13: out_ += '\r'; column_ = 1; return;
    case 10:
      out_ += '\n';
      next_row();
      return;
    case 8:
      if (column_ > 1) {
        out_ += '\b';
        --column_;
      }
      return;
    default: put_glyph(byte);
  }
}

void Console::put_glyph(std::uint8_t byte) {
  out_ += glyph_for_terminal(byte, utf8_);
  if (++column_ > kColumns) {
    out_ += "\r\n";
    column_ = 1;
    next_row();
  }
}

void Console::write(std::string_view text) { write_text(text, false); }

void Console::write_glyphs(std::string_view text) { write_text(text, true); }

void Console::write_row(std::string_view label, std::string_view glyphs) {
  check_stop_signals_before_drawing();
  // Put together in place, in room it cannot run out of, and taken once the
  // label has been found to be printable text that leaves room for the name.
  char* end = out_.room(2 + label.size() + kGlyphBytesMax * glyphs.size() + 1);
  *end++ = '\n';
  *end++ = '\r';
  bool plain_label = label.size() + glyphs.size() < static_cast<std::size_t>(kColumns);
  for (const char c : label) {
    plain_label &= c >= ' ' && c < 0x7F;
    *end++ = c;
  }
  if (!plain_label) {
    write("\n\r");
    write(label);
    write_glyphs(glyphs);
    return;
  }
  out_.taken(put_glyphs(end, glyphs, utf8_));
  next_row();
  column_ = 1 + static_cast<int>(label.size() + glyphs.size());
  if (out_.size() >= kFlushAt) flush();
}

void Console::write_text(std::string_view text, bool all_glyphs) {
  check_stop_signals_before_drawing();
  // A name that ends before the row does (every line daily writes) needs
  // no look at its bytes: each is one glyph, one column.
  if (all_glyphs && text.size() < static_cast<std::size_t>(kColumns - column_ + 1)) {
    out_.taken(put_glyphs(out_.room(kGlyphBytesMax * text.size() + 1), text, utf8_));
    column_ += static_cast<int>(text.size());
    if (out_.size() >= kFlushAt) flush();
    return;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    // Printable ASCII goes out as it is, a run at a time up to the row's end;
    // this is most of every screen and of every name daily shows.
    const auto room = static_cast<std::size_t>(kColumns - column_ + 1);
    const std::size_t end = printable_end(text, at, std::min(text.size(), at + room));
    if (end > at) {
      out_ += text.substr(at, end - at);
      column_ += static_cast<int>(end - at);
      if (column_ > kColumns) {
        out_ += "\r\n";
        column_ = 1;
        next_row();
      }
      at = end;
    } else {
      const auto byte = static_cast<std::uint8_t>(text[at++]);
      all_glyphs ? put_glyph(byte) : put(byte);
    }
  }
  if (out_.size() >= kFlushAt) flush();
}

void Console::write(char c) { write(std::string_view(&c, 1)); }

void Console::enter_full_screen() {
  full_screen_ = true;
  port_->mark_pastes();
  redraw();
}

std::uint8_t Console::read_key() { return next_key(KeyTaker::KeyWait); }

std::string Console::read_line(KeyTaker taker) {
  line_editor_.begin();
  const int start_column = column_;
  const int start_row = row_;
  for (;;) {
    const std::size_t shown = line_editor_.line().size();
    const LineEditor::Step step = line_editor_.feed(next_key(taker));
    const std::size_t erased = shown - std::min(shown, line_editor_.line().size());
    // Backspace cannot go back past column 1 to the row above.
    if (erased > static_cast<std::size_t>(column_ - 1)) {
      show_entry(start_column, start_row, shown);
    } else {
      write(step.echo);
    }
    if (step.done) return line_editor_.line();
  }
}

// The line from where it starts, blanks over the `shown` characters that
// stood there, the cursor after the line's end.
void Console::show_entry(int column, int row, std::size_t shown) {
  const std::string& line = line_editor_.line();
  go_to(column, row);
  write_glyphs(line);
  const int end_column = column_;
  const int end_row = row_;
  write(std::string(shown - line.size(), ' '));
  go_to(end_column, end_row);
}

std::uint8_t Console::next_key(KeyTaker taker) {
  for (;;) {
    const std::uint8_t key = decode_next_key(taker);
    if (!too_small_ || key == kEscKey) return key;
    if (key == 0) decode_next_key(taker);  // a scan code: dropped with its 0
  }
}

std::uint8_t Console::decode_next_key(KeyTaker taker) {
  flush();
  decoder_.set_taker(taker);
  std::uint8_t buffer[256];
  while (keys_.empty()) {
    check_stop_signals();
    if (full_screen_ && take_redraw_request()) redraw();
    if (input_used_ < input_.size()) {
      decoder_.feed(static_cast<std::uint8_t>(input_[input_used_++]), keys_);
      continue;
    }
    const auto patience = decoder_.patience();
    const std::size_t n = port_->read(buffer, patience);
    input_.assign(reinterpret_cast<const char*>(buffer), n);
    input_used_ = 0;
    // A quiet spell as long as the decoder's patience resolves what is pending;
    // a wait cut short by a signal goes round to act on it.
    if (n == 0 && patience && !stop_pending() && !redraw_pending() && !suspend_pending()) decoder_.idle(*patience, keys_);
  }
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

// The whole frame again, or the note when the window is too small for it.
void Console::redraw() {
  flush();
  const std::optional<WindowSize> size = port_->size();
  too_small_ = too_small(size);
  if (too_small_) {
    const std::vector<std::string> note = too_small_note(*size);
    std::string shown(kClear);
    for (std::size_t i = 0; i < note.size(); ++i) shown += (i == 0 ? "" : "\r\n") + note[i];
    port_->write(shown);
    note_rows_ = static_cast<int>(note.size());
  } else if (!frame_.empty()) {
    port_->write(frame_);
  }
}

void Console::PendingText::grow(std::size_t needed) {
  const std::size_t capacity = std::max({2 * capacity_, needed, kFlushAt + 1024});
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

void Console::flush() { send(false); }

void Console::send(bool even_if_hidden) {
  if (out_.empty()) return;
  if (full_screen_) {
    frame_.append(out_.view().substr(frame_start_));
    frame_start_ = 0;
  }
  if (!too_small_ || even_if_hidden) port_->write(out_.view());
  out_.clear();
}

void Console::write_final(std::string_view text) {
  for (const char c : text) put(static_cast<std::uint8_t>(c));
  send(true);
}

void Console::finish_line() {
  step_below_screen();
  if (column_ != 1) write_final("\r\n");
  flush();
}

void Console::release() {
  step_below_screen();
  flush();
  port_.reset();
}

void Console::step_below_screen() {
  if (step_aside_below_screen()) {
    below_screen_ = true;
    column_ = 1;
  }
}

bool Console::step_aside_below_screen() {
  flush();
  if (!full_screen_ || below_screen_ || !port_) return false;
  const int last_row = too_small_ ? note_rows_ : frame_.empty() ? 0 : kRows;
  if (last_row == 0) return false;  // nothing drawn yet
  port_->write("\x1b[" + std::to_string(last_row) + ";1H\r\n");
  return true;
}

std::string Console::as_drawn(std::string_view text) const {
  std::string drawn;
  for (const char c : text) drawn += glyph_for_terminal(static_cast<std::uint8_t>(c), utf8_);
  return drawn;
}

void Console::drop_pending_input() {
  keys_.clear();
  input_.clear();
  input_used_ = 0;
  decoder_.reset();
  if (port_) port_->drop_pending_input();
}

}  // namespace varnholt
