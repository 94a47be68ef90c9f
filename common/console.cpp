#include "console.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "cp437.h"
#include "signals.h"

namespace varnholt {

namespace {

constexpr std::size_t kFlushAt = 32 * 1024;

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

void Console::check_stop_signals() const { act_on_stop_signals(); }

void Console::clear() {
  check_stop_signals();
  out_ += "\x1b[H\x1b[2J";
  column_ = 1;
}

void Console::go_to(int column, int row) {
  check_stop_signals();
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  out_ += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
  column_ = column;
}

void Console::put(std::uint8_t byte) {
  switch (byte) {
    case 7: out_ += '\a'; return;
    case 13: out_ += '\r'; column_ = 1; return;
    case 10: out_ += '\n'; return;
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
  }
}

void Console::write(std::string_view text) { write_text(text, false); }

void Console::write_glyphs(std::string_view text) { write_text(text, true); }

void Console::write_text(std::string_view text, bool all_glyphs) {
  check_stop_signals();
  while (!text.empty()) {
    // Printable ASCII goes out as it is, a run at a time up to the row's end;
    // this is most of every screen and of every name daily shows.
    const auto room = static_cast<std::size_t>(kColumns - column_ + 1);
    std::size_t run = 0;
    while (run < text.size() && run < room && text[run] >= 0x20 && text[run] < 0x7F) ++run;
    if (run > 0) {
      out_.append(text.data(), run);
      column_ += static_cast<int>(run);
      if (column_ > kColumns) {
        out_ += "\r\n";
        column_ = 1;
      }
    } else {
      const auto byte = static_cast<std::uint8_t>(text.front());
      all_glyphs ? put_glyph(byte) : put(byte);
      run = 1;
    }
    text.remove_prefix(run);
  }
  if (out_.size() >= kFlushAt) flush();
}

void Console::write(char c) { write(std::string_view(&c, 1)); }

std::uint8_t Console::read_key() {
  flush();
  std::uint8_t buffer[256];
  while (keys_.empty()) {
    check_stop_signals();
    const auto patience = decoder_.patience();
    const std::size_t n = port_->read(buffer, patience);
    for (std::size_t i = 0; i < n; ++i) decoder_.feed(buffer[i], keys_);
    // A quiet spell as long as the decoder's patience resolves what is pending;
    // a wait cut short by a signal goes round to act on it.
    if (n == 0 && patience && !stop_pending()) decoder_.idle(*patience, keys_);
  }
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

std::string Console::read_line() {
  line_editor_.begin();
  for (;;) {
    const LineEditor::Step step = line_editor_.feed(read_key());
    write(step.echo);
    if (step.done) return line_editor_.line();
  }
}

void Console::flush() {
  if (out_.empty()) return;
  port_->write(out_);
  out_.clear();
}

void Console::write_final(std::string_view text) {
  for (const char c : text) put(static_cast<std::uint8_t>(c));
  flush();
}

void Console::finish_line() {
  if (column_ != 1) write_final("\r\n");
  flush();
}

void Console::release() {
  flush();
  port_.reset();
}

void Console::drop_pending_input() {
  keys_.clear();
  decoder_.reset();
  if (port_) port_->drop_pending_input();
}

}  // namespace varnholt
