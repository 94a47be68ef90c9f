#pragma once
// The text screen and keyboard both tools use: an 80 x 25 screen of code page
// 437 characters addressed from column 1, row 1 at the top left.
//
// Everything this console sends a terminal:
//   ESC [ H ESC [ 2 J     clear the screen, cursor to the top left
//   ESC [ row ; col H     go to a position
//   BEL, CR, LF, BS       bell, column 1, one row down (same column), one left
//   CR LF                 after column 80, to start the next row at once
//   printable text        every other byte as its code page 437 glyph, in
//                         UTF-8 when the locale is UTF-8, else ASCII or "?"
//   ESC [ ? 2004 h        the editor: mark pasted text (bracketed paste) ...
//   ESC [ ? 2004 l        ... and stop, on every way out and while stopped
// No byte from a data file ever reaches the terminal as a control character.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "key_decoder.h"
#include "line_editor.h"
#include "terminal.h"

namespace varnholt {

class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // The controlling terminal if there is one, else standard output.
  static Console open();
  Console(std::unique_ptr<TerminalPort> port, bool utf8);

  // Drawing acts on a pending stop signal (Ctrl-C, SIGTERM) by ending the run
  // before anything more is drawn. While one of these lives it does not: the
  // caller acts on the stop itself where its work is whole, as daily's pass
  // does once the players it has named have their turns on disk. Key reads
  // still act on it.
  class StopsLeftToCaller {
   public:
    explicit StopsLeftToCaller(Console& console);
    ~StopsLeftToCaller();
    StopsLeftToCaller(const StopsLeftToCaller&) = delete;
    StopsLeftToCaller& operator=(const StopsLeftToCaller&) = delete;

   private:
    Console& console_;
    bool before_;
  };

  void clear();
  // Off-screen positions are ignored.
  void go_to(int column, int row);
  // Code page 437 text: 7 rings, 13 goes to column 1, 10 moves down and keeps
  // the column, 8 moves left but not past column 1, all else is drawn.
  void write(std::string_view text);
  void write(char c);
  // Text from a data file (a player's name): every byte is drawn as its glyph,
  // 7, 8, 10 and 13 included, so a stored name can neither ring, move the
  // cursor nor send the terminal a control sequence.
  void write_glyphs(std::string_view text);
  // A fresh row (line feed, then carriage return), then `label` as write()
  // draws it and `glyphs` as write_glyphs() does: daily's line for a player,
  // written a million times a run, so a line that fits its row is put
  // together without a look at each byte.
  void write_row(std::string_view label, std::string_view glyphs);

  // The editor's whole-screen mode (daily writes scrolling lines instead):
  // pastes are marked, and everything drawn since the last clear is kept, so
  // that after Ctrl-Z and `fg` or a resize the whole screen, an open prompt
  // and the text typed so far included, is drawn again at once. A window
  // smaller than 80 x 25 shows only a note asking for more room, worded to
  // fit the window's width, and every key but ESC is dropped until it is
  // large enough again.
  void enter_full_screen();

  // One key without echo; a key without a character is 0, then its scan code.
  std::uint8_t read_key();
  // One line with echo and the line-input editing keys. Erasing draws the
  // line again from where it starts, so that nothing stays on the screen
  // that is no longer in it, also past the end of a row. `taker` says what a
  // paste's line ends become (KeyTaker).
  std::string read_line(KeyTaker taker = KeyTaker::Text);

  // Sends what is buffered. Called before every key wait and at the end.
  void flush();
  // The last words of a run ("^C", the open failure): written even though a
  // stop signal is pending.
  void write_final(std::string_view text);
  // Puts the cursor at column 1 of a fresh row if it is not there already;
  // once the whole screen has been drawn, of the row below it (see release()).
  void finish_line();
  // Flushes and gives the terminal back its saved modes. A whole screen that
  // was drawn stays as it is, and the cursor goes to column 1 of the row below
  // its last one (the window scrolls by a row when there is none), so that
  // what follows, a report line or the shell's prompt, overwrites nothing.
  void release();
  // Code page 437 text as this console draws it, for words about the screen
  // that go elsewhere (the report of what was typed): every byte as its glyph
  // in UTF-8 where the locale is UTF-8, else printable ASCII and "?".
  std::string as_drawn(std::string_view text) const;
  // Drops typed keys not yet read, here and in the terminal.
  void drop_pending_input();
  // Keys can be read: there is a terminal.
  bool has_keyboard() const { return port_ && port_->has_keyboard(); }

 private:
  // What is drawn and not yet sent. Text is added at its end; a row is put
  // together in place, in room asked for ahead and taken as far as it was
  // filled, so that its bytes are written once and never cleared first.
  class PendingText {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {bytes_.get(), size_}; }
    void clear() { size_ = 0; }
    PendingText& operator+=(std::string_view text) {
      if (text.empty()) return *this;
      std::memcpy(room(text.size()), text.data(), text.size());
      size_ += text.size();
      return *this;
    }
    PendingText& operator+=(char c) {
      *room(1) = c;
      ++size_;
      return *this;
    }
    // Where `bytes` more may be written; taken() says where they ended.
    char* room(std::size_t bytes) {
      if (size_ + bytes > capacity_) grow(size_ + bytes);
      return bytes_.get() + size_;
    }
    void taken(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }

   private:
    void grow(std::size_t needed);
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  void write_text(std::string_view text, bool all_glyphs);
  void put(std::uint8_t byte);
  void put_glyph(std::uint8_t byte);
  void next_row();
  void check_stop_signals();
  void check_stop_signals_before_drawing() const {
    if (drawing_acts_on_stops_) act_on_stops();
  }
  void act_on_stops() const;
  // A key for the key wait, or for an entry (see KeyTaker).
  std::uint8_t next_key(KeyTaker taker);
  std::uint8_t decode_next_key(KeyTaker taker);
  void show_entry(int column, int row, std::size_t shown);
  void redraw();
  void send(bool even_if_hidden);
  void step_below_screen();
  // The cursor to column 1 below what is drawn, for the shell; true when it moved.
  bool step_aside_below_screen();

  std::unique_ptr<TerminalPort> port_;
  bool utf8_;
  PendingText out_;
  int column_ = 1;
  int row_ = 1;
  KeyDecoder decoder_;
  KeyDecoder::Keys keys_;
  // Bytes read from the terminal and not yet decoded: they are decoded one
  // key at a time, so each key is decoded for whoever takes it.
  std::string input_;
  std::size_t input_used_ = 0;
  LineEditor line_editor_;
  bool full_screen_ = false;
  std::string frame_;           // sent since the last clear, clearing first
  std::size_t frame_start_ = 0;  // where in out_ the frame begins
  bool too_small_ = false;      // the window shows the note, not the frame
  int note_rows_ = 0;           // the rows the note takes
  bool below_screen_ = false;   // the cursor has gone below the screen for good
  bool drawing_acts_on_stops_ = true;
};

}  // namespace varnholt
